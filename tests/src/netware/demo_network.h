#pragma once
// The demo network on the real stand-in servers, for the client module's tests: the
// workstation's shell attached to one of its servers, the calls logged by the shell.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"
#include "platform/netshell/shell.h"
#include "src/netware/bindery.h"
#include "tests/src/screen/crt_fixture.h"

namespace netware_test {

// The demo network on the real stand-in servers, with three test groups on FS1 (and
// `extraFs1` after them) and ANNA's password made cheap to check.
class DemoNetwork {
 public:
  explicit DemoNetwork(const std::string& extraFs1 = "") {
    static int serial = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("netware_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(folder_);
    std::ifstream in(SUITE_SOURCE_DIR "/demo/network.toml");
    std::stringstream text;
    text << in.rdbuf();
    std::string toml = text.str();
    std::string extra, members;
    char user[8];
    for (int i = 1; i <= 39; ++i) {
      std::snprintf(user, sizeof user, "P%02d", i);
      extra += std::string("[[server.user]]\nname = \"") + user + "\"\n";
      members += std::string(i == 35 ? "\"ANNA\", " : "") + "\"" + user + "\", ";
    }
    extra += "[[server.group]]\nname = \"PROJEKT\"\nmembers = [" + members + "]\n";
    extra += "[[server.group]]\nname = \"VERK\u00c4UFER\"\nmembers = [\"BERND\", \"ANNA\"]\n";
    extra += "[[server.group]]\nname = \"LEER\"\nmembers = []\n" + extraFs1 + "\n";
    const size_t fs2 = toml.find("[[server]]\nname = \"FS2\"");
    EXPECT_NE(fs2, std::string::npos);
    toml.insert(fs2, extra);
    auto parsed = fileserver::ParseNetworkDefinition(toml, "network.toml");
    EXPECT_TRUE(std::holds_alternative<fileserver::NetworkDefinition>(parsed));
    definition_ = std::get<fileserver::NetworkDefinition>(parsed);
    for (fileserver::UserDefinition& u : definition_.servers.at(0).users) {
      if (u.name == "ANNA") u.passwordHash = *fileserver::HashPassword("anna", fileserver::HashCost::kMinimal);
    }
  }
  ~DemoNetwork() { std::filesystem::remove_all(folder_); }
  DemoNetwork(const DemoNetwork&) = delete;
  DemoNetwork& operator=(const DemoNetwork&) = delete;

  // Opened on the thread that runs the machine, which is the one that uses it.
  std::shared_ptr<fileserver::Network> Open() const {
    auto opened = fileserver::Network::Open(folder_ / "network.db", definition_);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<fileserver::Network>>(opened));
    return std::shared_ptr<fileserver::Network>(
        std::get<std::unique_ptr<fileserver::Network>>(opened).release());
  }

 private:
  std::filesystem::path folder_;
  fileserver::NetworkDefinition definition_;
};

struct Client {
  netware::NetWare& netWare;
  netware::Bindery& bindery;
  netshell::Shell& shell;
};

// Runs `body` in a program with the workstation's shell attached to `server`, logged in as
// ANNA or not; the shell's call log starts empty.
inline void RunClient(const DemoNetwork& demo, const char* server, bool login,
                      const std::function<void(Client&)>& body) {
  crt_test::Rig rig;
  rig.Run([&](crt_test::Modules& m) {
    netshell::ShellOptions options;
    options.network = demo.Open();
    netshell::Shell& shell = netshell::Shell::Install(rig.GetSession().Dos(), options);
    EXPECT_EQ(shell.Attach(server), fileserver::Code::kOk);
    if (login) {
      EXPECT_EQ(shell.Login("ANNA", "anna"), fileserver::Code::kOk);
    }
    shell.ClearCalls();
    netware::NetWare nw(m.rt);
    netware::Bindery bindery(nw);
    Client client{nw, bindery, shell};
    body(client);
    return 0;
  });
}

inline void RunOnServer(const DemoNetwork& demo, const char* server, bool login,
                        const std::function<void(netware::Bindery&, netshell::Shell&)>& body) {
  RunClient(demo, server, login, [&](Client& c) { body(c.bindery, c.shell); });
}

inline std::vector<std::vector<uint8_t>> Requests(const netshell::Shell& shell) {
  std::vector<std::vector<uint8_t>> out;
  for (const netshell::CallRecord& c : shell.Calls()) out.push_back(c.request);
  return out;
}

}  // namespace netware_test
