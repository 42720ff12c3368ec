/*
 * Translates between CP437 bytes and the host's UTF-8, and upper-cases CP437 text. Outbound, a
 * byte indexes a 256-entry glyph table and its code point is encoded; inbound, each decoded
 * sequence is looked up in the upper-half table that the glyph table is also built from. The only
 * state is constant tables.
 */
#include "platform/pc/cp437.h"

#include <utility>

namespace pc {

namespace {
constexpr std::array<char32_t, 256> MakeGlyphs() {
  std::array<char32_t, 256> t{};
  for (size_t i = 0; i < 32; ++i) t[i] = cp437_detail::kLow[i];
  for (size_t i = 32; i < 127; ++i) t[i] = static_cast<char32_t>(i);
  t[127] = cp437_detail::kHouse;
  for (size_t i = 0; i < 128; ++i) t[128 + i] = cp437_detail::kHigh[i];
  return t;
}
}  // namespace

// The initializer is a constant expression, so the table is filled before any dynamic initializer
// can read it.
const std::array<char32_t, 256> kCp437Glyphs = MakeGlyphs();

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Example: byte 0xB3 is U+2502 and becomes E2 94 82.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view cp437, ControlBytes mode) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char ch : cp437) {
    const auto b = static_cast<uint8_t>(ch);
    // Byte 0x0A stays a line feed here, but as a glyph it becomes U+25D9.
    if (mode == ControlBytes::kAsControls && (b < 0x20 || b == 0x7F)) {
      out += ch;
    } else {
      AppendUtf8(out, kCp437Glyphs[b]);
    }
  }
  return out;
}

std::optional<uint8_t> CodePointToCp437(char32_t c) { return cp437_detail::FromCodePoint(c); }

namespace {
constexpr std::pair<unsigned char, unsigned char> kCapitals[] = {
    {0x81, 0x9A},  // ü Ü
    {0x84, 0x8E},  // ä Ä
    {0x94, 0x99},  // ö Ö
    {0x87, 0x80},  // ç Ç
    {0x82, 0x90},  // é É
    {0x86, 0x8F},  // å Å
    {0x91, 0x92},  // æ Æ
    {0xA4, 0xA5},  // ñ Ñ
};
}  // namespace

char UpperCp437(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
  for (const auto& [lower, upper] : kCapitals) {
    if (u == lower) return static_cast<char>(upper);
  }
  return c;
}

std::string UpperCp437(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperCp437(c);
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The decoder moves i on by at least one byte, so the loop ends; a malformed byte decodes to
  // U+FFFD, which has no CP437 code and becomes '?'.
  for (size_t i = 0; i < utf8.size();) {
    const auto c = CodePointToCp437(cp437_detail::DecodeUtf8(utf8, i));
    out += c ? static_cast<char>(*c) : '?';
  }
  return out;
}

}  // namespace pc
