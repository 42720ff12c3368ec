#include "platform/terminal/input_decoder.h"

#include <algorithm>

#include "platform/pc/ascii.h"
#include "platform/pc/cp437.h"
#include "platform/pc/typed_keys.h"

namespace terminal {

namespace {

using pc::keys::ScanKey;

constexpr char kEsc = '\x1b';
constexpr uint8_t kCtrlBackslash = 0x1C;
constexpr uint8_t kLineFeed = pc::ascii::kLineFeed;
constexpr uint8_t kControlToLetter = 0x60;
constexpr uint8_t kCancel = 0x18;
constexpr uint8_t kSubstitute = 0x1A;
// The byte ranges of a control sequence: parameters and intermediates, then one final.
constexpr uint8_t kFirstParameterByte = 0x20;
constexpr uint8_t kFirstFinalByte = 0x40;
constexpr uint8_t kLastFinalByte = 0x7E;
constexpr size_t kFeedPiece = 64;

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
Modifiers FromParameter(int n) {
  const int m = n > 1 ? n - 1 : 0;
  return Modifiers{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0};
}

// Shift with a grey arrow is held as the right Shift, as programs that watch for it expect.
pc::KeyInput KeyWith(ScanKey key, Modifiers m, bool rightShift = false) {
  std::vector<ScanKey> mods;
  if (m.ctrl) mods.push_back(pc::keys::kLeftCtrl);
  if (m.alt) mods.push_back(pc::keys::kLeftAlt);
  if (m.shift) mods.push_back(rightShift ? pc::keys::kRightShift : pc::keys::kLeftShift);
  return pc::keys::Chord(mods, key);
}

bool IsArrow(ScanKey k) {
  return k == pc::keys::kUp || k == pc::keys::kDown || k == pc::keys::kLeft ||
         k == pc::keys::kRight;
}

void PushKey(std::vector<pc::InputEvent>& out, ScanKey key, Modifiers m) {
  out.emplace_back(KeyWith(key, m, IsArrow(key)));
}

// A character with Alt (ESC prefix) or Ctrl: the key of its place on the US layout.
void PushCharacter(std::vector<pc::InputEvent>& out, char32_t c, Modifiers m) {
  if (!m.alt && !m.ctrl) {
    if (auto key = pc::keys::TypeCharacter(c)) out.emplace_back(std::move(*key));
    return;
  }
  char32_t base = c;
  if (c >= 'A' && c <= 'Z') {
    base = c - 'A' + 'a';
    m.shift = true;
  }
  const auto layout = pc::keys::UsLayout(base);
  if (!layout) return;
  m.shift = m.shift || layout->shift;
  out.emplace_back(KeyWith(layout->key, m));
}

void PushControlByte(std::vector<pc::InputEvent>& out, uint8_t b, bool alt) {
  const Modifiers plain{false, alt, false};
  switch (b) {
    case pc::ascii::kReturn:
      PushKey(out, pc::keys::kEnter, plain);
      return;
    case kLineFeed:
      PushKey(out, pc::keys::kEnter, Modifiers{false, alt, true});
      return;
    case pc::ascii::kTab:
      PushKey(out, pc::keys::kTab, plain);
      return;
    case pc::ascii::kBackspace:
    case pc::ascii::kDelete:
      PushKey(out, pc::keys::kBackspace, plain);
      return;
    case kCtrlBackslash:
      PushKey(out, pc::keys::kBreak, Modifiers{false, false, true});
      return;
    case kHostKeyByte:
      out.emplace_back(pc::HostKeyInput{});
      return;
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) {
    PushCharacter(out, static_cast<char32_t>(b + kControlToLetter), Modifiers{false, alt, true});
  }
}

// The keys of CSI k ~ (and rxvt's $ ^ @ forms).
std::optional<ScanKey> TildeKey(int k) {
  switch (k) {
    case 1:
    case 7:
      return pc::keys::kHome;
    case 2:
      return pc::keys::kInsert;
    case 3:
      return pc::keys::kDelete;
    case 4:
    case 8:
      return pc::keys::kEnd;
    case 5:
      return pc::keys::kPageUp;
    case 6:
      return pc::keys::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return pc::keys::FunctionKey(k - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return pc::keys::FunctionKey(k - 11);
    case 23:
    case 24:
      return pc::keys::FunctionKey(k - 12);
    default:
      return std::nullopt;
  }
}

// The keys of CSI 1;N x and SS3 x.
std::optional<ScanKey> LetterKey(char final) {
  switch (final) {
    case 'A':
      return pc::keys::kUp;
    case 'B':
      return pc::keys::kDown;
    case 'C':
      return pc::keys::kRight;
    case 'D':
      return pc::keys::kLeft;
    case 'H':
      return pc::keys::kHome;
    case 'F':
      return pc::keys::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return pc::keys::FunctionKey(final - 'P' + 1);
    case 'M':
      return ScanKey{pc::keys::kEnter.code, true};  // keypad Enter
    default:
      return std::nullopt;
  }
}

constexpr int kParameterMax = 0xFFFF;
constexpr int kMaxModifierParameter = 16;  // 1 + Shift, Alt, Ctrl and Meta
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// The numbers of a control sequence ("1;5", "13;5:1"): one per field, its first sub-field,
// an empty field 0, each at most kParameterMax. Nothing when the text holds other bytes.
std::optional<std::vector<int>> Parameters(std::string_view text) {
  std::vector<int> out{0};
  bool subField = false;
  for (const char c : text) {
    if (c == ';') {
      out.push_back(0);
      subField = false;
    } else if (c == ':') {
      subField = true;
    } else if (c >= '0' && c <= '9') {
      if (!subField) out.back() = std::min(kParameterMax, out.back() * 10 + (c - '0'));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool IsPrivateMarker(char c) { return c == '<' || c == '=' || c == '>' || c == '?'; }

// ESC and one of these opens a control string (OSC, DCS, APC, PM, SOS).
bool OpensString(char c) { return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X'; }

int ClampCell(int n) { return std::clamp(n, 1, kMaxMouseCell); }

// A character code of the kitty protocol or modifyOtherKeys, with its modifiers.
void PushCodePoint(std::vector<pc::InputEvent>& out, int code, Modifiers m) {
  switch (code) {
    case pc::ascii::kReturn:
      PushKey(out, pc::keys::kEnter, m);
      return;
    case pc::ascii::kTab:
      PushKey(out, pc::keys::kTab, m);
      return;
    case pc::ascii::kEscape:
      PushKey(out, pc::keys::kEsc, m);
      return;
    case pc::ascii::kDelete:
    case pc::ascii::kBackspace:
      PushKey(out, pc::keys::kBackspace, m);
      return;
    default:
      if (code > 0 && static_cast<char32_t>(code) <= kMaxCodePoint) {
        PushCharacter(out, static_cast<char32_t>(code), m);
      }
  }
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> InputDecoder::Deadline() const {
  if (pending_.empty() && swallow_ == Swallow::kNone) return std::nullopt;
  return pendingSince_ + escapeTimeout_;
}

std::vector<pc::InputEvent> InputDecoder::Feed(std::string_view bytes,
                                               std::chrono::steady_clock::time_point now) {
  // A string that is being dropped may come in many reads: its timeout counts from the last.
  if (pending_.empty() || swallow_ != Swallow::kNone) pendingSince_ = now;
  std::vector<pc::InputEvent> out;
  // Taken in short pieces (a split read gives the same events), so that taking bytes off
  // the front of what waits costs the same for a paste of any size.
  for (size_t at = 0; at < bytes.size(); at += kFeedPiece) {
    pending_.append(bytes.substr(at, kFeedPiece));
    while (!pending_.empty()) {
      if (swallow_ != Swallow::kNone) {
        TakeSwallowed();
        if (swallow_ != Swallow::kNone) break;
        continue;
      }
      if (TakeOne(out, false) == Parse::kNeedMore) break;
    }
  }
  if (pending_.empty()) pendingSince_ = now;
  return out;
}

std::vector<pc::InputEvent> InputDecoder::Idle(std::chrono::steady_clock::time_point now) {
  std::vector<pc::InputEvent> out;
  const auto deadline = Deadline();
  if (!deadline || now < *deadline) return out;
  if (swallow_ != Swallow::kNone) {
    // The end of what was being dropped never came; all that is kept of it is an ESC.
    swallow_ = Swallow::kNone;
    oldMouseBytes_ = 0;
    pending_.clear();
    return out;
  }
  while (!pending_.empty()) {
    if (TakeOne(out, true) != Parse::kNeedMore) continue;
    if (pending_[0] != kEsc) {
      pending_.erase(0, 1);  // the start of a UTF-8 character whose rest never came
    } else if (pending_.size() == 2) {
      // ESC and one more byte, then nothing: Alt with that key (Alt+[ or Alt+Shift+O).
      PushCharacter(out, static_cast<unsigned char>(pending_[1]), Modifiers{false, true, false});
      pending_.clear();
    } else {
      pending_.clear();  // the rest of the terminal's sequence never came: none of it was typed
    }
  }
  return out;
}

void InputDecoder::TakeSwallowed() {
  size_t at = 0;
  while (at < pending_.size() && swallow_ != Swallow::kNone) {
    const auto c = static_cast<uint8_t>(pending_[at]);
    switch (swallow_) {
      case Swallow::kString:
        if (c == static_cast<uint8_t>(kEsc)) {
          if (at + 1 == pending_.size()) {
            pending_.erase(0, at);  // is it ESC \ (the end) or a new sequence? Wait and see.
            return;
          }
          if (pending_[at + 1] == '\\') {
            at += 2;
          }
          swallow_ = Swallow::kNone;  // any other ESC ends the string and starts anew
        } else {
          ++at;
          if (c == pc::ascii::kBell || c == kCancel || c == kSubstitute) swallow_ = Swallow::kNone;
        }
        break;
      case Swallow::kSequence:
        if (c >= kFirstParameterByte && c < kFirstFinalByte) {
          ++at;
        } else {
          if (c >= kFirstFinalByte && c <= kLastFinalByte) ++at;
          swallow_ = Swallow::kNone;
        }
        break;
      case Swallow::kOldMouse:
        ++at;
        if (--oldMouseBytes_ == 0) swallow_ = Swallow::kNone;
        break;
      case Swallow::kNone:
        break;
    }
  }
  pending_.erase(0, at);
}

InputDecoder::Parse InputDecoder::TakeOne(std::vector<pc::InputEvent>& out, bool final) {
  const auto b = static_cast<uint8_t>(pending_[0]);
  if (b == static_cast<uint8_t>(kEsc)) return TakeEscape(out, final);
  if (b < 0x20 || b == pc::ascii::kDelete) {
    pending_.erase(0, 1);
    PushControlByte(out, b, false);
    return Parse::kDone;
  }
  return TakeUtf8(out, false);
}

InputDecoder::Parse InputDecoder::TakeUtf8(std::vector<pc::InputEvent>& out, bool alt) {
  const size_t start = alt ? 1 : 0;
  const auto b0 = static_cast<uint8_t>(pending_[start]);
  const size_t length = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  if (pending_.size() < start + length) return Parse::kNeedMore;
  size_t at = start;
  const char32_t c = pc::cp437_detail::DecodeUtf8(pending_, at);
  pending_.erase(0, at);
  PushCharacter(out, c, Modifiers{false, alt, false});
  return Parse::kDone;
}

InputDecoder::Parse InputDecoder::TakeEscape(std::vector<pc::InputEvent>& out, bool final) {
  if (pending_.size() == 1) {
    if (!final) return Parse::kNeedMore;
    pending_.clear();
    PushKey(out, pc::keys::kEsc, {});
    return Parse::kDone;
  }
  const char second = pending_[1];
  if (second == '[') return TakeCsi(out, 2, false);
  if (OpensString(second)) {
    // Alone it is Alt with that key; with more behind it, a string the terminal sent.
    if (pending_.size() == 2 && !final) return Parse::kNeedMore;
    if (pending_.size() > 2) {
      pending_.erase(0, 2);
      swallow_ = Swallow::kString;
      return Parse::kDone;
    }
  }
  if (second == 'O') {
    if (pending_.size() < 3 && !final) return Parse::kNeedMore;
    if (pending_.size() >= 3) return TakeSs3(out, false);
  }
  if (second == kEsc) {
    // ESC before a whole sequence: Alt with that key.
    if (pending_.size() < 3) {
      if (!final) return Parse::kNeedMore;
      pending_.clear();
      PushKey(out, pc::keys::kEsc, Modifiers{false, true, false});
      return Parse::kDone;
    }
    if (pending_[2] == '[') return TakeCsi(out, 3, true);
    if (pending_[2] == 'O') return TakeSs3(out, true);
    pending_.erase(0, 1);
    PushKey(out, pc::keys::kEsc, Modifiers{false, true, false});
    return Parse::kDone;
  }
  const auto b = static_cast<uint8_t>(second);
  if (b < 0x20 || b == pc::ascii::kDelete) {
    pending_.erase(0, 2);
    PushControlByte(out, b, true);
    return Parse::kDone;
  }
  return TakeUtf8(out, true);
}

InputDecoder::Parse InputDecoder::TakeSs3(std::vector<pc::InputEvent>& out, bool alt) {
  const size_t at = alt ? 2 : 1;
  if (pending_.size() < at + 2) return Parse::kNeedMore;
  const char final = pending_[at + 1];
  pending_.erase(0, at + 2);
  Modifiers m{false, alt, false};
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with an arrow
    m.ctrl = true;
    PushKey(out, *LetterKey(static_cast<char>(final - 'a' + 'A')), m);
    return Parse::kDone;
  }
  if (const auto key = LetterKey(final)) PushKey(out, *key, m);
  return Parse::kDone;
}

InputDecoder::Parse InputDecoder::TakeCsi(std::vector<pc::InputEvent>& out, size_t start, bool alt) {
  // The Linux console's F1-F5: ESC [ [ A-E.
  if (start < pending_.size() && pending_[start] == '[') {
    if (pending_.size() < start + 2) return Parse::kNeedMore;
    const char k = pending_[start + 1];
    pending_.erase(0, start + 2);
    if (k >= 'A' && k <= 'E') PushKey(out, pc::keys::FunctionKey(k - 'A' + 1), Modifiers{false, alt, false});
    return Parse::kDone;
  }
  const bool privateMarker = start < pending_.size() && IsPrivateMarker(pending_[start]);
  size_t end = start;
  while (end < pending_.size()) {
    const auto c = static_cast<uint8_t>(pending_[end]);
    if (c >= kFirstFinalByte && c <= kLastFinalByte) break;
    if (c == '$' && !privateMarker) break;  // rxvt's Shift modifier final
    if (c < kFirstParameterByte || c > kLastFinalByte) {
      // A byte no sequence holds: the sequence so far is dropped, the byte is typed.
      pending_.erase(0, end);
      return Parse::kDone;
    }
    if (end - start >= kMaxSequenceLength) {
      pending_.erase(0, end);
      swallow_ = Swallow::kSequence;
      return Parse::kDone;
    }
    ++end;
  }
  if (end >= pending_.size()) return Parse::kNeedMore;
  const std::string body = pending_.substr(start, end - start);
  const char final = pending_[end];
  pending_.erase(0, end + 1);

  if (!body.empty() && body[0] == '<' && (final == 'M' || final == 'm')) {
    const auto p = Parameters(std::string_view(body).substr(1));
    if (p && p->size() == 3) Mouse(out, (*p)[0], ClampCell((*p)[1]), ClampCell((*p)[2]), final == 'm');
    return Parse::kDone;
  }
  if (privateMarker) return Parse::kDone;  // a reply or report nobody asked for
  if (body.empty() && final == 'M') {
    // An old-style mouse report: three raw bytes follow.
    swallow_ = Swallow::kOldMouse;
    oldMouseBytes_ = 3;
    return Parse::kDone;
  }
  const auto parsed = Parameters(body);
  if (!parsed) return Parse::kDone;
  const std::vector<int>& p = *parsed;
  const int modifier = p.size() > 1 ? p[1] : 1;
  if (modifier > kMaxModifierParameter) return Parse::kDone;
  Modifiers m = FromParameter(modifier);
  m.alt = m.alt || alt;
  // Keys named by their final byte carry no first number but 1 (CSI 1;5A); anything else,
  // such as a cursor position report (CSI 12;40R), is no key.
  const bool letterForm = p[0] <= 1;
  switch (final) {
    case '~': {
      if (p[0] == 27 && p.size() >= 3) {  // modifyOtherKeys: CSI 27;N;code~
        PushCodePoint(out, p[2], m);
        return Parse::kDone;
      }
      if (const auto key = TildeKey(p[0])) PushKey(out, *key, m);
      return Parse::kDone;
    }
    case '$':
    case '^':
    case '@': {
      m.shift = final != '^';
      m.ctrl = final != '$';
      if (const auto key = TildeKey(p[0])) PushKey(out, *key, m);
      return Parse::kDone;
    }
    case 'u':
      PushCodePoint(out, p[0], m);
      return Parse::kDone;
    case 'Z':
      if (letterForm) PushKey(out, pc::keys::kTab, Modifiers{true, alt, false});
      return Parse::kDone;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift with an arrow
      if (!letterForm) return Parse::kDone;
      m.shift = true;
      PushKey(out, *LetterKey(static_cast<char>(final - 'a' + 'A')), m);
      return Parse::kDone;
    case 'M':  // keypad Enter comes as SS3 M; CSI ... M is a mouse report of some kind
      return Parse::kDone;
    default:
      if (!letterForm) return Parse::kDone;
      if (const auto key = LetterKey(final)) PushKey(out, *key, m);
      return Parse::kDone;
  }
}

void InputDecoder::Mouse(std::vector<pc::InputEvent>& out, int button, int column, int row,
                         bool release) {
  constexpr int kMotion = 32;
  constexpr int kWheel = 64;
  if (button & kWheel) return;  // wheel reports are not clicks
  constexpr uint16_t kButtonBits[4] = {0x0001, 0x0004, 0x0002, 0x0000};  // left, middle, right
  const uint16_t bit = kButtonBits[button & 0x03];
  if (!(button & kMotion)) {
    if (release) {
      mouseButtons_ = static_cast<uint16_t>(mouseButtons_ & ~bit);
      if (bit == 0) mouseButtons_ = 0;  // an old-style release names no button
    } else {
      mouseButtons_ = static_cast<uint16_t>(mouseButtons_ | bit);
    }
  }
  out.emplace_back(pc::MouseInput{column, row, mouseButtons_});
}

}  // namespace terminal
