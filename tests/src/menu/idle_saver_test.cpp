// The idle count and the screen saver: in a small program that installs them as the shell
// does, and in MENUDEMO SCHONER as a user meets it, waiting on the menu bar.

#include "src/menu/idle_saver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/menu_demo/menu_demo.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/pit.h"
#include "src/screen/colour_scheme.h"
#include "tests/src/support/shell_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHint = menu::IdleSaver::kHintText;
// The size includes the frame. With the corner at most at 45, 22, the box ends at column 79 and
// row 24 and so stays on the screen.
constexpr int kHintWidth = 35;
constexpr int kHintHeight = 3;

// A tick is about 55 ms, roughly 18.2 to the second.
pc::Nanos Ticks(uint64_t n) { return pc::TickTime(n); }

// ---- the module in a program of its own ----

struct Idle {
  // References to objects that live while IdleProgram::Run is active; a body must not keep them
  // after it returns.
  runtime::Runtime& rt;
  screen::Crt& crt;
  dialogs::MenuBar& bar;
  menu::IdleSaver& saver;
};
using IdleBody = std::function<int(Idle&)>;

// Wires the saver to the screen layer and then hands control to the test's body. The members are
// optional because they need the runtime, which Run is the first to receive, while ProgramRoutine
// has to reach the same objects by their stubs.
class IdleProgram final : public runtime::RuntimeProgram {
 public:
  explicit IdleProgram(IdleBody body) : body_(std::move(body)) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    screen::ColourScheme scheme(rt, *crt_);
    crt_->InitCRT(3, 16, true);
    screen::WindowStack windows(rt, *crt_, *fatal_, scheme.Colours());
    dialogs::MenuBar bar(rt, *crt_, *fatal_, windows, scheme.Colours());
    menu::ShellState state;
    saver_.emplace(rt, state, *crt_, *fatal_, windows, scheme.Colours(), bar);
    // The three hooks make up the idle logic: waiting for a key calls IdleHook, which can start
    // the saver, while a key read and a screen write both set the count back.
    crt_->SetIdleHook([this] { saver_->IdleHook(); });
    crt_->SetKeyHook([this] { saver_->ResetIdle(); });
    crt_->SetWriteHook([this] { saver_->ResetIdle(); });
    saver_->InstallTimerTick();
    // The timer vector belongs to the machine and outlives the program. Left in place, it would
    // point into a program that has ended, so the removal is tied to the exit and not to the
    // return of the body.
    rt.AddExitHandler([this](runtime::Runtime&) { saver_->RemoveTimerTick(); });
    Idle idle{rt, *crt_, bar, *saver_};
    return body_(idle);
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    // A null answer means that the stub is none of the Crt's, and the saver is asked next.
    if (pc::RoutineFn fn = screen::Crt::ForwardTo(crt_, stub)) return fn;
    return menu::IdleSaver::ForwardTo(saver_, stub);
  }

 private:
  IdleBody body_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<menu::IdleSaver> saver_;
};

void StartIdleProgram(crt_test::Rig& rig, IdleBody body) {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  // Both modules put their stubs in the same segment, so the offsets 0x00 and 0x10 keep them
  // apart.
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0x00);
  menu::IdleSaver::AddStubs(image, runtime::kFirstProgramSegment, 0x10);
  // Counted in paragraphs of 16 bytes: 0x1000 allows up to 64 KB beyond the image.
  image.maxExtraParagraphs = 0x1000;
  rig.Register(dos::ProgramEntry{"IDLE.EXE", image, [body] { return std::make_shared<IdleProgram>(body); }});
  rig.StartCommand("C:\\APPS\\IDLE.EXE");
}

// The BIOS counts ticks on its own, so a test can measure time without relying on the saver's
// count.
uint32_t BiosTicks(runtime::Runtime& rt) { return rt.Mem().Read32(pc::Linear(pc::bda::kSegment, pc::bda::kTimerTicks)); }

bool HintShown(const harness::Harness& h) {
  for (int row = 1; row <= 25; ++row) {
    if (h.RowText(row).find(kHint) != std::string::npos) return true;
  }
  return false;
}

