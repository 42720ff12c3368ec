#pragma once
// The host's standard streams as the console of a session without a screen: bytes written
// to CON go to standard output, keys come from standard input.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dos {

// Standard output: CP437 turned into UTF-8 (controls pass as controls, so line ends stay
// as the program wrote them), or the bytes as they are.
class HostOutput {
 public:
  HostOutput(std::FILE* file, std::ostream* stream, bool raw)
      : file_(file), stream_(stream), raw_(raw) {}
  void Put(std::string_view cp437);

 private:
  std::FILE* file_;
  std::ostream* stream_;  // wins over file_ when set
  bool raw_;
};

// Standard input as CP437 characters: UTF-8 decoded one character at a time, LF (and a
// CR LF pair) as one CR, the Enter key's code.
class HostInput {
 public:
  explicit HostInput(std::FILE* file);

  // The next character without taking it, waiting for it if `wait`; nullopt when none is
  // there yet (or at the end of input).
  std::optional<uint8_t> Peek(bool wait);
  // Takes the character Peek gave.
  void Pop();
  // True once the input has ended and every character has been taken.
  bool Ended() const { return ended_ && chars_.empty(); }

 private:
  // Reads what there is (all of it, if `wait`, up to the end of one UTF-8 character).
  void Fill(bool wait);
  std::optional<int> NextByte(bool wait);
  void Decode();

  std::FILE* file_;
  int fd_;  // -1 for streams without one (memory streams never make us wait)
  std::string bytes_;  // undecoded bytes
  std::deque<uint8_t> chars_;
  bool ended_ = false;
  bool lastWasCr_ = false;
};

}  // namespace dos
