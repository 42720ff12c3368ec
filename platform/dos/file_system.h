#pragma once
// DOS's file system: drives over host folders, the handle functions, directories and
// searches, attributes and stamps, share modes, critical errors, and the faults a test or
// the harness can arm.

#include <cstdint>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_table.h"

namespace dos {

class DirectorySearches;

enum class PrinterState { kReady, kOutOfPaper, kOffline };

struct FileSystemOptions {
  // Where printer output that nobody captures goes: LPT1.TXT, LPT2.TXT, LPT3.TXT.
  std::filesystem::path printerFolder;
  // LPT1-LPT3 as they are at boot.
  std::array<PrinterState, 3> printers{};
};

// 36h's registers as a fault may dictate them.
struct FreeSpaceReply {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

class FileSystem final : public ProcessFiles {
 public:
  // Installs the file system into DOS (the machine keeps it).
  static FileSystem& Install(Dos& dos, std::vector<DriveConfig> drives, char currentDrive,
                             int filesLimit, FileSystemOptions options = {});

  ~FileSystem() override;

  void ProcessCreated(uint16_t parentPsp, uint16_t childPsp) override;
  void ProcessEnded(uint16_t psp) override;
  ProgramFile ReadProgramFile(std::string_view path) override;
  void WriteStandardOutput(std::string_view bytes) override;

  Drives& GetDrives() { return drives_; }
  FileTable& Files() { return files_; }

  // Printer output is offered here first while set; what the sink does not take (false) goes
  // to the printer files as before.
  void CapturePrinter(std::function<bool(int port, std::string_view bytes)> sink) {
    printerSink_ = std::move(sink);
  }

  // Faults. Paths are fully qualified DOS paths ("C:\DATA\KUNDEN.DBF"), any case.
  void SetDriveNotReady(char drive, bool on);
  void SetWriteProtected(char drive, bool on);
  // Writes stop after `freeBytes` more bytes (0: the disk is full); nothing lifts it.
  void SetDiskFull(char drive, std::optional<uint64_t> freeBytes);
  void SetFreeSpaceReply(char drive, std::optional<FreeSpaceReply> reply);
  // Reading the file beyond `bytes` raises a read fault.
  void FailReadAfter(std::string_view path, uint32_t bytes);
  // Reading any file on the drive beyond `bytes` raises a read fault; nothing lifts it.
  void FailReadsAfter(char drive, std::optional<uint32_t> bytes);
  // The next close of the file fails with `code` (the handle is gone all the same).
  void FailClose(std::string_view path, uint16_t code = error::kAccessDenied);
  // The nth open of the path from now (1 = the next) fails with `code`.
  void FailOpen(std::string_view path, int nth, uint16_t code = error::kAccessDenied);
  // Another station holds the file: the next `attempts` opens fail with `code`.
  void HoldFile(std::string_view path, int attempts, uint16_t code = error::kSharingViolation);
  void SetPrinterState(int port, PrinterState state);
  // The next access to the drive raises one critical error with `code` in DI; `notDisk`
  // sets bit 7 of AH (with the drive's block device header: a damaged FAT image). A retry
  // lets the access go on.
  void RaiseAtNextAccess(char drive, uint8_t code, bool notDisk = false);
  void ClearFaults();

 private:
  FileSystem(Dos& dos, std::vector<DriveConfig> drives, char currentDrive, int filesLimit,
             FileSystemOptions options);

  // What a call does after the media checks.
  enum class Go { kProceed, kIgnore, kFail };

  struct DriveFaults {
    bool notReady = false;
    bool writeProtected = false;
    std::optional<uint64_t> freeBytes;
    std::optional<FreeSpaceReply> freeSpaceReply;
    std::optional<uint32_t> readFailsAfter;
    struct Armed {
      uint8_t code = 0;
      bool notDisk = false;
    };
    std::optional<Armed> nextAccess;
  };
  struct OpenFault {
    int countdown = 0;  // the open at which it fails (1 = the next)
    int attempts = 0;   // or: how many opens in a row fail
    uint16_t code = 0;
  };

  void RegisterDriveFunctions();
  void RegisterDirectoryFunctions();
  void RegisterSearchFunctions();
  void RegisterHandleFunctions();
  void RegisterIoctl();