// The limit is 1080 ticks. The count is brought to 1078 by polling, then a delay without polls
// lifts it to 1081, so no poll sees exactly 1080. The saver must therefore start at any count from
// the limit upwards.
TEST(IdleSaver, AWaitThatStepsOverTheLimitStillStartsTheSaverAtTheNextPoll) {
  crt_test::Rig rig;
  uint32_t beforeWait = 0, afterWait = 0;
  uint8_t keyAfterSaver = 0;
  StartIdleProgram(rig, [&](Idle& i) {
    i.saver.ResetIdle();
    // The bound of 2000 polls keeps a count that stands still from looping forever.
    for (int poll = 0; poll < 2000 && i.saver.IdleTicks() < 1078; ++poll) i.crt.KeyPressed();
    beforeWait = i.saver.IdleTicks();
    i.crt.Delay(170);  // three ticks, with no poll between them
    afterWait = i.saver.IdleTicks();
    // The saver runs inside this call, which comes back when a key ends it. That key is not used
    // up, and ReadKey on the next line returns it.
    i.crt.KeyPressed();
    keyAfterSaver = i.crt.ReadKey();
    return 0;
  });
  rig.h.RunFor(Ticks(1085));
  EXPECT_EQ(beforeWait, 1078u);
  EXPECT_EQ(afterWait, 1081u);
  EXPECT_TRUE(HintShown(rig.h)) << "the saver runs";
  rig.h.TypeText("x");
  EXPECT_FALSE(HintShown(rig.h));
  EXPECT_EQ(keyAfterSaver, 'x') << "the key that ended the saver stays for the program";
}

TEST(IdleSaver, TheClockIsNoActivityButAnyOtherWriteRestartsTheCount) {
  crt_test::Rig rig;
  uint32_t idleAfterWait = 0, idleAfterWrite = 99;
  int clockRedraws = 0;
  StartIdleProgram(rig, [&](Idle& i) {
    i.bar.MenuBarAdd(" @Info ", "Informationen");
    i.bar.MenuBarDraw(1, false);
    i.saver.ResetIdle();
    const uint32_t start = BiosTicks(i.rt);
    uint8_t second = i.bar.LastClockSecond();
    // Stops at 1079 ticks, one short of the limit, so the saver does not start. In that time,
    // about 59 seconds, the clock redraws itself from within the polls.
    for (int poll = 0; poll < 2000 && BiosTicks(i.rt) - start < 1079; ++poll) {
      i.crt.KeyPressed();
      if (i.bar.LastClockSecond() != second) ++clockRedraws;
      second = i.bar.LastClockSecond();
    }
    idleAfterWait = i.saver.IdleTicks();
    i.crt.GotoXY(1, 10);
    // An ordinary write goes through the write hook and sets the count to 0. The clock writes to
    // the screen as well, yet the count before this line has to equal the full 1079 ticks.
    i.crt.Write("Zeile");
    idleAfterWrite = i.saver.IdleTicks();
    return 0;
  });
  // Runs in slices of 1100 ticks and stops as soon as the program has ended, five at the most.
  for (int n = 0; n < 5 && rig.h.Outcome().end == pc::RunEnd::kRunning; ++n) rig.h.RunFor(Ticks(1100));
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << rig.h.Outcome().message;
  EXPECT_GE(clockRedraws, 55) << "the clock ran once a second";
  EXPECT_EQ(idleAfterWait, 1079u);
  EXPECT_EQ(idleAfterWrite, 0u);
  EXPECT_FALSE(HintShown(rig.h));
}

TEST(IdleSaver, HintPlacesCoverEveryColumnAndRowAndNothingElse) {
  // A fixed seed makes the sequence the same in each run. 20000 throws are about twenty for each
  // of the 45 * 22 = 990 places.
  menu::HintDice dice(0x0012'3456);
  std::set<int> columns, rows;
  for (int n = 0; n < 20000; ++n) {
    const auto [x, y] = dice.Next();
    columns.insert(x);
    rows.insert(y);
  }
  // The sets drop duplicates, so 45 different values with the lowest 1 and the highest 45 leave no
  // gap and nothing outside the range. The rows are checked in the same way.
  ASSERT_EQ(columns.size(), 45u);
  EXPECT_EQ(*columns.begin(), 1);
  EXPECT_EQ(*columns.rbegin(), 45);
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(*rows.begin(), 1);
  EXPECT_EQ(*rows.rbegin(), 22);
}

// ---- MENUDEMO SCHONER on a station of the demo network ----

std::string MenuKeys(const std::string& extra) { return "GROUP1: EVERYONE\r\nMENU1: @Programme\r\n" + extra; }

struct HintBox {
  int x = 0, y = 0;  // the top left corner of the frame
  bool operator==(const HintBox&) const = default;
};

class SaverStation : public shell_test::Station {
 public:
  explicit SaverStation(bool mouse, const std::string& menuExtra = {})
      : Station({.floppies = 0, .mouse = mouse, .networkUser = "ANNA"}) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the program starts. Binary mode keeps the line ends as written.
    std::ofstream(AppsFolder() / "ZELLMAR.MEN", std::ios::binary) << MenuKeys(menuExtra);
    Register(menu_demo::Entry());
    // Read before the program runs, so this is the vector that must be back when it ends.
    timerBefore_ = h.Vector(0x1C);
  }
  // MENUDEMO with `tail`, run on until the bar waits.
  void Start(const std::string& tail = "SCHONER") {
    StartCommand(std::string("C:\\APPS\\") + menu_demo::kFileName, tail);
    // Runs tick by tick until the label appears, and gives up after 50 ticks or when the program
    // ends. The ASSERT below leaves just this function; the test that called it goes on.
    for (int i = 0; i < 50 && h.RowText(1).find("Programme") == std::string::npos &&
                    h.Outcome().end == pc::RunEnd::kRunning;
         ++i) {
      h.RunFor(Ticks(1));
    }
    ASSERT_NE(h.RowText(1).find("Programme"), std::string::npos) << "the bar waits";
  }
  std::optional<HintBox> Hint() const {
    for (int row = 1; row <= 25; ++row) {
      const size_t at = h.RowCp437(row).find(kHint);
      // The index counts from 0 and the text starts two columns right of the frame's corner. Found
      // at index 10 on row 6, it stands at column 11, and the corner is at 9, 5.
      if (at != std::string::npos) return HintBox{static_cast<int>(at) - 1, row - 1};
    }
    return std::nullopt;
  }
  std::vector<uint8_t> Page() {
    // 80 columns by 25 rows with two bytes each make 4000. The copy lets a test compare the page
    // with a later state.
    const uint8_t* p = h.Mem().Span(pc::Linear(pc::kColourSegment, 0), 4000);
    return std::vector<uint8_t>(p, p + 4000);
  }
  void RunToEnd() {
    for (int i = 0; i < 100 && h.Outcome().end == pc::RunEnd::kRunning; ++i) h.RunFor(Ticks(1));
    EXPECT_EQ(h.Outcome().end, pc::RunEnd::kExited) << h.Outcome().message;
  }
  pc::FarPtr TimerBefore() const { return timerBefore_; }

 private:
  pc::FarPtr timerBefore_;
};

