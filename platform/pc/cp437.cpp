#include "platform/pc/cp437.h"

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

const std::array<char32_t, 256> kCp437Glyphs = MakeGlyphs();

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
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
    if (mode == ControlBytes::kAsControls && (b < 0x20 || b == 0x7F)) {
      out += ch;
    } else {
      AppendUtf8(out, kCp437Glyphs[b]);
    }
  }
  return out;
}

std::optional<uint8_t> CodePointToCp437(char32_t c) { return cp437_detail::FromCodePoint(c); }

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = CodePointToCp437(cp437_detail::DecodeUtf8(utf8, i));
    out += c ? static_cast<char>(*c) : '?';
  }
  return out;
}

}  // namespace pc