  static std::string FaultKey(std::string_view path);
  DriveFaults& FaultsOf(int drive) { return driveFaults_[static_cast<size_t>(drive)]; }
  bool WriteProtected(int drive);
  // The single floppy's prompt when a program reaches for the other drive.
  void SelectFloppy(int drive);
  // Runs the critical errors a drive raises before its I/O: not ready, then (for writes)
  // write protected. `area` is the critical::kArea... of the I/O.
  Go CheckMedia(int drive, bool write, uint8_t area);
  Go RaiseUntilAnswered(const CriticalErrorRequest& request, const std::function<bool()>& still);
  // On a floppy drive, the sectors that `bytes` at the file's position span go through INT
  // 13h by the vector (02h read, 03h write), as DOS's block driver sends them: the time
  // they take is the BIOS's, seen by whoever hooks it. A failing call raises a critical
  // error, and a retry sends it again. Other drives: nothing.
  Go FloppyTransfer(const OpenFile& file, bool write, pc::FarPtr buffer, size_t bytes);
  // The errors of an open or create before the host is asked: faults armed for the path.
  uint16_t OpenFaultFor(const std::string& dosPath);
  // Whether reading `count` bytes at the file's position reaches an armed read fault.
  bool ReadFaultAhead(const OpenFile& file, uint16_t count) const;
  // Resolves a path for a call and runs the media checks. kFail: the call has failed;
  // kIgnore: the handler ignored a critical error, the call pretends success.
  Go ResolveFor(pc::Regs& regs, std::string_view path, LastComponent last, bool write, uint8_t area,
                ResolvedPath& out);
  std::string PathArgument(const pc::Regs& regs) const;

  // Handles.
  bool AttachHandle(pc::Regs& regs, int entry);         // sets AX or fails with 4
  int EntryForHandle(pc::Regs& regs, uint16_t handle);  // fails with 6 when closed
  void OpenDevice(pc::Regs& regs, const DeviceName& device, uint8_t mode);
  void OpenOrCreate(pc::Regs& regs, const ResolvedPath& path, uint8_t mode, bool create);
  // Whether one of the process's handles (its own or inherited) reaches the entry.
  bool HoldsEntry(uint16_t psp, int entry) const;
  // Drops one reference of an entry; the last one closes and stamps. Returns a DOS error.
  uint16_t Release(int entry);
  void Read(pc::Regs& regs, OpenFile& file);
  void Write(pc::Regs& regs, OpenFile& file);
  // 40h's work on bytes already read: regs carry CX and take the result.
  void WriteBytes(pc::Regs& regs, OpenFile& file, std::string_view bytes);
  void WritePrinter(pc::Regs& regs, OpenFile& file, std::string_view bytes);
  uint8_t AttributesOf(const Drive& drive, const ResolvedPath& path);
  uint16_t NoDosAccess(const Drive& drive, bool DriveRights::*right) const;

  // Searches.
  static constexpr uint16_t kNoSearchDirectory = 0xFFFF;
  uint16_t SearchDirectoryId(const std::filesystem::path& dir);
  // `fresh` reads the attributes anew (a new search); otherwise they are read again only
  // after a change through this machine.
  uint16_t FindNext(uint32_t dta, bool fresh);
  const AttributeStore::Table& SearchAttributes(const Drive& drive, int driveNumber, bool fresh);

  Dos& dos_;
  Drives drives_;
  FileTable files_;
  ShareLocks shareLocks_;
  FileSystemOptions options_;
  std::function<bool(int, std::string_view)> printerSink_;
  std::array<DriveFaults, Drives::kLetters> driveFaults_{};
  std::map<std::string, uint32_t> readFaults_;
  std::map<std::string, uint16_t> closeFaults_;
  std::map<std::string, OpenFault> openFaults_;
  std::array<PrinterState, 4> printers_{};
  std::unique_ptr<DirectorySearches> searches_;
  std::vector<std::filesystem::path> searchDirectories_;
  std::map<std::filesystem::path, uint16_t> searchDirectoryIds_;
  struct SearchAttributeCache {
    bool loaded = false;
    uint64_t changes = 0;
    AttributeStore::Table table;
  };
  std::array<SearchAttributeCache, Drives::kLetters> searchAttributes_;
};

}  // namespace dos