// The page's cells that differ, the clock's (row 1, columns 72-79) left out: it runs on.
std::vector<int> ChangedCells(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<int> changed;
  for (int cell = 0; cell < 2000; ++cell) {
    const int column = cell % 80 + 1, row = cell / 80 + 1;
    // The cell index turns into column and row counted from 1: cell 71 is column 72 of row 1, the
    // first cell of the clock.
    if (row == 1 && column >= 72 && column <= 79) continue;
    if (before[cell * 2] != after[cell * 2] || before[cell * 2 + 1] != after[cell * 2 + 1]) changed.push_back(cell);
  }
  return changed;
}

TEST(MenuDemoSaver, TheSaverComesAtTheIdleLimitOnABlankPageWithItsHint) {
  const struct {
    const char* menuExtra;
    uint64_t limit;
  } cases[] = {
      {"", 1080},
      {"ScreenSaveTime: 300\r\n", 5400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    SaverStation st(false, c.menuExtra);
    st.Start();
    // No driver: the pointer's cell is 0, 0 and the corner never fires.
    st.h.MoveMouse(80, 1);
    st.h.TypeText("x");  // a key read restarts the count
    st.h.RunFor(Ticks(c.limit - 1));
    EXPECT_FALSE(st.Hint()) << "one tick short";
    st.h.RunFor(Ticks(1));
    const std::optional<HintBox> box = st.Hint();
    ASSERT_TRUE(box) << "at the limit";
    EXPECT_GE(box->x, 1);
    EXPECT_LE(box->x, 45);
    EXPECT_GE(box->y, 1);
    EXPECT_LE(box->y, 22);
    int outsideNotBlank = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool inBox = column >= box->x && column < box->x + kHintWidth && row >= box->y &&
                           row < box->y + kHintHeight;
        // Outside the box both bytes count: a blank in another colour would still show as a
        // coloured patch.
        if (!inBox && (st.h.Char(column, row) != ' ' || st.h.Attribute(column, row) != 0x07)) ++outsideNotBlank;
      }
    }
    EXPECT_EQ(outsideNotBlank, 0);
    EXPECT_EQ(st.h.Char(box->x, box->y), 0xDA) << "framed";
    EXPECT_EQ(st.h.Char(box->x + kHintWidth - 1, box->y + kHintHeight - 1), 0xD9);
    // Enter ends the saver and picks the bar's highlighted item.
    st.h.Type("Enter");
    st.RunToEnd();
    EXPECT_TRUE(st.ScreenHas("Menueleiste: 1, IdleLimit " + std::to_string(c.limit)));
    EXPECT_EQ(st.h.Vector(0x1C), st.TimerBefore());
  }
}

