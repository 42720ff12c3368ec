#pragma once
// Programs as DOS loads them: a host class registered under a file name, with the load
// image an EXE header would declare (segments, extra memory, the routine stubs at fixed
// offsets). A registered program is an ordinary file on its drive that names the program.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/cpu.h"
#include "platform/pc/memory.h"
#include "platform/pc/routine_table.h"
#include "platform/pc/stub.h"

namespace dos {

class Dos;

struct ImageSegment {
  std::string name;
  uint16_t paragraphs = 1;
};

// A stub the loader writes into the image: the routine the program gives for `name`.
struct StubSlot {
  size_t segment = 0;  // index into the image's segments
  uint16_t offset = 0;
  std::string name;
  pc::StubKind kind = pc::StubKind::kInterrupt;
};

struct ProgramImage {
  std::vector<ImageSegment> segments{{"CODE", 1}};
  std::vector<StubSlot> stubs;
  uint16_t minExtraParagraphs = 0;
  uint16_t maxExtraParagraphs = 0xFFFF;  // as an EXE header's maximum: the largest free block
  size_t dataSegment = 0;
  uint32_t Paragraphs() const;  // the segments together, without the PSP
};

// What a running program knows of itself.
struct ProgramContext {
  pc::Cpu& cpu;
  pc::Memory& mem;
  Dos& dos;
  uint16_t psp = 0;
  std::vector<uint16_t> segments;  // where each image segment was loaded
  std::map<std::string, pc::FarPtr, std::less<>> stubs;
  std::string path;  // the fully qualified program path
  std::string tail;  // the command tail as given

  pc::FarPtr Stub(std::string_view name) const;
  uint16_t DataSegment() const { return segments.empty() ? psp : segments[dataSegmentIndex]; }
  // The first paragraph after the image: where a run-time heap starts.
  uint16_t ImageEnd() const { return imageEnd; }
  // The first paragraph beyond the program's block.
  uint16_t BlockEnd() const;

  size_t dataSegmentIndex = 0;
  uint16_t imageEnd = 0;
};

class Program {
 public:
  virtual ~Program() = default;
  // The routine behind a declared stub; asked once per stub while the program loads.
  virtual pc::RoutineFn Routine(std::string_view stub, ProgramContext& context);
  // Runs when DOS has loaded the program; the result is the exit code of a normal end.
  virtual int Main(ProgramContext& context) = 0;
};

struct ProgramEntry {
  std::string fileName;  // the 8.3 name, upper case: "STAVIN.EXE"
  ProgramImage image;
  std::function<std::shared_ptr<Program>()> make;
};

class ProgramRegistry {
 public:
  void Register(ProgramEntry entry);
  const ProgramEntry* Find(std::string_view fileName) const;
  // The text a program file on a drive holds.
  static std::string FileContents(std::string_view fileName);
  // The registered name a file's contents give, or empty.
  static std::string NameFromContents(std::string_view contents);

 private:
  std::map<std::string, ProgramEntry, std::less<>> entries_;
};

}  // namespace dos
