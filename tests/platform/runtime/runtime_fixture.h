#pragma once
// A machine with BIOS, DOS and the fake disk, and a way to run a body of code as a
// program built on the runtime.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_disk.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/harness/harness.h"
#include "platform/runtime/runtime_program.h"

namespace runtime_test {

using Body = std::function<int(runtime::Runtime&)>;
using RoutineBody = std::function<void(runtime::Runtime&, pc::Regs&)>;

class TestProgram : public runtime::RuntimeProgram {
 public:
  TestProgram(Body body, std::map<std::string, RoutineBody, std::less<>> routines)
      : body_(std::move(body)), routines_(std::move(routines)) {}

 protected:
  int Run(runtime::Runtime& runtime) override { return body_(runtime); }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    const auto it = routines_.find(stub);
    if (it == routines_.end()) return {};
    return [this, fn = it->second](pc::Regs& regs) { fn(*GetRuntime(), regs); };
  }

 private:
  Body body_;
  std::map<std::string, RoutineBody, std::less<>> routines_;
};

struct ProgramSetup {
  std::vector<dos::ImageSegment> segments{{"CODE", 4}};
  std::vector<dos::StubSlot> stubs;
  std::map<std::string, RoutineBody, std::less<>> routines;
  size_t systemIndex = 0;  // where SYSTEM goes among the segments
};

class RuntimeTest : public ::testing::Test {
 protected:
  // Runs `body` as C:\TEST.EXE; returns what 4Dh would (AH how it ended, AL the code).
  uint16_t Run(Body body, ProgramSetup setup = {}) {
    dos::ProgramImage image = runtime::RuntimeImage(setup.segments, setup.systemIndex);
    for (dos::StubSlot& s : setup.stubs) image.stubs.push_back(s);
    auto routines = setup.routines;
    dos.Programs().Register(dos::ProgramEntry{
        FakeDisk::kProgramName, image, [body = std::move(body), routines] {
          return std::make_shared<TestProgram>(body, routines);
        }});
    dos.RunProgram(FakeDisk::kProgramPath);
    return dos.LastExit();
  }

  pc::VirtualClock clock;
  pc::Machine machine{harness::DefaultMachineOptions(), clock, nullptr};
  dos::Dos& dos = InstallDos(machine);
  FakeDisk disk{dos};

 private:
  static dos::Dos& InstallDos(pc::Machine& m) {
    bios::InstallBios(m);
    return dos::Dos::Install(m);
  }
};

}  // namespace runtime_test
