/*
 * Reads the station's menu file twice over: ReadMenuKeys takes the keys and picks the user's menus
 * by group, while LoadMenuFile and LoadLocalMenuFile turn the lines into a chain of heap blocks
 * that starts at head_. Both loaders share ReadLines and Append and continue at the end of
 * whatever chain is there. The section tests at the end compare single lines, so the menus built
 * from the chain agree on where a section starts and stops. Faults that cannot be passed over go
 * through MenuFatalError, which does not return; callers count on that and carry on without a
 * check.
 */
#include "src/menu/menu_file.h"

#include <cstdlib>
#include <limits>

#include "platform/pc/cp437.h"
#include "platform/runtime/text_file.h"
#include "src/support/string_helpers.h"

namespace menu {

namespace {
using namespace pc::literals;

constexpr int64_t kSaverSecondsMin = 1;
constexpr int64_t kSaverSecondsMax = 99999;
constexpr uint32_t kTicksPerSecond = 18;  // a little fewer than 18.2: the saver comes early
constexpr size_t kFatalMessageMax = 80;

// A whole number as a signed 32-bit value: an optional sign, then digits only.
bool ToInt32(std::string_view text, int32_t& out) {
  // The loop admits a magnitude of 2147483648, one more than the largest int32_t, so that
  // -2147483648 can still be read; the test after the sign is applied then refuses the positive
  // one. Testing at each digit also keeps a long row of digits from overflowing the 64-bit value.
  // out is left alone on failure.
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return false;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(value);
  return true;
}
}  // namespace

MenuFile::MenuFile(runtime::Runtime& runtime, ShellState& state, netware::Bindery& bindery,
                   screen::Crt& crt, screen::WindowStack& windows)
    : runtime_(runtime), state_(state), bindery_(bindery), crt_(crt), windows_(windows) {}

// Takes one letter in either case, J or N. A longer value such as "ja" beeps and changes nothing;
// another single character changes nothing without a beep.
MenuFile::YesNo MenuFile::YesNoValue(std::string_view value) {
  if (value.empty()) return YesNo::kNoChange;
  if (value.size() > 1) {
    crt_.Beep();
    return YesNo::kNoChange;
  }
  const std::string upper = support::UpperCased(value);
  if (upper == "J") return YesNo::kYes;
  if (upper == "N") return YesNo::kNo;
  return YesNo::kNoChange;
}

void MenuFile::ReadScreenSaveTime(std::string_view value) {
  if (value.empty()) return;
  int32_t seconds = 0;
  if (!ToInt32(value, seconds) || seconds < kSaverSecondsMin || seconds > kSaverSecondsMax) {
    crt_.Beep();
    return;
  }
  // 60 seconds become 1080 ticks. The largest value, 99999, gives 1799982, well within 32 bits. A
  // refused value leaves the limit as it was.
  state_.IdleLimit = static_cast<uint32_t>(seconds) * kTicksPerSecond;
}

// Starts from an empty menu table, but the two flags keep their value when their key gives neither
// yes nor no. Comes out with at least one menu or ends the shell.
void MenuFile::ReadMenuKeys() {
  userMenus_ = {};
  userMenuCount_ = 0;
  support::ConfigFile config(runtime_, crt_.ProgramDir());
  bool opened = false;
  // Another station may hold the file for a moment, so opening is tried up to 150 times, with a
  // wait before the first try too: about 300 milliseconds of waiting before error 1.
  for (int attempt = 0; attempt < OpenRetries && !opened; ++attempt) {
    crt_.Delay(OpenRetryDelay);
    opened = config.OpenConfigFile(state_.MenuFileName.View());
  }
  if (!opened) MenuFatalError(fatal::kFileNotFound);

  const auto apply = [](YesNo v, bool& flag) {
    if (v != YesNo::kNoChange) flag = v == YesNo::kYes;
  };
  apply(YesNoValue(config.GetConfigValue("UseNodeAddress")), useNodeAddress_);
  apply(YesNoValue(config.GetConfigValue("UsePrinterQueue")), usePrinterQueue_);
  ReadScreenSaveTime(config.GetConfigValue("ScreenSaveTime"));

  for (int n = 1; n <= kUserMenus; ++n) {
    const std::string number = std::to_string(n);
    std::string group = config.GetConfigValue("GROUP" + number);
    // The length is tested before the blanks are removed, so blanks count towards the limit. A
    // group that fails here skips this n only.
    if (group.empty() || group.size() >= kGroupNameLimit) continue;
    support::RemoveBlanks(group);
    if (!bindery_.NetIsGroupMember(state_.UserObjectId, group)) continue;
    const std::string name = config.GetConfigValue("MENU" + number);
    if (name.empty()) continue;
    if (name.size() > kMenuNameMax) {
      // The file is closed by hand because MenuFatalError ends the program and the close at the
      // end of the method is not reached.
      config.CloseConfigFile();
      MenuFatalError(fatal::kMenuTooLong);
    }
    // The index runs over accepted menus and section keeps n, so the two drift apart: a user in
    // groups 2 and 5 only gets UserMenu(1) with section 2 and UserMenu(2) with section 5. At most
    // one entry is added per n, so the index stays inside the table.
    UserMenuEntry& entry = userMenus_[static_cast<size_t>(userMenuCount_++)];
    entry.name.Assign(name);
    entry.section = static_cast<uint8_t>(n);
    const std::string help = config.GetConfigValue("MENUHELP" + number);
    // The entry already counts at this point; a menu without help text is still a menu.
    if (help.empty()) continue;
    if (help.size() > kMenuHelpMax) {
      config.CloseConfigFile();
      MenuFatalError(fatal::kHelpTooLong);
    }
    entry.help.Assign(help);
  }
  config.CloseConfigFile();
  if (userMenuCount_ == 0) MenuFatalError(fatal::kNoMenu);
}

std::string MenuFile::MenuPath() const { return crt_.ProgramDir() + state_.MenuFileName.Str(); }

// The name is assigned once and only Reset is repeated. The file is left open on success, and the
// caller has to close it.
bool MenuFile::OpenWithRetries(runtime::TextFile& file, const std::string& path) {
  support::QuietIo io(runtime_);
  file.Assign(path);
  for (int attempt = 0; attempt < OpenRetries; ++attempt) {
    crt_.Delay(OpenRetryDelay);
    file.Reset();
    if (io.Error() == 0) return true;
  }
  return false;
}

void MenuFile::CloseOrFail(runtime::TextFile& file, support::QuietIo& io) {
  file.Close();
  if (io.Error() != 0) MenuFatalError(fatal::kCannotClose);
}

// Adds one block behind tail and moves tail on to it. A null tail makes the block the new head, so
// it may be null only while the list is empty; otherwise the lines already loaded would drop out
// of the chain.
void MenuFile::Append(pc::FarPtr& tail, std::string_view text, runtime::TextFile& file,
                      support::QuietIo& io) {
  const pc::FarPtr block = runtime_.GetMem(sizeof(MenuLine));
  if (block.IsNull()) {
    // When the close fails as well, the user sees error 8 instead of error 11.
    CloseOrFail(file, io);
    MenuFatalError(fatal::kNoMemory);
  }
  MenuLine& line = runtime_.Mem().View<MenuLine>(block.ToLinear());
  line.text.Assign(text);
  // The end mark is written before the block is linked in, since walks along the list stop only at
  // a null link.
  line.next.Set(pc::FarPtr());
  if (tail.IsNull()) {
    head_ = block;
  } else {
    runtime_.Mem().View<MenuLine>(tail.ToLinear()).next.Set(block);
  }
  tail = block;
}

bool MenuFile::ReadLines(runtime::TextFile& file, support::QuietIo& io, bool trim, pc::FarPtr& tail) {
  for (;;) {
    const bool atEnd = file.Eof();
    // The error is looked at before the end mark, so a failed Eof is not taken for a complete
    // file.
    if (io.Error() != 0) return false;
    if (atEnd) return true;
    std::string line = file.ReadLine();
    if (io.Error() != 0) return false;
    if (line.size() > kLineReadMax) line.resize(kLineReadMax);
    // This test comes before the trimming: an empty line is dropped, but a line of blanks stays in
    // the list as an empty text when trim is set.
    if (line.empty()) continue;
    if (trim) support::TrimRight(line);
    // The limit applies after trimming. With trim set, 135 characters ending in 10 blanks become
    // 125 and pass; without it the same line is fatal.
    if (line.size() > kMenuLineMax) {
      CloseOrFail(file, io);
      MenuFatalError(fatal::kLineTooLong);
    }
    Append(tail, line, file, io);
  }
}

void MenuFile::LoadMenuFile() {
  runtime::TextFile file(runtime_);
  if (!OpenWithRetries(file, MenuPath())) MenuFatalError(fatal::kCannotOpen);
  support::QuietIo io(runtime_);
  pc::FarPtr tail;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Line(at).next.Get()) tail = at;
  // A read error ends the reading; the lines read so far stay.
  (void)ReadLines(file, io, true, tail);
  CloseOrFail(file, io);
}

