/*
 * Prints a title, the program's path, the parameters and the current directory to show how it was
 * started, then ends on a key press. The texts come from the program's context, except for the
 * directory, which is asked from DOS.
 */
#include "apps/demo_programs/text_program.h"

#include <memory>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/runtime/runtime_program.h"
#include "platform/runtime/text_file.h"

namespace demo_programs {

using namespace pc::literals;

namespace {
constexpr uint8_t kCurrentDrive = 0x19;
constexpr uint8_t kCurrentDirectory = 0x47;
constexpr uint8_t kKeyboardVector = 0x16;
constexpr uint8_t kReadKey = 0x00;
constexpr size_t kDirectoryMax = 64;

class TextProgram final : public runtime::RuntimeProgram {
 protected:
  int Run(runtime::Runtime& rt) override {
    runtime::TextFile out(rt);
    out.Assign("");
    out.Rewrite();
    std::string tail = rt.Context().tail;
    // Drops the blanks before the first argument: "  BRIEF.TXT" becomes "BRIEF.TXT".
    tail.erase(0, tail.find_first_not_of(' '));
    out.WriteLine("TEXT - die Textverarbeitung der Vorführung"_cp437);
    out.WriteLine("Programm:    " + rt.Context().path);
    out.WriteLine("Parameter:   " + tail);
    out.WriteLine("Verzeichnis: " + CurrentDirectory(rt));
    out.WriteLine("Weiter mit einer Taste ...");
    pc::Regs key;
    key.SetAH(kReadKey);
    // Blocks until a key is pressed; without it the program would end as soon as the lines are
    // written.
    rt.Cpu().Int(kKeyboardVector, key);
    return 0;
  }

 private:
  static std::string CurrentDirectory(runtime::Runtime& rt) {
    pc::Regs drive;
    drive.SetAH(kCurrentDrive);
    rt.Int21(drive);
    const pc::FarPtr area = rt.TransferArea();
    pc::Regs dir;
    dir.SetAH(kCurrentDirectory);
    // DL 0 asks for the current drive, the same one that function 19h has just returned in AL. The
    // path goes to DS:SI, here the transfer area, as up to 64 bytes ending in zero.
    dir.SetDL(0);
    dir.ds = area.Segment();
    dir.si = area.Offset();
    rt.Int21(dir);
    const std::string path = dir.Carry() ? std::string() : rt.Mem().ReadAsciiz(area.ToLinear(), kDirectoryMax);
    return std::string(1, static_cast<char>('A' + drive.AL())) + ":\\" + path;
  }
};
}  // namespace

dos::ProgramEntry TextEntry() {
  return dos::ProgramEntry{kTextFileName, runtime::RuntimeImage({{"CODE", 1}}),
                           [] { return std::make_shared<TextProgram>(); }};
}

}  // namespace demo_programs
