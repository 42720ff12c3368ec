#pragma once
// MENUDEMO's capture words: each makes the capture calls it names for one printer port and
// prints every completion code and then the port's capture record as the program holds it
// (the queue id in native order).

#include <functional>
#include <string>
#include <string_view>

#include "src/netware/bindery.h"
#include "src/netware/netware.h"

namespace menu_demo {

using PrintLine = std::function<void(const std::string&)>;

class CaptureWords {
 public:
  CaptureWords(netware::NetWare& netWare, netware::Bindery& bindery, PrintLine print)
      : netWare_(netWare), bindery_(bindery), print_(std::move(print)) {}

  // CAPTURE n queue: the queue by name (B806h), then, when it was set, the capture started
  // (DFh 04h).
  void Capture(std::string_view port, std::string_view queue);
  // ENDCAPTURE n: DFh 05h.
  void EndCapture(std::string_view port);
  // TIMEOUT n seconds: the record read, its flush timeout set in ticks and written back.
  void Timeout(std::string_view port, std::string_view seconds);
  // FLAGS n: B802h.
  void Flags(std::string_view port);

 private:
  // 1 to 3, or 0 after saying what is wrong.
  int Port(std::string_view text);
  void Code(const std::string& call, int port, uint8_t code);
  void ShowRecord(int port);

  netware::NetWare& netWare_;
  netware::Bindery& bindery_;
  PrintLine print_;
};

}  // namespace menu_demo
