#pragma once
// Code page 437: the bytes on screen and in files are CP437; the host speaks UTF-8.
// German texts in the source are UTF-8 literals turned into CP437 at compile time with
// `"Weiter"_cp437`; nothing guesses encodings at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The glyph each byte shows. 0 is a blank; 1-31 and 127 are the PC's glyphs, not controls.
extern const std::array<char32_t, 256> kCp437Glyphs;

namespace cp437_detail {
// The upper half and the PC glyphs of the lower controls, for compile-time lookups.
inline constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
inline constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
inline constexpr char32_t kHouse = 0x2302;  // glyph of 127

// A text character (not a glyph) to CP437: ASCII as itself, the upper half by table, and a
// few look-alikes that keyboards and editors produce.
constexpr std::optional<uint8_t> FromCodePoint(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  if (c == 0x03B2) return uint8_t{0xE1};  // Greek beta typed for sharp s
  if (c == 0x03BC) return uint8_t{0xE6};  // Greek mu for micro sign
  return std::nullopt;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i. Malformed
// bytes (over-long forms included) give U+FFFD and advance by one.
constexpr char32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  int extra = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // An over-long form (C0 8A for a line feed), a surrogate or a code past Unicode's end is
  // no character: such forms are how filters are slipped past.
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += extra + 1;
  return c;
}

template <size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  consteval size_t Cp437Length() const {
    size_t n = 0;
    std::string_view view(text, N - 1);
    for (size_t i = 0; i < view.size(); ++n) DecodeUtf8(view, i);
    return n;
  }
};

template <size_t N>
struct Cp437Text {
  std::array<char, N + 1> bytes{};
  constexpr std::string_view View() const { return std::string_view(bytes.data(), N); }
  constexpr operator std::string_view() const { return View(); }
  constexpr const char* CStr() const { return bytes.data(); }
};

template <Utf8Literal L>
consteval auto Convert() {
  Cp437Text<L.Cp437Length()> out{};
  std::string_view view(L.text, sizeof(L.text) - 1);
  size_t n = 0;
  for (size_t i = 0; i < view.size();) {
    const auto c = FromCodePoint(DecodeUtf8(view, i));
    if (!c) throw "character has no CP437 code";  // a compile error in a consteval context
    out.bytes[n++] = static_cast<char>(*c);
  }
  return out;
}
}  // namespace cp437_detail

namespace cp437_detail {
// One converted copy per literal, with static storage, so the view never dangles.
template <Utf8Literal L>
inline constexpr auto kStored = Convert<L>();
}  // namespace cp437_detail

inline namespace literals {
// "Schreibgeschützt"_cp437 → a view of the CP437 bytes, checked and converted by the
// compiler (`using namespace pc::literals;`).
template <cp437_detail::Utf8Literal L>
consteval std::string_view operator""_cp437() {
  return cp437_detail::kStored<L>.View();
}
}  // namespace literals

// Screen and file text (CP437 bytes) to UTF-8 for the host. `glyphs` shows 0-31 and 127 as
// the PC draws them; otherwise they pass through as control bytes (line ends in files).
enum class ControlBytes { kAsGlyphs, kAsControls };
std::string Cp437ToUtf8(std::string_view cp437, ControlBytes mode = ControlBytes::kAsControls);
void AppendUtf8(std::string& out, char32_t c);

// Upper case as DOS and NetWare make it: a-z and the accented CP437 letters that have a
// capital (ä → Ä, é → É …); ß and the rest stay.
char UpperCp437(char c);
std::string UpperCp437(std::string_view s);

// Host text to CP437. Characters CP437 lacks become '?'.
std::string Utf8ToCp437(std::string_view utf8);
std::optional<uint8_t> CodePointToCp437(char32_t c);

}  // namespace pc
