// Declaring, drawing and running a form, and the number fields' reading.

#include "src/dialogs/form_editor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/pc/cp437.h"

namespace dialogs {

using namespace pc::literals;
using screen::ColourSlot;

namespace {
constexpr uint8_t kTab = 9;
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kUp = 72;
constexpr uint8_t kDown = 80;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr std::string_view kYes = "[ JA ]";
constexpr std::string_view kNo = "[NEIN]";

// Moves at past a run of digits and tells whether there was at least one; at is left on the first
// character that is not a digit.
bool Digits(std::string_view s, size_t& at) {
  const size_t start = at;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) != 0) ++at;
  return at > start;
}
}  // namespace

// Takes the first word between blanks: "  12 34" gives "12". A field of blanks alone gives an
// empty string, which both ReadReal and ReadWhole reject.
std::string NumberText(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  return std::string(text.substr(0, text.find(' ')));
}

// The syntax is checked by hand before the conversion, because strtod alone would also take "inf",
// "nan", hexadecimal or a number with trailing text. Digits are required on both sides of the
// point: "0.5" and "1e5" pass, ".5" and "1." do not.
bool ReadReal(std::string_view s, double& value) {
  size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  if (!Digits(s, at)) return false;
  if (at < s.size() && s[at] == '.') {
    ++at;
    if (!Digits(s, at)) return false;
  }
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    if (!Digits(s, at)) return false;
  }
  if (at != s.size()) return false;
  value = std::strtod(std::string(s).c_str(), nullptr);
  // Catches overflow: "1e999" has valid syntax but converts to infinity. value has been
  // overwritten by then, so it counts only when the result is true.
  return std::isfinite(value);
}

// Accepts whatever fits either a signed or an unsigned 32-bit number, from -2147483648 to
// 4294967295. A field's own limits are not looked at here.
bool ReadWhole(std::string_view s, int64_t& value) {
  size_t at = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) ++at;
  const size_t start = at;
  // At most ten digits, leading zeros included, keep the sum far inside 64 bits, so the range
  // check at the end sees the true value.
  if (!Digits(s, at) || at != s.size() || at - start > 10) return false;
  int64_t v = 0;
  for (size_t i = start; i < s.size(); ++i) v = v * 10 + (s[i] - '0');
  value = negative ? -v : v;
  return value >= INT32_MIN && value <= UINT32_MAX;
}

FormEditor::FormEditor(runtime::Runtime& runtime, screen::Crt& crt, screen::WindowStack& windows,
                       const screen::ColourTable& colours, MenuBar& bar)
    : runtime_(runtime), crt_(crt), windows_(windows), colours_(colours), bar_(bar) {}

// Links a zeroed record at the tail and stores its binding, returning null without memory. The
// first failure is remembered: later fields are not added, and FormRun refuses the form instead of
// showing part of it.
pc::FarPtr FormEditor::AddField(uint8_t kind, std::string_view label, std::string_view help, int column, int row,
                                Binding b) {
  if (outOfMemory_) return {};
  const pc::FarPtr block = runtime_.GetMem(sizeof(FormField));
  if (block.IsNull()) {
    outOfMemory_ = true;
    return {};
  }
  // The zeros give null links and a value of 0 for the width, limits and keys that a kind of field
  // does not set itself.
  runtime_.Mem().Fill(block.ToLinear(), 0, sizeof(FormField));
  FormField& f = Field(block);
  f.kind = kind;
  f.label.Assign(label);
  f.help.Assign(help);
  f.column = static_cast<uint8_t>(column);
  f.row = static_cast<uint8_t>(row);
  f.cursor = 1;
  // The record holds only an index, taken before the push so that it names the entry about to be
  // added. Captions get an empty binding too, which keeps one entry per record.
  f.binding.Set(static_cast<uint16_t>(bindings_.size()));
  bindings_.push_back(std::move(b));
  if (head_.IsNull()) {
    head_ = block;
  } else {
    Field(tail_).next.Set(block);
    Field(block).prev.Set(tail_);
  }
  tail_ = block;
  return block;
}

void FormEditor::FormAddBool(std::string_view label, std::string_view help, uint8_t& value, int column, int row) {
  Binding b;
  // The form keeps the address of the caller's variable and reads it at each draw, so the variable
  // must live until FormClear. The other kinds of input field do the same.
  b.byte = &value;
  AddField(field_kind::kBool, label, help, column, row, std::move(b));
}

