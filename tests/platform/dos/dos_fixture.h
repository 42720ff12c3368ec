/*
 * Runs DOS programs written as C++ lambdas on an emulated machine, so that a test can watch them
 * from outside. Register puts a program under one name in two places: as file contents in
 * ProgramFilesOnly and as a factory in DOS's program registry. Exec and Int21 then drive DOS
 * through INT 21h with real register values. DOS calls back into ProgramFilesOnly, which supplies
 * program files and keeps standard output and the PSPs of started and ended processes for the test
 * to read.
 */
#pragma once
// A machine with BIOS and DOS on the test thread, programs registered as host lambdas, and
// a stand-in for the file system that only knows program files.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"

namespace dos_test {

class LambdaProgram : public dos::Program {
 public:
  using Body = std::function<int(dos::ProgramContext&)>;
  using Routines = std::map<std::string, std::function<pc::RoutineFn(dos::ProgramContext&)>>;
  LambdaProgram(Body body, Routines routines) : body_(std::move(body)), routines_(std::move(routines)) {}
  int Main(dos::ProgramContext& context) override { return body_(context); }
  // An unknown stub gives an empty RoutineFn. A known one maps to a factory, which is called here
  // with the running program's context to make the routine.
  pc::RoutineFn Routine(std::string_view stub, dos::ProgramContext& context) override {
    const auto it = routines_.find(std::string(stub));
    return it == routines_.end() ? pc::RoutineFn{} : it->second(context);
  }

 private:
  Body body_;
  Routines routines_;
};

// Program files only: "C:\NAME.EXE" holds the registered name NAME.EXE.
class ProgramFilesOnly : public dos::ProcessFiles {
 public:
  void ProcessCreated(uint16_t, uint16_t child) override { created.push_back(child); }
  void ProcessEnded(uint16_t psp) override { ended.push_back(psp); }
  ProgramFile ReadProgramFile(std::string_view path) override {
    const auto it = files.find(std::string(path));
    if (it == files.end()) return {dos::error::kFileNotFound, {}, {}};
    return {0, std::string(path), it->second};
  }
  void WriteStandardOutput(std::string_view bytes) override { standardOutput += bytes; }
  std::map<std::string, std::string> files;
  std::vector<uint16_t> created, ended;
  std::string standardOutput;
};

class DosMachine {
 public:
  explicit DosMachine(pc::MachineOptions options = {}) : machine(options, clock, nullptr) {
    bios::InstallBios(machine);
    dos = &dos::Dos::Install(machine, dos::DosOptions{{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"}, 'C'});
    dos->AttachFiles(&files);
    machine.GetCpu().Sti();
  }

  // A small image by default, so that a parent leaves room for its children.
  static dos::ProgramImage SmallImage() {
    dos::ProgramImage image;
    image.maxExtraParagraphs = 0x20;
    return image;
  }

  void Register(const std::string& name, LambdaProgram::Body body,
                dos::ProgramImage image = SmallImage(), LambdaProgram::Routines routines = {}) {
    files.files["C:\\" + name] = dos::ProgramRegistry::FileContents(name);
    // Each call of the factory makes a new LambdaProgram with its own copies of body and routines;
    // what a lambda captured by reference stays shared with the test.
    dos->Programs().Register(dos::ProgramEntry{
        name, std::move(image), [body, routines] { return std::make_shared<LambdaProgram>(body, routines); }});
  }

  pc::Regs Int21(pc::Regs r) {
    machine.GetCpu().Int(0x21, r);
    return r;
  }
  pc::Regs Int21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return Int21(r);
  }
  // EXEC through INT 21h 4Bh from inside a program, with the parent's environment.
  pc::Regs Exec(const std::string& path, const std::string& tail = "") {
    // Segment 9000h is scratch: path at 0, command tail at 100h, parameter block at 200h. So the
    // path with its zero must fit in 256 bytes, and the tail's text in 254. The tail "/X" is
    // stored as 02 2F 58 0D: count, text, and a carriage return that is not counted.
    pc::Memory& mem = machine.Mem();
    const uint32_t scratch = pc::Linear(0x9000, 0);
    mem.WriteBlock(scratch, path.c_str(), path.size() + 1);
    mem.Write8(scratch + 0x100, static_cast<uint8_t>(tail.size()));
    mem.WriteBlock(scratch + 0x101, tail.data(), tail.size());
    mem.Write8(scratch + 0x101 + static_cast<uint32_t>(tail.size()), 0x0D);
    mem.Write16(scratch + 0x200, 0);
    mem.WriteFarPtr(scratch + 0x202, pc::FarPtr(0x9000, 0x100));
    pc::Regs r;
    r.ax = 0x4B00;
    r.ds = 0x9000;
    r.dx = 0;
    r.es = 0x9000;
    r.bx = 0x200;
    return Int21(r);
  }

  // Has to stand before machine, whose constructor takes it.
  pc::VirtualClock clock;
  pc::Machine machine;
  dos::Dos* dos = nullptr;
  ProgramFilesOnly files;
};

}  // namespace dos_test