TEST(MenuDemoSaver, AKeyAClickOrAMoveEndsTheSaverAndThePageComesBackExactly) {
  enum class Wake { kKey, kClick, kMove };
  for (const Wake wake : {Wake::kKey, Wake::kClick, Wake::kMove}) {
    SCOPED_TRACE(static_cast<int>(wake));
    SaverStation st(true);
    st.Start();
    // The pointer is placed before the page is copied, since a drawn pointer changes the cell it
    // is on.
    st.h.MoveMouse(40, 12);
    st.h.RunFor(Ticks(1));
    const std::vector<uint8_t> before = st.Page();
    const harness::CursorState cursor = st.h.Cursor();
    st.h.TypeText("x");
    st.h.RunFor(Ticks(1080));
    const std::optional<HintBox> first = st.Hint();
    ASSERT_TRUE(first);
    // The box stays for 200 polls of 10 ms, then jumps.
    st.h.RunFor(1900ms);
    EXPECT_EQ(st.Hint(), first);
    st.h.RunFor(200ms);
    ASSERT_TRUE(st.Hint());
    EXPECT_NE(st.Hint(), first) << "jumped";
    switch (wake) {
      case Wake::kKey:
        st.h.TypeText("x");
        break;
      case Wake::kClick:
        // Row 12 is away from the bar, so the click ends the saver without picking a label.
        st.h.Click(40, 12);
        break;
      case Wake::kMove:
        st.h.MoveMouse(41, 12);
        st.h.RunFor(Ticks(1));
        EXPECT_FALSE(st.Hint());
        st.h.MoveMouse(40, 12);  // back, so that the pointer sits where it sat before
        break;
    }
    st.h.RunFor(Ticks(2));
    EXPECT_FALSE(st.Hint());
    // Characters and colours must both be back; the clock's cells are the one exception.
    EXPECT_EQ(ChangedCells(before, st.Page()), std::vector<int>{});
    EXPECT_EQ(st.h.Cursor().column, cursor.column);
    EXPECT_EQ(st.h.Cursor().row, cursor.row);
    EXPECT_EQ(st.h.Cursor().visible, cursor.visible);
  }
}

// The saver starts when the pointer enters the corner and must not start again while it stays
// there. Otherwise a key could not end it for longer than a moment. Leaving the cell makes it
// ready once more.
TEST(MenuDemoSaver, TheTopRightCellStartsTheSaverOncePerVisit) {
  SaverStation st(true);
  st.Start();
  st.h.MoveMouse(80, 1);
  st.h.RunFor(Ticks(1));
  EXPECT_TRUE(st.Hint()) << "at once";
  st.h.TypeText("x");
  EXPECT_FALSE(st.Hint());
  st.h.RunFor(3s);
  EXPECT_FALSE(st.Hint()) << "the pointer is still in the corner";
  st.h.MoveMouse(79, 1);
  st.h.RunFor(Ticks(1));
  EXPECT_FALSE(st.Hint());
  st.h.MoveMouse(80, 1);
  st.h.RunFor(Ticks(1));
  EXPECT_TRUE(st.Hint()) << "back in the corner";
  st.h.Type("Esc");  // ends the saver and reaches the bar
  st.RunToEnd();
  EXPECT_TRUE(st.ScreenHas("Menueleiste: 0"));
}

// The idle count goes by the click: 1000 ticks before it no longer matter, and 200 + 600 after it
// are still below 1080. With the last 300 the count reaches 1100 and the saver starts. Had the
// second move counted as activity, there would be just 300.
TEST(MenuDemoSaver, AClickRestartsTheCountAMoveAloneDoesNot) {
  SaverStation st(true);
  st.Start();
  st.h.TypeText("x");
  st.h.RunFor(Ticks(1000));
  st.h.Click(40, 12);
  st.h.RunFor(Ticks(200));
  EXPECT_FALSE(st.Hint()) << "the click restarted the count";
  st.h.MoveMouse(30, 10);
  st.h.RunFor(Ticks(600));
  EXPECT_FALSE(st.Hint());
  st.h.MoveMouse(31, 10);
  st.h.RunFor(Ticks(300));
  EXPECT_TRUE(st.Hint()) << "moves are no activity";
  st.h.Type("Esc");
  st.RunToEnd();
}

TEST(MenuDemoSaver, TheTimerVectorIsBackAfterEveryEnd) {
  // Both command tails go through the same check, so the vector must be given back whichever way
  // the program ends.
  for (const char* tail : {"SCHONER", "SCHONER HEAPFEHLER"}) {
    SCOPED_TRACE(tail);
    SaverStation st(false);
    st.Start(tail);
    // Without this, the comparison after the end would also hold for a program that had not
    // touched the vector.
    EXPECT_NE(st.h.Vector(0x1C), st.TimerBefore()) << "hooked while it runs";
    st.h.Type("Esc");
    st.RunToEnd();
    EXPECT_EQ(st.h.Vector(0x1C), st.TimerBefore());
  }
}

}  // namespace
