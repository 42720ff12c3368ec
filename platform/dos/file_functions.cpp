// The handle functions: create, open, close, read, write, seek, dup, stamps (3Ch-3Fh, 40h,
// 42h, 45h, 46h, 57h, 5Bh) and the IOCTL calls programs use (44h).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "platform/dos/file_system.h"
#include "platform/pc/bios_data_area.h"

namespace dos {

namespace {
constexpr uint16_t kStandardOutput = 1;

constexpr uint8_t kSeekStart = 0;
constexpr uint8_t kSeekCurrent = 1;
constexpr uint8_t kSeekEnd = 2;
constexpr uint8_t kGetStamp = 0;
constexpr uint8_t kSetStamp = 1;

namespace device_info {
constexpr uint16_t kConsole = 0x80D3;  // device, stdin, stdout, special, not at end
constexpr uint16_t kNul = 0x8084;
constexpr uint16_t kCharacter = 0x80C0;
constexpr uint16_t kClock = 0x80C8;
// Reported until the first write through the entry, then cleared.
constexpr uint16_t kNotWritten = 0x0040;
constexpr uint16_t kRemoteFile = 0x8000;
// The low six bits hold the drive number, 0 for A:.
constexpr uint16_t kDriveMask = 0x003F;
}  // namespace device_info

// What the clock device gives a read: days since 1980-01-01 (a word), minutes, hours,
// hundredths, seconds.
std::string ClockRecord(const pc::DateTime& t) {
  // Years are counted from March, which puts the leap day last. The starting point of the count
  // does not matter, because two results are subtracted: 1980-03-01 minus 1980-01-01 gives 60.
  const auto daysFromEpoch = [](int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  // A date before 1980 is held at day 0; the record then keeps the low 16 bits, low byte first, so
  // day 60 is stored as 3Ch 00h.
  const int days = std::max(0, daysFromEpoch(t.year, t.month, t.day) - daysFromEpoch(1980, 1, 1));
  const std::array<char, 6> record = {
      static_cast<char>(days & 0xFF),   static_cast<char>((days >> 8) & 0xFF),
      static_cast<char>(t.minute),      static_cast<char>(t.hour),
      static_cast<char>(t.hundredths),  static_cast<char>(t.second)};
  return std::string(record.begin(), record.end());
}

namespace ioctl {
constexpr uint8_t kGetInfo = 0x00;
constexpr uint8_t kSetInfo = 0x01;
constexpr uint8_t kInputStatus = 0x06;
constexpr uint8_t kOutputStatus = 0x07;
constexpr uint8_t kRemovable = 0x08;
constexpr uint8_t kDriveRemote = 0x09;
constexpr uint8_t kHandleRemote = 0x0A;
constexpr uint8_t kGetDriveMap = 0x0E;
constexpr uint8_t kSetDriveMap = 0x0F;
constexpr uint16_t kRemoteDrive = 0x1000;
constexpr uint16_t kRemoteHandle = 0x8000;
constexpr uint8_t kReady = 0xFF;
}  // namespace ioctl

// A failed fstat counts as an empty file: a seek from the end starts at 0 and input status reports
// not ready.
int64_t HostSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

}  // namespace

// Takes over one reference to `entry` that the caller has already counted. Without a free handle
// it gives that reference back through Release, so the caller must not release the entry again
// after a failure.
bool FileSystem::AttachHandle(pc::Regs& regs, int entry) {
  const uint16_t psp = dos_.CurrentPsp();
  const int handle = files_.FreeHandle(psp);
  if (handle < 0) {
    (void)Release(entry);
    dos_.Fail(regs, error::kTooManyOpenFiles);
    return false;
  }
  files_.SetHandleEntry(psp, static_cast<uint16_t>(handle), static_cast<uint8_t>(entry));
  regs.ax = static_cast<uint16_t>(handle);
  Dos::Succeed(regs);
  return true;
}

// Sets the error registers itself when the handle is not open; callers only have to return on a
// negative result.
int FileSystem::EntryForHandle(pc::Regs& regs, uint16_t handle) {
  const int entry = files_.EntryOf(dos_.CurrentPsp(), handle);
  if (entry < 0) dos_.Fail(regs, error::kInvalidHandle);
  return entry;
}

void FileSystem::OpenDevice(pc::Regs& regs, const DeviceName& device, uint8_t mode) {
  const int entry = files_.Allocate();
  if (entry < 0) {
    dos_.Fail(regs, error::kTooManyOpenFiles);
    return;
  }
  OpenFile& f = files_.Entry(entry);
  // The kind has to be in place before AttachHandle, whose failure path calls Release: Release
  // closes a host descriptor unless the entry is a device.
  f.device = device.kind;
  f.port = device.port;
  f.dosPath = device.name;
  f.mode = mode;
  AttachHandle(regs, entry);
}

// Claims what an open needs in order: a handle, a table entry, the host descriptor, then the share
// registration. Each failure undoes just what was claimed before it. `path` must come from a
// successful resolution, since its drive is used without a null test.
void FileSystem::OpenOrCreate(pc::Regs& regs, const ResolvedPath& path, uint8_t mode, bool create) {
  const std::string dosPath = path.DosPath();
  if (const uint16_t code = OpenFaultFor(dosPath)) {
    dos_.Fail(regs, code);
    return;
  }
  // Asked before the host is touched, so that a create without a free handle leaves no new file
  // behind.
  if (files_.FreeHandle(dos_.CurrentPsp()) < 0) {
    dos_.Fail(regs, error::kTooManyOpenFiles);
    return;
  }
  const int entry = files_.Allocate();
  if (entry < 0) {
    dos_.Fail(regs, error::kTooManyOpenFiles);
    return;
  }
  const Drive& drive = *drives_.Get(path.drive);
  const int fd = OpenHostFileUnlocked(*drive.folder, path.host, create);
  FileId id;
  // The identity taken from the descriptor, not the path, is what the sharing tests below compare.
  if (fd < 0 || !IdentifyFile(fd, id)) {
    if (fd >= 0) ::close(fd);
    // The entry is freed directly because Release would also leave a share registration that has
    // not been made yet.
    files_.Entry(entry).refs = 0;
    dos_.Fail(regs, error::kAccessDenied);
    return;
  }
  // For a create the attribute is not consulted: the create functions have already refused an
  // existing read-only file.
  const bool readOnly = !create && (drive.attributes->Get(path.host) & attr::kReadOnly) != 0;
  const uint8_t sharing = SharingMode(mode, readOnly);
  const uint16_t psp = dos_.CurrentPsp();
  // This machine's opens first, where the process is known; then the other sessions'.
  ShareVerdict verdict = ShareVerdict::kAllowed;
  for (int i = 0; i < files_.Size() && verdict == ShareVerdict::kAllowed; ++i) {
    const OpenFile& other = files_.Entry(i);
    // Passes over the entry being filled, free entries, those without a host descriptor, and other
    // files. The first conflict ends the loop.
    if (i == entry || other.refs == 0 || other.fd < 0 || other.id != id) continue;
    // The process that opened it, or one that holds it (inherited: TYPE A.TXT > A.TXT
    // reads the file its own redirection made).
    verdict = Share(other.sharing, sharing, other.psp == psp || HoldsEntry(psp, i));
  }
  // Joined only after this machine's opens agree. From here on, a failure has to Leave again, as
  // the failed truncation below does.
  if (verdict == ShareVerdict::kAllowed) verdict = shareLocks_.Join(id, *drive.folder, path.host, sharing);
  // A create empties the file only once it may have it.
  if (verdict == ShareVerdict::kAllowed && create && ::ftruncate(fd, 0) != 0) {
    shareLocks_.Leave(id, sharing);
    verdict = ShareVerdict::kDenied;
  }
  if (verdict != ShareVerdict::kAllowed) {
    ::close(fd);
    files_.Entry(entry).refs = 0;
    dos_.Fail(regs, verdict == ShareVerdict::kViolation ? error::kSharingViolation
                                                         : error::kAccessDenied);
    return;
  }
  // From here the table entry owns the descriptor and the share registration, and Release gives
  // both back.
  OpenFile& f = files_.Entry(entry);
  f.fd = fd;
  f.id = id;
  f.psp = psp;
  f.sharing = sharing;
  f.mode = mode;
  f.drive = path.drive;
  f.dosPath = dosPath;
  f.host = path.host;
  if (create) {
    // Counts as written even if no byte follows, so that Release stamps the file again at close.
    f.written = true;
    SetHostStamp(f.fd, StampOf(dos_.GetMachine().GetClock().NowDateTime()));
  }
  AttachHandle(regs, entry);
}

// Searches the whole handle table of the process, because an inherited or duplicated handle refers
// to an entry that another process may have opened.
bool FileSystem::HoldsEntry(uint16_t psp, int entry) const {
  for (uint16_t handle = 0; handle < files_.HandleCount(psp); ++handle) {
    if (files_.EntryOf(psp, handle) == entry) return true;
  }
  return false;
}

// Drops one reference and does the real close only when the last one goes. The result is 0, or the
// error armed for this path in closeFaults_; the file is closed in either case.
uint16_t FileSystem::Release(int entry) {
  OpenFile& f = files_.Entry(entry);
  if (--f.refs > 0 || f.device != DeviceKind::kNone) return 0;
  // The stamp goes on before the descriptor is closed. One set through 57h wins over the machine's
  // current time; a file that was only read keeps its host stamp.
  if (f.written || f.stamp) {
    SetHostStamp(f.fd, f.stamp ? *f.stamp : StampOf(dos_.GetMachine().GetClock().NowDateTime()));
  }
  ::close(f.fd);
  f.fd = -1;
  shareLocks_.Leave(f.id, f.sharing);
  const auto fault = closeFaults_.find(f.dosPath);
  if (fault == closeFaults_.end()) return 0;
  const uint16_t code = fault->second;
  // An armed fault is used up by the first close that meets it.
  closeFaults_.erase(fault);
  return code;
}

void FileSystem::Read(pc::Regs& regs, OpenFile& file) {
  pc::Memory& mem = dos_.Mem();
  const uint32_t buffer = pc::Linear(regs.ds, regs.dx);
  if (!file.CanRead()) {
    dos_.Fail(regs, error::kAccessDenied);
    return;
  }
  if (file.device != DeviceKind::kNone) {
    // Stays empty for NUL, AUX, printers and driver devices, and for CON without a console: the
    // program gets AX = 0 with carry clear, which it reads as end of file.
    std::string bytes;
    if (file.device == DeviceKind::kCon && dos_.Console() != nullptr) {
      bytes = dos_.Console()->ReadCooked(regs.cx);
    } else if (file.device == DeviceKind::kClock) {
      // A read of fewer than six bytes gets the start of the record. Nothing is remembered, so the
      // next read begins with a fresh record.
      bytes = ClockRecord(dos_.GetMachine().GetClock().NowDateTime()).substr(0, regs.cx);
    }
    mem.WriteBlock(buffer, bytes.data(), bytes.size());
    regs.ax = static_cast<uint16_t>(bytes.size());
    Dos::Succeed(regs);
    return;
  }
  // Only Fail stops the read. After Ignore it goes on and delivers what the host file holds.
  Go go = CheckMedia(file.drive, false, critical::kAreaData);
  if (go == Go::kProceed) {
    if (ReadFaultAhead(file, regs.cx)) {
      const pc::FarPtr header = dos_.BlockDeviceHeader(static_cast<uint8_t>(file.drive));
      // AH comes to 06h | 38h = 3Eh: a read in the data area, with Fail, Retry and Ignore all
      // allowed.
      const CriticalErrorRequest request{
          static_cast<uint8_t>(critical::kAreaData | critical::kAllowAll),
          static_cast<uint8_t>(file.drive), critical::kReadFault, header.Offset(),
          header.Segment()};
      go = RaiseUntilAnswered(request, [&] { return ReadFaultAhead(file, regs.cx); });
    }
  }
  if (go == Go::kFail) {
    dos_.Fail(regs, error::kFailOnInt24);
    return;
  }
  std::string bytes(regs.cx, '\0');
  // The position is kept in the table entry, not in the host descriptor, so duplicated handles
  // move together. A host error counts as zero bytes.
  const ssize_t n = ::pread(file.fd, bytes.data(), bytes.size(), file.position);
  const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
  // Runs before guest memory and the position change, so a failed transfer leaves both as they
  // were.
  if (FloppyTransfer(file, false, pc::FarPtr(regs.ds, regs.dx), got) == Go::kFail) {
    dos_.Fail(regs, error::kFailOnInt24);
    return;
  }
  mem.WriteBlock(buffer, bytes.data(), got);
  file.position += static_cast<uint32_t>(got);
  regs.ax = static_cast<uint16_t>(got);
  Dos::Succeed(regs);
}

// Raises the printer's critical errors first and delivers the bytes afterwards. `regs.cx` must
// equal the length of `bytes`, as it becomes the answer in AX.
void FileSystem::WritePrinter(pc::Regs& regs, OpenFile& file, std::string_view bytes) {
  const int port = file.port;
  // Builds the condition for one printer state. It reads the state when called, so a printer made
  // ready during the critical error is noticed.
  const auto still = [this, port](PrinterState state) {
    return [this, port, state] { return printers_[static_cast<size_t>(port)] == state; };
  };
  const std::string name = "LPT" + std::to_string(port);
  const pc::FarPtr header = dos_.DeviceHeader(file.dosPath);
  // AH comes to 80h | 01h | 38h = B9h: not a disk, a write, all answers allowed. The same request
  // serves both errors; only the code changes between them.
  CriticalErrorRequest request{
      static_cast<uint8_t>(critical::kNotDisk | critical::kWrite | critical::kAllowAll), 0,
      critical::kOutOfPaper, header.Offset(), header.Segment()};
  Go go = RaiseUntilAnswered(request, still(PrinterState::kOutOfPaper));
  if (go == Go::kProceed) {
    request.code = critical::kDriveNotReady;
    go = RaiseUntilAnswered(request, still(PrinterState::kOffline));
  }
  if (go == Go::kFail) {
    dos_.Fail(regs, error::kFailOnInt24);
    return;
  }
  // After Ignore the bytes go nowhere, yet the program is told that all were written.
  if (go == Go::kProceed) {
    // The sink has the first say. When it is absent or declines, the bytes are appended to a file
    // such as LPT1.TXT, in binary so that line ends stay as sent. With no folder set either, they
    // are dropped.
    if (printerSink_ && printerSink_(port, bytes)) {
      // Captured: the sink has it.
    } else if (!options_.printerFolder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(options_.printerFolder, ec);
      std::ofstream out(options_.printerFolder / (name + ".TXT"), std::ios::binary | std::ios::app);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  regs.ax = regs.cx;
  Dos::Succeed(regs);
}

void FileSystem::Write(pc::Regs& regs, OpenFile& file) {
  WriteBytes(regs, file, dos_.Mem().ReadString(pc::Linear(regs.ds, regs.dx), regs.cx));
}

void FileSystem::WriteStandardOutput(std::string_view bytes) {
  // A closed standard output swallows what is written to it, as DOS does.
  const int entry = files_.EntryOf(dos_.CurrentPsp(), kStandardOutput);
  if (entry < 0) return;
  // A register set of its own keeps the running program's registers out of this; the result is
  // discarded.
  pc::Regs regs;
  // WriteBytes takes its answers from CX, so the length has to be there as well as in `bytes`.
  regs.cx = static_cast<uint16_t>(bytes.size());
  WriteBytes(regs, files_.Entry(entry), bytes);
}

// The common path of 40h and of DOS's own output. It expects `regs.cx` to equal `bytes.size()`.
// Devices are answered inside the switch; host files pass rights, media, free space and floppy
// checks, in that order, before any byte is written.
void FileSystem::WriteBytes(pc::Regs& regs, OpenFile& file, std::string_view bytes) {
  if (!file.CanWrite()) {
    dos_.Fail(regs, error::kAccessDenied);
    return;
  }
  switch (file.device) {
    case DeviceKind::kCon:
      if (dos_.Console() != nullptr) {
        dos_.Console()->Write(bytes);
      }
      // Output to CON succeeds in full even without a console.
      [[fallthrough]];
    case DeviceKind::kNul:
    case DeviceKind::kAux:
      regs.ax = regs.cx;
      Dos::Succeed(regs);
      return;
    case DeviceKind::kPrinter:
      WritePrinter(regs, file, bytes);
      return;
    case DeviceKind::kDriver:
      // Success with no bytes taken, since such a device transfers none.
      regs.ax = 0;
      Dos::Succeed(regs);
      return;
    case DeviceKind::kClock:
      // Setting it would move the machine's clock, which belongs to the host (as 2Bh/2Dh).
      dos_.Fail(regs, error::kAccessDenied);
      return;
    case DeviceKind::kNone:
      break;
  }
  const Drive& drive = *drives_.Get(file.drive);
  if (const uint16_t e = NoDosAccess(drive, &DriveRights::write)) {
    dos_.Fail(regs, e);
    return;
  }
  const Go go = CheckMedia(file.drive, true, critical::kAreaData);
  // Ignore reports the whole count as written, although neither the file nor its position changed.
  if (go != Go::kProceed) {
    if (go == Go::kFail) {
      dos_.Fail(regs, error::kFailOnInt24);
    } else {
      regs.ax = regs.cx;
      Dos::Succeed(regs);
    }
    return;
  }
  // The archive attribute is added on the first write only, keeping the others; `written` covers
  // the later ones and makes Release stamp the file.
  if (!file.written)
    drive.attributes->Set(file.host,
                          static_cast<uint8_t>(drive.attributes->Get(file.host) | attr::kArchive));
  file.written = true;
  // A write of zero bytes sets the file's length to the position: at 100 in a 300-byte file it
  // leaves 100 bytes, and beyond the end it extends the file.
  if (regs.cx == 0) {
    (void)::ftruncate(file.fd, file.position);
    regs.ax = 0;
    Dos::Succeed(regs);
    return;
  }
  // A reference, so that the subtraction after the write lasts. An empty value sets no limit.
  std::optional<uint64_t>& room = FaultsOf(file.drive).freeBytes;
  // With 200 bytes of room, a write of 512 stores 200 and returns AX = 200 with carry clear. The
  // program learns of the full disk from AX being less than CX.
  const size_t want = room ? std::min<uint64_t>(bytes.size(), *room) : bytes.size();
  switch (FloppyTransfer(file, true, pc::FarPtr(regs.ds, regs.dx), want)) {
    case Go::kProceed: break;
    case Go::kFail:
      dos_.Fail(regs, error::kFailOnInt24);
      return;
    case Go::kIgnore:
      regs.ax = regs.cx;
      Dos::Succeed(regs);
      return;
  }
  const ssize_t n = want == 0 ? 0 : ::pwrite(file.fd, bytes.data(), want, file.position);
  const size_t put = n > 0 ? static_cast<size_t>(n) : 0;
  // Charged with what the host really took, which may be less than `want`.
  if (room) *room -= put;
  file.position += static_cast<uint32_t>(put);
  regs.ax = static_cast<uint16_t>(put);
  Dos::Succeed(regs);
}

void FileSystem::RegisterHandleFunctions() {
  // Shared by 3Ch, which may empty an existing file, and 5Bh, which must not find one.
  const auto create = [this](pc::Regs& r, bool mustBeNew) {
    ResolvedPath path;
    const Go go = ResolveFor(r, PathArgument(r), LastComponent::kCreate, true,
                             critical::kAreaDirectory, path);
    if (go == Go::kFail) return;
    if (go == Go::kIgnore) {
      // Ignoring the critical error still gives the program a usable handle, one whose output
      // vanishes.
      OpenDevice(r, DeviceOf("NUL"), open_mode::kReadWrite);
      return;
    }
    // Has to come before the test for an existing file: resolution marks devices as existing, and
    // 5Bh would refuse them.
    if (path.device.kind != DeviceKind::kNone) {
      OpenDevice(r, path.device, open_mode::kReadWrite);
      return;
    }
    const Drive& drive = *drives_.Get(path.drive);
    // Tested first, so 5Bh answers 80 for an existing directory or read-only file, where 3Ch
    // answers 5.
    if (mustBeNew && path.exists) {
      dos_.Fail(r, error::kFileExists);
      return;
    }
    if (path.isDirectory || path.IsRoot() ||
        (path.exists && (drive.attributes->Get(path.host) & attr::kReadOnly) != 0)) {
      dos_.Fail(r, error::kAccessDenied);
      return;
    }
    if (const uint16_t e = NoDosAccess(drive, &DriveRights::create)) {
      dos_.Fail(r, e);
      return;
    }
    const uint8_t attributes = static_cast<uint8_t>((r.cx & attr::kSettable) | attr::kArchive);
    const std::filesystem::path host = path.host;
    OpenOrCreate(r, path, open_mode::kReadWrite, true);
    // Set only once the open has succeeded. A read-only attribute given here does not limit the
    // new handle, which keeps its read/write mode.
    if (!r.Carry()) drive.attributes->Set(host, attributes);
  };
  dos_.RegisterFunction(0x3C, [create](pc::Regs& r) { create(r, false); });
  dos_.RegisterFunction(0x5B, [create](pc::Regs& r) { create(r, true); });
  dos_.RegisterFunction(0x3D, [this](pc::Regs& r) {
    const uint8_t mode = r.AL();
    // A bad access or sharing mode is refused before the path is looked at, so it wins over a
    // missing file.
    if ((mode & open_mode::kAccessMask) > open_mode::kReadWrite ||
        (mode & open_mode::kShareMask) > open_mode::kDenyNone) {
      dos_.Fail(r, error::kInvalidAccess);
      return;
    }
    ResolvedPath path;
    const Go go = ResolveFor(r, PathArgument(r), LastComponent::kPlain, false,
                             critical::kAreaDirectory, path);
    if (go == Go::kFail) return;
    if (go == Go::kIgnore) {
      OpenDevice(r, DeviceOf("NUL"), mode);
      return;
    }
    if (path.device.kind != DeviceKind::kNone) {
      OpenDevice(r, path.device, mode);
      return;
    }
    if (!path.exists) {
      dos_.Fail(r, error::kFileNotFound);
      return;
    }
    const Drive& drive = *drives_.Get(path.drive);
    // Carries nothing but the mode, so that CanRead and CanWrite decide here just as they will for
    // the real entry; it does not enter the table.
    OpenFile probe;
    probe.mode = mode;
    // The first refusal stands: a directory, then the drive's read and write rights, then the
    // read-only attribute, which matters only to an open that can write.
    uint16_t e = path.isDirectory ? error::kAccessDenied : 0;
    if (e == 0 && probe.CanRead()) e = NoDosAccess(drive, &DriveRights::read);
    if (e == 0 && probe.CanWrite()) e = NoDosAccess(drive, &DriveRights::write);
    if (e == 0 && probe.CanWrite() && (drive.attributes->Get(path.host) & attr::kReadOnly) != 0) {
      e = error::kAccessDenied;
    }
    if (e != 0) {
      dos_.Fail(r, e);
      return;
    }
    OpenOrCreate(r, path, mode, false);
  });
  dos_.RegisterFunction(0x3E, [this](pc::Regs& r) {
    const int entry = EntryForHandle(r, r.bx);
    if (entry < 0) return;
    // The handle is freed before the release, so it is gone even when the close reports an error.
    files_.SetHandleEntry(dos_.CurrentPsp(), r.bx, kClosedHandle);
    if (const uint16_t e = Release(entry)) {
      dos_.Fail(r, e);
      return;
    }
    Dos::Succeed(r);
  });
  dos_.RegisterFunction(0x3F, [this](pc::Regs& r) {
    const int entry = EntryForHandle(r, r.bx);
    if (entry >= 0) Read(r, files_.Entry(entry));
  });
  dos_.RegisterFunction(0x40, [this](pc::Regs& r) {
    const int entry = EntryForHandle(r, r.bx);
    if (entry >= 0) Write(r, files_.Entry(entry));
  });
  dos_.RegisterFunction(0x42, [this](pc::Regs& r) {
    const int entry = EntryForHandle(r, r.bx);
    if (entry < 0) return;
    OpenFile& f = files_.Entry(entry);
    // CX:DX = FFFFh:FFF6h stands for -10: from the end of a 1000-byte file the sum wraps round to
    // 990.
    const uint32_t offset = (static_cast<uint32_t>(r.cx) << 16) | r.dx;
    uint32_t base = 0;
    switch (r.AL()) {
      case kSeekStart:
        break;
      case kSeekCurrent:
        base = f.position;
        break;
      case kSeekEnd:
        // The size is asked of the host at each call, so growth through another handle is seen.
        base = f.device == DeviceKind::kNone ? static_cast<uint32_t>(HostSize(f.fd)) : 0;
        break;
      default:
        dos_.Fail(r, error::kInvalidFunction);
        return;
    }
    // DOS adds in 32 bits: a negative offset from the end moves backwards.
    f.position = f.device == DeviceKind::kNone ? base + offset : 0;
    r.ax = static_cast<uint16_t>(f.position);
    r.dx = static_cast<uint16_t>(f.position >> 16);
    Dos::Succeed(r);
  });
  dos_.RegisterFunction(0x45, [this](pc::Regs& r) {
    const int entry = EntryForHandle(r, r.bx);
    if (entry < 0) return;
    // Counted first because AttachHandle takes over a reference, and gives it back if there is no
    // free handle. Both handles then share one position.
    ++files_.Entry(entry).refs;
    AttachHandle(r, entry);
  });
  dos_.RegisterFunction(0x46, [this](pc::Regs& r) {
    const int entry = EntryForHandle(r, r.bx);
    if (entry < 0) return;
    const uint16_t psp = dos_.CurrentPsp();
    // The target must lie within the process's handle table, but it need not be open.
    if (r.cx >= files_.HandleCount(psp)) {
      dos_.Fail(r, error::kInvalidHandle);
      return;
    }
    if (r.cx == r.bx) {
      Dos::Succeed(r);
      return;
    }
    const int previous = files_.EntryOf(psp, r.cx);
    // Raised before the previous entry is released: if both handles already shared one entry, its
    // count goes from 2 to 3 and back, and the file stays open.
    ++files_.Entry(entry).refs;
    files_.SetHandleEntry(psp, r.cx, static_cast<uint8_t>(entry));
    if (previous >= 0) (void)Release(previous);
    Dos::Succeed(r);
  });
  dos_.RegisterFunction(0x57, [this](pc::Regs& r) {
    const int entry = EntryForHandle(r, r.bx);
    if (entry < 0) return;
    OpenFile& f = files_.Entry(entry);
    if (r.AL() == kGetStamp) {
      // A file's stamp is the one set through 57h if there is one, then the host's, then a
      // default; a device gives the current time.
      const DosStamp stamp = f.device != DeviceKind::kNone
                                 ? StampOf(dos_.GetMachine().GetClock().NowDateTime())
                                 : f.stamp.value_or(HostStamp(f.host).value_or(DosStamp{}));
      r.cx = stamp.time;
      r.dx = stamp.date;
      Dos::Succeed(r);
      return;
    }
    if (r.AL() != kSetStamp) {
      dos_.Fail(r, error::kInvalidFunction);
      return;
    }
    // Setting a device's stamp succeeds without effect, and so does setting a file's after Ignore.
    if (f.device == DeviceKind::kNone) {
      const Go go = CheckMedia(f.drive, true, critical::kAreaDirectory);
      if (go == Go::kFail) {
        dos_.Fail(r, error::kFailOnInt24);
        return;
      }
      if (go == Go::kProceed) {
        // DX holds the date and CX the time. The value is also kept in the entry, because later
        // writes change the host's time and Release has to put this one back.
        f.stamp = DosStamp{r.dx, r.cx};
        SetHostStamp(f.fd, *f.stamp);
      }
    }
    Dos::Succeed(r);
  });
}

void FileSystem::RegisterIoctl() {
  dos_.RegisterFunction(0x44, [this](pc::Regs& r) {
    const uint8_t sub = r.AL();
    // These subfunctions take a handle in BX, the rest a drive in BL. 02h to 05h land here as
    // well, so a closed handle is reported before the unsupported function is.
    if (sub <= ioctl::kOutputStatus || sub == ioctl::kHandleRemote) {
      const int entry = EntryForHandle(r, r.bx);
      if (entry < 0) return;
      const OpenFile& f = files_.Entry(entry);
      // The device test comes first, as a device has no drive to look up.
      const bool remote = f.device == DeviceKind::kNone && drives_.Get(f.drive)->IsNetwork();
      switch (sub) {
        case ioctl::kGetInfo:
          if (f.device == DeviceKind::kNone) {
            // An unwritten file on C: gives 02h | 40h = 0042h, and 0002h once written; a network
            // drive adds 8000h.
            r.dx = static_cast<uint16_t>((f.drive & device_info::kDriveMask) |
                                         (f.written ? 0 : device_info::kNotWritten) |
                                         (remote ? device_info::kRemoteFile : 0));
          } else {
            r.dx = f.device == DeviceKind::kCon     ? device_info::kConsole
                   : f.device == DeviceKind::kNul   ? device_info::kNul
                   : f.device == DeviceKind::kClock ? device_info::kClock
                                                    : device_info::kCharacter;
          }
          break;
        // Accepted so that programs carry on, but nothing is changed.
        case ioctl::kSetInfo:
          break;
        case ioctl::kInputStatus: {
          // Stays true for devices other than CON. A file is ready until its position reaches the
          // end.
          bool ready = true;
          if (f.device == DeviceKind::kCon) {
            ready = dos_.Console() != nullptr && dos_.Console()->InputReady();
          } else if (f.device == DeviceKind::kNone) {
            ready = f.position < HostSize(f.fd);
          }
          r.SetAL(ready ? ioctl::kReady : 0);
          break;
        }
        case ioctl::kOutputStatus: {
          // Only a printer that is offline or out of paper reports not ready.
          const bool stalled = f.device == DeviceKind::kPrinter &&
                               printers_[static_cast<size_t>(f.port)] != PrinterState::kReady;
          r.SetAL(stalled ? 0 : ioctl::kReady);
          break;
        }
        case ioctl::kHandleRemote:
          r.dx = remote ? ioctl::kRemoteHandle : 0;
          break;
        default:
          dos_.Fail(r, error::kInvalidFunction);
          return;
      }
      Dos::Succeed(r);
      return;
    }
    // BL counts from 1 for A:, with 0 for the current drive, while the drive table counts from 0.
    const int drive = r.BL() == 0 ? drives_.Current() : r.BL() - 1;
    const Drive* d = drives_.Get(drive);
    if (d == nullptr) {
      dos_.Fail(r, error::kInvalidDrive);
      return;
    }
    // With a single floppy, A: and B: are two letters for one drive; the drive map calls matter
    // only to them.
    const bool twoLogical = drives_.SingleFloppy() && drive <= 1;
    pc::Memory& mem = dos_.Mem();
    switch (sub) {
      case ioctl::kRemovable:
        if (d->IsNetwork()) {
          dos_.Fail(r, error::kInvalidFunction);
          return;
        }
        // 0 means removable and 1 fixed.
        r.ax = d->config.kind == DriveConfig::kFloppy ? 0 : 1;
        break;
      case ioctl::kDriveRemote:
        r.dx = d->IsNetwork() ? ioctl::kRemoteDrive : 0;
        break;
      case ioctl::kGetDriveMap:
        // The BIOS byte counts from 0 and the answer from 1; an answer of 0 says that the drive
        // has just one letter.
        r.SetAL(twoLogical ? static_cast<uint8_t>(mem.Read8(pc::bda::kSingleFloppyDrive) + 1) : 0);
        break;
      case ioctl::kSetDriveMap:
        // For B:, BL = 2 gives drive 1: the byte becomes 1 and AL returns 2. Other drives leave
        // the byte alone.
        if (twoLogical) mem.Write8(pc::bda::kSingleFloppyDrive, static_cast<uint8_t>(drive));
        r.SetAL(twoLogical ? static_cast<uint8_t>(drive + 1) : 0);
        break;
      default:
        dos_.Fail(r, error::kInvalidFunction);
        return;
    }
    Dos::Succeed(r);
  });
}

}  // namespace dos