// Unlike the main file, this one is tried once, and failing to open it is no fatal error. Lines
// read before a read error stay in the list even though the result is false.
bool MenuFile::LoadLocalMenuFile() {
  pc::FarPtr tail;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Line(at).next.Get()) tail = at;
  runtime::TextFile file(runtime_);
  support::QuietIo io(runtime_);
  file.Assign(crt_.ProgramDir() + state_.NodeText.Str() + ".MEN");
  file.Reset();
  if (io.Error() != 0) return false;
  // Local lines keep their trailing blanks.
  const bool whole = ReadLines(file, io, false, tail);
  CloseOrFail(file, io);
  return whole;
}

std::vector<std::string> MenuFile::MenuLines() const {
  std::vector<std::string> lines;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Line(at).next.Get()) lines.push_back(Line(at).text.Str());
  return lines;
}

// The whole rest of the line must match, so MENUSTART1 does not match MENUSTART10, and a blank
// after the number prevents a match.
bool MenuFile::IsMenuStart(std::string_view line, int n) {
  std::string s = support::UpperCased(line);
  support::TrimLeft(s);
  return s == "MENUSTART" + std::to_string(n);
}

// Blanks within the line do not matter here, and only the line is put in upper case: nodeText must
// come without blanks or small letters to be found.
bool MenuFile::IsNodeHeader(std::string_view line, std::string_view nodeText) {
  std::string s = support::UpperCased(line);
  support::RemoveBlanks(s);
  return s == "NODEADR:" + std::string(nodeText);
}

