#pragma once
// Short strings: a length byte and up to N CP437 characters, cut on assignment. The layout
// is the one DOS programs keep in their records, so a PString can sit inside a packed view.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

template <size_t N>
struct PString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");

  uint8_t length = 0;
  std::array<uint8_t, N> chars{};

  constexpr PString() = default;
  constexpr PString(std::string_view s) { Assign(s); }  // NOLINT: cutting is the point

  static constexpr size_t kCapacity = N;

  constexpr void Assign(std::string_view s) {
    length = static_cast<uint8_t>(std::min(s.size(), N));
    for (size_t i = 0; i < length; ++i) chars[i] = static_cast<uint8_t>(s[i]);
  }
  constexpr size_t Length() const { return std::min<size_t>(length, N); }
  constexpr bool Empty() const { return Length() == 0; }
  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(chars.data()), Length());
  }
  std::string Str() const { return std::string(View()); }
  constexpr uint8_t operator[](size_t i) const { return chars[i]; }

  // Appends what fits; the rest is cut.
  constexpr void Append(std::string_view s) {
    const size_t room = N - Length();
    const size_t n = std::min(room, s.size());
    for (size_t i = 0; i < n; ++i) chars[Length() + i] = static_cast<uint8_t>(s[i]);
    length = static_cast<uint8_t>(Length() + n);
  }
  constexpr void Append(char c) { Append(std::string_view(&c, 1)); }

  friend bool operator==(const PString& a, const PString& b) { return a.View() == b.View(); }
  friend bool operator==(const PString& a, std::string_view b) { return a.View() == b; }
};

}  // namespace pc
