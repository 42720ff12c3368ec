#pragma once
// The interpreter's way to DOS: INT 21h calls with their arguments passed through the
// interpreter's own data segment, results as values. Nothing here knows DOS's C++ side.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/cpu.h"
#include "platform/pc/far_ptr.h"
#include "platform/pc/memory.h"
#include "platform/pc/regs.h"

namespace command {

// Offsets in the interpreter's data segment.
namespace area {
constexpr uint16_t kPath = 0x0000;        // first ASCIIZ argument
constexpr uint16_t kPath2 = 0x0080;       // second ASCIIZ argument (rename)
constexpr uint16_t kLine = 0x0100;        // the 0Ah buffer
constexpr uint16_t kExecBlock = 0x0200;   // the EXEC parameter block
constexpr uint16_t kFcb1 = 0x0220;
constexpr uint16_t kFcb2 = 0x0260;
constexpr uint16_t kTail = 0x02A0;        // length byte, text, CR
constexpr uint16_t kDta = 0x0380;         // searches
constexpr uint16_t kTransfer = 0x0400;    // file data in pieces
constexpr uint16_t kTransferSize = 0x0800;
constexpr uint16_t kParagraphs = (kTransfer + kTransferSize) / 16;
}  // namespace area

namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolume = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
}  // namespace attr

struct FoundFile {
  std::string name;
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
};

struct HandleResult {
  uint16_t error = 0;
  uint16_t handle = 0;
};

struct ReadResult {
  uint16_t error = 0;
  std::string data;
};

struct DosDate {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, weekday = 0;
};
struct DosTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class DosApi {
 public:
  DosApi(pc::Cpu& cpu, pc::Memory& mem, uint16_t dataSegment)
      : cpu_(cpu), mem_(mem), data_(dataSegment) {}

  pc::Cpu& Cpu() { return cpu_; }
  pc::Memory& Mem() { return mem_; }
  uint16_t DataSegment() const { return data_; }
  pc::Regs Int21(pc::Regs regs);

  // Handles.
  HandleResult Open(std::string_view path, uint8_t mode);
  HandleResult Create(std::string_view path, uint8_t attributes = 0);
  uint16_t Close(uint16_t handle);
  ReadResult Read(uint16_t handle, uint16_t max);
  // All of the bytes, in pieces; 0 or the DOS error (a short write is a full disk).
  uint16_t Write(uint16_t handle, std::string_view bytes);
  std::optional<uint32_t> Seek(uint16_t handle, uint8_t origin, int32_t offset);
  HandleResult Duplicate(uint16_t handle);
  uint16_t ForceDuplicate(uint16_t handle, uint16_t onto);
  // 4400h: whether the handle is a character device.
  bool IsDevice(uint16_t handle);

  // Paths.
  uint16_t Delete(std::string_view path);
  uint16_t Rename(std::string_view from, std::string_view to);
  uint16_t MakeDirectory(std::string_view path);
  uint16_t RemoveDirectory(std::string_view path);
  uint16_t ChangeDirectory(std::string_view path);
  std::optional<uint8_t> Attributes(std::string_view path, uint16_t* error = nullptr);
  uint16_t SetAttributes(std::string_view path, uint8_t attributes);
  // Every match of 4Eh/4Fh; the error of 4Eh (2, 3, 18) when there is none.
  uint16_t FindAll(std::string_view pattern, uint8_t attributes, std::vector<FoundFile>& out);

  // Drives: 0 = A:.
  int CurrentDrive();
  void SelectDrive(int drive);
  // "DIR\SUB" without the leading backslash, or nothing (an invalid drive).
  std::optional<std::string> CurrentDirectory(int drive);
  std::optional<uint64_t> FreeBytes(int drive);

  // System.
  DosDate Date();
  DosTime Time();
  uint16_t Version();  // major low, minor high, as 30h gives it
  int BootDrive();     // 0 = A:
  uint16_t CurrentPsp();
  bool BreakChecking();
  void SetBreakChecking(bool on);
  pc::FarPtr GetVector(uint8_t vector);
  void SetVector(uint8_t vector, pc::FarPtr target);
  pc::FarPtr ListOfLists();
  // 48h: the segment, or nothing (then `largest` holds the largest free block).
  std::optional<uint16_t> Allocate(uint16_t paragraphs, uint16_t* largest = nullptr);
  uint16_t Free(uint16_t segment);
  uint16_t Resize(uint16_t segment, uint16_t paragraphs);

  // Processes.
  uint16_t Exec(std::string_view path, uint16_t environment, std::string_view tail);
  uint16_t LastExit();  // 4Dh: AH how, AL the code

  // Console.
  // 0Ah: one line without its CR, at most `max` characters.
  std::string ReadLine(uint8_t max);
  uint8_t ReadKeyNoEcho();  // 08h (checks Ctrl+C)
  uint8_t ReadKeyRaw();     // 07h (no Ctrl+C check)
  void WriteChar(uint8_t ch);  // 02h

 private:
  void PutPath(uint16_t offset, std::string_view path);
  uint16_t PathCall(uint16_t ax, std::string_view path);

  pc::Cpu& cpu_;
  pc::Memory& mem_;
  uint16_t data_;
};

}  // namespace command