bool MenuFile::IsMenuEnd(std::string_view line) {
  std::string s = support::UpperCased(line);
  support::TrimLeft(s);
  return s == "MENUEND";
}

// The case numbers must stay in step with the constants in namespace fatal. The umlauts are
// converted to code page 437 for the screen.
std::string MenuFile::FatalMessage(int code) const {
  const std::string file = state_.MenuFileName.Str();
  std::string text;
  switch (code) {
    case 1: text = "Konfigurationsdatei " + file + " nicht gefunden!"; break;
    case 2: text = "Menueintrag ist zu lang (maximal 18 Zeichen)!"; break;
    case 3: text = "Es wurde kein gültiger Menueintrag gefunden!"_cp437; break;
    case 4: text = "Die Menuzeile ist zu lang (maximal 70 Zeichen)!"; break;
    case 5: text = "Kopfzeile ist zu lang (maximal 48 Zeichen)!"; break;
    case 6: text = "Fehler in Konfigurationsdatei!"; break;
    case 7: text = "Konfigurationsdatei " + file + std::string(" kann nicht geöffnet werden!"_cp437); break;
    case 8: text = "Konfigurationsdatei " + file + " kann nicht geschlossen werden!"; break;
    case 9: text = "Execdatei kann nicht gelöscht werden!"_cp437; break;
    case 10: text = "Eine Zeile der Konfigurationsdatei ist zu lang (maximal 128 Zeichen)!"; break;
    case 11: text = "Speicher für Menuliste ist zu klein!"_cp437; break;
    case 12: text = "Die Umgebungsvariable ZELLMARUSER ist falsch (1..999)!"; break;
    case 13: text = "IPX-Treiber ist nicht geladen!"; break;
    case 14: text = "Netware Shell nicht geladen!"; break;
    case 15: text = "User ist nicht eingeloggt!"; break;
    case 16: text = "Die Umgebungsvariable ZELLMARUSER muß gesetzt werden!"_cp437; break;
    default: text = "Genereller Fehler!"; break;
  }
  if (text.size() > kFatalMessageMax) text.resize(kFatalMessageMax);
  return text;
}

void MenuFile::MenuFatalError(int code) {
  const std::string text = FatalMessage(code);
  // The text is built first, then the windows are closed, so that the message is not written into
  // an open box.
  windows_.CloseWindowsDown(windows_.TopWindowId(), 0);
  crt_.NewLine(1);
  crt_.WriteLine("*** " + state_.ProductLine.Str() + " ***");
  crt_.NewLine(1);
  crt_.WriteLine(text);
  crt_.WriteLine("Programm beendet.");
  (void)support::DeleteFile(runtime_, crt_.ProgramDir() + state_.ExecSavName.Str());
  runtime_.Halt(0);
}

}  // namespace menu
