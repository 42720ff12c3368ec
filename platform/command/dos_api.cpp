/*
 * Wraps INT 21h functions as C++ calls: a typical method fills a fresh register set, copies its
 * strings or data to a fixed place in the interpreter's data segment, raises the interrupt and
 * turns registers or memory back into values. Failure mostly shows in the carry flag, with the
 * error code in AX. The methods share these areas, so what one puts there lasts until the next
 * call that uses the same area; text and file data are therefore copied out before returning.
 */
#include "platform/command/dos_api.h"

#include <algorithm>

#include "platform/dos/dos_types.h"

namespace command {

namespace {
// 127 characters and the closing zero fill the 128 bytes up to kPath2; PutPath cuts a longer path.
constexpr size_t kMaxPath = 127;
constexpr uint16_t kDeviceBit = 0x0080;
// The DTA of a search: where 4Eh/4Fh put what they found.
namespace dta {
constexpr uint16_t kAttributes = 0x15;
constexpr uint16_t kTime = 0x16;
constexpr uint16_t kDate = 0x18;
constexpr uint16_t kSize = 0x1A;
constexpr uint16_t kName = 0x1E;
}  // namespace dta

// AX is an error code only when the carry is set; otherwise it may hold a result, so success is
// given as 0.
uint16_t ErrorOf(const pc::Regs& r) { return r.Carry() ? r.ax : 0; }
}  // namespace

// The registers come in by value: the caller's set stays as it was, and DOS's answer is in the
// returned copy.
pc::Regs DosApi::Int21(pc::Regs regs) {
  cpu_.Int(0x21, regs);
  return regs;
}

void DosApi::PutPath(uint16_t offset, std::string_view path) {
  const size_t n = std::min(path.size(), kMaxPath);
  mem_.WriteBlock(pc::Linear(data_, offset), path.data(), n);
  mem_.Write8(pc::Linear(data_, static_cast<uint16_t>(offset + n)), 0);
}

HandleResult DosApi::Open(std::string_view path, uint8_t mode) {
  PutPath(area::kPath, path);
  pc::Regs r;
  r.ax = static_cast<uint16_t>(0x3D00 | mode);
  r.ds = data_;
  r.dx = area::kPath;
  r = Int21(r);
  return r.Carry() ? HandleResult{r.ax, 0} : HandleResult{0, r.ax};
}

HandleResult DosApi::Create(std::string_view path, uint8_t attributes) {
  PutPath(area::kPath, path);
  pc::Regs r;
  r.ax = 0x3C00;
  r.cx = attributes;
  r.ds = data_;
  r.dx = area::kPath;
  r = Int21(r);
  return r.Carry() ? HandleResult{r.ax, 0} : HandleResult{0, r.ax};
}

uint16_t DosApi::Close(uint16_t handle) {
  pc::Regs r;
  r.ax = 0x3E00;
  r.bx = handle;
  return ErrorOf(Int21(r));
}

ReadResult DosApi::Read(uint16_t handle, uint16_t max) {
  pc::Regs r;
  r.ax = 0x3F00;
  r.bx = handle;
  // One call gives at most 2048 bytes, the size of the transfer area, even when max is larger, so
  // a caller that wants more has to call again. At the end of a file the data is empty and the
  // error 0.
  r.cx = std::min(max, area::kTransferSize);
  r.ds = data_;
  r.dx = area::kTransfer;
  r = Int21(r);
  if (r.Carry()) return {r.ax, {}};
  return {0, mem_.ReadString(pc::Linear(data_, area::kTransfer), r.ax)};
}

uint16_t DosApi::Write(uint16_t handle, std::string_view bytes) {
  // 5000 bytes go out as 2048, 2048 and 904. Empty input makes no call at all, which matters
  // because 40h with CX = 0 would set the file's length to the current position.
  while (!bytes.empty()) {
    const auto n = static_cast<uint16_t>(std::min<size_t>(bytes.size(), area::kTransferSize));
    mem_.WriteBlock(pc::Linear(data_, area::kTransfer), bytes.data(), n);
    pc::Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = n;
    r.ds = data_;
    r.dx = area::kTransfer;
    r = Int21(r);
    if (r.Carry()) return r.ax;
    // DOS reports a full disk as a success with fewer bytes written, so the carry alone would miss
    // it.
    if (r.ax < n) return dos::error::kDiskFull;
    bytes.remove_prefix(n);
  }
  return 0;
}

std::optional<uint32_t> DosApi::Seek(uint16_t handle, uint8_t origin, int32_t offset) {
  // The cast keeps the bit pattern, so a negative offset reaches CX:DX in two's complement: -2
  // gives CX = FFFFh and DX = FFFEh.
  const auto value = static_cast<uint32_t>(offset);
  pc::Regs r;
  r.ax = static_cast<uint16_t>(0x4200 | origin);
  r.bx = handle;
  r.cx = static_cast<uint16_t>(value >> 16);
  r.dx = static_cast<uint16_t>(value);
  r = Int21(r);
  if (r.Carry()) return std::nullopt;
  return (static_cast<uint32_t>(r.dx) << 16) | r.ax;
}

HandleResult DosApi::Duplicate(uint16_t handle) {
  pc::Regs r;
  r.ax = 0x4500;
  r.bx = handle;
  r = Int21(r);
  return r.Carry() ? HandleResult{r.ax, 0} : HandleResult{0, r.ax};
}

uint16_t DosApi::ForceDuplicate(uint16_t handle, uint16_t onto) {
  pc::Regs r;
  r.ax = 0x4600;
  r.bx = handle;
  r.cx = onto;
  return ErrorOf(Int21(r));
}

bool DosApi::IsDevice(uint16_t handle) {
  pc::Regs r;
  r.ax = 0x4400;
  r.bx = handle;
  r = Int21(r);
  // Bit 7 of the device word marks a character device. A handle that DOS refuses counts as no
  // device.
  return !r.Carry() && (r.dx & kDeviceBit) != 0;
}

uint16_t DosApi::Delete(std::string_view path) { return PathCall(0x4100, path); }

uint16_t DosApi::Rename(std::string_view from, std::string_view to) {
  // DOS needs both names in memory at once, hence the second buffer.
  PutPath(area::kPath, from);
  PutPath(area::kPath2, to);
  pc::Regs r;
  r.ax = 0x5600;
  r.ds = data_;
  r.dx = area::kPath;
  r.es = data_;
  r.di = area::kPath2;
  return ErrorOf(Int21(r));
}

// A function that takes one path at DS:DX and answers with the carry and an error.
uint16_t DosApi::PathCall(uint16_t ax, std::string_view path) {
  PutPath(area::kPath, path);
  pc::Regs r;
  r.ax = ax;
  r.ds = data_;
  r.dx = area::kPath;
  return ErrorOf(Int21(r));
}

uint16_t DosApi::MakeDirectory(std::string_view path) { return PathCall(0x3900, path); }
uint16_t DosApi::RemoveDirectory(std::string_view path) { return PathCall(0x3A00, path); }
uint16_t DosApi::ChangeDirectory(std::string_view path) { return PathCall(0x3B00, path); }

std::optional<uint8_t> DosApi::Attributes(std::string_view path, uint16_t* error) {
  PutPath(area::kPath, path);
  pc::Regs r;
  r.ax = 0x4300;
  r.ds = data_;
  r.dx = area::kPath;
  r = Int21(r);
  // Written on success too, as 0, so the caller need not preset it.
  if (error != nullptr) *error = ErrorOf(r);
  if (r.Carry()) return std::nullopt;
  return static_cast<uint8_t>(r.cx);
}

uint16_t DosApi::SetAttributes(std::string_view path, uint8_t attributes) {
  PutPath(area::kPath, path);
  pc::Regs r;
  r.ax = 0x4301;
  r.cx = attributes;
  r.ds = data_;
  r.dx = area::kPath;
  return ErrorOf(Int21(r));
}

uint16_t DosApi::FindAll(std::string_view pattern, uint8_t attributes,
                         std::vector<FoundFile>& out) {
  pc::Regs r;
  // A search writes to the current DTA, so the one in force (2Fh gives it in ES:BX) is remembered
  // here and put back at the end. Otherwise later DOS calls of its owner would write into this
  // data segment.
  r.ax = 0x2F00;
  const pc::Regs old = Int21(r);
  r.ax = 0x1A00;
  r.ds = data_;
  r.dx = area::kDta;
  Int21(r);
  PutPath(area::kPath, pattern);
  r = pc::Regs{};
  r.ax = 0x4E00;
  r.cx = attributes;
  r.ds = data_;
  r.dx = area::kPath;
  r = Int21(r);
  // Taken from 4Eh alone: the carry that ends the loop after at least one match is the normal end
  // of the search, not an error.
  const uint16_t error = ErrorOf(r);
  const uint32_t at = pc::Linear(data_, area::kDta);
  while (!r.Carry()) {
    FoundFile f;
    f.attributes = mem_.Read8(at + dta::kAttributes);
    f.time = mem_.Read16(at + dta::kTime);
    f.date = mem_.Read16(at + dta::kDate);
    f.size = mem_.Read32(at + dta::kSize);
    f.name = mem_.ReadAsciiz(at + dta::kName, 13);
    out.push_back(std::move(f));
    r = pc::Regs{};
    // 4Fh finds its place in the search from the DTA, so nothing may write there or set another
    // DTA between these calls.
    r.ax = 0x4F00;
    r = Int21(r);
  }
  r = pc::Regs{};
  r.ax = 0x1A00;
  r.ds = old.es;
  r.dx = old.bx;
  Int21(r);
  return error;
}

int DosApi::CurrentDrive() {
  pc::Regs r;
  r.ax = 0x1900;
  return Int21(r).AL();
}

void DosApi::SelectDrive(int drive) {
  pc::Regs r;
  r.ax = 0x0E00;
  r.dx = static_cast<uint16_t>(drive);
  Int21(r);
}

std::optional<std::string> DosApi::CurrentDirectory(int drive) {
  pc::Regs r;
  r.ax = 0x4700;
  // 47h counts drives from 1 and takes 0 for the current one. Its answer overwrites whatever path
  // was in the path area.
  r.dx = static_cast<uint16_t>(drive + 1);
  r.ds = data_;
  r.si = area::kPath;
  r = Int21(r);
  if (r.Carry()) return std::nullopt;
  return mem_.ReadAsciiz(pc::Linear(data_, area::kPath), 64);
}

std::optional<uint64_t> DosApi::FreeBytes(int drive) {
  pc::Regs r;
  r.ax = 0x3600;
  r.dx = static_cast<uint16_t>(drive + 1);
  r = Int21(r);
  // 36h signals a bad drive with AX = FFFFh, not with the carry. Otherwise the result is sectors
  // per cluster, free clusters and bytes per sector multiplied, in 64 bits so it cannot overflow:
  // 4 * 10000 * 512 = 20480000.
  if (r.ax == 0xFFFF) return std::nullopt;
  return uint64_t{r.ax} * r.bx * r.cx;
}

DosDate DosApi::Date() {
  pc::Regs r;
  r.ax = 0x2A00;
  r = Int21(r);
  return DosDate{r.cx, r.DH(), r.DL(), r.AL()};
}

DosTime DosApi::Time() {
  pc::Regs r;
  r.ax = 0x2C00;
  r = Int21(r);
  return DosTime{r.CH(), r.CL(), r.DH(), r.DL()};
}

uint16_t DosApi::Version() {
  pc::Regs r;
  r.ax = 0x3000;
  return Int21(r).ax;
}

int DosApi::BootDrive() {
  pc::Regs r;
  r.ax = 0x3305;
  // DOS answers 1 for A:, while drives count from 0 here.
  return Int21(r).DL() - 1;
}

uint16_t DosApi::CurrentPsp() {
  pc::Regs r;
  r.ax = 0x5100;
  return Int21(r).bx;
}

bool DosApi::BreakChecking() {
  pc::Regs r;
  r.ax = 0x3300;
  return Int21(r).DL() != 0;
}

void DosApi::SetBreakChecking(bool on) {
  pc::Regs r;
  r.ax = 0x3301;
  r.dx = on ? 1 : 0;
  Int21(r);
}

pc::FarPtr DosApi::GetVector(uint8_t vector) {
  pc::Regs r;
  r.ax = static_cast<uint16_t>(0x3500 | vector);
  r = Int21(r);
  return pc::FarPtr(r.es, r.bx);
}

void DosApi::SetVector(uint8_t vector, pc::FarPtr target) {
  pc::Regs r;
  r.ax = static_cast<uint16_t>(0x2500 | vector);
  r.ds = target.Segment();
  r.dx = target.Offset();
  Int21(r);
}

pc::FarPtr DosApi::ListOfLists() {
  pc::Regs r;
  r.ax = 0x5200;
  r = Int21(r);
  return pc::FarPtr(r.es, r.bx);
}

std::optional<uint16_t> DosApi::Allocate(uint16_t paragraphs, uint16_t* largest) {
  pc::Regs r;
  r.ax = 0x4800;
  r.bx = paragraphs;
  r = Int21(r);
  if (r.Carry()) {
    if (largest != nullptr) *largest = r.bx;
    return std::nullopt;
  }
  return r.ax;
}

uint16_t DosApi::Free(uint16_t segment) {
  pc::Regs r;
  r.ax = 0x4900;
  r.es = segment;
  return ErrorOf(Int21(r));
}

uint16_t DosApi::Resize(uint16_t segment, uint16_t paragraphs) {
  pc::Regs r;
  r.ax = 0x4A00;
  r.es = segment;
  r.bx = paragraphs;
  return ErrorOf(Int21(r));
}

uint16_t DosApi::Exec(std::string_view path, uint16_t environment, std::string_view tail) {
  // The tail's place in a PSP is 128 bytes: a length byte, 126 characters and the CR. Longer tails
  // are cut, and the length counts the text alone: " /W" is stored as 3, the three characters,
  // 0Dh.
  constexpr size_t kMaxTail = 126;
  constexpr uint8_t kTailEnd = 0x0D;
  const std::string_view cut = tail.substr(0, std::min(tail.size(), kMaxTail));
  const uint32_t tailAt = pc::Linear(data_, area::kTail);
  mem_.Write8(tailAt, static_cast<uint8_t>(cut.size()));
  mem_.WriteBlock(tailAt + 1, cut.data(), cut.size());
  mem_.Write8(tailAt + 1 + static_cast<uint32_t>(cut.size()), kTailEnd);
  // Empty FCBs: the drive byte 0 and blank names.
  for (const uint16_t fcb : {area::kFcb1, area::kFcb2}) {
    // The zero fill has to come first, as it would wipe the blanks of the 11-character name.
    mem_.Fill(pc::Linear(data_, fcb), 0, 0x25);
    mem_.Fill(pc::Linear(data_, static_cast<uint16_t>(fcb + 1)), ' ', 11);
  }
  const uint32_t block = pc::Linear(data_, area::kExecBlock);
  // The block holds the environment segment at 0, then far pointers to the tail at 2 and to the
  // FCBs at 6 and 10. With segment 0 DOS gives the child a copy of the caller's environment.
  mem_.Write16(block, environment);
  mem_.WriteFarPtr(block + 2, pc::FarPtr(data_, area::kTail));
  mem_.WriteFarPtr(block + 6, pc::FarPtr(data_, area::kFcb1));
  mem_.WriteFarPtr(block + 10, pc::FarPtr(data_, area::kFcb2));
  PutPath(area::kPath, path);
  pc::Regs r;
  r.ax = 0x4B00;
  r.ds = data_;
  r.dx = area::kPath;
  r.es = data_;
  r.bx = area::kExecBlock;
  return ErrorOf(Int21(r));
}

uint16_t DosApi::LastExit() {
  pc::Regs r;
  r.ax = 0x4D00;
  return Int21(r).ax;
}

std::string DosApi::ReadLine(uint8_t max) {
  const uint32_t at = pc::Linear(data_, area::kLine);
  // 0Ah counts the CR in its buffer size, hence max + 1. Two leading bytes come on top, so max may
  // be at most 253 to stay within the 256 bytes before kExecBlock.
  mem_.Write8(at, static_cast<uint8_t>(max + 1));
  mem_.Write8(at + 1, 0);
  pc::Regs r;
  r.ax = 0x0A00;
  r.ds = data_;
  r.dx = area::kLine;
  Int21(r);
  // Byte 1 now holds the number of characters typed, without the CR; the text starts at byte 2.
  return mem_.ReadString(at + 2, mem_.Read8(at + 1));
}

uint8_t DosApi::ReadKeyNoEcho() {
  pc::Regs r;
  r.ax = 0x0800;
  return Int21(r).AL();
}

uint8_t DosApi::ReadKeyRaw() {
  pc::Regs r;
  r.ax = 0x0700;
  return Int21(r).AL();
}

void DosApi::WriteChar(uint8_t ch) {
  pc::Regs r;
  r.ax = 0x0200;
  r.dx = ch;
  Int21(r);
}

}  // namespace command