void FormEditor::FormAddText(std::string_view label, int column, int row) {
  AddField(field_kind::kCaption, label, {}, column, row, {});
}

void FormEditor::FormAddString(std::string_view label, std::string_view help, std::string& value, int column,
                               int row, int width, int cursor, uint8_t lookupKey, LookupProc lookupProc) {
  Binding b;
  b.text = &value;
  // Has to be asked before the move, after which the state of lookupProc is no longer known.
  // Without a procedure the key is stored as 0.
  const bool hasLookup = static_cast<bool>(lookupProc);
  b.lookup = std::move(lookupProc);
  const pc::FarPtr at = AddField(field_kind::kText, label, help, column, row, std::move(b));
  if (at.IsNull()) return;
  Field(at).width = static_cast<uint8_t>(width);
  Field(at).cursor = static_cast<uint8_t>(cursor);
  Field(at).lookupKey = hasLookup ? lookupKey : 0;
}

void FormEditor::FormAddByte(std::string_view label, std::string_view help, uint8_t& value, int column, int row,
                             int width, int cursor, uint16_t minimum, uint16_t maximum, uint8_t lookupKey,
                             LookupProc lookupProc, bool leadingZeros) {
  Binding b;
  b.byte = &value;
  const bool hasLookup = static_cast<bool>(lookupProc);
  b.lookup = std::move(lookupProc);
  const pc::FarPtr at = AddField(field_kind::kByte, label, help, column, row, std::move(b));
  if (at.IsNull()) return;
  FormField& f = Field(at);
  f.width = static_cast<uint8_t>(width);
  f.cursor = static_cast<uint8_t>(cursor);
  f.minimum.Set(minimum);
  f.maximum.Set(maximum);
  f.lookupKey = hasLookup ? lookupKey : 0;
  f.leadingZeros = leadingZeros ? 1 : 0;
}

void FormEditor::FormAddWord(std::string_view label, std::string_view help, uint16_t& value, int column, int row,
                             int width, int cursor, uint16_t minimum, uint16_t maximum) {
  Binding b;
  b.word = &value;
  const pc::FarPtr at = AddField(field_kind::kWord, label, help, column, row, std::move(b));
  if (at.IsNull()) return;
  FormField& f = Field(at);
  f.width = static_cast<uint8_t>(width);
  f.cursor = static_cast<uint8_t>(cursor);
  f.minimum.Set(minimum);
  f.maximum.Set(maximum);
}

void FormEditor::FormAddReal(std::string_view label, std::string_view help, double& value, int column, int row,
                             int width, int realDecimals, int32_t minimum, int32_t maximum) {
  Binding b;
  b.real = &value;
  const pc::FarPtr at = AddField(field_kind::kReal, label, help, column, row, std::move(b));
  if (at.IsNull()) return;
  FormField& f = Field(at);
  f.width = static_cast<uint8_t>(width);
  f.realWidth = static_cast<uint8_t>(width);
  f.realDecimals = static_cast<uint8_t>(realDecimals);
  // The field stores unsigned values, so a negative limit is kept as its bit pattern: -5 becomes
  // 0xFFFFFFFB and has to be cast back to signed when read.
  f.minimum.Set(static_cast<uint32_t>(minimum));
  f.maximum.Set(static_cast<uint32_t>(maximum));
}

void FormEditor::FormClear() {
  while (!head_.IsNull()) {
    const pc::FarPtr next = Field(head_).next.Get();
    runtime_.FreeMem(head_, sizeof(FormField));
    head_ = next;
  }
  tail_ = pc::FarPtr();
  // Records refer to bindings by index, so both lists are emptied together; new fields then start
  // again at index 0.
  bindings_.clear();
}

