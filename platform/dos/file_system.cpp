// The file system's core: installation, processes, faults, the media checks that raise
// critical errors, and the single floppy.

#include "platform/dos/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <utility>

#include "platform/dos/private/directory_searches.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/cp437.h"

namespace dos {

namespace {
using namespace pc::literals;

// Drive numbers count from zero, as 'A' + drive and the index into driveFaults_ expect.
constexpr int kFloppyA = 0;
constexpr int kFloppyB = 1;
constexpr uint16_t kStandardHandles = 5;
constexpr uint8_t kBiosReadKey = 0x00;
constexpr size_t kMaxPath = 128;
// The block driver's view of a floppy: 512-byte sectors, 18 to a track, two sides.
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSectorsPerTrack = 18;
constexpr uint32_t kHeads = 2;
constexpr uint8_t kBiosReadSectors = 0x02;
constexpr uint8_t kBiosWriteSectors = 0x03;
// Status codes that INT 13h leaves in AH. FloppyTransfer turns them into critical error codes; any
// other status becomes a general read or write fault.
constexpr uint8_t kBiosWriteProtected = 0x03;
constexpr uint8_t kBiosSectorNotFound = 0x04;
constexpr uint8_t kBiosTimeout = 0x80;
}  // namespace

FileSystem& FileSystem::Install(Dos& dos, std::vector<DriveConfig> drives, char currentDrive,
                                int filesLimit, FileSystemOptions options) {
  // The constructor is private, so std::make_shared could not reach it; the object is built here
  // and its ownership is shared with the machine, which is why a plain reference can be returned.
  auto fs = std::shared_ptr<FileSystem>(
      new FileSystem(dos, std::move(drives), currentDrive, filesLimit, std::move(options)));
  FileSystem& ref = dos.GetMachine().Keep(fs);
  dos.AttachFiles(&ref);
  ref.RegisterDriveFunctions();
  ref.RegisterDirectoryFunctions();
  ref.RegisterSearchFunctions();
  ref.RegisterHandleFunctions();
  ref.RegisterIoctl();
  return ref;
}

FileSystem::FileSystem(Dos& dos, std::vector<DriveConfig> drives, char currentDrive, int filesLimit,
                       FileSystemOptions options)
    : dos_(dos),
      drives_(std::move(drives), currentDrive, dos.GetMachine().Options().floppyDrives == 1),
      files_(dos.Mem(), filesLimit),
      options_(std::move(options)),
      searches_(std::make_unique<DirectorySearches>()) {
  drives_.SetDriverDevices(&dos.DriverDevices());
  // The configured faults are copied into driveFaults_, so the setters change the running state
  // only. The drive's config keeps its values, and ClearFaults reads the write protection back
  // from there.
  for (int i = 0; i < Drives::kLetters; ++i) {
    if (const Drive* d = drives_.Get(i)) {
      FaultsOf(i).writeProtected = d->config.writeProtected;
      FaultsOf(i).readFailsAfter = d->config.readFailsAfter;
      if (d->config.firstAccessError) {
        FaultsOf(i).nextAccess = DriveFaults::Armed{*d->config.firstAccessError, d->config.firstAccessNotDisk};
      }
    }
  }
  // Ports count from 1 while the options count from 0: printers[0] is LPT1 and lands in
  // printers_[1]. Slot 0 stands for no port.
  for (size_t port = 0; port < options_.printers.size(); ++port) {
    printers_[port + 1] = options_.printers[port];
  }
}

// Defined here because the header only declares DirectorySearches, and unique_ptr needs the
// complete type to delete it.
FileSystem::~FileSystem() = default;

// Processes.

void FileSystem::ProcessCreated(uint16_t parentPsp, uint16_t childPsp) {
  const uint16_t count = files_.HandleCount(childPsp);
  // Every handle starts closed, so whatever is neither opened nor inherited below stays closed,
  // also on an early return.
  for (uint16_t h = 0; h < count; ++h) files_.SetHandleEntry(childPsp, h, kClosedHandle);
  // Without a parent there is nothing to inherit, so the standard handles are opened afresh: 0, 1
  // and 2 on CON, 3 on AUX, 4 on PRN.
  if (parentPsp == 0) {
    const DeviceName standard[kStandardHandles] = {
        DeviceOf("CON"), DeviceOf("CON"), DeviceOf("CON"), DeviceOf("AUX"), DeviceOf("PRN")};
    int con = -1;
    for (uint16_t h = 0; h < kStandardHandles && h < count; ++h) {
      // Handles 1 and 2 share the entry that handle 0 opened and add a reference each; AUX and PRN
      // take entries of their own. At h = 0 con is still -1, so CON gets allocated there.
      int entry = h > 0 && h < 3 ? con : -1;
      if (entry >= 0) {
        ++files_.Entry(entry).refs;
      } else {
        entry = files_.Allocate();
        // With the file table full, the remaining standard handles stay closed and the process
        // starts all the same.
        if (entry < 0) return;
        OpenFile& f = files_.Entry(entry);
        f.device = standard[h].kind;
        f.port = standard[h].port;
        f.dosPath = standard[h].name;
        f.mode = open_mode::kReadWrite;
        if (h == 0) con = entry;
      }
      files_.SetHandleEntry(childPsp, h, static_cast<uint8_t>(entry));
    }
    return;
  }
  const uint16_t parentCount = files_.HandleCount(parentPsp);
  for (uint16_t h = 0; h < count && h < parentCount; ++h) {
    const int entry = files_.EntryOf(parentPsp, h);
    // Closed handles and files opened with the no-inherit bit leave the child's handle closed.
    // Numbers are kept: the parent's handle 7 becomes the child's handle 7, sharing the entry by
    // one more reference.
    if (entry < 0 || (files_.Entry(entry).mode & open_mode::kNoInherit) != 0) continue;
    ++files_.Entry(entry).refs;
    files_.SetHandleEntry(childPsp, h, static_cast<uint8_t>(entry));
  }
}

void FileSystem::ProcessEnded(uint16_t psp) {
  const uint16_t count = files_.HandleCount(psp);
  for (uint16_t h = 0; h < count; ++h) {
    const int entry = files_.EntryOf(psp, h);
    // The entry number is read first, since closing the handle wipes it. Release then drops just
    // this process's reference; an entry still held by others stays open. Its error has nobody to
    // go to, as this method returns nothing.
    files_.SetHandleEntry(psp, h, kClosedHandle);
    if (entry >= 0) (void)Release(entry);
  }
}

ProcessFiles::ProgramFile FileSystem::ReadProgramFile(std::string_view path) {
  // Failure is told by out.error alone. After a read error contents may hold the part read so far,
  // and path is filled in only on success.
  ProgramFile out;
  const ResolvedPath resolved = drives_.Resolve(path);
  if (resolved.error != 0) {
    out.error = resolved.error;
    return out;
  }
  if (!resolved.exists || resolved.isDirectory || resolved.device.kind != DeviceKind::kNone) {
    out.error = error::kFileNotFound;
    return out;
  }
  const HostFd in = drives_.Get(resolved.drive)->folder->Open(resolved.host, O_RDONLY);
  if (!in.Valid()) {
    out.error = error::kAccessDenied;
    return out;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(in.Get(), chunk, sizeof chunk);
    // A signal interrupted the read before it delivered anything, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = error::kAccessDenied;
      return out;
    }
    if (n == 0) break;
    out.contents.append(chunk, static_cast<size_t>(n));
  }
  out.path = resolved.DosPath();
  return out;
}

