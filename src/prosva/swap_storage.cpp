// Where the image lives while the program is resident: expanded memory, extended memory or
// a pair of hidden files, chosen in that order, filled once, and traded with the
// interrupted program's memory at every pop-up.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <string>

#include "src/prosva/swap_kernel.h"
#include "src/prosva/swap_storage.h"

namespace prosva {

namespace {
constexpr uint8_t kEmsVector = 0x67;
constexpr uint8_t kMultiplexVector = 0x2F;
constexpr uint16_t kEmsPage = 16384;
// Swap files are read and written in blocks of at most this size. With a start offset below 16, a
// block ends well before the 64 KB limit of a segment.
constexpr uint16_t kChunk = 32768;
// Hidden (2) plus system (4), as DOS file attribute bits.
constexpr uint8_t kSwapFileAttribute = 6;
constexpr uint8_t kEmsDeviceBit = 0x80;
constexpr uint16_t kRemoteHandle = 0x8000;
constexpr const char kEmsDevice[] = "EMMXXXX0";
constexpr uint8_t kDosRead = 0x3F;
constexpr uint8_t kDosWrite = 0x40;
constexpr uint8_t kEmsFree = 0x45;
constexpr uint8_t kEmsSaveMap = 0x47;
constexpr uint8_t kEmsRestoreMap = 0x48;
}  // namespace

// Rounds up to whole 16 KB pages: 40,000 bytes need 3 pages, the last one only partly used.
uint16_t EmsPages(uint32_t size) { return static_cast<uint16_t>((size + kEmsPage - 1) / kEmsPage); }

// The result is rounded up to whole kilobytes: for S = 100,000 the two slots need 200,001 bytes,
// so 196 KB. An odd S is moved as S + 1 bytes, which still fits, because 2 x S + 1 is odd and
// can't fill the last kilobyte exactly.
uint16_t XmsKilobytes(uint32_t size) {
  // Slot B starts at S + 1 and is S bytes long: 2 x S + 1 bytes in all.
  return static_cast<uint16_t>((2 * size + 1 + 1023) / 1024);
}

// Compares linear addresses, because two different segment:offset pairs can name the same byte. A
// boundary at or below the region start gives 0, which SetupSwapStorage treats as nothing to
// store.
uint32_t SwapSize(pc::FarPtr regionStart, pc::FarPtr boundary) {
  const uint32_t start = regionStart.ToLinear();
  const uint32_t end = boundary.ToLinear();
  return end > start ? end - start : 0;
}

pc::Regs SwapKernel::Ems(pc::Regs regs) {
  cpu_.Int(kEmsVector, regs);
  return regs;
}

pc::Regs SwapKernel::Xms(pc::Regs regs) {
  cpu_.CallFar(Control().xmsEntry.Get(), regs);
  return regs;
}

// The entry is cleared first, so every early return leaves it null, and XmsUsable reads null as no
// extended memory. AL = 80h is the driver's sign that it is present; only then is the entry
// address asked for, which comes back in ES:BX.
void SwapKernel::FindXmsEntry() {
  TsrControl& c = Control();
  c.xmsEntry.Set(pc::FarPtr());
  if (c.dosMajor < 3) return;
  pc::Regs r;
  r.ax = 0x4300;
  cpu_.Int(kMultiplexVector, r);
  if (r.AL() != 0x80) return;
  r = {};
  r.ax = 0x4310;
  cpu_.Int(kMultiplexVector, r);
  c.xmsEntry.Set(pc::FarPtr(r.es, r.bx));
}

// Tests from cheap to costly: a live vector, a device that opens under the driver's name, then the
// driver's own status and its free pages. The driver is not called before the device tests have
// passed, since a vector alone doesn't prove that an expanded memory manager is behind it.
bool SwapKernel::EmsUsable(uint16_t paragraphs, StorageChoice choice) {
  if (!choice.useEms) return false;
  const pc::FarPtr vector = cpu_.GetVector(kEmsVector);
  if (vector.IsNull() || mem_.Read8(vector.ToLinear()) == pc::kIret) return false;
  // DOS needs the device name in real memory, so the status text area of the kernel segment is
  // borrowed for it. Whatever text stood there is overwritten.
  const uint32_t nameAt = pc::Linear(kernel_, layout::kStatusText);
  mem_.WriteBlock(nameAt, kEmsDevice, sizeof kEmsDevice);
  pc::Regs r;
  r.ax = 0x3D02;
  r.ds = kernel_;
  r.dx = layout::kStatusText;
  r = Dos(r);
  if (r.Carry()) return false;
  const uint16_t handle = r.ax;
  bool ok = true;
  r = {};
  r.ax = 0x4400;
  r.bx = handle;
  r = Dos(r);
  // An ordinary file called EMMXXXX0 would open as well; bit 7 of the device word tells a
  // character device from a file.
  ok = !r.Carry() && (r.dx & kEmsDeviceBit) != 0;
  if (ok) {
    r = {};
    r.ax = 0x4407;
    r.bx = handle;
    r = Dos(r);
    ok = !r.Carry() && r.AL() != 0;
  }
  const TsrControl& c = Control();
  // The minor version counts in hundredths, so DOS 3.10 gives 3 * 100 + 10 = 310. The
  // remote-handle query exists only from that version on.
  if (ok && c.dosMajor * 100 + c.dosMinor >= 310) {
    r = {};
    r.ax = 0x440A;
    r.bx = handle;
    r = Dos(r);
    ok = !r.Carry() && (r.dx & kRemoteHandle) == 0;
  }
  // Closed before the result is looked at, so a failed test doesn't leave the handle open.
  CloseFile(handle);
  if (!ok) return false;
  r = {};
  r.SetAH(0x41);
  r = Ems(r);
  if (r.AH() != 0 || r.bx == 0) return false;
  // When extended memory is preferred, expanded memory steps back if the other would do. The two
  // checks can't call each other endlessly: XmsUsable turns to EmsUsable only while preferEms is
  // true, and here it is false.
  if (!choice.preferEms) {
    StorageChoice noEms = choice;
    noEms.preferEms = false;
    if (XmsUsable(paragraphs, noEms)) return false;
  }
  const uint32_t size = SwapSize(RegionStart(), pc::FarPtr(static_cast<uint16_t>(context_.psp + paragraphs), 0));
  r = {};
  r.SetAH(0x42);
  r = Ems(r);
  return r.AH() == 0 && r.bx >= EmsPages(size);
}

bool SwapKernel::XmsUsable(uint16_t paragraphs, StorageChoice choice) {
  if (!choice.useXms || Control().xmsEntry.Get().IsNull()) return false;
  if (choice.preferEms && EmsUsable(paragraphs, choice)) return false;
  pc::Regs r;
  r.SetAH(0x08);
  r = Xms(r);
  // AX is the largest free block in kilobytes, not the total. That is the figure that counts, as
  // both slots share one block.
  if (r.ax == 0) return false;
  const uint32_t size = SwapSize(RegionStart(), pc::FarPtr(static_cast<uint16_t>(context_.psp + paragraphs), 0));
  return r.ax >= XmsKilobytes(size);
}

// Tries expanded memory, else extended memory, and falls through to the disk when neither is
// usable or the allocation itself fails. Once an allocation succeeds the choice is final: a failed
// filling frees it and returns kFillFailed without trying the next kind. The size must be in the
// control record before filled() runs, since the save routines read it from there.
SwapKernel::SetupResult SwapKernel::SetupSwapStorage(pc::FarPtr boundary, const std::string& file1,
                                                     const std::string& file2, StorageChoice choice) {
  TsrControl& c = Control();
  MarkSerial();
  const auto paragraphs = static_cast<uint16_t>(boundary.Segment() - context_.psp);
  const bool ems = EmsUsable(paragraphs, choice);
  const bool xms = !ems && XmsUsable(paragraphs, choice);
  const uint32_t size = SwapSize(RegionStart(), boundary);
  if (size == 0) return SetupResult::kNone;
  c.size.Set(size);
  const auto filled = [&]() { return SaveImage() ? SetupResult::kTaken : SetupResult::kFillFailed; };

  if (ems) {
    pc::Regs r;
    r.SetAH(0x41);
    r = Ems(r);
    const uint16_t frame = r.AH() == 0 ? r.bx : 0;
    if (frame != 0) {
      r = {};
      r.SetAH(0x43);
      r.bx = EmsPages(size);
      r = Ems(r);
      if (r.AH() == 0) {
        // The kind, handle and frame are recorded before filling, because SaveEms takes the handle
        // and frame from the control record.
        c.emsFlag = 1;
        c.flags.Set(c.flags.Get() | kflag::kEms);
        c.emsFrame.Set(frame);
        c.storageHandle.Set(r.dx);
        c.storageAmount.Set(EmsPages(size));
        const SetupResult result = filled();
        if (result == SetupResult::kFillFailed) {
          // Nothing may stay allocated behind the program's failed end.
          EmsHandleCall(kEmsFree, c.storageHandle.Get());
        }
        return result;
      }
    }
  } else if (xms) {
    pc::Regs r;
    r.SetAH(0x09);
    r.dx = XmsKilobytes(size);
    r = Xms(r);
    if (r.ax == 1) {
      c.flags.Set(c.flags.Get() | kflag::kXms);
      c.storageAmount.Set(XmsKilobytes(size));
      c.storageHandle.Set(r.dx);
      const SetupResult result = filled();
      if (result == SetupResult::kFillFailed) FreeXms(c.storageHandle.Get());
      return result;
    }
  }

  // The disk.
  if (file1.empty() || file1.size() > kFileNameMax || file2.empty() || file2.size() > kFileNameMax) {
    return SetupResult::kNone;
  }
  // The fields are zeroed first so that no tail of a longer earlier name stays behind a shorter
  // new one.
  std::fill(c.file1.begin(), c.file1.end(), 0);
  std::fill(c.file2.begin(), c.file2.end(), 0);
  std::copy(file1.begin(), file1.end(), c.file1.begin());
  std::copy(file2.begin(), file2.end(), c.file2.begin());
  uint8_t drive = 0;
  if (file1.size() >= 2 && file1[1] == ':') {
    // Function 36h counts drives from 1, so "c:" and "C:" both give 3. The current drive from
    // function 19h counts from 0, hence the + 1 in the other branch.
    drive = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(file1[0])) - 'A' + 1);
  } else {
    pc::Regs d;
    d.SetAH(0x19);
    drive = static_cast<uint8_t>(Dos(d).AL() + 1);
  }
  pc::Regs r;
  r.SetAH(0x36);
  r.SetDL(drive);
  r = Dos(r);
  // Sectors per cluster times bytes per sector times free clusters: 4 x 512 x 1000 gives 2,048,000
  // bytes. AX = FFFFh means an invalid drive; the -1 then fails the test below.
  const int32_t freeBytes =
      r.ax == 0xFFFF ? -1
                     : static_cast<int32_t>(static_cast<uint16_t>(r.ax * r.cx)) * static_cast<int32_t>(r.bx);
  // Room for two images is required because ExchangeDisk writes the second file while the first
  // still exists.
  if (!(freeBytes > static_cast<int32_t>(2 * size))) return SetupResult::kNone;
  const SetupResult result = filled();
  if (result == SetupResult::kFillFailed) DeleteSwapFile(1);
  return result;
}

