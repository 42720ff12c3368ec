#pragma once
// The entries of the searches that 4Eh started. 4Eh lists the folder once and keeps what
// matched; 4Fh goes on from there, so a whole search costs what its entries cost. The DTA
// holds the serial of the listing and the position in it, so a program that copies or
// moves its DTA, or runs several searches at once, goes on with each of them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/drives.h"

namespace dos {

struct SearchEntry {
  std::string name;  // the DOS name, or "." and ".."
  std::filesystem::path host;
};

class DirectorySearches {
 public:
  // The entries of `dir` (a folder of `drive`) whose names match `pattern`, in host name
  // order after "." and "..", with `exactName` looked up directly when the pattern has no
  // wildcards. Kept under a new serial (never 0), which is returned.
  uint32_t Start(const Drives& drives, const Drive& drive, const std::filesystem::path& dir,
                 const std::array<char, 11>& pattern, const std::string& exactName);
  // The entries kept under `serial`, or nullptr when they were dropped (or never were).
  const std::vector<SearchEntry>* Find(uint32_t serial);

 private:
  struct Listing {
    uint32_t serial = 0;
    uint64_t lastUse = 0;
    std::vector<SearchEntry> entries;
  };
  // Enough for nested tree walks and programs that interleave searches; the oldest go
  // first, and a search whose listing went is listed again.
  static constexpr size_t kKept = 64;
  static constexpr size_t kKeptEntries = 200'000;

  void Keep(Listing listing);

  std::vector<Listing> listings_;
  uint32_t nextSerial_ = 1;
  uint64_t uses_ = 0;
};

}  // namespace dos
