/*
 * Gives record-numbered access to a DOS file by scaling record counts and positions to bytes for
 * dos_io. Each operation first asks FileState whether it may go on, and every failure goes to
 * Fail, which either ends the program or keeps the error for IoResult, depending on I/O checking.
 * The position lives in DOS alone, so FilePos and FileSize ask for it by seeking.
 */
#include "platform/runtime/record_file.h"

#include <cassert>

#include "platform/runtime/dos_io.h"

namespace runtime {

BlockFile::BlockFile(Runtime& runtime, uint16_t recordSize)
    : file_(runtime), recordSize_(recordSize) {
  assert(recordSize > 0);
}

void BlockFile::Open(bool create) {
  if (!file_.ReadyToOpen()) return;
  const dos_io::HandleResult r =
      create ? dos_io::Create(file_.GetRuntime(), file_.Name())
             : dos_io::Open(file_.GetRuntime(), file_.Name(), dos_io::open_mode::kReadWrite);
  if (r.error != 0) {
    file_.Fail(r.error);
    return;
  }
  // Reached only on success; after a failed open the file stays closed.
  file_.Opened(r.handle, FileMode::kInOut);
}

void BlockFile::Reset() { Open(false); }
void BlockFile::Rewrite() { Open(true); }

void BlockFile::Close() {
  // kInOut as the needed mode accepts any open file, whatever its mode.
  if (!file_.Ready(FileMode::kInOut)) return;
  const uint16_t error = file_.CloseHandle();
  if (error != 0) file_.Fail(error);
}

void BlockFile::Read(void* records, uint32_t count) {
  if (!file_.Ready(FileMode::kInput)) return;
  const uint32_t size = count * recordSize_;
  const dos_io::CountResult r = dos_io::Read(file_.GetRuntime(), file_.Handle(), records, size);
  if (r.error != 0) {
    file_.Fail(r.error);
  } else if (r.count < size) {
    file_.Fail(rte::kDiskRead);
  }
}

void BlockFile::Write(const void* records, uint32_t count) {
  // A count of 0 must stop here, because a DOS write of 0 bytes would truncate the file.
  if (!file_.Ready(FileMode::kOutput) || count == 0) return;
  const uint32_t size = count * recordSize_;
  const dos_io::CountResult r = dos_io::Write(file_.GetRuntime(), file_.Handle(), records, size);
  if (r.error != 0) {
    file_.Fail(r.error);
  } else if (r.count < size) {
    file_.Fail(rte::kDiskWrite);
  }
}

void BlockFile::Seek(uint32_t record) {
  if (!file_.Ready(FileMode::kInOut)) return;
  const dos_io::PositionResult r = dos_io::Seek(file_.GetRuntime(), file_.Handle(), dos_io::Origin::kStart,
                                                static_cast<int32_t>(record * recordSize_));
  if (r.error != 0) file_.Fail(r.error);
}

uint32_t BlockFile::FilePos() {
  if (!file_.Ready(FileMode::kInOut)) return 0;
  const dos_io::PositionResult r =
      dos_io::Seek(file_.GetRuntime(), file_.Handle(), dos_io::Origin::kCurrent, 0);
  if (r.error != 0) {
    file_.Fail(r.error);
    return 0;
  }
  // Rounds down to whole records: byte 300 with 128-byte records is record 2.
  return r.position / recordSize_;
}

uint32_t BlockFile::FileSize() {
  if (!file_.Ready(FileMode::kInOut)) return 0;
  Runtime& runtime = file_.GetRuntime();
  const dos_io::PositionResult here = dos_io::Seek(runtime, file_.Handle(), dos_io::Origin::kCurrent, 0);
  const dos_io::PositionResult end =
      here.error != 0 ? here : dos_io::Seek(runtime, file_.Handle(), dos_io::Origin::kEnd, 0);
  // An error in an earlier seek is carried through `end` to `back`, so one test covers all three;
  // on success the position is where it was.
  const dos_io::PositionResult back =
      end.error != 0 ? end
                     : dos_io::Seek(runtime, file_.Handle(), dos_io::Origin::kStart,
                                    static_cast<int32_t>(here.position));
  if (back.error != 0) {
    file_.Fail(back.error);
    return 0;
  }
  return end.position / recordSize_;
}

bool BlockFile::Eof() {
  if (!file_.Ready(FileMode::kInOut)) return true;
  const uint32_t position = FilePos();
  // True after any failure, so a read loop stops; FileSize is not asked once FilePos has left an
  // error.
  return file_.GetRuntime().IoPending() || position >= FileSize();
}

}  // namespace runtime