// The names are passed to DOS from the control record in the kernel segment, so the address holds
// whichever image is in memory. Any value other than 1 selects the second file.
pc::FarPtr SwapKernel::FileName(int which) const {
  const size_t field = which == 1 ? offsetof(TsrControl, file1) : offsetof(TsrControl, file2);
  return pc::FarPtr(kernel_, static_cast<uint16_t>(layout::kControl + field));
}

void SwapKernel::SetAttributes(pc::FarPtr name, uint16_t attributes) {
  pc::Regs r;
  r.ax = 0x4301;
  r.cx = attributes;
  r.ds = name.Segment();
  r.dx = name.Offset();
  Dos(r);
}

// dosFunction is kDosWrite or kDosRead: the region goes to the file or comes back from it.
bool SwapKernel::TransferRegion(uint16_t handle, uint8_t dosFunction) {
  // A size of 70,000 goes in blocks of 32,768, 32,768 and 4,464 bytes.
  const uint32_t size = Control().size.Get();
  for (uint32_t done = 0; done < size;) {
    const auto n = static_cast<uint16_t>(std::min<uint32_t>(kChunk, size - done));
    const uint32_t linear = RegionLinear() + done;
    pc::Regs r;
    r.SetAH(dosFunction);
    r.bx = handle;
    r.cx = n;
    // Each block gets a fresh segment with an offset of 0 to 15, so the region may be longer than
    // 64 KB without the offset wrapping.
    r.ds = static_cast<uint16_t>(linear >> 4);
    r.dx = static_cast<uint16_t>(linear & 0xF);
    r = Dos(r);
    // A short count is a failure even without carry: that is how DOS reports a full disk on
    // writing and an early end of file on reading.
    if (r.Carry() || r.ax != n) return false;
    done += n;
  }
  return true;
}

