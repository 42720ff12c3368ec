// The menu shell's capture settings file on arbitrary bytes, taken as the start-up takes it:
// a file shorter than the record is not used; a whole record is cleaned, applied (each port's
// flags record built) and written back. Nothing may reach past a field, a flag is 0 or 1, the
// box opens on the screen, and what is written reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "src/capture/capture_settings.h"

namespace {

// A flags record between guard bytes that nothing may touch.
struct GuardedFlags {
  uint8_t before[16];
  netware::CaptureFlags flags;
  uint8_t after[16];
};

bool Untouched(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0xA5) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(capture::CaptureSettings)) return 0;
  capture::CaptureSettings settings;
  std::memcpy(&settings, data, sizeof settings);
  capture::CleanLoadedSettings(settings);
  capture::BringBoxOnScreen(settings);
  FUZZ_CHECK(settings.boxColumn >= capture::kBoxLeftmost && settings.boxColumn <= capture::kBoxRightmost);
  FUZZ_CHECK(settings.boxRow >= capture::kBoxTopmost && settings.boxRow <= capture::kBoxLowest);
  for (int port = 1; port <= capture::kPorts; ++port) {
    const capture::CaptureEntry& e = settings.Port(port);
    FUZZ_CHECK(e.queueName.length <= capture::kQueueNameMax);
    FUZZ_CHECK(e.bannerName.length <= capture::kBannerNameMax);
    FUZZ_CHECK(e.formFeed <= 1 && e.printBanner <= 1 && e.expandTabs <= 1);
    GuardedFlags g;
    std::memset(&g, 0xA5, sizeof g);
    capture::BuildCaptureFlags(e, g.flags);
    FUZZ_CHECK(Untouched(g.before, sizeof g.before) && Untouched(g.after, sizeof g.after));
    capture::CaptureEntry back = e;
    capture::DecodeCaptureFlags(g.flags, back);
    FUZZ_CHECK(back.printBanner == e.printBanner && back.copies == e.copies);
    FUZZ_CHECK(back.captureTimeout == e.captureTimeout);
    if (e.printBanner == 1 && e.bannerName.View().find('\0') == std::string_view::npos) {
      FUZZ_CHECK(back.bannerName == e.bannerName);
    }
  }
  const capture::CaptureSettings written = capture::FileRecord(settings);
  capture::CaptureSettings again = written;
  capture::CleanLoadedSettings(again);
  FUZZ_CHECK(std::memcmp(&again, &written, sizeof again) == 0);
  for (const capture::CaptureEntry& e : written.entries) {
    for (size_t i = e.queueName.length; i < capture::kQueueNameMax; ++i) FUZZ_CHECK(e.queueName.chars[i] == 0);
    for (size_t i = e.bannerName.length; i < capture::kBannerNameMax; ++i) FUZZ_CHECK(e.bannerName.chars[i] == 0);
  }
  return 0;
}
