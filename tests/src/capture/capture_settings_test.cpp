/*
 * Checks the conversions between a port's settings entry, the shell's capture flags and a loaded
 * settings record, with no screen or network. Entries start from Defaults, so a table row changes
 * only what it is about. Building is tested on flags that already hold foreign values, to show
 * which bytes are replaced and which survive, and decoding on flags filled by hand. The last test
 * joins two steps: a damaged record is first cut to its field sizes and then built into flags.
 */
#include "src/capture/capture_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using capture::CaptureEntry;
using netware::CaptureFlags;

CaptureEntry Defaults() {
  CaptureEntry e;
  capture::ResetCaptureEntry(e);
  return e;
}

TEST(CaptureSettings, DefaultsAreTrevicThirtySecondsOneCopyTabEight) {
  const CaptureEntry e = Defaults();
  EXPECT_EQ(e.queueName, "");
  EXPECT_EQ(e.bannerName, "Trevic");
  // The four bytes are unsigned, so a sum of 0 means that each is 0.
  EXPECT_EQ(e.formFeed + e.printBanner + e.expandTabs + e.formType, 0);
  EXPECT_EQ(e.captureTimeout, 30);
  EXPECT_EQ(e.copies, 1);
  EXPECT_EQ(e.tabSize, 8);
}

TEST(CaptureSettings, FlagsAreBuiltOnTheRecordAsRead) {
  struct Case {
    const char* name;
    void (*edit)(CaptureEntry&);
    uint8_t printFlags;
    uint8_t tabSize;  // the record came with 5
    const char* banner;  // the record came with "OLDBANNER1"
    uint16_t flushTicks;
  };
  // The flags are 80h for the banner, 40h for tabs and 08h for no form feed, so banner without
  // form feed gives 88h. A tick count is the seconds times 18: 30 gives 540, 100 gives 1800. Tab
  // size and banner text are written only when their flag is on; otherwise the record's own stay.
  const Case cases[] = {
      {"defaults: no form feed, nothing else", [](CaptureEntry&) {}, 0x08, 5, "OLDBANNER1", 540},
      {"form feed on clears 08h", [](CaptureEntry& e) { e.formFeed = 1; }, 0x00, 5, "OLDBANNER1", 540},
      {"banner of 4 over one of 10 leaves no trace",
       [](CaptureEntry& e) {
         e.printBanner = 1;
         e.bannerName.Assign("ANNA");
       },
       0x88, 5, "ANNA", 540},
      {"tabs on send the tab size, 0 as 0",
       [](CaptureEntry& e) {
         e.expandTabs = 1;
         e.tabSize = 0;
       },
       0x48, 0, "OLDBANNER1", 540},
      {"100 s are 1800 ticks", [](CaptureEntry& e) { e.captureTimeout = 100; }, 0x08, 5, "OLDBANNER1", 1800},
  };
  for (const Case& c : cases) {
    CaptureEntry e = Defaults();
    c.edit(e);
    e.copies = 3;
    e.formType = 7;
    CaptureFlags f{};
    f.printFlags = 0x34;  // bits the shell set are not kept
    f.tabSize = 5;
    std::memcpy(f.bannerText.data(), "OLDBANNER1", 10);
    f.byte6 = 0x66;
    capture::BuildCaptureFlags(e, f);
    EXPECT_EQ(f.printFlags, c.printFlags) << c.name;
    EXPECT_EQ(f.tabSize, c.tabSize) << c.name;
    // All 13 bytes are compared, not just the text up to a NUL, so letters of OLDBANNER1 left
    // behind ANNA would fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bannerText.data()), 13), [&] {
      std::string b(c.banner);
      b.resize(13, '\0');
      return b;
    }()) << c.name;
    EXPECT_EQ(f.flushTimeout.Get(), c.flushTicks) << c.name;
    EXPECT_EQ(f.copies, 3) << c.name;
    EXPECT_EQ(f.formType, 7) << c.name;
    EXPECT_EQ(f.byte6, 0x66) << c.name << ": the shell's own bytes stay";
  }
}

