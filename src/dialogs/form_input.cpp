// The form's field editors: the line editor with its key table, the yes/no toggle, text
// and number fields with their checks.

#include <algorithm>
#include <cmath>

#include "src/dialogs/form_editor.h"

namespace dialogs {

using screen::ColourSlot;

namespace {
// Backspace, Tab and Ctrl+Y come as single codes, while Shift+Tab and the codes from 71 up are the
// second byte after a 0. InputLine reads the two kinds in separate branches, so there a typed H
// (72) is text and not the up arrow.
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kCtrlY = 25;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kInsert = 82;
constexpr uint8_t kDelete = 83;
// Marks a field still being edited: the edit loops run until key holds something else, so no
// ending key may be 0.
constexpr uint8_t kNoKey = 0;
constexpr size_t kByteDigits = 3;
constexpr size_t kWordDigits = 6;

// Cuts or pads to exactly width characters, which the cell arithmetic in Line depends on.
std::string Fitted(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// The working text of the line editor and what its keys do to it.
struct Line {
  // Keeps exactly width characters, padded with blanks, so that redrawing also wipes what was
  // deleted.
  std::string text;
  int width;
  // 1-based, from 1 to width; the matching index into text is cursor - 1.
  int cursor;

  // Goes to the cell after the last non-blank, or stays on the last cell of a full line. With
  // width 5, "AB" has its last character at index 1 and gives cursor 3; "ABCDE" would give 6 and
  // is held at 5.
  void End() {
    const size_t last = text.find_last_not_of(' ');
    if (last == std::string::npos) {
      cursor = 1;
    } else {
      cursor = std::min(static_cast<int>(last) + 2, width);
    }
  }
  // Opens a blank at the cursor and drops the last character, even a non-blank one, to keep the
  // length. In the last cell it does nothing.
  void Insert() {
    if (cursor >= width) return;
    text.insert(static_cast<size_t>(cursor) - 1, 1, ' ');
    text.pop_back();
  }
  void Delete() {
    text.erase(static_cast<size_t>(cursor) - 1, 1);
    text.push_back(' ');
  }
};
}  // namespace

// Polls until a key is there and returns one byte of it. For an extended key that byte is 0 and
// the scan code is still to be read.
uint8_t FormEditor::ReadCode() {
  while (!crt_.KeyPressed()) {
  }
  return crt_.ReadKey();
}

void FormEditor::InputLine(std::string& text, int column, int row, int width, uint8_t fg, uint8_t bg,
                           bool exitLeft, bool exitRight, uint8_t& cursor, uint8_t& key) {
  // The editing is done on a padded copy, so Esc can put back the untouched text. A remembered
  // cursor outside the field is pulled in; width must be at least 1 for the clamp to have a valid
  // range.
  Line line{Fitted(text, static_cast<size_t>(width)), width, std::clamp<int>(cursor, 1, width)};
  const uint8_t attr = crt_.GetTextAttr();
  const auto draw = [&] {
    crt_.GotoXY(column, row);
    crt_.Write(line.text);
    crt_.GotoXY(column + line.cursor - 1, row);
  };
  crt_.SetTextColor(fg);
  crt_.SetTextBackground(bg);
  crt_.GotoXY(column, row);
  crt_.WriteSpaces(width);
  crt_.ShowCursor();
  draw();
  key = kNoKey;
  while (key == kNoKey) {
    uint8_t code = ReadCode();
    // A 0 announces an extended key; its scan code has to be fetched here, or it would be taken as
    // a typed character on the next turn.
    if (code == 0) {
      code = crt_.ReadKey();
      switch (code) {
        case kHome:
          line.cursor = 1;
          break;
        case kEnd:
          line.End();
          break;
        case kLeft:
          if (line.cursor > 1) {
            --line.cursor;
          } else if (exitLeft) {
            key = kLeft;
          }
          break;
        case kRight:
          if (line.cursor < width) {
            ++line.cursor;
          } else if (exitRight) {
            key = kRight;
          }
          break;
        case kInsert:
          line.Insert();
          break;
        case kDelete:
          line.Delete();
          break;
        case kShiftTab:
        case kUp:
        case kDown:
          key = code;
          break;
        default:
          // Any other extended key (F2, the 0 left by the help window) only calls a lookup.
          if (code != 0 && code == lookupKey_ && lookupProc_) {
            std::string found;
            lookupProc_(found);
            if (!found.empty()) {
              line.text = Fitted(found, static_cast<size_t>(width));
              line.cursor = 1;
              // A text that was found ends the field as if Down had been pressed, so the caller
              // receives it like typed input. An empty result leaves the line and the editing as
              // they were.
              key = kDown;
            }
          }
          break;
      }
    } else {
      switch (code) {
        case kBackspace:
          if (line.cursor > 1) {
            --line.cursor;
            // The cursor has already moved back, so this removes the character to the left of
            // where it stood.
            line.Delete();
          } else if (exitLeft) {
            key = kLeft;
          }
          break;
        case kCtrlY:
          line.text.assign(static_cast<size_t>(width), ' ');
          line.cursor = 1;
          break;
        case kTab:
        case FormEditor::kAccept:
        case screen::key::kEnter:
        case screen::key::kEsc:
          key = code;
          break;
        default:
          // Typing overwrites; room for a new character is made with Insert. In the last cell the
          // character is stored first, and then the field is left to the right if exitRight allows
          // it, otherwise the cursor stays there.
          line.text[static_cast<size_t>(line.cursor) - 1] = static_cast<char>(code);
          if (line.cursor < width) {
            ++line.cursor;
          } else if (exitRight) {
            key = kRight;
          }
          break;
      }
    }
    if (key == kNoKey) draw();
  }
  crt_.HideCursor();
  crt_.SetTextAttr(attr);
  crt_.GotoXY(column, row);
  if (key == screen::key::kEsc) {
    // text was never changed, but it may be shorter than what was typed, so the cells are blanked
    // before it is written again.
    crt_.WriteSpaces(width);
    crt_.GotoXY(column, row);
    crt_.Write(text);
  } else {
    text = line.text;
    crt_.Write(text);
    // The padding is written to the screen before it is trimmed, which clears old characters. For
    // a line of blanks npos + 1 wraps to 0 and the text becomes empty.
    text.erase(text.find_last_not_of(' ') + 1);
  }
  cursor = static_cast<uint8_t>(line.cursor);
}

void FormEditor::ShowFieldHelp(pc::FarPtr field) {
  if (!Field(field).help.Empty()) bar_.ShowHelpLine(Field(field).help.View());
}

// Shows the value in the edit colours and returns the key that ended the field. Any value other
// than 1 is shown as NEIN, and it is stored back unchanged if no toggle key was pressed.
uint8_t FormEditor::InputBool(pc::FarPtr field) {
  ShowFieldHelp(field);
  const FormField& f = Field(field);
  uint8_t& value = *bindings_[f.binding.Get()].byte;
  // The toggle works on a copy: Esc leaves the caller's variable as it was.
  uint8_t working = value;
  const uint8_t attr = crt_.GetTextAttr();
  crt_.SetTextColor(colours_[ColourSlot::EditText]);
  crt_.SetTextBackground(colours_[ColourSlot::EditBackground]);
  const int column = InputColumn(field);
  const int row = f.row;
  const auto draw = [&] {
    crt_.GotoXY(column, row);
    crt_.Write(working == 1 ? "[ JA ]" : "[NEIN]");
  };
  draw();
  uint8_t key = kNoKey;
  while (key == kNoKey) {
    const uint8_t code = ReadCode();
    switch (code) {
      case '+':
      case 'J':
      case 'j':
        working = 1;
        draw();
        break;
      case '-':
      case 'N':
      case 'n':
        working = 0;
        draw();
        break;
      case kTab:
      case FormEditor::kAccept:
      case screen::key::kEnter:
      case kShiftTab:
      case screen::key::kEsc:
      case kUp:
      case kLeft:
      case kRight:
      case kDown:
        key = code;
        break;
      default:
        break;
    }
  }
  if (key != screen::key::kEsc) value = working;
  crt_.HideCursor();
  crt_.SetTextAttr(attr);
  return key;
}

uint8_t FormEditor::InputString(pc::FarPtr field) {
  ShowFieldHelp(field);
  FormField& f = Field(field);
  // InputLine finds the lookup in these members and not in its parameters. They are set before the
  // call and cleared after it, so that one field's lookup cannot answer in the next.
  lookupKey_ = f.lookupKey;
  lookupProc_ = bindings_[f.binding.Get()].lookup;
  uint8_t cursor = f.cursor;
  uint8_t key = 0;
  InputLine(*bindings_[f.binding.Get()].text, InputColumn(field), f.row, f.width,
            colours_[ColourSlot::EditText], colours_[ColourSlot::EditBackground], true, true, cursor, key);
  Field(field).cursor = cursor;
  lookupKey_ = 0;
  lookupProc_ = nullptr;
  return key;
}

// Checks form, then range, then wholeness, and sets value only when it returns 0. In a byte field
// from 0 to 255, "300" gives kTooLarge, while "12.5" lies in the range and gives -1.
int FormEditor::CheckNumber(pc::FarPtr field, const std::string& text, double& value) {
  const FormField& f = Field(field);
  double real = 0;
  if (!ReadReal(text, real)) return number_error::kFormat;
  // The limits are stored as unsigned 32-bit words; the cast brings back negative ones, such as
  // 0xFFFFFFFF for -1.
  if (real < static_cast<int32_t>(f.minimum.Get())) return number_error::kTooSmall;
  if (real > static_cast<int32_t>(f.maximum.Get())) return number_error::kTooLarge;
  if (f.kind == field_kind::kReal) {
    value = real;
    return 0;
  }
  int64_t whole = 0;
  if (!ReadWhole(text, whole)) return -1;
  value = static_cast<double>(whole);
  return 0;
}

// Repeats showing, editing and checking until the number is accepted or Esc is pressed. The
// caller's variable is written only after a check that found no fault.
uint8_t FormEditor::InputNumber(pc::FarPtr field) {
  ShowFieldHelp(field);
  const FormField& f0 = Field(field);
  const Binding& b = bindings_[f0.binding.Get()];
  lookupKey_ = f0.lookupKey;
  lookupProc_ = b.lookup;
  // The field edits a copy: a rejected number shows 0 for editing again, and Esc leaves the
  // caller's variable as it was.
  uint8_t byte = b.byte != nullptr ? *b.byte : 0;
  uint16_t word = b.word != nullptr ? *b.word : 0;
  double real = b.real != nullptr ? *b.real : 0;
  const Binding shown{&byte, nullptr, &word, &real, nullptr};
  // A copy, because b refers to the very slot that is overwritten in the loop. Its non-null
  // pointer also tells which type of variable receives the result.
  const Binding caller = b;
  const uint16_t index = Field(field).binding.Get();
  uint8_t key = 0;
  for (;;) {
    // ValueText goes by the field's binding, so the slot points to the local copies just for this
    // call. It must be put back at once, since those copies end with this function.
    bindings_[index] = shown;
    std::string text = ValueText(field);
    bindings_[index] = caller;
    const FormField& f = Field(field);
    // A byte shows at most three digits, a word six; the cut keeps the digits.
    const size_t digits = f.kind == field_kind::kByte ? kByteDigits : f.kind == field_kind::kWord ? kWordDigits : text.size();
    // Cuts from the front: for a byte, "  255" with five characters becomes "255".
    if (text.size() > digits) text = text.substr(text.size() - digits);
    uint8_t cursor = f.cursor;
    InputLine(text, InputColumn(field), f.row, f.width, colours_[ColourSlot::EditText],
              colours_[ColourSlot::EditBackground], true, true, cursor, key);
    Field(field).cursor = cursor;
    // Esc ends the field at once: an old value outside the range (a count of 0, a time-out
    // read from a file) must not keep the form from being cancelled.
    if (key == screen::key::kEsc) break;
    // Lets a decimal comma be typed in real fields: "3,5" is checked as "3.5".
    if (f.kind == field_kind::kReal) std::replace(text.begin(), text.end(), ',', '.');
    double value = 0;
    const int fault = CheckNumber(field, NumberText(text), value);
    if (fault == 0) {
      // The field's limits must lie within the variable's type, as the check above is all that
      // bounds the number before it is narrowed.
      if (caller.byte != nullptr) *caller.byte = static_cast<uint8_t>(value);
      if (caller.word != nullptr) *caller.word = static_cast<uint16_t>(value);
      if (caller.real != nullptr) *caller.real = value;
      break;
    }
    // A fraction in a whole-number field (-1) brings no message; the field just starts again.
    if (fault > 0) NumberError(fault);
    // shown points to these three, so the next turn displays 0 whichever type the field has.
    byte = 0;
    word = 0;
    real = 0;
  }
  lookupKey_ = 0;
  lookupProc_ = nullptr;
  return key;
}

}  // namespace dialogs
