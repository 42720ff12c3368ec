/*
 * Puts the command interpreter into the program registry: a memory image with a code and a data
 * segment, and a factory that builds a fresh CommandInterpreter per call. Main creates the DOS
 * access over the data segment, then the shell on top of it, and runs the shell with the parsed
 * command tail. The two interrupt stubs in the code segment lead back into that same shell.
 */
#include "platform/command/command_interpreter.h"

#include <memory>
#include <optional>

#include "platform/command/dos_api.h"
#include "platform/command/shell.h"

namespace command {

namespace {
constexpr const char* kCtrlCStub = "INT23";
constexpr const char* kCriticalStub = "INT24";
constexpr uint16_t kCtrlCOffset = 0x0000;
constexpr uint16_t kCriticalOffset = 0x0008;
constexpr size_t kCodeSegment = 0;
constexpr size_t kDataSegment = 1;

class CommandInterpreter final : public dos::Program {
 public:
  explicit CommandInterpreter(InterpreterHooks hooks) : hooks_(std::move(hooks)) {}

  pc::RoutineFn Routine(std::string_view stub, dos::ProgramContext&) override {
    if (stub == kCtrlCStub) {
      return [this](pc::Regs& regs) {
        // shell_ is empty until Main fills it, and an interrupt before that does nothing. The
        // routine holds `this`, so the object must outlive it.
        if (shell_) shell_->OnCtrlC(regs);
      };
    }
    if (stub == kCriticalStub) {
      return [this](pc::Regs& regs) {
        if (shell_) shell_->OnCriticalError(regs);
      };
    }
    return {};
  }

  int Main(dos::ProgramContext& context) override {
    // shell_ is built from *dos_, so dos_ has to be filled first.
    dos_.emplace(context.cpu, context.mem, context.segments[kDataSegment]);
    shell_.emplace(*dos_, context.psp, context.Stub(kCtrlCStub), context.Stub(kCriticalStub));
    shell_->SetNotFoundHook(hooks_.commandNotFound);
    return shell_->Run(ParseOptions(context.tail));
  }

 private:
  InterpreterHooks hooks_;
  std::optional<DosApi> dos_;
  std::optional<Shell> shell_;
};

dos::ProgramImage Image() {
  dos::ProgramImage image;
  // The order must match kCodeSegment and kDataSegment. DATA takes (0x400 + 0x800) / 16 = 192
  // paragraphs.
  image.segments = {{"CODE", 1}, {"DATA", area::kParagraphs}};
  image.stubs = {{kCodeSegment, kCtrlCOffset, kCtrlCStub, pc::StubKind::kInterrupt},
                 {kCodeSegment, kCriticalOffset, kCriticalStub, pc::StubKind::kInterrupt}};
  image.dataSegment = kDataSegment;
  // Only the image: the rest of memory is for the programs it runs.
  image.minExtraParagraphs = 0;
  image.maxExtraParagraphs = 0;
  return image;
}
}  // namespace

void RegisterCommandInterpreter(dos::ProgramRegistry& registry, InterpreterHooks hooks) {
  registry.Register(dos::ProgramEntry{std::string(kFileName), Image(), [hooks] {
    return std::make_shared<CommandInterpreter>(hooks);
  }});
}

}  // namespace command
