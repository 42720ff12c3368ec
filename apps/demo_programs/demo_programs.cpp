/*
 * Turns the table of demo programs into registry entries that share one program class and differ
 * in file name and title. A started program prints its title, path, parameters and current
 * directory, then waits for a key.
 */
#include "apps/demo_programs/demo_programs.h"

#include <memory>
#include <string>

#include "platform/runtime/runtime_program.h"
#include "platform/runtime/text_file.h"

namespace demo_programs {

namespace {
constexpr uint8_t kCurrentDrive = 0x19;
constexpr uint8_t kCurrentDirectory = 0x47;
constexpr uint8_t kKeyboardVector = 0x16;
constexpr uint8_t kReadKey = 0x00;
constexpr size_t kDirectoryMax = 64;

class ShowWhereProgram final : public runtime::RuntimeProgram {
 public:
  explicit ShowWhereProgram(std::string_view title) : title_(title) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    runtime::TextFile out(rt);
    out.Assign("");
    out.Rewrite();
    std::string tail = rt.Context().tail;
    // A tail of nothing but spaces gives npos here, which erases all of it.
    tail.erase(0, tail.find_first_not_of(' '));
    out.WriteLine(std::string(title_));
    out.WriteLine("Programm:    " + rt.Context().path);
    out.WriteLine("Parameter:   " + tail);
    out.WriteLine("Verzeichnis: " + CurrentDirectory(rt));
    out.WriteLine("Weiter mit einer Taste ...");
    pc::Regs key;
    key.SetAH(kReadKey);
    // BIOS function 00h waits for a key and removes it from the buffer, so the text stays readable
    // until then.
    rt.Cpu().Int(kKeyboardVector, key);
    return 0;
  }

 private:
  // DOS returns the drive as a number, 0 for A, and the path without drive or leading backslash.
  // Drive 2 with "DEMO" becomes "C:\DEMO"; in the root directory, or when the second call sets
  // carry, only "C:\" is left.
  static std::string CurrentDirectory(runtime::Runtime& rt) {
    pc::Regs drive;
    drive.SetAH(kCurrentDrive);
    rt.Int21(drive);
    const pc::FarPtr area = rt.TransferArea();
    pc::Regs dir;
    dir.SetAH(kCurrentDirectory);
    dir.SetDL(0);
    dir.ds = area.Segment();
    dir.si = area.Offset();
    rt.Int21(dir);
    const std::string path = dir.Carry() ? std::string() : rt.Mem().ReadAsciiz(area.ToLinear(), kDirectoryMax);
    return std::string(1, static_cast<char>('A' + drive.AL())) + ":\\" + path;
  }

  // Does not own its text, which must outlive the program object; Entries passes titles from the
  // constant table.
  std::string_view title_;
};
}  // namespace

dos::ProgramEntry Entry(const DemoProgram& program) {
  // Copied out so that the factory holds the view itself and no reference to the parameter.
  const std::string_view title = program.title;
  return dos::ProgramEntry{std::string(program.fileName), runtime::RuntimeImage({{"CODE", 1}}),
                           [title] { return std::make_shared<ShowWhereProgram>(title); }};
}

std::vector<dos::ProgramEntry> Entries() {
  std::vector<dos::ProgramEntry> entries;
  for (const DemoProgram& program : kPrograms) entries.push_back(Entry(program));
  return entries;
}

dos::ProgramEntry TextEntry() { return Entry(kPrograms[0]); }

}  // namespace demo_programs
