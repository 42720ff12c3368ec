/*
 * Turns each handle call into a register set for INT 21h, sends it through Runtime::Int21 and
 * reads the outcome from carry and AX. DOS sees only the machine's memory, so names are first
 * copied to the path area and data passes through the transfer area in pieces. Both areas are
 * reused by later calls, so their contents hold only until the next one. Int21 looks for a pending
 * break first, so a call here may end the program rather than return.
 */
#include "platform/runtime/dos_io.h"

#include <algorithm>

#include "platform/dos/dos_types.h"
#include "platform/runtime/system_image.h"

namespace runtime::dos_io {

namespace {
constexpr uint8_t kCreate = 0x3C;
constexpr uint8_t kOpen = 0x3D;
constexpr uint8_t kClose = 0x3E;
constexpr uint8_t kRead = 0x3F;
constexpr uint8_t kWrite = 0x40;
constexpr uint8_t kSeek = 0x42;
constexpr uint16_t kNormalAttributes = 0;

// Puts the ASCIIZ name into the path area; false when it does not fit.
bool PlacePath(Runtime& runtime, std::string_view path, pc::Regs& regs) {
  // The closing zero needs a byte too, so a name of exactly kPathAreaSize bytes is refused.
  if (path.size() + 1 > system_segment::kPathAreaSize) return false;
  const pc::FarPtr area = runtime.PathArea();
  runtime.Mem().WriteBlock(area.ToLinear(), path.data(), path.size());
  runtime.Mem().Write8(area.ToLinear() + static_cast<uint32_t>(path.size()), 0);
  regs.ds = area.Segment();
  regs.dx = area.Offset();
  return true;
}

HandleResult OpenOrCreate(Runtime& runtime, std::string_view path, pc::Regs regs) {
  if (!PlacePath(runtime, path, regs)) return {dos::error::kPathNotFound, 0};
  runtime.Int21(regs);
  // AX has two meanings: the error code when carry is set, the new handle when it is clear.
  if (regs.Carry()) return {regs.ax, 0};
  return {0, regs.ax};
}
}  // namespace

HandleResult Open(Runtime& runtime, std::string_view path, uint8_t mode) {
  pc::Regs regs;
  regs.SetAH(kOpen);
  regs.SetAL(mode);
  return OpenOrCreate(runtime, path, regs);
}

HandleResult Create(Runtime& runtime, std::string_view path) {
  pc::Regs regs;
  regs.SetAH(kCreate);
  regs.cx = kNormalAttributes;
  return OpenOrCreate(runtime, path, regs);
}

CountResult Read(Runtime& runtime, uint16_t handle, void* out, uint32_t size) {
  const pc::FarPtr area = runtime.TransferArea();
  auto* bytes = static_cast<uint8_t*>(out);
  uint32_t done = 0;
  while (done < size) {
    const auto piece = static_cast<uint16_t>(
        std::min<uint32_t>(size - done, system_segment::kTransferAreaSize));
    pc::Regs regs;
    regs.SetAH(kRead);
    regs.bx = handle;
    regs.cx = piece;
    regs.ds = area.Segment();
    regs.dx = area.Offset();
    runtime.Int21(regs);
    // The pieces read before the failure are already in `out`, and `done` counts them.
    if (regs.Carry()) return {regs.ax, done};
    // Capped at the piece asked for, so the copy below can't run past the caller's buffer.
    const uint16_t got = std::min(regs.ax, piece);
    runtime.Mem().ReadBlock(area.ToLinear(), bytes + done, got);
    done += got;
    if (got < piece) break;
  }
  return {0, done};
}

CountResult Write(Runtime& runtime, uint16_t handle, const void* in, uint32_t size) {
  const pc::FarPtr area = runtime.TransferArea();
  const auto* bytes = static_cast<const uint8_t*>(in);
  uint32_t done = 0;
  // Tested at the bottom so that size 0 still makes one DOS call, with CX = 0.
  do {
    const auto piece = static_cast<uint16_t>(
        std::min<uint32_t>(size - done, system_segment::kTransferAreaSize));
    if (piece > 0) runtime.Mem().WriteBlock(area.ToLinear(), bytes + done, piece);
    pc::Regs regs;
    regs.SetAH(kWrite);
    regs.bx = handle;
    regs.cx = piece;
    regs.ds = area.Segment();
    regs.dx = area.Offset();
    runtime.Int21(regs);
    if (regs.Carry()) return {regs.ax, done};
    const uint16_t put = std::min(regs.ax, piece);
    done += put;
    if (put < piece) break;
  } while (done < size);
  return {0, done};
}

PositionResult Seek(Runtime& runtime, uint16_t handle, Origin origin, int32_t offset) {
  const auto raw = static_cast<uint32_t>(offset);
  pc::Regs regs;
  regs.SetAH(kSeek);
  regs.SetAL(static_cast<uint8_t>(origin));
  regs.bx = handle;
  // The signed offset travels as CX:DX: -2 gives CX = FFFFh and DX = FFFEh.
  regs.cx = static_cast<uint16_t>(raw >> 16);
  regs.dx = static_cast<uint16_t>(raw);
  runtime.Int21(regs);
  if (regs.Carry()) return {regs.ax, 0};
  return {0, (static_cast<uint32_t>(regs.dx) << 16) | regs.ax};
}

uint16_t Close(Runtime& runtime, uint16_t handle) {
  pc::Regs regs;
  regs.SetAH(kClose);
  regs.bx = handle;
  runtime.Int21(regs);
  return regs.Carry() ? regs.ax : 0;
}

}  // namespace runtime::dos_io
