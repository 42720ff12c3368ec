// Colour scheme files: the line rules (blanks anywhere, semicolons, equals signs, misspelt
// names beep once, the later line wins), which file is read, and golden screens of a framed,
// titled, shadowed window in the default colours and in a file's.

#include "src/screen/colour_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/screen/window_stack.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Modules;
using crt_test::Rig;
using screen::ColourSlot;

// Binary mode keeps the \r\n in the test texts as written on hosts that would convert line ends.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Keys, defaults and colour names are arrays read by position, so a slot inserted in just one of
// them would shift the entries after it. The checks pick slots across the range to notice that.
// Names keep the spelling of their enumerators, including the capital G in some; reading a file
// ignores case.
TEST(ColourScheme, DefaultsAndNamesAreInSlotOrder) {
  EXPECT_EQ(screen::kColourKeys[screen::Window3TitleBackGround], "Window3TitleBackGround");
  EXPECT_EQ(screen::kColourKeys[screen::WorkTitleBackground], "WorkTitleBackground");
  const screen::ColourTable table;
  EXPECT_EQ(table[screen::MenuAktBackground], 2);
  EXPECT_EQ(table[screen::ErrorMessageBackground], 12);
  EXPECT_EQ(table[screen::PickTitleBackground], 4);
  EXPECT_EQ(table[screen::Window2Background], 3);
  EXPECT_EQ(table[screen::Window3TitleBackGround], 7);
  EXPECT_EQ(screen::ColourNames[12], "LightRed");
}

TEST(ColourScheme, FileLinesTable) {
  // MenuText is 0 by default, so colour 0 without a beep means the line was passed over, and 0
  // with a beep that a name in it was unknown. " menu text : light red " loses its blanks and
  // gives 12. "MenuText: Red ; comment" is dropped as a whole, not just from the semicolon on. An
  // empty colour beeps like a misspelt one. The "Bogus" case shows that reading goes on after a
  // beep.
  const struct {
    const char* text;
    ColourSlot slot;
    uint8_t colour;
    size_t beeps;
  } cases[] = {
      {" menu text : light red \r\n", screen::MenuText, 12, 0},
      {"MenuText: Red ; comment\r\n", screen::MenuText, 0, 0},
      {";MenuText: Red\r\n", screen::MenuText, 0, 0},
      {"MenuText = Red\r\n", screen::MenuText, 0, 0},
      {"MenuTxt: Red\r\n", screen::MenuText, 0, 1},
      {"MenuText: Rot\r\n", screen::MenuText, 0, 1},
      {"MenuText: Red\r\nMenuText: Blue\r\n", screen::MenuText, 1, 0},
      {"Bogus: White\r\nMenuText: Cyan\r\n", screen::MenuText, 3, 1},
      {"Window3Frame: Black\r\n", screen::Window3Frame, 0, 0},
      {"WORKTITLEBACKGROUND:white", screen::WorkTitleBackground, 15, 0},
      {"window1titlebackground: DarkGray\r\n", screen::Window1TitleBackGround, 8, 0},
      {"MenuText:\r\n", screen::MenuText, 0, 1},
      {"\r\n\r\nNo colon here\r\n", screen::MenuText, 0, 0},
  };
  Rig rig;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Numbered files let a single program run read all the cases. The rig's folder is the one the
    // program sees as ProgramDir.
    WriteFile(rig.AppsFolder() / ("CASE" + std::to_string(i) + ".COL"), cases[i].text);
  }
  std::vector<uint8_t> colours;
  std::vector<size_t> beeps;
  rig.Run([&](Modules& m) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      // A new scheme for each case starts from the defaults again, so no colour carries over from
      // the file before.
      screen::ColourScheme scheme(m.rt, m.crt);
      // The list of tones grows over the whole run, so only the difference belongs to this file.
      const size_t before = rig.h.Tones().size();
      scheme.ReadColourFile(m.crt.ProgramDir() + "CASE" + std::to_string(i) + ".COL");
      beeps.push_back(rig.h.Tones().size() - before);
      colours.push_back(scheme[cases[i].slot]);
    }
    return 0;
  });
  // A program that ended early leaves fewer results; without this stop the loop would pass over
  // the missing cases in silence.
  ASSERT_EQ(colours.size(), std::size(cases));
  for (size_t i = 0; i < colours.size(); ++i) {
    EXPECT_EQ(colours[i], cases[i].colour) << cases[i].text;
    EXPECT_EQ(beeps[i], cases[i].beeps) << cases[i].text;
  }
}

