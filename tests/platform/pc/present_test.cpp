/*
 * Counts the frames a machine hands its console as the text page and the cursor are changed
 * between presents. A recording console keeps each screen it is given. The table of changes runs
 * in order on one machine, so a case starts from what the earlier ones left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/pc/machine.h"

namespace {

class RecordingConsole : public pc::Console {
 public:
  std::vector<pc::InputEvent> WaitForInput(pc::Nanos, pc::WaitKind) override { return {}; }
  void Present(const pc::Screen& screen) override { frames.push_back(screen); }
  void Tone(unsigned, pc::Nanos) override {}
  std::vector<pc::Screen> frames;
};

// The index must go out before the value, because the data port writes to whichever register was
// selected last.
void SetCrtc(pc::Cpu& cpu, uint8_t reg, uint8_t value) {
  cpu.Out(pc::video_port::kColourIndex, reg);
  cpu.Out(pc::video_port::kColourData, value);
}

// A waiting machine presents at every tick; the console gets a frame only when the page or
// the cursor changed, and then the frame as it is now.
TEST(Present, HandsTheConsoleAFrameOnlyWhenThePageOrTheCursorChanged) {
  // A cell is a character byte and an attribute byte, 80 cells to a row. Offset 158 is the
  // character in column 79 of the first row (79 * 2), and 3999 is the attribute of the last of
  // 2000 cells.
  constexpr uint32_t kPage = 0xB8000;
  struct Case {
    const char* what;
    std::function<void(pc::Machine&)> change;
    bool framed;
  };
  // The order matters: "the same character again" is no change only because an earlier case
  // already wrote that X.
  const Case cases[] = {
      {"nothing", [](pc::Machine&) {}, false},
      {"a character", [](pc::Machine& m) { m.Mem().Write8(kPage + 158, 'X'); }, true},
      {"an attribute", [](pc::Machine& m) { m.Mem().Write8(kPage + 3999, 0x1E); }, true},
      {"the same character again", [](pc::Machine& m) { m.Mem().Write8(kPage + 158, 'X'); }, false},
      {"the cursor's place", [](pc::Machine& m) { SetCrtc(m.GetCpu(), pc::crtc::kCursorLow, 81); }, true},
      {"the cursor hidden",
       [](pc::Machine& m) { SetCrtc(m.GetCpu(), pc::crtc::kCursorStart, pc::crtc::kCursorDisabled); },
       true},
      {"the start of the page", [](pc::Machine& m) { SetCrtc(m.GetCpu(), pc::crtc::kStartLow, 80); }, true},
  };
  pc::VirtualClock clock;
  RecordingConsole console;
  pc::Machine machine(pc::MachineOptions{}, clock, &console);
  // The first present has no earlier frame to compare with and gives one regardless, which sets
  // the baseline for the cases.
  machine.Present();
  ASSERT_EQ(console.frames.size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = console.frames.size();
    c.change(machine);
    machine.Present();
    ASSERT_EQ(console.frames.size(), before + (c.framed ? 1 : 0));
    EXPECT_EQ(console.frames.back(), machine.Video().Snapshot(machine.Mem()));
  }
}

}  // namespace