bool SwapKernel::CloseFile(uint16_t handle) {
  pc::Regs r;
  r.SetAH(0x3E);
  r.bx = handle;
  return !Dos(r).Carry();
}

// Attributes are cleared first, since DOS refuses to delete a read-only file. Errors are ignored,
// so the call also serves for a file that may not exist.
void SwapKernel::DeleteSwapFile(int which) {
  SetAttributes(FileName(which), 0);
  pc::Regs r;
  r.SetAH(0x41);
  r.ds = kernel_;
  r.dx = FileName(which).Offset();
  Dos(r);
}

uint8_t SwapKernel::EmsHandleCall(uint8_t function, uint16_t handle) {
  pc::Regs r;
  r.SetAH(function);
  r.dx = handle;
  return Ems(r).AH();
}

void SwapKernel::FreeXms(uint16_t handle) {
  pc::Regs r;
  r.SetAH(0x0A);
  r.dx = handle;
  Xms(r);
}

// Copies the region page by page through the first page of the frame. The mapping found on entry
// is saved under the handle and restored afterwards, so another user of the frame finds its pages
// as they were.
bool SwapKernel::SaveEms() {
  TsrControl& c = Control();
  const uint16_t handle = c.storageHandle.Get();
  if (EmsHandleCall(kEmsSaveMap, handle) != 0) return false;
  pc::Regs r;
  const uint32_t size = c.size.Get();
  bool ok = true;
  for (uint16_t page = 0; static_cast<uint32_t>(page) * kEmsPage < size; ++page) {
    r = {};
    r.ax = 0x4400;
    r.bx = page;
    r.dx = handle;
    if (Ems(r).AH() != 0) {
      ok = false;
      // Leaves the loop rather than the method, so that the saved mapping is still restored.
      break;
    }
    const uint32_t done = static_cast<uint32_t>(page) * kEmsPage;
    mem_.Move(pc::Linear(c.emsFrame.Get(), 0), RegionLinear() + done, std::min<uint32_t>(kEmsPage, size - done));
  }
  EmsHandleCall(kEmsRestoreMap, handle);
  return ok;
}

