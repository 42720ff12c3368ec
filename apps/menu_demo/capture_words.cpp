/*
 * Carries out typed commands on the capture state of the printer ports and prints the NetWare
 * return code of each step. A command first checks its port text and makes no call if that is
 * refused. After a change the record is read back and printed, so the output shows the state in
 * force and not the one asked for.
 */
#include "apps/menu_demo/capture_words.h"

#include <charconv>
#include <cstdio>

namespace menu_demo {

namespace {

// The timer runs at about 18.2 ticks a second; whole ticks keep the sum simple. The limit comes to
// 3640 seconds, as 3640 * 18 = 65520 still fits in 16 bits and 3641 * 18 = 65538 does not.
constexpr int kTicksPerSecond = 18;
// The flush timeout is 16 bits of ticks.
constexpr int kMaxTimeoutSeconds = 0xFFFF / kTicksPerSecond;
constexpr size_t kBytesPerLine = 16;

// Accepts the text only if all of it is a number: "12x", "+1" and an empty text fail. After a
// failure value may still have changed, as "12x" leaves 12 in it.
bool Number(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string BannerText(const netware::CaptureFlags& f) {
  std::string text;
  // Stops at the first zero byte or at the end of the array, so a text that fills the field needs
  // no terminator.
  for (uint8_t c : f.bannerText) {
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return text;
}

}  // namespace

// Returns 0 for a bad port, after printing the complaint, so callers simply return.
int CaptureWords::Port(std::string_view text) {
  int port = 0;
  if (Number(text, port) && port >= 1 && port <= 3) return port;
  print_("Port 1 bis 3 erwartet, nicht \"" + std::string(text) + "\"");
  return 0;
}

void CaptureWords::Code(const std::string& call, int port, uint8_t code) {
  char text[64];
  // Cuts the line at 63 characters, which a long queue name can reach.
  std::snprintf(text, sizeof text, "%s LPT%d: Code %02Xh", call.c_str(), port, code);
  print_(text);
}

void CaptureWords::ShowRecord(int port) {
  netware::CaptureFlags f{};
  const uint8_t code = netWare_.NetGetCaptureFlags(static_cast<uint8_t>(port), f);
  Code("B802h Lesen", port, code);
  if (code != 0) return;
  char text[160];
  // Two lines, so that neither wraps on 80 columns.
  std::snprintf(text, sizeof text, "LPT%d: Flags %02Xh, Tab %u, Kopien %u, Form %u, Timeout %u, Queue %08Xh",
                port, f.printFlags, f.tabSize, f.copies, f.formType,
                static_cast<unsigned>(f.flushTimeout.Get()), static_cast<unsigned>(f.queueId.Get()));
  print_(text);
  print_("LPT" + std::to_string(port) + ": Banner \"" + BannerText(f) + "\"");
  // Dumps the record as it lies in memory, 16 bytes a row with decimal offsets; numbers of several
  // bytes appear in their stored byte order.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&f);
  for (size_t line = 0; line < sizeof f; line += kBytesPerLine) {
    std::string hex;
    std::snprintf(text, sizeof text, "  %02zu:", line);
    hex = text;
    for (size_t i = line; i < line + kBytesPerLine && i < sizeof f; ++i) {
      std::snprintf(text, sizeof text, " %02X", bytes[i]);
      hex += text;
    }
    print_(hex);
  }
}

void CaptureWords::Capture(std::string_view portText, std::string_view queue) {
  const int port = Port(portText);
  if (port == 0) return;
  const auto n = static_cast<uint8_t>(port);
  const uint8_t code = netWare_.NetSetCaptureQueue(n, queue, bindery_);
  Code("B806h Queue " + std::string(queue), port, code);
  // Started after a failed queue, the port would print to the queue it had before.
  if (code == 0) Code("DFh 04h Start", port, netWare_.NetStartCapture(n));
  ShowRecord(port);
}

void CaptureWords::EndCapture(std::string_view portText) {
  const int port = Port(portText);
  if (port == 0) return;
  Code("DFh 05h Ende", port, netWare_.NetEndCapture(static_cast<uint8_t>(port)));
  ShowRecord(port);
}

void CaptureWords::Timeout(std::string_view portText, std::string_view secondsText) {
  const int port = Port(portText);
  if (port == 0) return;
  int seconds = 0;
  if (!Number(secondsText, seconds) || seconds < 0 || seconds > kMaxTimeoutSeconds) {
    char text[80];
    std::snprintf(text, sizeof text, "Timeout 0 bis %d Sekunden erwartet, nicht \"%s\"", kMaxTimeoutSeconds,
                  std::string(secondsText).c_str());
    print_(text);
    return;
  }
  const auto n = static_cast<uint8_t>(port);
  // The whole record is read, changed in one field and written back, so the other settings
  // survive. After a failed read there is nothing valid to write, hence the return.
  netware::CaptureFlags f{};
  const uint8_t code = netWare_.NetGetCaptureFlags(n, f);
  Code("B802h Lesen", port, code);
  if (code != 0) return;
  // 60 seconds become 1080 ticks. The range check above keeps the cast from losing bits.
  f.flushTimeout.Set(static_cast<uint16_t>(seconds * kTicksPerSecond));
  Code("B803h Schreiben", port, netWare_.NetSetCaptureFlags(n, f));
  ShowRecord(port);
}

void CaptureWords::Flags(std::string_view portText) {
  const int port = Port(portText);
  if (port != 0) ShowRecord(port);
}

}  // namespace menu_demo
