/*
 * Prints the NetWare user name, user id and node text to standard output. Entry describes the
 * program image and supplies a factory for Stavin, whose Run builds the services, checks the
 * station and writes the report.
 */
#include "src/stavin/stavin.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime_program.h"
#include "platform/runtime/text_file.h"
#include "src/netware/netware.h"
#include "src/screen/crt.h"
#include "src/support/fatal_reports.h"
#include "src/support/startup_checks.h"

namespace stavin {

namespace {

constexpr std::string_view kProductLine = "Stavin V2.13";
constexpr uint16_t kTimerStubOffset = 0x0000;

class Stavin final : public runtime::RuntimeProgram {
 protected:
  int Run(runtime::Runtime& rt) override {
    // The order matters: fatal_ takes a reference to the Crt, and Crt::Start in turn takes fatal_,
    // so both must exist before the screen unit starts.
    checks_.emplace(rt);
    checks_->Init();
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    netware_.emplace(rt);
    netware_->Start();

    runtime::TextFile out(rt);
    out.Assign("");  // standard output, so that stavin > FILE works
    out.Rewrite();
    out.WriteLine("");
    out.WriteLine("*** " + std::string(kProductLine) + " ***");
    // A reported failure ends the run before any connection is queried, still with result 0.
    if (netware::ReportStationFailure(*netware_, out)) return 0;
    out.WriteLine("");
    const netware::ConnectionInfo info =
        netware_->NetConnectionInfo(netware_->NetConnectionNumber());
    char line[80];
    std::snprintf(line, sizeof line, "UserName  : %15s", info.objectName.c_str());
    out.WriteLine(line);
    // The id is printed as a signed 32-bit number: 0xFFFFFFFF appears as -1.
    std::snprintf(line, sizeof line, "UserID    : %15ld",
                  static_cast<long>(static_cast<int32_t>(info.objectId)));
    out.WriteLine(line);
    out.WriteLine("");
    out.WriteLine("Stavin    :        " + netware_->NetNodeText());
    return 0;
  }

  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  // Empty until Run has the runtime to build them from. Members are destroyed in reverse order, so
  // fatal_ goes before the crt_ it was given.
  std::optional<support::StartupChecks> checks_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<netware::NetWare> netware_;
};

}  // namespace

dos::ProgramEntry Entry() {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, kTimerStubOffset);
  // Paragraphs are 16 bytes, so 0x400 of them are 16 KB.
  image.maxExtraParagraphs = 0x400;
  return dos::ProgramEntry{kFileName, image, [] { return std::make_shared<Stavin>(); }};
}

}  // namespace stavin