// Handle 0 means conventional memory, and its offset is then a segment:offset pair instead of a
// linear address. The driver reads the request from DS:SI, so it is built in the control record.
// The length must be even, which the callers ensure by rounding up.
bool SwapKernel::XmsMoveBlock(uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle,
                              uint32_t dstOffset, uint32_t length) {
  TsrControl& c = Control();
  c.move.length.Set(length);
  c.move.sourceHandle.Set(srcHandle);
  c.move.sourceOffset.Set(srcOffset);
  c.move.destHandle.Set(dstHandle);
  c.move.destOffset.Set(dstOffset);
  pc::Regs r;
  r.SetAH(0x0B);
  r.ds = kernel_;
  r.si = static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, move));
  return Xms(r).ax == 1;
}

bool SwapKernel::SaveXms() {
  const TsrControl& c = Control();
  const uint32_t even = (c.size.Get() + 1) & ~1u;
  // The first image goes to offset 0, the slot ExchangeXms reads from while kXmsSlotB is clear.
  return XmsMoveBlock(0, RegionStart().Value(), c.storageHandle.Get(), 0, even);
}

bool SwapKernel::SaveDisk() {
  // Attributes left on an existing file could make the create call below fail.
  SetAttributes(FileName(2), 0);
  SetAttributes(FileName(1), 0);
  pc::Regs r;
  r.SetAH(0x3C);
  r.cx = kSwapFileAttribute;
  r.ds = kernel_;
  r.dx = FileName(1).Offset();
  r = Dos(r);
  if (r.Carry()) return false;
  const uint16_t handle = r.ax;
  const bool ok = TransferRegion(handle, kDosWrite);
  // CloseFile stands first so that the handle is closed even after a failed write. A failing close
  // also counts, as data may reach the disk only then.
  return CloseFile(handle) && ok;
}