TEST(ColourScheme, WhichFileIsRead) {
  // A file named in COLORFILENAME goes before the program's own PROBE.COL, and that before
  // COLOR.DEF; mode 2 looks for .MON and MONO.DEF instead. Only one file is read, without merging:
  // in "own file wins" WorkText stays at its default 14 although COLOR.DEF says Black. A named
  // file that is missing leaves the defaults and does not fall back to COLOR.DEF.
  const struct {
    const char* what;
    std::vector<std::string> environment;
    std::vector<std::pair<std::string, std::string>> files;
    bool monoMode;  // BIOS mode 2 set before the load
    uint8_t menuText;
    uint8_t workText;
  } cases[] = {
      {"none", {}, {}, false, 0, 14},
      {"COLOR.DEF", {}, {{"COLOR.DEF", "MenuText: Blue\r\nWorkText: Black"}}, false, 1, 0},
      {"own file wins",
       {},
       {{"COLOR.DEF", "MenuText: Blue\r\nWorkText: Black"}, {"PROBE.COL", "MenuText: Cyan"}},
       false, 3, 14},
      {"COLORFILENAME",
       {"COLORFILENAME=MY.CLR"},
       {{"MY.CLR", "MenuText: Red"}, {"PROBE.COL", "MenuText: Cyan"}},
       false, 4, 14},
      {"COLORFILENAME missing", {"COLORFILENAME=NONE.CLR"}, {{"COLOR.DEF", "MenuText: Blue"}}, false, 0, 14},
      {"mode 2 picks MONO.DEF",
       {},
       {{"COLOR.DEF", "MenuText: Blue"}, {"MONO.DEF", "MenuText: Green"}, {"PROBE.COL", "MenuText: Cyan"}},
       true, 2, 14},
      {"own .MON wins", {}, {{"MONO.DEF", "MenuText: Green"}, {"PROBE.MON", "MenuText: White"}}, true, 15, 14},
  };
  for (const auto& c : cases) {
    Rig rig(crt_test::Options(), c.environment);
    for (const auto& [name, text] : c.files) WriteFile(rig.AppsFolder() / name, text);
    // 99 is no colour, so a run that never gets to the assignments fails the comparison.
    uint8_t menuText = 99;
    uint8_t workText = 99;
    rig.Run([&](Modules& m) {
      if (c.monoMode) {
        pc::Regs regs;
        // Function 0 of the BIOS video interrupt with mode 2, the 80-column grey text mode.
        regs.ax = 0x0002;
        m.rt.Cpu().Int(0x10, regs);
      }
      screen::ColourScheme scheme(m.rt, m.crt);
      // Has to come before InitCRT: the choice between colour and mono files depends on the video
      // mode found here, which InitCRT may change.
      scheme.LoadColourScheme();
      m.crt.InitCRT(3, 16, false);
      menuText = scheme[screen::MenuText];
      workText = scheme[screen::WorkText];
      return 0;
    });
    EXPECT_EQ(menuText, c.menuText) << c.what;
    EXPECT_EQ(workText, c.workText) << c.what;
  }
}

