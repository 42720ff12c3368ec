#pragma once
// A program on the run-time support with the screen unit started, run once on a machine with
// BIOS and DOS (a virtual clock unless one is given), for benchmarks of the suite's modules.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/bios/bios.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/screen/crt.h"
#include "src/support/fatal_reports.h"
#include "tests/platform/session/station_config.h"

namespace bench_program {

using Body = std::function<void(screen::Crt&, runtime::Runtime&, screen::CrtFaults&)>;

class BenchProgram final : public runtime::RuntimeProgram {
 public:
  BenchProgram(Body body, bool mouse) : body_(std::move(body)), mouse_(mouse) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    crt_->InitCRT(3, 16, mouse_);
    body_(*crt_, rt, *fatal_);
    return 0;
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  Body body_;
  bool mouse_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
};

// A program on the run-time support with the screen unit's stubs; `heapParagraphs` caps its
// heap as an EXE header's maximum does.
inline dos::ProgramImage CrtImage(uint16_t heapParagraphs) {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
  image.maxExtraParagraphs = heapParagraphs;
  return image;
}

// Puts the program on `root`/c as `fileName` and runs it from there; its exit code.
inline int RunFromC(pc::Machine& machine, session::Session& s, const std::filesystem::path& root,
                    const std::string& fileName, const dos::ProgramImage& image,
                    std::function<std::shared_ptr<dos::Program>()> make) {
  s.Dos().Programs().Register(dos::ProgramEntry{fileName, image, std::move(make)});
  session::Session::WriteProgramFile(root / "c", fileName);
  machine.GetCpu().Sti();
  return s.RunCommand("C:\\" + fileName);
}

// `driver` loads the INT 33h driver too (the screen unit's mouse poll then samples it).
inline void RunInProgram(const Body& body, pc::Clock& clock, bool mouse = false, bool driver = false) {
  namespace fs = std::filesystem;
  static int serial = 0;
  const fs::path root =
      fs::temp_directory_path() / ("bench_program_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
  fs::create_directories(root / "c");
  pc::MachineOptions options;
  options.mouse = mouse;
  pc::Machine machine(options, clock, nullptr);
  bios::InstallBios(machine);
  if (driver) mouse::InstallMouseDriver(machine);
  session::Session& s = session::Session::Boot(machine, session_test::DriveC(root));
  // 512 KiB of heap: lists of some thousand items.
  RunFromC(machine, s, root, "BENCH.EXE", CrtImage(0x8000),
           [body, mouse] { return std::make_shared<BenchProgram>(body, mouse); });
  fs::remove_all(root);
}

inline void RunInProgram(const Body& body) {
  pc::VirtualClock clock;
  RunInProgram(body, clock);
}

}  // namespace bench_program