// Asks for the attributes instead of opening the file, so no handle is used. On failure the DOS
// error code is kept in swapError; on success it is 0.
bool SwapKernel::SwapFileExists() {
  TsrControl& c = Control();
  c.swapError.Set(0);
  pc::Regs r;
  r.ax = 0x4300;
  r.ds = kernel_;
  r.dx = FileName(1).Offset();
  r = Dos(r);
  if (r.Carry()) c.swapError.Set(r.ax);
  return !r.Carry();
}

SwapKernel::Exchange SwapKernel::ExchangeImage() {
  Exchange result = Exchange::kDone;
  switch (StorageKind()) {
    case Kind::kEms: result = ExchangeEms(); break;
    case Kind::kXms: result = ExchangeXms(); break;
    case Kind::kDisk: result = ExchangeDisk(); break;
  }
  return result;
}

// Memory and storage trade contents page by page, so the same call serves for both directions and
// no record of which image is stored is needed. A failure after the first page leaves memory mixed
// from two images, which is why it is fatal.
SwapKernel::Exchange SwapKernel::ExchangeEms() {
  TsrControl& c = Control();
  const uint16_t handle = c.storageHandle.Get();
  if (EmsHandleCall(kEmsSaveMap, handle) != 0) return Exchange::kFatal;
  pc::Regs r;
  const uint32_t size = c.size.Get();
  const uint32_t frame = pc::Linear(c.emsFrame.Get(), 0);
  Exchange result = Exchange::kDone;
  for (uint16_t page = 0; static_cast<uint32_t>(page) * kEmsPage < size; ++page) {
    r = {};
    r.ax = 0x4400;
    r.bx = page;
    r.dx = handle;
    if (Ems(r).AH() != 0) {
      c.swapError.Set(4);
      // Before the first page nothing has moved: the pop-up is skipped, nothing is lost.
      result = page == 0 ? Exchange::kUntouched : Exchange::kFatal;
      break;
    }
    const uint32_t done = static_cast<uint32_t>(page) * kEmsPage;
    const uint32_t n = std::min<uint32_t>(kEmsPage, size - done);
    const uint32_t at = RegionLinear() + done;
    // In place: memory and the page trade contents (the frame lies above the region).
    std::array<char, kEmsPage> held;
    mem_.ReadBlock(frame, held.data(), n);
    mem_.Move(frame, at, n);
    mem_.WriteBlock(at, held.data(), n);
  }
  EmsHandleCall(kEmsRestoreMap, handle);
  return result;
}

