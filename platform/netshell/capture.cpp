// B8h and DFh: the capture records of LPT1-LPT3.

#include <algorithm>

#include "platform/netshell/shell.h"

namespace netshell {

namespace {

namespace sub {
constexpr uint8_t kGetSpecificFlags = 0x02;
constexpr uint8_t kSetSpecificFlags = 0x03;
constexpr uint8_t kSetQueue = 0x06;
constexpr uint8_t kStartSpecific = 0x04;  // DFh, in DL
constexpr uint8_t kEndSpecific = 0x05;
}  // namespace sub

constexpr uint8_t kOk = 0x00;
// The same value as kNotLoggedIn, and also the answer to an unknown subfunction, so a program
// cannot tell these cases apart by the code.
constexpr uint8_t kNoSuchPort = 0xFF;
constexpr uint8_t kNotLoggedIn = 0xFF;
constexpr uint8_t kNotAQueue = static_cast<uint8_t>(Code::kNoSuchObject);
constexpr uint8_t kNoQueue = 0xD0;
constexpr uint8_t kCapturingFlag = 0xFF;

// The record holds the id high byte first: bytes 01 02 03 04 give 01020304h. SetQueueId writes the
// same order.
ObjectId QueueId(const CaptureRecord& r) {
  ObjectId id = 0;
  for (size_t i = 0; i < 4; ++i) id = (id << 8) | r[capture::kQueueId + i];
  return id;
}

void SetQueueId(CaptureRecord& r, ObjectId id) {
  for (size_t i = 0; i < 4; ++i) {
    r[capture::kQueueId + i] = static_cast<uint8_t>(id >> (8 * (3 - i)));
  }
}

}  // namespace

uint8_t Shell::SpecificCapture(pc::Regs& regs) {
  const uint8_t port = regs.DH();
  if (port >= kPorts) return kNoSuchPort;
  if (!LoggedIn()) return kNotLoggedIn;
  CaptureRecord& record = capture_[port];
  pc::Memory& mem = machine_.Mem();
  switch (regs.AL()) {
    case sub::kGetSpecificFlags: {
      const size_t n = std::min<size_t>(regs.cx, kCaptureRecordSize);
      for (size_t i = 0; i < n; ++i) {
        // The offset wraps inside the segment: with BX = FFFFh the second byte goes to offset 0.
        mem.Write8(regs.es, static_cast<uint16_t>(regs.bx + i), record[i]);
      }
      return kOk;
    }
    case sub::kSetSpecificFlags: {
      // A longer CX is cut to the settable part of the record; a shorter one leaves the bytes
      // after it as they were.
      const size_t n = std::min<size_t>(regs.cx, capture::kSettableBytes);
      for (size_t i = 0; i < n; ++i) {
        record[i] = mem.Read8(regs.es, static_cast<uint16_t>(regs.bx + i));
      }
      return kOk;
    }
    case sub::kSetQueue: {
      // High byte first across BL, BH, CL, CH.
      const ObjectId id = (uint32_t{regs.BL()} << 24) | (uint32_t{regs.BH()} << 16) |
                          (uint32_t{regs.CL()} << 8) | regs.CH();
      if (id == fileserver::kNoObject) return kNotAQueue;
      // The scan goes on from the last id seen, so id - 1 makes this id the first candidate. It
      // may still find a later queue, hence the comparison.
      const auto next = server_->ScanObject(connection_, id - 1,
                                            fileserver::object_type::kPrintQueue, "*");
      if (!next.Ok() || next.value->id != id) return kNotAQueue;
      // What was printed so far belongs to the old queue.
      if (id != QueueId(record)) CloseJob(port);
      SetQueueId(record, id);
      return kOk;
    }
    default:
      return kNoSuchPort;
  }
}

uint8_t Shell::CaptureControl(const pc::Regs& regs) {
  const uint8_t port = regs.DH();
  if (port >= kPorts) return kNoSuchPort;
  if (!LoggedIn()) return kNotLoggedIn;
  CaptureRecord& record = capture_[port];
  switch (regs.DL()) {
    case sub::kStartSpecific:
      // Starting needs a queue in the record but opens no job; PrinterOutput does that when output
      // arrives.
      if (QueueId(record) == fileserver::kNoObject) return kNoQueue;
      record[capture::kCapturing] = kCapturingFlag;
      return kOk;
    case sub::kEndSpecific:
      // Ending hands over the open job and forgets the queue, so another start gets kNoQueue until
      // the record names one again.
      CloseJob(port);
      record[capture::kCapturing] = 0;
      SetQueueId(record, fileserver::kNoObject);
      return kOk;
    default:
      return kNoSuchPort;
  }
}

}  // namespace netshell
