// TAILREC: prints its command tail between brackets and ends with status 5, so that a test
// sees what a program was started with and that its status goes nowhere further.

#include "platform/utilities/dos_calls.h"
#include "platform/utilities/programs.h"
#include "platform/utilities/utilities.h"

namespace utilities {

namespace {

class TailRecorder : public dos::Program {
 public:
  int Main(dos::ProgramContext& context) override {
    DosCalls calls(context);
    calls.Print("Befehlszeile: [" + context.tail + "]\r\n");
    return kTailRecorderStatus;
  }
};

}  // namespace

dos::ProgramEntry TailRecorderEntry() {
  return dos::ProgramEntry{kTailRecorderFile, UtilityImage(), [] { return std::make_shared<TailRecorder>(); }};
}

}  // namespace utilities
