/*
 * Checks how NetSendBroadcast builds its request and what it reports back for the connections it
 * addresses, with the client module running against the demo network. The tests log in on FS1
 * through RunClient and send from inside its body. They look at the shell's call log for the bytes
 * sent, at the returned list for the results, and at the server for the message held at a
 * connection. Sends in one body share the shell and its server, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/netware/netware.h"
#include "tests/src/netware/demo_network.h"

namespace {

using netware::ConnectionList;
using netware_test::Client;
using netware_test::DemoNetwork;
using netware_test::RunClient;

// BERND stands at connection 2 in the demo; CLAUDIA at 7 refuses messages; 5 is free.
const char kRefusingClaudia[] =
    "[[server.connection]]\nnumber = 7\nuser = \"CLAUDIA\"\nnode = \"00:00:1B:2C:3D:77\"\n"
    "refuses_messages = true\n";

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char h[4];
  for (uint8_t b : bytes) {
    std::snprintf(h, sizeof h, "%02X ", b);
    out += h;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Relies on a fresh list having count 0; the numbers given must fit into the list's array.
ConnectionList ListOf(std::initializer_list<uint8_t> numbers) {
  ConnectionList list;
  for (uint8_t n : numbers) list.numbers[list.count++] = n;
  return list;
}

std::vector<uint8_t> Results(const ConnectionList& reply) {
  return {reply.numbers.begin(), reply.numbers.begin() + reply.count};
}

// The reference points into the shell's log, so finish with it before the next ClearCalls. EXPECT
// is used because ASSERT cannot return from a function with a result.
const netshell::CallRecord& OnlyBroadcast(const netshell::Shell& shell) {
  EXPECT_EQ(shell.Calls().size(), 1u);
  return shell.Calls().back();
}

TEST(Broadcast, TheRequestCarriesTheListAndTheMessageAndAReplyAreaOf382) {
  const DemoNetwork demo;
  RunClient(demo, "FS1", true, [&](Client& c) {
    c.netWare.NetSendBroadcast("Hallo", ListOf({5}));
    const netshell::CallRecord& call = OnlyBroadcast(c.shell);
    EXPECT_EQ(call.entry.ax >> 8, 0xE1);
    // Length word 9, low byte first: subfunction, count and message length take one byte each, the
    // single number one and "Hallo" five.
    EXPECT_EQ(Hex(call.request), "09 00 00 01 05 05 48 61 6C 6C 6F");
    EXPECT_EQ(Hex({call.reply[0], call.reply[1]}), "7E 01");

    c.shell.ClearCalls();
    const std::string seventy(70, 'x');
    c.netWare.NetSendBroadcast(seventy, ListOf({2, 5}));
    const std::vector<uint8_t>& request = OnlyBroadcast(c.shell).request;
    // Length word, two numbers, 55 characters left of the 70, and three single bytes: 62 in all,
    // so the length word itself is 60 (3Ch). The ASSERT guards the indexing below.
    ASSERT_EQ(request.size(), 2u + 2 + 55 + 3);
    EXPECT_EQ(Hex({request[0], request[1], request[2], request[3], request[4], request[5], request[6]}),
              "3C 00 00 02 02 05 37");
    EXPECT_EQ(std::string(request.begin() + 7, request.end()), seventy.substr(0, 55));
  });
}

TEST(Broadcast, EachConnectionGetsItsOwnResult) {
  struct Case {
    const char* name;
    ConnectionList to;
    std::vector<uint8_t> results;  // 01h: any non-zero value
  };
  const Case cases[] = {
      {"a standing connection", ListOf({2}), {0x00}},
      {"a free connection", ListOf({5}), {0x01}},
      {"a refusing station", ListOf({7}), {0x01}},
      {"all three, in the request's order", ListOf({7, 5, 2}), {0x01, 0x01, 0x00}},
  };
  const DemoNetwork demo(kRefusingClaudia);
  RunClient(demo, "FS1", true, [&](Client& c) {
    for (const Case& k : cases) {
      // Takes away what an earlier send left at connection 2, so that each case starts with
      // nothing held there.
      c.shell.Server()->TakeMessage(2);
      const ConnectionList reply = c.netWare.NetSendBroadcast("Hallo", k.to);
      std::vector<uint8_t> got = Results(reply);
      // Only zero against non-zero is compared, so the exact code for a free or refusing station
      // stays open.
      for (uint8_t& b : got) b = b == 0 ? 0 : 1;
      EXPECT_EQ(Hex(got), Hex(k.results)) << k.name;
    }
    c.shell.Server()->TakeMessage(2);
    c.netWare.NetSendBroadcast("Feierabend", ListOf({2}));
    EXPECT_EQ(c.shell.Server()->TakeMessage(2), "Feierabend");
  });
}

TEST(Broadcast, ACallThatFailsAsAWholeReachesNobody) {
  const DemoNetwork demo;
  RunClient(demo, "FS1", true, [&](Client& c) {
    c.shell.SetFault({0xE1, 0x00}, 0xFF);
    const ConnectionList one = c.netWare.NetSendBroadcast("Hallo", ListOf({2}));
    EXPECT_EQ(Hex(Results(one)), "FF");
    // Also where the shell's reply area would have held an earlier success.
    c.shell.ClearFaults();
    c.netWare.NetSendBroadcast("Hallo", ListOf({2, 2}));
    c.shell.SetFault({0xE1, 0x00}, 0x96);
    const ConnectionList two = c.netWare.NetSendBroadcast("Hallo", ListOf({2, 2}));
    // The shell failed with 96h, yet each entry reads FFh: the module marks every addressee as
    // failed instead of passing on the code or the old results.
    EXPECT_EQ(Hex(Results(two)), "FF FF");
  });
}

}  // namespace
