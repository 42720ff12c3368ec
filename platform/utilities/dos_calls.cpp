/*
 * Turns plain C++ calls into the registers and memory that INT 21h and INT 15h take. Data passes
 * through three fixed areas of the program's data segment (request, reply, text); a call that
 * carries data fills its area, points the registers at it, issues the interrupt and copies the
 * answer out. The areas are shared between calls, so whatever one leaves there lasts only until
 * the next that uses the same area.
 */
#include "platform/utilities/dos_calls.h"

#include <algorithm>

namespace utilities {

namespace {

constexpr uint16_t kRequestArea = 0x000;
constexpr uint16_t kReplyArea = 0x200;
constexpr uint16_t kTextArea = 0x400;
constexpr size_t kAreaSize = 0x200;
// 60h paragraphs of 16 bytes are 600h bytes, which the three areas of 200h bytes fill completely;
// a larger or further area needs a larger value here.
constexpr uint16_t kDataParagraphs = 0x60;
constexpr uint8_t kWriteHandle = 0x40;
constexpr uint8_t kReadNoEcho = 0x08;
constexpr uint16_t kStandardOutput = 1;
constexpr uint8_t kWait = 0x86;
constexpr uint8_t kServerInformation = 0x11;
constexpr uint16_t kServerInformationLength = 128;
constexpr size_t kServerNameField = 48;
constexpr uint8_t kConnectionServices = 0xE3;

}  // namespace

dos::ProgramImage UtilityImage() {
  dos::ProgramImage image;
  image.segments = {{"CODE", 1}, {"DATA", kDataParagraphs}};
  image.dataSegment = 1;
  image.maxExtraParagraphs = 0;
  return image;
}

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    // The umlaut tests look at the byte as it was before any change, so at most one of the four
    // cases applies: 81h becomes 9Ah, and a byte outside these cases stays as it is.
    const auto b = static_cast<uint8_t>(ch);
    constexpr uint8_t kAe = 0x84, kOe = 0x94, kUe = 0x81;
    constexpr uint8_t kUpperAe = 0x8E, kUpperOe = 0x99, kUpperUe = 0x9A;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (b == kAe) ch = static_cast<char>(kUpperAe);
    if (b == kOe) ch = static_cast<char>(kUpperOe);
    if (b == kUe) ch = static_cast<char>(kUpperUe);
  }
  return out;
}

uint32_t DosCalls::At(uint16_t offset) const { return pc::Linear(c_.DataSegment(), offset); }

void DosCalls::Print(std::string_view text) {
  while (!text.empty()) {
    // Longer text goes out in pieces of the text area's size: 1200 bytes become writes of 512, 512
    // and 176. Empty text makes no call, which matters because a DOS write of zero bytes cuts a
    // file at its current position.
    const size_t n = std::min(text.size(), kAreaSize);
    c_.mem.WriteBlock(At(kTextArea), text.data(), n);
    pc::Regs r;
    r.SetAH(kWriteHandle);
    r.bx = kStandardOutput;
    r.cx = static_cast<uint16_t>(n);
    r.ds = c_.DataSegment();
    r.dx = kTextArea;
    c_.cpu.Int(0x21, r);
    text.remove_prefix(n);
  }
}

uint8_t DosCalls::ReadKeyNoEcho() {
  pc::Regs r;
  r.SetAH(kReadNoEcho);
  c_.cpu.Int(0x21, r);
  return r.AL();
}

void DosCalls::Delay(uint32_t microseconds) {
  pc::Regs r;
  r.SetAH(kWait);
  // The count is split over CX:DX, high word first: 2,000,000 is 1E8480h, so CX is 001Eh and DX is
  // 8480h.
  r.cx = static_cast<uint16_t>(microseconds >> 16);
  r.dx = static_cast<uint16_t>(microseconds);
  c_.cpu.Int(0x15, r);
}

uint8_t DosCalls::ShellRequest(uint8_t function, const std::vector<uint8_t>& request,
                               uint16_t replyLength, std::vector<uint8_t>& reply) {
  c_.mem.Fill(At(kRequestArea), 0, kAreaSize);
  c_.mem.Fill(At(kReplyArea), 0, kAreaSize);
  // Two bytes of each area belong to the length word, so at most 510 bytes of request or reply fit
  // and a longer request is cut.
  const size_t length = std::min(request.size(), kAreaSize - 2);
  c_.mem.Write16(At(kRequestArea), static_cast<uint16_t>(length));
  c_.mem.WriteBlock(At(kRequestArea) + 2, request.data(), length);
  const uint16_t room = std::min<uint16_t>(replyLength, kAreaSize - 2);
  c_.mem.Write16(At(kReplyArea), room);
  pc::Regs r;
  r.SetAH(function);
  r.ds = c_.DataSegment();
  r.si = kRequestArea;
  r.es = c_.DataSegment();
  r.di = kReplyArea;
  c_.cpu.Int(0x21, r);
  // The reply gets its full size whatever AL says, with zeros where nothing was written, so
  // callers can index it without checking its length.
  reply.resize(room);
  c_.mem.ReadBlock(At(kReplyArea) + 2, reply.data(), room);
  return r.AL();
}

void DosCalls::WipeRequest() { c_.mem.Fill(At(kRequestArea), 0, kAreaSize); }

uint8_t DosCalls::ShellCall(uint8_t function, uint8_t subfunction, std::string_view text) {
  c_.mem.Fill(At(kTextArea), 0, kAreaSize);
  // At most 511 bytes are copied into the cleared area, so a zero byte always ends the text.
  c_.mem.WriteBlock(At(kTextArea), text.data(), std::min(text.size(), kAreaSize - 1));
  pc::Regs r;
  r.SetAH(function);
  r.SetAL(subfunction);
  r.ds = c_.DataSegment();
  r.si = kTextArea;
  c_.cpu.Int(0x21, r);
  return r.AL();
}

std::string DosCalls::AttachedServer() {
  std::vector<uint8_t> reply;
  if (ShellRequest(kConnectionServices, {kServerInformation}, kServerInformationLength, reply) !=
      0) {
    return {};
  }
  std::string name;
  // The name ends at the first zero or after 48 bytes, whichever comes first; both lie within the
  // 128 bytes of the reply.
  for (size_t i = 0; i < kServerNameField && reply[i] != 0; ++i) {
    name.push_back(static_cast<char>(reply[i]));
  }
  return name;
}

}  // namespace utilities
