/*
 * Turns a menu entry into a batch file and ends the program so that the file can run. LaunchEntry
 * drives it: RunPrologue works through the password and parameter lines at the head of the entry,
 * BatchLines collects the commands that follow with the parameter put in, WriteBatchFile stores
 * them, and EndForLaunch saves the menu positions and halts. A step that fails returns to the
 * caller with the program still running. The typed parameter travels from AskParameter to
 * BatchLines in parameterText_, so the prologue has to come first.
 */
#include "src/menu/launch.h"

#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/runtime/text_file.h"
#include "src/menu/position_file.h"
#include "src/support/config_file.h"
#include "src/support/string_helpers.h"

namespace menu {

using namespace pc::literals;
using screen::ColourSlot;

namespace {
constexpr std::string_view kBatchWriteError = "Fehler: Execdatei kann nicht geschrieben werden!";
constexpr std::string_view kBadParameter = "Fehler: unzulässiges Zeichen im Parameter!"_cp437;
constexpr std::string_view kLineTooLong = "Fehler: Befehlszeile ist zu lang (maximal 127 Zeichen)!";
constexpr std::string_view kGoOnHelp = "Weiter mit ESCAPE";
constexpr std::string_view kParameterHelp = "Funktionen: Übernahme->CTRL RETURN, Abbruch->ESCAPE"_cp437;
constexpr std::string_view kParameterTitle = " Parametereingabe ";
constexpr int kParameterLeft = 19;
constexpr int kParameterTop = 16;
constexpr int kParameterRight = 62;
constexpr int kParameterBottom = 19;
constexpr std::string_view kRestart = "ZM";

bool StartsWith(const std::string& s, char marker) { return !s.empty() && s[0] == marker; }

// A password copied out of the menu list, wiped when it is no longer needed.
class Expected {
 public:
  explicit Expected(std::string text) : text_(std::move(text)) {}
  ~Expected() { explicit_bzero(text_.data(), text_.size()); }
  Expected(const Expected&) = delete;
  Expected& operator=(const Expected&) = delete;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
}  // namespace

// Replaces the first marker only and then cuts the line to kInsertedLineMax; a line without a
// marker is left as it is, uncut. A 10 character line with a 5 character text becomes 14 long,
// because the marker itself goes.
void InsertText(std::string& line, std::string_view text) {
  const size_t at = line.find(ParameterMarker);
  if (at == std::string::npos) return;
  line.replace(at, 1, text);
  if (line.size() > kInsertedLineMax) line.resize(kInsertedLineMax);
}

// Doubles each percent sign, since a batch file reads two as one literal sign: 50% becomes 50%%.
// On false, escaped holds only the part before the refused character.
bool BatchParameter(std::string_view parameter, std::string& escaped) {
  escaped.clear();
  for (const char c : parameter) {
    // Through uint8_t, the CP437 letters above 127 are not taken for negative values below 0x20
    // where char is signed.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || c == '|' || c == '<' || c == '>') return false;
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return true;
}

Launch::Launch(runtime::Runtime& runtime, ShellState& state, MenuFile& menuFile, screen::Crt& crt,
               screen::WindowStack& windows, const screen::ColourTable& colours, dialogs::MenuBar& bar,
               dialogs::ChoiceBox& choice, dialogs::FormEditor& form, dialogs::PasswordEntry& password)
    : runtime_(runtime), state_(state), menuFile_(menuFile), crt_(crt), windows_(windows), colours_(colours),
      bar_(bar), choice_(choice), form_(form), password_(password) {}

bool Launch::AskParameter(std::string_view line) {
  // Emptied first, so that a cancelled box or one that cannot open leaves no parameter from an
  // earlier launch.
  parameterText_.Assign("");
  std::string input;
  std::string prompt(line.empty() ? line : line.substr(1));
  support::TrimLeft(prompt);
  support::TrimRight(prompt);
  const int id = windows_.OpenWindow(
      kParameterLeft, kParameterTop, kParameterRight, kParameterBottom, colours_[ColourSlot::Window1Text],
      colours_[ColourSlot::Window1Background], colours_[ColourSlot::Window1Frame],
      colours_[ColourSlot::Window1TitleText], colours_[ColourSlot::Window1TitleBackGround], kParameterTitle, true, true);
  // Without its window the prompt and the field would land in the caller's.
  if (id < 0) return false;
  bar_.ShowHelpLine(kParameterHelp);
  if (prompt.size() > kParameterMax) prompt.resize(kParameterMax);
  crt_.GotoXY(1, 1);
  crt_.WriteCentered(prompt);
  form_.FormClear();
  form_.FormAddString({}, {}, input, 2, 2, static_cast<int>(kParameterMax), 1);
  const bool accepted = form_.FormRun(1) == dialogs::FormEditor::kAccept;
  // The field names `input`, which dies here.
  form_.FormClear();
  if (accepted) {
    support::TrimLeft(input);
    support::TrimRight(input);
    parameterText_.Assign(input);
  }
  if (windows_.CloseWindow(id) < 0) crt_.Beep();
  return accepted;
}

// The menu:: prefix is needed: the member of the same name hides the free function.
void Launch::SavePositions() { menu::SavePositions(runtime_, PositionPath(), state_.MenuPosition); }

bool Launch::LoadPositions() { return menu::LoadPositions(runtime_, PositionPath(), state_.MenuPosition); }

// Moves the caller's at past the password and parameter lines, in whatever order they come, to the
// first other line, where BatchLines starts. With several parameter lines the last answer counts.
bool Launch::RunPrologue(pc::FarPtr& at) {
  for (; !at.IsNull(); at = menuFile_.Line(at).next.Get()) {
    std::string line = menuFile_.Line(at).text.Str();
    support::TrimLeft(line);
    if (StartsWith(line, PasswordMarker)) {
      const Expected expected(support::UpperCased(std::string_view(line).substr(1)));
      explicit_bzero(line.data(), line.size());
      if (!password_.AskPassword(kPasswordColumn, kPasswordRow, expected.Text())) {
        choice_.ChoiceClear();
        return false;
      }
    } else if (StartsWith(line, ParameterMarker)) {
      if (!AskParameter(line)) {
        choice_.ChoiceClear();
        return false;
      }
    } else {
      break;
    }
  }
  return true;
}

bool Launch::BatchLines(pc::FarPtr from, std::vector<std::string>& lines) {
  std::string parameter;
  // Checked once here but reported only at a line that uses it, so a refused character does not
  // stop an entry without a marker.
  const bool parameterFits = BatchParameter(parameterText_.View(), parameter);
  for (pc::FarPtr at = from; !at.IsNull(); at = menuFile_.Line(at).next.Get()) {
    std::string line = menuFile_.Line(at).text.Str();
    support::TrimLeft(line);
    if (MenuFile::IsMenuEnd(line) || StartsWith(line, ProgramMarker) || StartsWith(line, SubmenuMarker)) break;
    if (StartsWith(line, CommentMarker)) continue;
    if (line.find(ParameterMarker) != std::string::npos) {
      if (!parameterFits) {
        bar_.NoticeBox(kBadParameter, kGoOnHelp);
        return false;
      }
      InsertText(line, parameter);
    }
    lines.push_back(std::move(line));
  }
  const std::string dir = crt_.ProgramDir();
  lines.push_back(dir.substr(0, 2));
  // "CD G:" would only show G:'s directory; a root keeps its backslash.
  lines.push_back("CD " + (dir.size() <= 3 ? dir : dir.substr(0, dir.size() - 1)));
  lines.emplace_back(kRestart);
  // Tested last, since putting in the parameter can lengthen a line; the added directory lines are
  // checked too.
  for (const std::string& line : lines) {
    if (line.size() > kBatchLineMax) {
      bar_.NoticeBox(kLineTooLong, kGoOnHelp);
      return false;
    }
  }
  return true;
}

Launch::Written Launch::WriteBatchFile(const std::vector<std::string>& lines) {
  const std::string path = BatchPath();
  bool failed = false;
  {
    support::QuietIo io(runtime_);
    runtime::TextFile file(runtime_);
    file.Assign(path);
    file.Rewrite();
    if (io.Error() != 0) return Written::kNotCreated;
    for (const std::string& line : lines) {
      file.WriteLine(line);
      if (io.Error() != 0) {
        failed = true;
        break;
      }
    }
    file.Close();
    // Close may write out text still buffered, so a full disk can show up only here.
    if (io.Error() != 0) failed = true;
  }
  if (!failed) return Written::kOk;
  // A cut batch file must never run: ZM.BAT runs whatever it finds. Where it cannot be
  // deleted, an empty one does nothing.
  if (!support::DeleteFile(runtime_, path)) {
    support::QuietIo io(runtime_);
    runtime::TextFile file(runtime_);
    file.Assign(path);
    file.Rewrite();
    file.Close();
  }
  bar_.NoticeBox(kBatchWriteError, kGoOnHelp);
  return Written::kFailed;
}

void Launch::LaunchEntry(pc::FarPtr entryLine) {
  pc::FarPtr at = menuFile_.Line(entryLine).next.Get();
  if (!RunPrologue(at)) return;
  std::vector<std::string> lines;
  if (!BatchLines(at, lines)) return;
  if (WriteBatchFile(lines) != Written::kOk) return;
  EndForLaunch();
}

// Reached only once the batch file is complete. The hooks are cleared ahead of ClearWindow and
// Halt, so that the idle, key and write hooks no longer run while the program ends.
void Launch::EndForLaunch() {
  SavePositions();
  windows_.CloseWindowsDown(windows_.TopWindowId(), 0);
  crt_.ClearIdleHook();
  crt_.ClearKeyHook();
  crt_.ClearWriteHook();
  crt_.ClearHotkey();
  crt_.ClearWindow();
  runtime_.Halt(0);
}

}  // namespace menu