// The driver copies but doesn't trade, so the block holds two slots and their roles alternate.
// With a size of 10,000, memory first goes to offset 10,001 and the image at 0 comes in; the next
// exchange saves to 0 and loads from 10,001.
SwapKernel::Exchange SwapKernel::ExchangeXms() {
  TsrControl& c = Control();
  const uint32_t size = c.size.Get();
  const uint32_t even = (size + 1) & ~1u;
  const uint16_t handle = c.storageHandle.Get();
  const uint32_t memory = RegionStart().Value();
  const bool inB = (c.flags.Get() & kflag::kXmsSlotB) != 0;
  const uint32_t outSlot = inB ? size + 1 : 0;  // where the outside image is now
  const uint32_t freeSlot = inB ? 0 : size + 1;
  // Until the first move is done memory is untouched.
  if (!XmsMoveBlock(0, memory, handle, freeSlot, even)) return Exchange::kUntouched;
  if (!XmsMoveBlock(handle, outSlot, 0, memory, even)) return Exchange::kFatal;
  // Flipped only after both moves, so the flag keeps naming the slot with the image that is
  // outside memory.
  c.flags.Set(static_cast<uint16_t>(c.flags.Get() ^ kflag::kXmsSlotB));
  return Exchange::kDone;
}

// Memory is written to the second file before the first is read over it. Then the first is deleted
// and the second takes its name, so the next exchange again finds the outside image under the
// first name.
SwapKernel::Exchange SwapKernel::ExchangeDisk() {
  TsrControl& c = Control();
  pc::Regs r;
  r.SetAH(0x3C);
  r.cx = kSwapFileAttribute;
  r.ds = kernel_;
  r.dx = FileName(2).Offset();
  r = Dos(r);
  // Up to the first byte read into memory a failure costs the pop-up, not the machine:
  // the disk is measured only at installation.
  if (r.Carry()) {
    c.swapError.Set(5);
    return Exchange::kUntouched;
  }
  uint16_t handle = r.ax;
  const bool written = TransferRegion(handle, kDosWrite);
  // Closed before either result is tested, and a failed close counts as a failed write: memory
  // must not be overwritten until its copy is complete.
  const bool closed = CloseFile(handle);
  if (!written || !closed) {
    c.swapError.Set(5);
    DeleteSwapFile(2);
    return Exchange::kUntouched;
  }
  r = {};
  r.ax = 0x3D00;
  r.ds = kernel_;
  r.dx = FileName(1).Offset();
  r = Dos(r);
  if (r.Carry()) {
    c.swapError.Set(5);
    DeleteSwapFile(2);
    return Exchange::kUntouched;
  }
  handle = r.ax;
  const bool read = TransferRegion(handle, kDosRead);
  CloseFile(handle);
  if (!read) {
    c.swapError.Set(5);
    // Part of memory may already be overwritten, so the pop-up can't just be skipped. Both files
    // are left in place.
    return Exchange::kFatal;
  }
  // The old file has to go first, because the DOS rename fails when the new name already exists.
  DeleteSwapFile(1);
  SetAttributes(FileName(2), 0);
  r = {};
  r.SetAH(0x56);
  r.ds = kernel_;
  r.dx = FileName(2).Offset();
  r.es = kernel_;
  r.di = FileName(1).Offset();
  Dos(r);
  SetAttributes(FileName(1), kSwapFileAttribute);
  return Exchange::kDone;
}

void SwapKernel::ReleaseStorage() {
  TsrControl& c = Control();
  if (c.imageSaved == 0) return;
  switch (StorageKind()) {
    case Kind::kEms: EmsHandleCall(kEmsFree, c.storageHandle.Get()); break;
    case Kind::kXms: FreeXms(c.storageHandle.Get()); break;
    case Kind::kDisk:
      // The second file normally exists only during an exchange, but a failed one can leave it
      // behind, so both names are deleted.
      for (int which = 1; which <= 2; ++which) DeleteSwapFile(which);
      break;
  }
}

}  // namespace prosva