// Faults.

std::string FileSystem::FaultKey(std::string_view path) {
  // Lookups compare with the file's DOS path as it stands, so keys need the same form:
  // "c:/data/kunden.dbf" becomes "C:\DATA\KUNDEN.DBF". No drive or folder is added here.
  std::string key = UpperCp437(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

void FileSystem::SetDriveNotReady(char drive, bool on) {
  FaultsOf(UpperCp437(drive) - 'A').notReady = on;
}
void FileSystem::SetWriteProtected(char drive, bool on) {
  FaultsOf(UpperCp437(drive) - 'A').writeProtected = on;
}
void FileSystem::SetDiskFull(char drive, std::optional<uint64_t> freeBytes) {
  FaultsOf(UpperCp437(drive) - 'A').freeBytes = freeBytes;
}
void FileSystem::SetFreeSpaceReply(char drive, std::optional<FreeSpaceReply> reply) {
  FaultsOf(UpperCp437(drive) - 'A').freeSpaceReply = reply;
}
void FileSystem::FailReadAfter(std::string_view path, uint32_t bytes) {
  readFaults_[FaultKey(path)] = bytes;
}
void FileSystem::FailReadsAfter(char drive, std::optional<uint32_t> bytes) {
  FaultsOf(UpperCp437(drive) - 'A').readFailsAfter = bytes;
}
bool FileSystem::ReadFaultAhead(const OpenFile& file, uint16_t count) const {
  // Added in 64 bits, so a position near the 32-bit limit cannot wrap. With a limit of 1000 and
  // position 900, a count of 100 ends at 1000 and passes; 101 reaches the fault. The count asked
  // for decides, even if the file is shorter.
  const uint64_t end = file.position + uint64_t{count};
  const auto path = readFaults_.find(file.dosPath);
  if (path != readFaults_.end() && end > path->second) return true;
  const auto& drive = driveFaults_[static_cast<size_t>(file.drive)].readFailsAfter;
  return drive && end > *drive;
}
void FileSystem::FailClose(std::string_view path, uint16_t code) {
  closeFaults_[FaultKey(path)] = code;
}
void FileSystem::FailOpen(std::string_view path, int nth, uint16_t code) {
  // One fault is kept per path: this replaces an earlier FailOpen or HoldFile for the same path,
  // and the other way round.
  openFaults_[FaultKey(path)] = OpenFault{nth, 0, code};
}
void FileSystem::HoldFile(std::string_view path, int attempts, uint16_t code) {
  openFaults_[FaultKey(path)] = OpenFault{0, attempts, code};
}
void FileSystem::SetPrinterState(int port, PrinterState state) {
  // Port numbers outside 1 to 3 are ignored.
  if (port >= 1 && port < static_cast<int>(printers_.size())) {
    printers_[static_cast<size_t>(port)] = state;
  }
}
void FileSystem::RaiseAtNextAccess(char drive, uint8_t code, bool notDisk) {
  FaultsOf(UpperCp437(drive) - 'A').nextAccess = DriveFaults::Armed{code, notDisk};
}
void FileSystem::ClearFaults() {
  for (int i = 0; i < Drives::kLetters; ++i) {
    const Drive* d = drives_.Get(i);
    // All of the drive's faults go, including read limits and first-access errors that came from
    // the config; only its configured write protection is put back.
    FaultsOf(i) = DriveFaults{};
    FaultsOf(i).writeProtected = d != nullptr && d->config.writeProtected;
  }
  readFaults_.clear();
  closeFaults_.clear();
  openFaults_.clear();
  printers_.fill(PrinterState::kReady);
}

uint16_t FileSystem::OpenFaultFor(const std::string& dosPath) {
  const auto it = openFaults_.find(dosPath);
  if (it == openFaults_.end()) return 0;
  OpenFault& f = it->second;
  // A held file fails at once and counts down: with attempts = 2 two opens fail and the third
  // passes. The code is copied first because f dies with the erased entry.
  if (f.attempts > 0) {
    const uint16_t code = f.code;
    if (--f.attempts == 0) openFaults_.erase(it);
    return code;
  }
  // With nth = 3 the count goes to 2 and 1, letting two opens pass, and reaches 0 at the third,
  // which fails and removes the fault.
  if (--f.countdown > 0) return 0;
  const uint16_t code = f.code;
  openFaults_.erase(it);
  return code;
}

// Media checks.

bool FileSystem::WriteProtected(int drive) {
  // With a single floppy, B: is the same physical unit as A:, so the flag of A: answers for both
  // letters.
  return FaultsOf(drive == kFloppyB && drives_.SingleFloppy() ? kFloppyA : drive).writeProtected;
}

void FileSystem::SelectFloppy(int drive) {
  if (!drives_.SingleFloppy() || (drive != kFloppyA && drive != kFloppyB)) return;
  pc::Memory& mem = dos_.Mem();
  // This BIOS data byte tells which letter the one floppy currently stands for: 0 for A:, 1 for
  // B:. The user is asked only when the letter changes.
  if (mem.Read8(pc::bda::kSingleFloppyDrive) == drive) return;
  if (ConsoleDevice* console = dos_.Console()) {
    static constexpr auto kInsert = "Legen Sie die Diskette für Laufwerk "_cp437;
    static constexpr auto kPressKey = ": ein\r\nund drücken Sie eine beliebige Taste\r\n"_cp437;
    std::string prompt(kInsert);
    prompt += static_cast<char>('A' + drive);
    prompt += kPressKey;
    console->Write(prompt);
  }
  // Waits for the key even if there is no console to show the prompt. The new letter is stored
  // afterwards, so further accesses to it pass without asking.
  pc::Regs key;
  key.SetAH(kBiosReadKey);
  dos_.GetCpu().Int(0x16, key);
  mem.Write8(pc::bda::kSingleFloppyDrive, static_cast<uint8_t>(drive));
}

FileSystem::Go FileSystem::RaiseUntilAnswered(const CriticalErrorRequest& request,
                                              const std::function<bool()>& still) {
  // The condition is tested before the first error, so a healthy drive raises none, and again
  // after each retry. The request is held by reference, which lets the condition change its code
  // between rounds, as FloppyTransfer does. Abort and fail both end as kFail.
  while (still()) {
    switch (dos_.RaiseCriticalError(request)) {
      case CriticalAnswer::kRetry:
        continue;
      case CriticalAnswer::kIgnore:
        return Go::kIgnore;
      case CriticalAnswer::kFail:
      case CriticalAnswer::kAbort:
        return Go::kFail;
    }
  }
  return Go::kProceed;
}

FileSystem::Go FileSystem::CheckMedia(int drive, bool write, uint8_t area) {
  SelectFloppy(drive);
  // The not-ready flag belongs to the physical unit, while the request and the armed error below
  // go by the letter the program used.
  const int unit = drive == kFloppyB && drives_.SingleFloppy() ? kFloppyA : drive;
  const pc::FarPtr header = dos_.BlockDeviceHeader(static_cast<uint8_t>(drive));
  CriticalErrorRequest request;
  request.ah = static_cast<uint8_t>((write ? critical::kWrite : 0) | area | critical::kAllowAll);
  request.drive = static_cast<uint8_t>(drive);
  request.deviceOffset = header.Offset();
  request.deviceSegment = header.Segment();
  // The exchange disarms the error before raising it, so it comes once. A retry falls through to
  // the regular checks; ignore or fail skips them. The copy keeps the not-disk bit out of the
  // later requests.
  if (const auto armed = std::exchange(FaultsOf(drive).nextAccess, std::nullopt)) {
    CriticalErrorRequest once = request;
    once.code = armed->code;
    if (armed->notDisk) once.ah = static_cast<uint8_t>(once.ah | critical::kNotDisk);
    switch (dos_.RaiseCriticalError(once)) {
      case CriticalAnswer::kRetry:
        break;
      case CriticalAnswer::kIgnore:
        return Go::kIgnore;
      case CriticalAnswer::kFail:
      case CriticalAnswer::kAbort:
        return Go::kFail;
    }
  }
  request.code = critical::kDriveNotReady;
  // The flag is read anew for every round, so a drive made ready while the error is being handled
  // passes on retry.
  Go go = RaiseUntilAnswered(request, [&] { return FaultsOf(unit).notReady; });
  if (go != Go::kProceed || !write) return go;
  request.code = critical::kWriteProtect;
  return RaiseUntilAnswered(request, [&] { return WriteProtected(drive); });
}

FileSystem::Go FileSystem::FloppyTransfer(const OpenFile& file, bool write, pc::FarPtr buffer,
                                          size_t bytes) {
  const Drive* drive = drives_.Get(file.drive);
  // Zero bytes must leave here: the last-sector sum below subtracts one and would wrap at position
  // 0.
  if (drive == nullptr || drive->config.kind != DriveConfig::kFloppy || bytes == 0) return Go::kProceed;
  const uint32_t first = file.position / kSectorBytes;
  // Last sector minus first, plus one. Position 1000 with 100 bytes: first is 1, last is 1099 /
  // 512 = 2, so two sectors are sent though fewer bytes are wanted.
  const uint32_t count = static_cast<uint32_t>((file.position + bytes - 1) / kSectorBytes) - first + 1;
  const int unit = file.drive == kFloppyB && drives_.SingleFloppy() ? kFloppyA : file.drive;
  uint8_t status = 0;
  const auto transfer = [&] {
    // The host file has no place on a disk; its sectors count from the file's start.
    const uint32_t cylinder = first / (kSectorsPerTrack * kHeads);
    pc::Regs r;
    r.SetAH(write ? kBiosWriteSectors : kBiosReadSectors);
    r.SetAL(static_cast<uint8_t>(count));
    r.SetCH(static_cast<uint8_t>(cylinder));
    // Sectors count from 1 in the low six bits; bits 8 and 9 of the cylinder go into the top two.
    // Sector 40 from the start gives cylinder 1, head 0, sector 5. Cylinder 300 would give CH 44
    // and 40h in CL.
    r.SetCL(static_cast<uint8_t>((first % kSectorsPerTrack + 1) | ((cylinder >> 2) & 0xC0)));
    r.SetDH(static_cast<uint8_t>(first / kSectorsPerTrack % kHeads));
    r.SetDL(static_cast<uint8_t>(unit));
    r.es = buffer.Segment();
    r.bx = buffer.Offset();
    dos_.GetCpu().Int(0x13, r);
    status = r.AH();
    return !r.Carry();
  };
  const pc::FarPtr header = dos_.BlockDeviceHeader(static_cast<uint8_t>(file.drive));
  CriticalErrorRequest request{
      static_cast<uint8_t>((write ? critical::kWrite : 0) | critical::kAreaData | critical::kAllowAll),
      static_cast<uint8_t>(file.drive), 0, header.Offset(), header.Segment()};
  return RaiseUntilAnswered(request, [&] {
    // Each round sends the transfer again. On failure the code is set before returning true, so
    // the error raised next describes this attempt and not the one before.
    if (transfer()) return false;
    switch (status) {
      case kBiosWriteProtected: request.code = critical::kWriteProtect; break;
      case kBiosTimeout: request.code = critical::kDriveNotReady; break;
      case kBiosSectorNotFound: request.code = critical::kSectorNotFound; break;
      default: request.code = write ? critical::kWriteFault : critical::kReadFault; break;
    }
    return true;
  });
}

std::string FileSystem::PathArgument(const pc::Regs& regs) const {
  return dos_.Mem().ReadAsciiz(pc::Linear(regs.ds, regs.dx), kMaxPath);
}

FileSystem::Go FileSystem::ResolveFor(pc::Regs& regs, std::string_view path, LastComponent last,
                                      bool write, uint8_t area, ResolvedPath& out) {
  out = drives_.Resolve(path, last);
  // Devices such as CON have no medium, so they skip the checks.
  if (out.error == 0 && out.device.kind != DeviceKind::kNone) return Go::kProceed;
  if (drives_.Get(out.drive) == nullptr) {
    dos_.Fail(regs, error::kPathNotFound);
    return Go::kFail;
  }
  // The media come before the path's own error: on a drive that is not ready the program sees the
  // critical error first, not a missing path.
  const Go go = CheckMedia(out.drive, write, area);
  if (go == Go::kFail) {
    dos_.Fail(regs, error::kFailOnInt24);
    return Go::kFail;
  }
  // Returned before out.error is looked at and with the registers untouched, so the caller has to
  // supply the pretended success and cannot rely on the path.
  if (go == Go::kIgnore) return go;
  if (out.error != 0) {
    dos_.Fail(regs, out.error);
    return Go::kFail;
  }
  return Go::kProceed;
}

uint16_t FileSystem::NoDosAccess(const Drive& drive, bool DriveRights::*right) const {
  // Rights count on network drives only; `right` picks which one the call needs. Returns 0 when
  // allowed.
  return drive.IsNetwork() && !(drive.config.rights.*right) ? error::kAccessDenied : 0;
}

}  // namespace dos