// A framed, titled, shadowed window in the Window1 colours over a light-shade background in
// the menu colours, left open for the dump.
void ShowWindowScreen(Rig& rig) {
  // The scheme and the window stack live inside the program, so the window can be looked at only
  // while the program waits.
  rig.Start([](Modules& m) {
    screen::ColourScheme scheme(m.rt, m.crt);
    scheme.LoadColourScheme();
    m.crt.InitCRT(3, 16, false);
    const screen::ColourTable& c = scheme.Colours();
    m.crt.SetTextColor(c[screen::MenuText]);
    m.crt.SetTextBackground(c[screen::MenuBackground]);
    m.crt.FillScreen(0xB0);
    screen::WindowStack windows(m.rt, m.crt, m.fatal, c);
    const int id = windows.OpenWindow(15, 6, 64, 16, c[screen::Window1Text], c[screen::Window1Background],
                                      c[screen::Window1Frame], c[screen::Window1TitleText],
                                      c[screen::Window1TitleBackGround], " Fenster ", true, true);
    m.crt.Write("Ein Fenster mit Rahmen, Titel und Schatten.");
    // Holds the window open while the test compares the screen. The key the test sends lets
    // CloseWindow run, and its result becomes the exit code, 0 when all is well.
    m.crt.ReadKey();
    return windows.CloseWindow(id);
  });
}

TEST(ColourScheme, GoldenWindowInTheDefaultColours) {
  // No colour file is written, so the load finds none and the defaults remain.
  Rig rig;
  ShowWindowScreen(rig);
  EXPECT_TRUE(rig.h.ExpectGolden("window_default"));
  rig.h.Type("Esc");
  EXPECT_EQ(rig.h.Outcome().exitCode, 0);
}

TEST(ColourScheme, GoldenWindowInAColourFilesColours) {
  Rig rig;
  // The file also carries a comment line and names with blanks inside, so the picture depends on
  // the line rules as well. Slots it does not name keep their defaults.
  WriteFile(rig.AppsFolder() / "COLOR.DEF",
            "; Farben der Fenster\r\nMenu Text: Light Gray\r\nMenuBackground: Blue\r\n"
            "Window1Background: Green\r\nWindow1Frame: Yellow\r\nWindow1Text: White\r\n"
            "Window1TitleText: Black\r\nWindow1TitleBackground: LightCyan\r\n");
  ShowWindowScreen(rig);
  EXPECT_TRUE(rig.h.ExpectGolden("window_colour_file"));
  rig.h.Type("Esc");
  EXPECT_EQ(rig.h.Outcome().exitCode, 0);
}

