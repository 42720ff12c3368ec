/*
 * Serves DOS handle calls from a map of file names to contents. The constructor registers the
 * handlers, which take their arguments from the registers, go through the map or the open handles,
 * and report with Succeed or Fail. An open handle holds a name and a position, so two handles on
 * one name share the contents but move separately. The registered lambdas keep a pointer to this
 * object, so it must outlive any call made through them.
 */
#include "fake_disk.h"

#include <algorithm>

namespace runtime_test {

namespace {
constexpr uint16_t kStandardOutput = 1;
// Drives count from 0 for A, so C is 2.
constexpr uint8_t kDriveC = 2;
}  // namespace

FakeDisk::FakeDisk(dos::Dos& dos) : dos_(dos) {
  dos.AttachFiles(this);
  dos.RegisterFunction(0x3C, [this](pc::Regs& r) { Create(r); });
  dos.RegisterFunction(0x3D, [this](pc::Regs& r) { Open(r); });
  dos.RegisterFunction(0x3E, [this](pc::Regs& r) { Close(r); });
  dos.RegisterFunction(0x3F, [this](pc::Regs& r) { Read(r); });
  dos.RegisterFunction(0x40, [this](pc::Regs& r) { Write(r); });
  dos.RegisterFunction(0x42, [this](pc::Regs& r) { Seek(r); });
}

// The path is ignored: whatever is asked for, the one test program is loaded.
dos::ProcessFiles::ProgramFile FakeDisk::ReadProgramFile(std::string_view) {
  return {0, kProgramPath, dos::ProgramRegistry::FileContents(kProgramName)};
}

void FakeDisk::Create(pc::Regs& r) {
  const std::string name = dos_.Mem().ReadAsciiz(pc::Linear(r.ds, r.dx));
  // Indexing adds a missing name and clearing empties an existing one, so both cases end with an
  // empty file.
  files[name].clear();
  open_[nextHandle_] = OpenFile{name, 0};
  // Numbers only go up and are not reused after a close, so a stale handle fails instead of
  // reaching another file.
  r.ax = nextHandle_++;
  dos::Dos::Succeed(r);
}

void FakeDisk::Open(pc::Regs& r) {
  const std::string name = dos_.Mem().ReadAsciiz(pc::Linear(r.ds, r.dx));
  // Looked up with find, because indexing would create the missing file.
  if (files.find(name) == files.end()) {
    dos_.Fail(r, dos::error::kFileNotFound);
    return;
  }
  open_[nextHandle_] = OpenFile{name, 0};
  r.ax = nextHandle_++;
  dos::Dos::Succeed(r);
}

// Sets the error in the registers itself when the handle is unknown, so callers just return on
// null.
FakeDisk::OpenFile* FakeDisk::Find(pc::Regs& r) {
  const auto it = open_.find(r.bx);
  if (it != open_.end()) return &it->second;
  dos_.Fail(r, dos::error::kInvalidHandle);
  return nullptr;
}

void FakeDisk::Close(pc::Regs& r) {
  if (Find(r) == nullptr) return;
  open_.erase(r.bx);
  dos::Dos::Succeed(r);
}

void FakeDisk::Read(pc::Regs& r) {
  OpenFile* f = Find(r);
  if (f == nullptr) return;
  const std::string& data = files[f->name];
  // Takes the smaller of CX and what is left. With 10 bytes, position 8 and CX 5 the count is 2;
  // at position 12 it is 10 - 10 = 0, which the program sees as a successful read of nothing, the
  // sign of end of file.
  const uint32_t count = std::min<uint32_t>(r.cx, static_cast<uint32_t>(
                                                      data.size() - std::min<size_t>(f->position, data.size())));
  dos_.Mem().WriteBlock(pc::Linear(r.ds, r.dx), data.data() + f->position, count);
  f->position += count;
  r.ax = static_cast<uint16_t>(count);
  dos::Dos::Succeed(r);
}

void FakeDisk::Write(pc::Regs& r) {
  const std::string bytes = dos_.Mem().ReadString(pc::Linear(r.ds, r.dx), r.cx);
  // Must come before the handle lookup, since handle 1 is not among the open files. It also keeps
  // output working on a write-protected disk.
  if (r.bx == kStandardOutput) {
    standardOutput += bytes;
    r.ax = r.cx;
    dos::Dos::Succeed(r);
    return;
  }
  OpenFile* f = Find(r);
  if (f == nullptr) return;
  if (writeProtected) {
    dos::CriticalErrorRequest request;
    request.ah = dos::critical::kWrite | dos::critical::kAreaData | dos::critical::kAllowAll;
    request.drive = kDriveC;
    request.code = dos::critical::kWriteProtect;
    const pc::FarPtr header = dos_.BlockDeviceHeader(kDriveC);
    request.deviceSegment = header.Segment();
    request.deviceOffset = header.Offset();
    (void)dos_.RaiseCriticalError(request);
    // The critical error handler's answer is dropped: the write fails whatever it chose, and the
    // file and position stay unchanged.
    dos_.Fail(r, dos::error::kFailOnInt24);
    return;
  }
  std::string& data = files[f->name];
  // A write of zero bytes sets the file's length to the position, cutting it or extending it with
  // zeros.
  if (bytes.empty()) {
    data.resize(f->position);
  } else {
    // Growing first makes the range valid for replace and fills a gap with zeros: 4 bytes,
    // position 6 and 3 new bytes give a length of 9 with bytes 4 and 5 zero.
    if (data.size() < f->position + bytes.size()) data.resize(f->position + bytes.size());
    data.replace(f->position, bytes.size(), bytes);
    f->position += static_cast<uint32_t>(bytes.size());
  }
  r.ax = r.cx;
  dos::Dos::Succeed(r);
}

void FakeDisk::Seek(pc::Regs& r) {
  OpenFile* f = Find(r);
  if (f == nullptr) return;
  // CX:DX is one signed offset, so FFFF:FFFE means -2. From the end of a 10-byte file that gives
  // position 8; a result below zero becomes 0.
  const auto offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
  const int64_t base = r.AL() == 0 ? 0 : r.AL() == 1 ? f->position : static_cast<int64_t>(files[f->name].size());
  f->position = static_cast<uint32_t>(std::max<int64_t>(0, base + offset));
  r.ax = static_cast<uint16_t>(f->position);
  r.dx = static_cast<uint16_t>(f->position >> 16);
  dos::Dos::Succeed(r);
}

}  // namespace runtime_test
