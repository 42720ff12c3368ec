/*
 * Keeps the registered programs by upper-case name, and writes and reads the marker text by which
 * a program file names its entry: FileContents makes the text, NameFromContents takes the name
 * out, and Find looks it up. It also holds the small lookups a loaded program makes through its
 * context.
 */
#include "platform/dos/program.h"

#include <algorithm>
#include <cctype>

#include "platform/dos/memory_blocks.h"
#include "platform/pc/fault.h"

namespace dos {

namespace {
constexpr std::string_view kMarker = "REGISTERED PROGRAM ";
}

uint32_t ProgramImage::Paragraphs() const {
  uint32_t total = 0;
  for (const ImageSegment& s : segments) total += s.paragraphs;
  return total;
}

pc::FarPtr ProgramContext::Stub(std::string_view name) const {
  const auto it = stubs.find(name);
  if (it == stubs.end()) pc::RaiseFault("program has no stub named %.*s", static_cast<int>(name.size()), name.data());
  return it->second;
}

// Read from the PSP on every call, so a later change to that word shows.
uint16_t ProgramContext::BlockEnd() const { return mem.Read16(pc::Linear(psp, 0x02)); }

pc::RoutineFn Program::Routine(std::string_view, ProgramContext&) { return {}; }

void ProgramRegistry::Register(ProgramEntry entry) {
  std::string key = entry.fileName;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  entry.fileName = key;
  // A second program under the same name replaces the first.
  entries_[key] = std::move(entry);
}

const ProgramEntry* ProgramRegistry::Find(std::string_view fileName) const {
  std::string key(fileName);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string ProgramRegistry::FileContents(std::string_view fileName) {
  return std::string(kMarker) + std::string(fileName) + "\r\n";
}

// Text without the marker gives an empty name, which Exec takes for a bad format; without a line
// end the whole rest is the name.
std::string ProgramRegistry::NameFromContents(std::string_view contents) {
  if (contents.substr(0, kMarker.size()) != kMarker) return {};
  std::string_view rest = contents.substr(kMarker.size());
  const size_t end = rest.find_first_of("\r\n");
  return std::string(rest.substr(0, end));
}

}  // namespace dos
