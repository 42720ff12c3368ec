/*
 * Takes a snapshot of the entries that match a directory search and keeps it under a serial
 * number, so that later steps of the search read the same list. Start collects the entries and
 * hands them to Keep, which drops the least recently used listings to stay within its limits. Find
 * looks a listing up by its serial and marks it as used.
 */
#include "platform/dos/private/directory_searches.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace dos {

namespace fs = std::filesystem;

namespace {

// Pads with blanks to the 11 characters of a pattern; `dots` must not be longer than that.
std::array<char, 11> DotForm(std::string_view dots) {
  std::array<char, 11> form;
  form.fill(' ');
  std::memcpy(form.data(), dots.data(), dots.size());
  return form;
}

// Only '?' counts, so a '*' has to be expanded into question marks beforehand.
bool HasWildcards(const std::array<char, 11>& pattern) {
  return std::find(pattern.begin(), pattern.end(), '?') != pattern.end();
}

}  // namespace

uint32_t DirectorySearches::Start(const Drives& drives, const Drive& drive, const fs::path& dir,
                                  const std::array<char, 11>& pattern,
                                  const std::string& exactName) {
  Listing listing;
  // A plain name needs no directory scan. If it is not found, the empty listing still gets a
  // serial.
  if (!HasWildcards(pattern)) {
    if (const std::optional<fs::path> host = drives.FindEntry(drive, dir, exactName)) {
      listing.entries.push_back({exactName, *host});
    }
  } else {
    if (dir != drive.root) {
      if (MatchesPattern(pattern, DotForm("."))) listing.entries.push_back({".", dir});
      if (MatchesPattern(pattern, DotForm(".."))) listing.entries.push_back({"..", dir.parent_path()});
    }
    struct Found {
      SearchEntry entry;
      bool unseen;  // a link out of the drive: it still hides its case twins
    };
    std::vector<Found> found;
    std::error_code ec;
    // An error ends the scan but keeps what was found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::optional<std::string> name = DosNameOfHost(it->path().filename().string());
      if (!name || !MatchesPattern(pattern, FcbForm(*name))) continue;
      // The entry's type comes with the listing; only a link needs a look where it leads.
      std::error_code typeError;
      const bool link = it->is_symlink(typeError);
      found.push_back({{std::move(*name), it->path()},
                       typeError || (link && !Drives::Inside(drive, it->path()))});
    }
    // Host order depends on the file system; sorting makes the choice among case twins fixed, with
    // README ahead of readme.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.entry.host < b.entry.host; });
    // One entry per DOS name, the one a path with that name opens (Drives::FindEntry).
    std::unordered_set<std::string> named;
    for (Found& f : found) {
      // The insert has to come first, so that an unseen entry claims its name too.
      if (named.insert(f.entry.name).second && !f.unseen) {
        listing.entries.push_back(std::move(f.entry));
      }
    }
  }
  listing.serial = nextSerial_;
  // Skips 0 on wrapping, since Find takes 0 as no search.
  nextSerial_ = nextSerial_ == UINT32_MAX ? 1 : nextSerial_ + 1;
  const uint32_t serial = listing.serial;
  Keep(std::move(listing));
  return serial;
}

void DirectorySearches::Keep(Listing listing) {
  listing.lastUse = ++uses_;
  size_t total = listing.entries.size();
  for (const Listing& l : listings_) total += l.entries.size();
  // The total includes the new listing, which is kept even if it exceeds kKeptEntries alone.
  while (!listings_.empty() && (listings_.size() >= kKept || total > kKeptEntries)) {
    const auto oldest = std::min_element(
        listings_.begin(), listings_.end(),
        [](const Listing& a, const Listing& b) { return a.lastUse < b.lastUse; });
    total -= oldest->entries.size();
    listings_.erase(oldest);
  }
  listings_.push_back(std::move(listing));
}

// The pointer holds only until the next Start, which may drop this listing.
const std::vector<SearchEntry>* DirectorySearches::Find(uint32_t serial) {
  if (serial == 0) return nullptr;
  for (Listing& l : listings_) {
    if (l.serial == serial) {
      l.lastUse = ++uses_;
      return &l.entries;
    }
  }
  return nullptr;
}

}  // namespace dos
