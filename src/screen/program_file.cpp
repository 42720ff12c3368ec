#include "src/screen/program_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/dos/psp.h"

namespace screen {

namespace {
constexpr uint16_t kEnvironmentLimit = 0x8000;

// Where the environment's strings end (at the empty string) and its block's size in bytes.
struct EnvironmentBlock {
  uint16_t segment = 0;
  uint32_t size = 0;
};

EnvironmentBlock Environment(const pc::Memory& mem, uint16_t psp) {
  const auto& p = mem.View<dos::Psp>(pc::Linear(psp, 0));
  const uint16_t segment = p.environment.Get();
  if (segment == 0) return {};
  const auto& mcb = mem.View<dos::Mcb>(pc::Linear(static_cast<uint16_t>(segment - 1), 0));
  const uint32_t size = std::min<uint32_t>(static_cast<uint32_t>(mcb.size.Get()) * 16,
                                           kEnvironmentLimit);
  return {segment, size};
}

// Calls fn(offset, text) for each string; returns the offset after the closing empty one.
template <typename Fn>
uint32_t ForEachString(const pc::Memory& mem, const EnvironmentBlock& env, Fn fn) {
  uint32_t at = 0;
  while (at < env.size) {
    const uint32_t linear = pc::Linear(env.segment, 0) + at;
    if (mem.Read8(linear) == 0) return at + 1;
    const std::string s = mem.ReadAsciiz(linear, env.size - at);
    fn(s);
    at += static_cast<uint32_t>(s.size()) + 1;
  }
  return env.size;
}
}  // namespace

std::string ProgramPath(const pc::Memory& mem, uint16_t psp) {
  const EnvironmentBlock env = Environment(mem, psp);
  if (env.segment == 0) return {};
  const uint32_t after = ForEachString(mem, env, [](const std::string&) {});
  // The count word and the path only count when they lie inside the block: DOS 2 ends the
  // block after the empty string, and what follows is not the program's.
  if (after + 3 > env.size) return {};
  const uint32_t base = pc::Linear(env.segment, 0);
  if (mem.Read16(base + after) == 0) return {};
  const uint32_t pathAt = after + 2;
  std::string path = mem.ReadAsciiz(base + pathAt, env.size - pathAt);
  if (pathAt + path.size() >= env.size) return {};  // no terminator inside the block
  return path;
}

std::string EnvironmentValue(const pc::Memory& mem, uint16_t psp, std::string_view name) {
  const EnvironmentBlock env = Environment(mem, psp);
  std::string value;
  if (env.segment == 0) return value;
  bool found = false;
  ForEachString(mem, env, [&](const std::string& s) {
    if (found || s.size() <= name.size() || s[name.size()] != '=') return;
    for (size_t i = 0; i < name.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(s[i])) !=
          std::toupper(static_cast<unsigned char>(name[i])))
        return;
    }
    found = true;
    value = s.substr(name.size() + 1);
  });
  return value;
}

std::string DirectoryPart(std::string_view path) {
  const size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string FileNamePart(std::string_view path) {
  const size_t cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string BaseNamePart(std::string_view path) {
  std::string name = FileNamePart(path);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string HexWord(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

std::string HexPointer(pc::FarPtr pointer) {
  return HexWord(pointer.Segment()) + ":" + HexWord(pointer.Offset());
}

}  // namespace screen
