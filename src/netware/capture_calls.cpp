// The capture calls of the NetWare shell: B802h, B803h and B806h on one port's capture
// record, DFh with the subfunction in DL to start and end a capture.

#include <cstring>

#include "src/netware/bindery.h"
#include "src/netware/netware.h"

namespace netware {

namespace {

constexpr uint8_t kSpecificCapture = 0xB8;
constexpr uint8_t kCaptureControl = 0xDF;

namespace sub {
constexpr uint8_t kGetSpecificFlags = 0x02;
constexpr uint8_t kSetSpecificFlags = 0x03;
constexpr uint8_t kSetQueue = 0x06;
constexpr uint8_t kStartSpecific = 0x04;  // DFh, in DL
constexpr uint8_t kEndSpecific = 0x05;
}  // namespace sub

constexpr uint8_t kNoSuchQueue = 1;

// The shell numbers the ports from 0.
uint8_t ShellPort(uint8_t port) { return static_cast<uint8_t>(port - 1); }

// Between the caller's order (native) and the shell's (high byte first); the same swap
// both ways.
void SwapQueueId(CaptureFlags& flags) {
  pc::Be32 wire;
  wire.b = flags.queueId.b;
  flags.queueId.Set(wire.Get());
}

}  // namespace

uint8_t NetWare::CaptureCall(pc::Regs& regs) {
  const pc::FarPtr area = runtime_.TransferArea();
  regs.es = area.Segment();
  regs.bx = area.Offset();
  runtime_.Int21(regs);
  return regs.AL();
}

uint8_t NetWare::NetGetCaptureFlags(uint8_t port, CaptureFlags& flags) {
  pc::Memory& mem = runtime_.Mem();
  const uint32_t record = runtime_.TransferArea().ToLinear();
  // The record is the caller's own, as the shell sees it: a call that fails leaves it as it
  // was.
  SwapQueueId(flags);
  mem.WriteBlock(record, &flags, sizeof flags);
  pc::Regs r;
  r.SetAH(kSpecificCapture);
  r.SetAL(sub::kGetSpecificFlags);
  r.cx = sizeof flags;
  r.SetDH(ShellPort(port));
  const uint8_t code = CaptureCall(r);
  mem.ReadBlock(record, &flags, sizeof flags);
  SwapQueueId(flags);
  return code;
}

uint8_t NetWare::NetSetCaptureFlags(uint8_t port, const CaptureFlags& flags) {
  CaptureFlags copy = flags;
  SwapQueueId(copy);
  runtime_.Mem().WriteBlock(runtime_.TransferArea().ToLinear(), &copy, sizeof copy);
  pc::Regs r;
  r.SetAH(kSpecificCapture);
  r.SetAL(sub::kSetSpecificFlags);
  r.cx = sizeof copy;
  r.SetDH(ShellPort(port));
  return CaptureCall(r);
}

uint8_t NetWare::NetSetCaptureQueue(uint8_t port, std::string_view queueName, Bindery& bindery) {
  const ObjectId id = bindery.NetFindQueueId(queueName);
  if (id == kNoObject) return kNoSuchQueue;
  pc::Regs r;
  r.SetAH(kSpecificCapture);
  r.SetAL(sub::kSetQueue);
  r.SetDH(ShellPort(port));
  // High byte first across BL, BH, CL, CH.
  r.SetBL(static_cast<uint8_t>(id >> 24));
  r.SetBH(static_cast<uint8_t>(id >> 16));
  r.SetCL(static_cast<uint8_t>(id >> 8));
  r.SetCH(static_cast<uint8_t>(id));
  runtime_.Int21(r);
  return r.AL();
}

uint8_t NetWare::NetStartCapture(uint8_t port) {
  pc::Regs r;
  r.SetAH(kCaptureControl);
  r.SetDL(sub::kStartSpecific);
  r.SetDH(ShellPort(port));
  runtime_.Int21(r);
  return r.AL();
}

uint8_t NetWare::NetEndCapture(uint8_t port) {
  pc::Regs r;
  r.SetAH(kCaptureControl);
  r.SetDL(sub::kEndSpecific);
  r.SetDH(ShellPort(port));
  runtime_.Int21(r);
  return r.AL();
}

}  // namespace netware
