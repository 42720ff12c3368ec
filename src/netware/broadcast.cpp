// E1h 00h: a one-line broadcast message to a list of connections.

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/netware/netware.h"

namespace netware {

namespace {

constexpr uint8_t kMessageServices = 0xE1;
constexpr uint8_t kSendBroadcast = 0x00;
constexpr size_t kMaxMessage = 55;
constexpr uint16_t kBroadcastReply = 382;
constexpr uint8_t kNotDelivered = 0xFF;

// The result as it reads when the shell wrote nothing: every connection not reached.
ConnectionList NoneReached(const ConnectionList& to) {
  ConnectionList none;
  none.count = to.count;
  std::fill_n(none.numbers.begin(), to.count, kNotDelivered);
  return none;
}

}  // namespace

ConnectionList NetWare::NetSendBroadcast(std::string_view message, const ConnectionList& to) {
  const std::string_view cut = message.substr(0, kMaxMessage);
  std::vector<uint8_t> request;
  request.reserve(3u + to.count + cut.size());
  request.push_back(kSendBroadcast);
  request.push_back(to.count);
  request.insert(request.end(), to.numbers.begin(), to.numbers.begin() + to.count);
  request.push_back(static_cast<uint8_t>(cut.size()));
  request.insert(request.end(), cut.begin(), cut.end());

  // Preset as not delivered, so that a shell that writes no reply cannot read as success.
  const ConnectionList preset = NoneReached(to);
  std::vector<uint8_t> reply(kBroadcastReply, 0);
  std::memcpy(reply.data(), &preset, sizeof preset);
  const uint8_t code = Request(kMessageServices, request, kBroadcastReply, reply);
  if (code != 0) return preset;
  ConnectionList result;
  std::memcpy(&result, reply.data(), sizeof result);
  return result;
}

}  // namespace netware