TEST(CaptureSettings, ARecordReadsBackAsTheFormShowsIt) {
  struct Case {
    const char* name;
    uint8_t printFlags;
    uint16_t flushTicks;
    const char* bannerText;
    const char* banner;
    uint8_t formFeed, printBanner, expandTabs, timeout;
  };
  // The way back divides by 18 and drops the rest: 1000 ticks give 55. 5400 would be 300 seconds
  // and stops at 255, the most a byte holds. Bit 08h counts the other way round, so flags of 80h
  // mean form feed on.
  const Case cases[] = {
      {"banner off: no banner name", 0x08, 540, "ANNA", "", 0, 0, 0, 30},
      {"banner on, up to its NUL", 0x88, 540, "ANNA", "ANNA", 0, 1, 0, 30},
      {"banner of 13 without NUL", 0x80, 540, "ABCDEFGHIJKLM", "ABCDEFGHIJKLM", 1, 1, 0, 30},
      {"tabs and form feed", 0x40, 0, "", "", 1, 0, 1, 0},
      {"1000 ticks are 55 s", 0x08, 1000, "", "", 0, 0, 0, 55},
      {"5400 ticks saturate at 255 s", 0x08, 5400, "", "", 0, 0, 0, 255},
  };
  for (const Case& c : cases) {
    CaptureFlags f{};
    f.printFlags = c.printFlags;
    f.flushTimeout.Set(c.flushTicks);
    // Copies no NUL. Shorter texts end at the zeros of the cleared record, while 13 letters fill
    // the field and the decoder has to stop at its size.
    std::memcpy(f.bannerText.data(), c.bannerText, std::strlen(c.bannerText));
    f.tabSize = 4;
    f.copies = 2;
    f.formType = 9;
    CaptureEntry e = Defaults();
    e.queueName.Assign("LASER_1");
    capture::DecodeCaptureFlags(f, e);
    EXPECT_EQ(e.bannerName, c.banner) << c.name;
    EXPECT_EQ(e.formFeed, c.formFeed) << c.name;
    EXPECT_EQ(e.printBanner, c.printBanner) << c.name;
    EXPECT_EQ(e.expandTabs, c.expandTabs) << c.name;
    EXPECT_EQ(e.captureTimeout, c.timeout) << c.name;
    EXPECT_EQ(e.tabSize, 4) << c.name;
    EXPECT_EQ(e.copies, 2) << c.name;
    EXPECT_EQ(e.formType, 9) << c.name;
    // The queue name is not part of the flags, so decoding must leave it alone.
    EXPECT_EQ(e.queueName, "LASER_1") << c.name;
  }
}

TEST(CaptureSettings, ALoadedRecordIsCutToItsFieldsAndItsFlagsAreOnOnlyAtOne) {
  capture::CaptureSettings s{};
  // Lengths beyond the field come down to its size, 200 to 20 and 99 to 13. Flags other than 1
  // become 0, even FFh.
  s.entries[0].queueName.length = 200;
  s.entries[0].bannerName.length = 99;
  s.entries[0].formFeed = 2;
  s.entries[0].printBanner = 1;
  s.entries[0].expandTabs = 0xFF;
  s.entries[1].queueName.Assign("LASER_1");
  s.entries[1].copies = 0;  // not the form's range, but what the file says
  capture::CleanLoadedSettings(s);
  EXPECT_EQ(s.entries[0].queueName.length, 20);
  EXPECT_EQ(s.entries[0].bannerName.length, 13);
  EXPECT_EQ(s.entries[0].formFeed, 0);
  EXPECT_EQ(s.entries[0].printBanner, 1);
  EXPECT_EQ(s.entries[0].expandTabs, 0);
  EXPECT_EQ(s.entries[1].queueName, "LASER_1");
  EXPECT_EQ(s.entries[1].copies, 0);

  // A banner cut to 13 never reaches past the record's 13-byte field.
  CaptureFlags f{};
  f.bytes20 = {0xAA, 0xBB};
  // Every place gets a letter, so no NUL ends the name early. With the banner flag on and the
  // length cut to 13, exactly 13 bytes may be written, and the marker behind them must stay.
  s.entries[0].bannerName.chars.fill('X');
  capture::BuildCaptureFlags(s.entries[0], f);
  EXPECT_EQ(f.bytes20[0], 0xAA);
}

}  // namespace
