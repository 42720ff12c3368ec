/*
 * Holds the rules for a printer port's capture options: the defaults, the repair of a record read
 * from a file, the zero-padded copy to write back, and the translation to and from the shell's
 * flags record. The functions share no state and work on what the caller passes in; FileRecord
 * alone returns a new record. A loaded record goes through CleanLoadedSettings before its names
 * and flags are relied on, and through BringBoxOnScreen before the box opens.
 */
#include "src/capture/capture_settings.h"

#include <algorithm>

namespace capture {

namespace {

constexpr uint8_t kDefaultTimeout = 30;
constexpr uint8_t kDefaultCopies = 1;
constexpr uint8_t kDefaultTabSize = 8;

// A stored 2 or 255 counts as off, which agrees with the == 1 tests in BuildCaptureFlags.
uint8_t FlagByte(uint8_t stored) { return stored == 1 ? 1 : 0; }

template <size_t N>
void CopyName(const pc::PString<N>& from, pc::PString<N>& to) {
  // Only the characters in use are copied, so the zero tail depends on the target being zero
  // beforehand, as it is in FileRecord.
  const std::string_view chars = from.View();
  to.length = static_cast<uint8_t>(chars.size());
  std::copy(chars.begin(), chars.end(), to.chars.begin());
}

}  // namespace

void ResetCaptureEntry(CaptureEntry& entry) {
  entry = CaptureEntry{};
  entry.bannerName.Assign(kDefaultBanner);
  entry.captureTimeout = kDefaultTimeout;
  entry.copies = kDefaultCopies;
  entry.tabSize = kDefaultTabSize;
}

void CleanLoadedSettings(CaptureSettings& settings) {
  for (CaptureEntry& e : settings.entries) {
    e.queueName.length = static_cast<uint8_t>(e.queueName.Length());
    e.bannerName.length = static_cast<uint8_t>(e.bannerName.Length());
    e.formFeed = FlagByte(e.formFeed);
    e.printBanner = FlagByte(e.printBanner);
    e.expandTabs = FlagByte(e.expandTabs);
  }
}

CaptureSettings FileRecord(const CaptureSettings& settings) {
  CaptureSettings record{};
  record.boxColumn = settings.boxColumn;
  record.boxRow = settings.boxRow;
  for (size_t i = 0; i < record.entries.size(); ++i) {
    const CaptureEntry& from = settings.entries[i];
    CaptureEntry& to = record.entries[i];
    CopyName(from.queueName, to.queueName);
    CopyName(from.bannerName, to.bannerName);
    to.formFeed = from.formFeed;
    to.printBanner = from.printBanner;
    to.expandTabs = from.expandTabs;
    to.formType = from.formType;
    to.captureTimeout = from.captureTimeout;
    to.copies = from.copies;
    to.tabSize = from.tabSize;
  }
  return record;
}

void BringBoxOnScreen(CaptureSettings& settings) {
  settings.boxColumn = std::clamp(settings.boxColumn, kBoxLeftmost, kBoxRightmost);
  settings.boxRow = std::clamp(settings.boxRow, kBoxTopmost, kBoxLowest);
}

void BuildCaptureFlags(const CaptureEntry& entry, netware::CaptureFlags& flags) {
  namespace bit = netware::print_flag;
  // The bit has the opposite sense of the option: it suppresses the form feed, so it is set when
  // the option is off.
  uint8_t print = entry.formFeed == 1 ? 0 : bit::kNoFormFeed;
  if (entry.printBanner == 1) {
    print |= bit::kPrintBanner;
    // NULs to the end of the field, so that no trace of a longer old banner stays.
    flags.bannerText.fill(0);
    const std::string_view banner = entry.bannerName.View();
    std::copy_n(banner.begin(), std::min(banner.size(), flags.bannerText.size()), flags.bannerText.begin());
  }
  if (entry.expandTabs == 1) {
    print |= bit::kExpandTabs;
    flags.tabSize = entry.tabSize;
  }
  flags.copies = entry.copies;
  flags.formType = entry.formType;
  // 30 seconds become 540 ticks; the largest byte, 255, gives 4590 and still fits 16 bits.
  flags.flushTimeout.Set(static_cast<uint16_t>(uint32_t{entry.captureTimeout} * kTicksPerSecond));
  flags.printFlags = print;
}

// The inverse of BuildCaptureFlags, except that ticks short of a full second are dropped: 550 / 18
// gives 30. Without the banner bit the name is emptied, so leftover text in the record is not
// taken for a banner.
void DecodeCaptureFlags(const netware::CaptureFlags& flags, CaptureEntry& entry) {
  namespace bit = netware::print_flag;
  entry.formFeed = (flags.printFlags & bit::kNoFormFeed) == 0 ? 1 : 0;
  entry.printBanner = (flags.printFlags & bit::kPrintBanner) != 0 ? 1 : 0;
  if (entry.printBanner == 1) {
    entry.bannerName.Assign(netware::NetWare::FieldText(flags.bannerText, kBannerNameMax + 1));
  } else {
    entry.bannerName.Assign("");
  }
  entry.expandTabs = (flags.printFlags & bit::kExpandTabs) != 0 ? 1 : 0;
  entry.tabSize = flags.tabSize;
  entry.copies = flags.copies;
  entry.formType = flags.formType;
  // A timeout beyond what the byte holds would wrap and come back as a short one.
  entry.captureTimeout = static_cast<uint8_t>(std::min(flags.flushTimeout.Get() / kTicksPerSecond, 255));
}

}  // namespace capture
