/*
 * Reads keys from a LineConsole until Return and builds one line, with the line entered before as
 * its template. Run sorts the keys: typed characters and those copied from the template go in
 * through Add, single ones leave through EraseLast, and Ctrl+C and Esc start over through Restart.
 * Together these keep line_, starts_ and templatePos_ in step. EditLine stores the result as the
 * next template only once Run has returned.
 */
#include "platform/dos/console_line_editor.h"

#include <vector>

#include "platform/pc/ascii.h"

namespace dos {

namespace {
namespace key {
using namespace pc::ascii;
constexpr uint8_t kCaret = '^';
constexpr uint8_t kControlToLetter = 0x40;
constexpr uint8_t kCancelMark = '\\';
}  // namespace key

namespace scan {
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF3 = 0x3D;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
}  // namespace scan

uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word); }
uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

// One edit. Lives on the stack of the call that edits: nothing of it outlives the line.
class Edit {
 public:
  Edit(LineConsole& console, uint8_t max, const std::string& lastLine, bool echo)
      : console_(console), max_(max), template_(lastLine), echo_(echo) {}

  std::string Run() {
    for (;;) {
      const uint16_t word = console_.ReadKeyWord();
      const uint8_t ch = Low(word);
      // Ctrl+Break arrives as 0000h, so it must be caught before the test for ch == 0 takes it for
      // an extended key.
      if (ch == key::kCtrlC || word == 0) {
        console_.CtrlC();
        Restart();
      } else if (ch == 0) {
        Extended(High(word));
      } else if (ch == key::kReturn) {
        if (echo_) console_.Echo(key::kReturn);
        return line_;
      } else if (ch == key::kBackspace || ch == key::kDelete) {
        EraseLast();
      } else if (ch == key::kEscape) {
        Cancel();
      } else if (ch != key::kLineFeed) {
        Add(ch);
      }
    }
  }

 private:
  void Extended(uint8_t code) {
    switch (code) {
      case scan::kF1:
      case scan::kRight:
        if (templatePos_ < template_.size()) Add(static_cast<uint8_t>(template_[templatePos_]));
        break;
      case scan::kF3:
        // Add does not advance templatePos_ on a full line, so without the Room test this loop
        // would never end.
        while (templatePos_ < template_.size() && Room()) {
          Add(static_cast<uint8_t>(template_[templatePos_]));
        }
        break;
      case scan::kLeft:
        EraseLast();
        break;
      default:
        break;
    }
  }

  // One byte stays free for the CR: a max of 128 admits 127 characters, and a max of 0 or 1 admits
  // none.
  bool Room() const { return line_.size() + 1 < max_; }

  void Add(uint8_t ch) {
    if (!Room()) {
      if (echo_) console_.Echo(key::kBell);
      return;
    }
    // Taken before the echo, and pushed even without echo so that EraseLast can pop one entry per
    // character.
    starts_.push_back(echo_ ? console_.Column() : 0);
    line_.push_back(static_cast<char>(ch));
    // A typed character also uses up one of the template: with "abc", typing x and then F1 gives
    // "xb".
    ++templatePos_;
    if (!echo_) return;
    if (ch < key::kSpace && ch != key::kTab) {
      console_.Echo(key::kCaret);
      console_.Echo(static_cast<uint8_t>(ch + key::kControlToLetter));
    } else {
      console_.Echo(ch);
    }
  }

  void EraseLast() {
    if (line_.empty()) return;
    line_.pop_back();
    if (templatePos_ > 0) --templatePos_;
    const int start = starts_.back();
    starts_.pop_back();
    if (!echo_) return;
    // One character may cover several columns: ^A takes two, and a tab that went from column 3 to
    // 8 takes five.
    for (int width = console_.Column() - start; width > 0; --width) {
      console_.Echo(key::kBackspace);
      console_.Echo(key::kSpace);
      console_.Echo(key::kBackspace);
    }
  }

  void Cancel() {
    if (echo_) {
      console_.Echo(key::kCancelMark);
      console_.Echo(key::kReturn);
      console_.Echo(key::kLineFeed);
    }
    Restart();
  }

  void Restart() {
    line_.clear();
    starts_.clear();
    templatePos_ = 0;
  }

  LineConsole& console_;
  uint8_t max_;
  const std::string template_;  // a copy: a nested edit may replace the last line
  bool echo_;
  std::string line_;
  std::vector<int> starts_;  // the column each character's echo began at
  size_t templatePos_ = 0;
};
}  // namespace

std::string EditLine(LineConsole& console, uint8_t max, std::string& lastLine, bool echo) {
  std::string line = Edit(console, max, lastLine, echo).Run();
  lastLine = line;
  return line;
}

}  // namespace dos