// The demo's colour files in F:\MENU\: every line is read without a beep and sets its slot,
// each text stays readable on its background, and each file holds what its comment says.
TEST(ColourScheme, TheDemoFilesSetEverySlotReadably) {
  using S = ColourSlot;
  // Each element's text (or frame) and the background it is drawn on.
  const std::pair<S, S> onBackground[] = {
      {screen::MenuText, screen::MenuBackground}, {screen::MenuHotKey, screen::MenuBackground},
      {screen::MenuAktText, screen::MenuAktBackground}, {screen::WorkText, screen::WorkBackground},
      {screen::WorkFrame, screen::WorkBackground}, {screen::WorkTitleText, screen::WorkTitleBackground},
      {screen::MessageText, screen::MessageBackground}, {screen::MessageFrame, screen::MessageBackground},
      {screen::ErrorMessageText, screen::ErrorMessageBackground},
      {screen::ErrorMessageFrame, screen::ErrorMessageBackground}, {screen::BoxText, screen::BoxBackground},
      {screen::BoxFrame, screen::BoxBackground}, {screen::BoxTextHidden, screen::BoxBackground},
      {screen::BoxHotKey, screen::BoxBackground}, {screen::BoxAktText, screen::BoxAktBackground},
      {screen::BoxHelpText, screen::BoxHelpBackground}, {screen::EditText, screen::EditBackground},
      {screen::PickText, screen::PickBackground}, {screen::PickFrame, screen::PickBackground},
      {screen::PickAktText, screen::PickAktBackground}, {screen::PickTitleText, screen::PickTitleBackground},
      {screen::Window1Text, screen::Window1Background}, {screen::Window1Frame, screen::Window1Background},
      {screen::Window1TitleText, screen::Window1TitleBackGround}, {screen::Window2Text, screen::Window2Background},
      {screen::Window2Frame, screen::Window2Background},
  };
  // COLOR.DEF has to repeat the defaults exactly, hence its empty list. ZELLMAR.COL may differ in
  // the five slots listed and in no other.
  const struct {
    const char* file;
    std::vector<std::pair<S, uint8_t>> notDefault;  // empty for MONO.DEF, checked below
  } cases[] = {
      {"COLOR.DEF", {}},
      {"ZELLMAR.COL",
       {{screen::MenuAktBackground, 3}, {screen::WorkText, 9}, {screen::BoxAktBackground, 3},
        {screen::PickAktBackground, 3}, {screen::Window1TitleBackGround, 5}}},
      {"MONO.DEF", {}},
  };
  for (const auto& c : cases) {
    Rig rig;
    std::filesystem::copy_file(std::filesystem::path(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU") / c.file,
                               rig.AppsFolder() / c.file);
    screen::ColourTable read;
    // Stays at 99, and so fails the check for 0, if the program never reads the file.
    size_t beeps = 99;
    rig.Run([&](Modules& m) {
      screen::ColourScheme scheme(m.rt, m.crt);
      // A colour none of the files uses, so that a slot the file leaves out shows.
      for (const std::string_view key : screen::kColourKeys) scheme.SetColourSlot(key, "LightMagenta");
      // Taken after the slots were filled, so that only beeps from reading the file count.
      const size_t before = rig.h.Tones().size();
      scheme.ReadColourFile(m.crt.ProgramDir() + c.file);
      beeps = rig.h.Tones().size() - before;
      // Copied out because the scheme ends with the program.
      read = scheme.Colours();
      return 0;
    });
    EXPECT_EQ(beeps, 0u) << c.file;
    const screen::ColourTable defaults;
    for (size_t slot = 0; slot < screen::kColourSlots; ++slot) {
      const S s = static_cast<S>(slot);
      // 13 is LightMagenta, the colour filled in above. The plus sign turns the uint8_t into an
      // int, which a failure prints as a number instead of a character.
      EXPECT_NE(+read[s], 13) << c.file << ": " << screen::kColourKeys[slot] << " is not set";
      if (std::string_view(c.file) == "MONO.DEF") {
        // Black, light gray, dark gray and white are the four colours without a hue.
        EXPECT_TRUE(read[s] == 0 || read[s] == 7 || read[s] == 8 || read[s] == 15)
            << screen::kColourKeys[slot] << " is no grey";
        continue;
      }
      uint8_t expected = defaults[s];
      // Keeps the default unless the slot is listed: MenuAktBackground is 2 by default, and
      // ZELLMAR.COL has to give 3.
      for (const auto& [changed, colour] : c.notDefault) expected = changed == s ? colour : expected;
      EXPECT_EQ(+read[s], +expected) << c.file << ": " << screen::kColourKeys[slot];
    }
    for (const auto& [text, background] : onBackground) {
      // Readable here means just that the two colours differ; how strong the contrast is goes
      // unchecked.
      EXPECT_NE(read[text], read[background]) << c.file << ": " << screen::kColourKeys[text];
      if (std::string_view(c.file) == "MONO.DEF") {
        // A background of 8 or more sets the top bit of the attribute byte, which text modes show
        // as blinking by default. The limit is for MONO.DEF alone, since the default colours use
        // 12 behind error messages.
        EXPECT_LT(read[background], 8) << screen::kColourKeys[background] << ": bright backgrounds blink";
      }
    }
  }
}

}  // namespace
