/*
 * Runs menu::AddUserListItems against a scripted NetWare server and checks which connections it
 * asks for and which padded items it hands over. Serve plays the server: it answers each request
 * from a maximum and a map of connection number to name, while FakeShell keeps the requests in its
 * log, from which ConnectionsAsked reads back the order of the walk. The fake has to be installed
 * in the machine before the list is built. The last test uses the demo network instead of the
 * script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "src/menu/user_list.h"
#include "tests/src/netware/demo_network.h"
#include "tests/src/netware/fake_shell.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using netware_test::FakeShell;

constexpr uint8_t kServerInfo = 0x11;
constexpr uint8_t kConnectionInfo = 0x16;

// A server that claims `maxConnections` and has `names` logged in; every other connection
// is free (an empty name).
FakeShell::Answer Serve(const std::vector<uint8_t>& request, uint16_t maxConnections,
                        const std::map<int, std::string>& names) {
  // A request of another kind gets this default answer with no reply bytes filled in.
  FakeShell::Answer answer;
  if (request[2] == kServerInfo) {
    answer.reply.assign(128, 0);
    // The maximum goes out high byte first: 1000 is 0x03E8, so byte 50 holds 0x03 and byte 51
    // holds 0xE8.
    answer.reply[50] = static_cast<uint8_t>(maxConnections >> 8);
    answer.reply[51] = static_cast<uint8_t>(maxConnections);
  } else if (request[2] == kConnectionInfo) {
    // The zero fill leaves the name of an unlisted connection empty and ends a listed one. The
    // longest name used here, 40 characters from offset 6, ends at byte 45 of 62.
    answer.reply.assign(62, 0);
    const auto named = names.find(request[3]);
    if (named != names.end()) {
      answer.reply[5] = 1;  // a user
      std::copy(named->second.begin(), named->second.end(), answer.reply.begin() + 6);
    }
  }
  return answer;
}

std::vector<int> ConnectionsAsked(const FakeShell& shell) {
  std::vector<int> out;
  for (const std::vector<uint8_t>& r : shell.log) {
    if (r[2] == kConnectionInfo) out.push_back(r[3]);
  }
  return out;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// The items are compared in order and with duplicates, so ANNA at connections 1 and 5 must give
// two items with BERND between them.
TEST(UserList, EveryNamedConnectionUpToTheMaximumIsOneItemOf30) {
  const std::string forty = "MITARBEITERIN_DER_BUCHHALTUNG_IM_ERDGESC";
  struct Case {
    const char* name;
    uint16_t maxConnections;
    std::map<int, std::string> names;
    std::vector<std::string> items;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {"free connections are left out, a user at two stations is listed twice", 5,
       {{1, "ANNA"}, {3, "BERND"}, {5, "ANNA"}},
       {"ANNA                          ", "BERND                         ",
        "ANNA                          "},
       Range(1, 5)},
      {"a long name is cut to 30", 2, {{2, forty}}, {forty.substr(0, 30)}, Range(1, 2)},
      {"a name beyond the maximum is not asked for", 2, {{3, "ANNA"}}, {}, Range(1, 2)},
      {"a server without connections", 0, {{1, "ANNA"}}, {}, {}},
  };
  for (const Case& k : cases) {
    FakeShell shell;
    shell.server = [&](const std::vector<uint8_t>& r) { return Serve(r, k.maxConnections, k.names); };
    std::vector<std::string> items;
    // Starting at -1 tells a run that never reached the call from one that returned 0, which the
    // last two cases expect.
    int count = -1;
    crt_test::Rig rig;
    rig.Run([&](crt_test::Modules& m) {
      shell.Install(rig.h.GetMachine());
      netware::NetWare nw(m.rt);
      count = menu::AddUserListItems(nw, [&](std::string_view item) { items.emplace_back(item); });
      return 0;
    });
    EXPECT_EQ(items, k.items) << k.name;
    EXPECT_EQ(count, static_cast<int>(k.items.size())) << k.name;
    EXPECT_EQ(ConnectionsAsked(shell), k.asked) << k.name;
  }
}

TEST(UserList, AServerClaiming1000ConnectionsIsWalkedTo255) {
  std::map<int, std::string> all;
  // A connection number travels in the single byte request[3], so 255 is the highest that can be
  // asked for, whatever maximum the server claims.
  for (int c = 1; c <= 255; ++c) all[c] = "U" + std::to_string(c);
  FakeShell shell;
  shell.server = [&](const std::vector<uint8_t>& r) { return Serve(r, 1000, all); };
  int count = 0;
  std::string last;
  crt_test::Rig rig;
  rig.Run([&](crt_test::Modules& m) {
    shell.Install(rig.h.GetMachine());
    netware::NetWare nw(m.rt);
    // The view is copied into a string, since it is compared only after the run.
    count = menu::AddUserListItems(nw, [&](std::string_view item) { last = item; });
    return 0;
  });
  EXPECT_EQ(count, 255);
  EXPECT_EQ(ConnectionsAsked(shell), Range(1, 255));
  EXPECT_EQ(last, menu::UserListItem("U255"));
}

TEST(UserList, TheDemoNetworkListsAnnaAndBerndsStandingConnection) {
  const netware_test::DemoNetwork demo;
  std::vector<std::string> items;
  netware_test::RunClient(demo, "FS1", true, [&](netware_test::Client& c) {
    menu::AddUserListItems(c.netWare, [&](std::string_view item) { items.emplace_back(item); });
  });
  // Sorting makes the check independent of the connection numbers the demo network gives the two
  // users.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{menu::UserListItem("ANNA"), menu::UserListItem("BERND")}));
  for (const std::string& item : items) EXPECT_EQ(item.size(), 30u);
}

}  // namespace