// Gives the value as the form shows it, filled up to the field's width so that a shorter new value
// covers a longer old one on the screen.
std::string FormEditor::ValueText(pc::FarPtr field) {
  const FormField& f = Field(field);
  const Binding& b = bindings_[f.binding.Get()];
  const size_t width = f.width;
  switch (f.kind) {
    case field_kind::kBool:
      // Only 1 shows as yes. Both words are six characters long, so one covers the other.
      return std::string(*b.byte == 1 ? kYes : kNo);
    case field_kind::kText: {
      // Text beyond the width is left out of the display only; the caller's string is not changed.
      // The cut also keeps the padding count below from going under zero.
      std::string text = b.text->substr(0, width);
      return text + std::string(width - text.size(), ' ');
    }
    case field_kind::kByte:
    case field_kind::kWord: {
      const std::string digits = std::to_string(f.kind == field_kind::kByte ? *b.byte : *b.word);
      // A number too long for its field is shown whole. Without this return the unsigned
      // subtraction below would wrap to a huge padding length.
      if (digits.size() >= width) return digits;
      // A 7 in a field of width 3 gives "007" with leading zeros and otherwise two blanks and the
      // 7.
      return std::string(width - digits.size(), f.leadingZeros != 0 ? '0' : ' ') + digits;
    }
    case field_kind::kReal: {
      char text[64];
      // Width 8 with 2 decimals turns 3.14159 into four blanks and "3.14". The buffer size limits
      // the result to 63 characters.
      std::snprintf(text, sizeof text, "%*.*f", f.realWidth, f.realDecimals, *b.real);
      return text;
    }
    default:
      return {};
  }
}

void FormEditor::FormDraw() {
  const uint8_t attr = crt_.GetTextAttr();
  for (pc::FarPtr at = head_; !at.IsNull(); at = Field(at).next.Get()) {
    const FormField& f = Field(at);
    crt_.SetTextColor(colours_[ColourSlot::EditLine]);
    crt_.GotoXY(f.column, f.row);
    crt_.Write(f.label.View());
    if (f.kind == field_kind::kCaption) continue;
    crt_.SetTextColor(colours_[ColourSlot::EditHelpLine]);
    // Has no position of its own: the value follows directly where the label ended.
    crt_.Write(ValueText(at));
  }
  crt_.SetTextAttr(attr);
}

// Moves along the list and wraps at both ends. A key that is not listed leaves the field as it is,
// so FormRun starts input on the same field again.
pc::FarPtr FormEditor::NextField(uint8_t key, pc::FarPtr field) {
  switch (key) {
    case kTab:
    case screen::key::kEnter:
    case kRight:
    case kDown:
      return Field(field).next.Get().IsNull() ? head_ : Field(field).next.Get();
    case kShiftTab:
    case kUp:
    case kLeft: {
      return Field(field).prev.Get().IsNull() ? tail_ : Field(field).prev.Get();
    }
    default:
      return field;
  }
}

// Returns the key that ended the form, kCancel or kAccept, or 0 if it could not be run. The input
// methods do the editing and hand back the key they were left with, which decides the next field.
uint8_t FormEditor::FormRun(int startField) {
  if (outOfMemory_ || head_.IsNull() || startField == 0) return 0;
  bool anyInput = false;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Field(at).next.Get()) {
    const uint8_t kind = Field(at).kind;
    anyInput = anyInput || (kind >= field_kind::kBool && kind <= field_kind::kReal);
  }
  // Captions alone would pass each other round for ever.
  if (!anyInput) return 0;
  crt_.EnableDoubleClick();
  FormDraw();
  pc::FarPtr field = head_;
  // Counts from 1 over all records, captions included, and wraps past the end: with 3 fields a
  // start of 4 is the first one again.
  for (int i = 1; i < startField; ++i) field = NextField(screen::key::kEnter, field);
  // A direction to begin with, so that a caption in the starting place is passed going forward.
  uint8_t key = kDown;
  while (key != kCancel && key != kAccept) {
    switch (Field(field).kind) {
      case field_kind::kBool:
        key = InputBool(field);
        break;
      case field_kind::kText:
        key = InputString(field);
        break;
      case field_kind::kByte:
      case field_kind::kWord:
      case field_kind::kReal:
        key = InputNumber(field);
        break;
      default:
        // A caption takes no input and is passed in the direction of the last key, so going
        // backwards does not bounce off it.
        field = NextField(key, field);
        continue;
    }
    field = NextField(key, field);
    // Redraws the whole form, as input or a lookup may have changed variables shown in other
    // fields.
    FormDraw();
  }
  crt_.DisableDoubleClick();
  return key;
}

// Turns a reading or range error into its message; an unknown kind gets the general text.
void FormEditor::NumberError(int kind) {
  std::string_view text;
  switch (kind) {
    case number_error::kFormat:
      text = "falsches Zahlenformat!"_cp437;
      break;
    case number_error::kTooSmall:
      text = "Zahl zu klein!"_cp437;
      break;
    case number_error::kTooLarge:
      text = "Zahl zu groß!"_cp437;
      break;
    default:
      text = "genereller Fehler!"_cp437;
      break;
  }
  windows_.ShowMessage(text, true);
}

}  // namespace dialogs
