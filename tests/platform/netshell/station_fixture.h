#pragma once
// Workstation sessions on the harness that share one network database: each has a C:
// drive, FS1's SYS volume as F: (with LOGIN and LOGOUT) and its own node address.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "tests/platform/fileserver/test_network.h"
#include "tests/platform/session/station_config.h"

namespace netshell::test {

class Stations : public ::testing::Test {
 protected:
  Stations() {
    root_ = std::filesystem::temp_directory_path() /
            ("stations_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "c");
    utilities::WriteUtilityFiles(root_ / "sys");
    // FS2 has its own ANNA.
    std::ofstream(root_ / "net.toml")
        << fileserver::test::TestDefinitionText() << "[[server.user]]\nname = \"ANNA\"\n"
        << "password_hash = \"" << *fileserver::HashPassword("anna", fileserver::HashCost::kMinimal)
        << "\"\n";
  }
  ~Stations() override {
    for (auto& h : harnesses_) h.reset();
    std::filesystem::remove_all(root_);
  }

  struct Station {
    harness::Harness* h;
    session::Session* s;
  };
  // `user` empty: attached to FS1 only.
  Station Boot(uint8_t node, const std::string& user = {}) {
    harnesses_.push_back(std::make_unique<harness::Harness>());
    harness::Harness& h = *harnesses_.back();
    session::SessionConfig config;
    config.drives = {session_test::Drive('C', root_ / "c"), session_test::Drive('F', root_ / "sys")};
    config.stateFolder = root_ / "state";
    session::NetworkConfig net = session_test::OnFs1(root_ / "net.db", root_ / "net.toml", user);
    net.node[5] = node;
    net.busyTimeoutMs = busyTimeoutMs_;
    config.network = net;
    session::Session& s = session::Session::Boot(h.GetMachine(), config);
    EXPECT_EQ(s.NetworkError(), "");
    utilities::RegisterUtilities(s.Dos().Programs());
    return {&h, &s};
  }

  std::filesystem::path root_;
  int busyTimeoutMs_ = fileserver::Store::kDefaultBusyTimeoutMs;
  std::vector<std::unique_ptr<harness::Harness>> harnesses_;
};

}  // namespace netshell::test
