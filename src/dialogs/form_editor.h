#pragma once
// The form editor: input fields declared at places in the dialog's window (yes/no toggles,
// text, numbers with a range, captions), drawn together and edited one after the other with
// a common set of keys until Ctrl+Enter (10) or Esc (27). Values go into the caller's
// variables as each field is left. The help window lists the keys; programs bind it to F1.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/bytes.h"
#include "platform/pc/far_ptr.h"
#include "platform/pc/pstring.h"
#include "platform/runtime/runtime.h"
#include "src/dialogs/menu_bar.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace dialogs {

namespace field_kind {
constexpr uint8_t kBool = 1;
constexpr uint8_t kText = 2;
constexpr uint8_t kByte = 3;
constexpr uint8_t kWord = 4;
constexpr uint8_t kReal = 5;
constexpr uint8_t kCaption = 6;
}  // namespace field_kind

// Fills its argument with a text for the field; an empty result changes nothing.
using LookupProc = std::function<void(std::string&)>;

// One field as it lies on the heap. The caller's variable and the lookup procedure are host
// objects: the record names them by their place in the editor's bindings.
struct FormField {
  uint8_t kind;
  pc::PString<80> label;
  pc::PString<80> help;
  pc::Le16 binding;
  uint8_t column;  // of the label, in the current window
  uint8_t row;
  uint8_t width;   // input cells
  uint8_t cursor;  // 1 = the first cell; kept when the field is left
  pc::Le32 minimum;  // whole numbers, signed
  pc::Le32 maximum;
  uint8_t realWidth;
  uint8_t realDecimals;
  pc::FarPtrField prev;
  pc::FarPtrField next;
  uint8_t lookupKey;  // an extended scan code, 0 for none
  uint8_t leadingZeros;
};
static_assert(sizeof(FormField) == 189 && alignof(FormField) == 1);

namespace number_error {
constexpr int kFormat = 1;
constexpr int kTooSmall = 2;
constexpr int kTooLarge = 3;
}  // namespace number_error

// Leading blanks go; the text ends before the next blank.
std::string NumberText(std::string_view text);
// A real as written: sign, digits, an optional fraction and exponent; nothing else.
bool ReadReal(std::string_view text, double& value);
// Digits with an optional sign only; false for a fraction or beyond 32 bits.
bool ReadWhole(std::string_view text, int64_t& value);

class FormEditor {
 public:
  static constexpr uint8_t kAccept = 10;  // Ctrl+Enter
  static constexpr uint8_t kCancel = 27;

  // After the menu bar module, whose help line it writes.
  FormEditor(runtime::Runtime& runtime, screen::Crt& crt, screen::WindowStack& windows,
             const screen::ColourTable& colours, MenuBar& bar);
  FormEditor(const FormEditor&) = delete;
  FormEditor& operator=(const FormEditor&) = delete;

  // Declaring. Without memory for a record the out-of-memory flag is set for good; from then
  // on declaring does nothing and FormRun returns 0.
  void FormAddBool(std::string_view label, std::string_view help, uint8_t& value, int column, int row);
  void FormAddText(std::string_view label, int column, int row);
  // value must not be longer than width when the form is drawn.
  void FormAddString(std::string_view label, std::string_view help, std::string& value, int column, int row,
                     int width, int cursor, uint8_t lookupKey = 0, LookupProc lookupProc = nullptr);
  // The lookup key is kept only with a procedure.
  void FormAddByte(std::string_view label, std::string_view help, uint8_t& value, int column, int row, int width,
                   int cursor, uint16_t minimum, uint16_t maximum, uint8_t lookupKey = 0,
                   LookupProc lookupProc = nullptr, bool leadingZeros = false);
  void FormAddWord(std::string_view label, std::string_view help, uint16_t& value, int column, int row, int width,
                   int cursor, uint16_t minimum, uint16_t maximum);
  void FormAddReal(std::string_view label, std::string_view help, double& value, int column, int row, int width,
                   int realDecimals, int32_t minimum, int32_t maximum);
  // The flag stays.
  void FormClear();

  void FormDraw();
  // 10 (Ctrl+Enter), 27 (Esc or a right click), or 0 when nothing ran: the flag set, no
  // field, startField 0, or captions only (nothing to stop at).
  uint8_t FormRun(int startField);
  void NumberError(int kind);
  // Only Esc or a right click closes it.
  void HelpWindow();

  // The line editor under the text and number fields. Ends with the key that ended it;
  // with Esc the text is left as it was.
  void InputLine(std::string& text, int column, int row, int width, uint8_t fg, uint8_t bg, bool exitLeft,
                 bool exitRight, uint8_t& cursor, uint8_t& key);

  bool OutOfMemory() const { return outOfMemory_; }
  pc::FarPtr Head() const { return head_; }

 private:
  struct Binding {
    uint8_t* byte = nullptr;
    std::string* text = nullptr;
    uint16_t* word = nullptr;
    double* real = nullptr;
    LookupProc lookup;
  };

  FormField& Field(pc::FarPtr at) { return runtime_.Mem().View<FormField>(at.ToLinear()); }
  // A fresh record at the end of the list, or null (and the flag set).
  pc::FarPtr AddField(uint8_t kind, std::string_view label, std::string_view help, int column, int row, Binding b);
  pc::FarPtr NextField(uint8_t key, pc::FarPtr field);
  std::string ValueText(pc::FarPtr field);
  uint8_t InputBool(pc::FarPtr field);
  uint8_t InputString(pc::FarPtr field);
  uint8_t InputNumber(pc::FarPtr field);
  // 0 when the text is a number the field takes (stored into value), else the error kind,
  // or -1 for a fraction in a whole-number field.
  int CheckNumber(pc::FarPtr field, const std::string& text, double& value);
  int InputColumn(pc::FarPtr field) { return Field(field).column + static_cast<int>(Field(field).label.Length()); }
  void ShowFieldHelp(pc::FarPtr field);
  uint8_t ReadCode();

  runtime::Runtime& runtime_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  MenuBar& bar_;
  pc::FarPtr head_;
  pc::FarPtr tail_;
  bool outOfMemory_ = false;
  std::vector<Binding> bindings_;
  // The lookup of the field being edited.
  uint8_t lookupKey_ = 0;
  LookupProc lookupProc_;
};

}  // namespace dialogs
