// EMSCHECK: the expanded memory manager check a swapping program makes before it trusts
// INT 67h, one line per step, for tests and for a look by hand. Exit status 0 when every
// step passed.

#include <cstdio>

#include "platform/pc/cp437.h"
#include "platform/utilities/dos_calls.h"
#include "platform/utilities/programs.h"
#include "platform/utilities/utilities.h"

namespace utilities {

namespace {

using namespace pc::literals;

constexpr uint8_t kIret = 0xCF;
constexpr uint16_t kOpenReadWrite = 0x3D02;
constexpr uint16_t kGetDeviceInfo = 0x4400;
constexpr uint16_t kOutputStatus = 0x4407;
constexpr uint16_t kHandleRemote = 0x440A;
constexpr uint8_t kClose = 0x3E;
constexpr uint8_t kGetVersion = 0x30;
constexpr uint16_t kIsDevice = 0x0080;
constexpr uint16_t kRemote = 0x8000;
constexpr uint16_t kNameArea = 0x0600;
constexpr char kDevice[] = "EMMXXXX0";

// Each step prints its line and folds its result into one flag, so a failed step still lets the
// later ones report. Only a failed open ends the run early, because the steps after it need the
// handle.
class EmsCheck : public dos::Program {
 public:
  int Main(dos::ProgramContext& context) override {
    c_ = &context;
    DosCalls calls(context);
    bool usable = true;
    const pc::FarPtr vector = context.cpu.GetVector(0x67);
    const uint8_t first = vector.IsNull() ? 0 : context.mem.Read8(vector.ToLinear());
    // A vector that points straight at an IRET is set but has no manager behind it, so it counts
    // as unusable just like a null one. For a null vector nothing is read and the line shows 00h.
    usable &= !vector.IsNull() && first != kIret;
    Line(calls, "INT 67h: erstes Byte %02Xh", first);

    context.mem.WriteBlock(pc::Linear(context.DataSegment(), kNameArea), kDevice, sizeof kDevice);
    pc::Regs open;
    open.ax = kOpenReadWrite;
    open.ds = context.DataSegment();
    open.dx = kNameArea;
    context.cpu.Int(0x21, open);
    if (open.Carry()) {
      Line(calls, "3D02h %s: Fehler %u", kDevice, open.ax);
      Verdict(calls, false);
      return 1;
    }
    const uint16_t handle = open.ax;
    Line(calls, "3D02h %s: Handle %u", kDevice, handle);

    const pc::Regs info = Ioctl(kGetDeviceInfo, handle);
    // An ordinary disk file of the same name would open as well; bit 7 of DX is set only for a
    // character device.
    usable &= !info.Carry() && (info.dx & kIsDevice) != 0;
    Report(calls, "4400h", info, "DX", info.dx);
    const pc::Regs status = Ioctl(kOutputStatus, handle);
    // DOS reports output status in AL: zero means not ready, even when the call itself succeeds
    // without carry.
    usable &= !status.Carry() && status.AL() != 0;
    Report(calls, "4407h", status, "AL", status.AL());
    pc::Regs version;
    version.SetAH(kGetVersion);
    context.cpu.Int(0x21, version);
    constexpr uint8_t kRemoteCheckMinor = 10;
    // DOS returns the major version in AL and the minor in AH, as a plain number: 3.30 is AL=3,
    // AH=30. The remote check exists from 3.10 on, so 3.00 skips it without counting against the
    // result.
    if (version.AL() > 3 || (version.AL() == 3 && version.AH() >= kRemoteCheckMinor)) {
      const pc::Regs remote = Ioctl(kHandleRemote, handle);
      // Bit 15 of DX marks a handle that lives on another machine, which a local memory manager's
      // device cannot be.
      usable &= !remote.Carry() && (remote.dx & kRemote) == 0;
      Report(calls, "440Ah", remote, "DX", remote.dx);
    }
    pc::Regs close;
    close.SetAH(kClose);
    close.bx = handle;
    context.cpu.Int(0x21, close);
    Line(calls, "3Eh: %s", close.Carry() ? "Fehler" : "geschlossen");
    Verdict(calls, usable);
    return usable ? 0 : 1;
  }

 private:
  // Returns the whole register set, since callers need the carry flag, AX for the error and DX or
  // AL for the answer. It works through c_, so Main must have set that first.
  pc::Regs Ioctl(uint16_t function, uint16_t handle) {
    pc::Regs r;
    r.ax = function;
    r.bx = handle;
    c_->cpu.Int(0x21, r);
    return r;
  }

  template <typename... Args>
  static void Line(DosCalls& calls, const char* format, Args... args) {
    char text[96];
    // A line over 95 characters is cut here; the line end is printed separately and so is never
    // lost.
    std::snprintf(text, sizeof text, format, args...);
    calls.Print(text);
    calls.Print("\r\n");
  }

  // "4400h: DX=80C0h", or the DOS error of a failed call.
  static void Report(DosCalls& calls, const char* call, const pc::Regs& r, const char* reg,
                     uint16_t value) {
    if (r.Carry()) {
      Line(calls, "%s: Fehler %u", call, r.ax);
    } else if (reg[1] == 'L') {
      Line(calls, "%s: %s=%02Xh", call, reg, value);
    } else {
      Line(calls, "%s: %s=%04Xh", call, reg, value);
    }
  }

  static void Verdict(DosCalls& calls, bool usable) {
    calls.Print(usable ? "EMS nutzbar.\r\n"_cp437 : "EMS nicht nutzbar.\r\n"_cp437);
  }

  // Set at the start of Main and used by Ioctl alone; the static helpers take what they need as
  // arguments.
  dos::ProgramContext* c_ = nullptr;
};

}  // namespace

dos::ProgramEntry EmsCheckEntry() {
  return dos::ProgramEntry{kEmsCheckFile, UtilityImage(),
                           [] { return std::make_shared<EmsCheck>(); }};
}

}  // namespace utilities
