// LOGIN and LOGOUT run in a workstation session against the stand-in servers.

#include <gtest/gtest.h>

#include "platform/fileserver/sqlite_store.h"
#include "tests/platform/netshell/station_fixture.h"

namespace {

using fileserver::ConnectionState;
using netshell::test::Stations;

// Takes a station through a login in steps and keeps what the tests look at afterwards: the
// station itself, the screen as it was at the password prompt, and the time of that prompt.
class Login : public Stations {
 protected:
  // Runs a command line on a fresh station, types the password and Enter.
  int Run(const std::string& command, const std::string& password) {
    // Each call replaces the station, so a loop over several commands starts every one without a
    // login left over from the last.
    station_ = Boot(0x4E);
    station_.h->Start([this, command](pc::Machine&) { return station_.s->RunCommand(command); });
    // LOGIN has to be waiting for a key before the screen is saved; the dump then shows the prompt
    // with nothing typed yet.
    station_.h->RunUntilIdle();
    prompt_ = station_.h->Dump();
    promptTime_ = station_.h->Now();
    station_.h->TypeText(password);
    station_.h->Type("Enter");
    const pc::RunOutcome outcome = station_.h->Outcome();
    EXPECT_EQ(outcome.end, pc::RunEnd::kExited) << outcome.message;
    return outcome.exitCode;
  }
  // Asks the server the shell is attached to now, which after a login to FS2 is no longer the one
  // it booted with.
  fileserver::ConnectionInfo Own() {
    netshell::Shell* shell = station_.s->NetShell();
    return shell->Server()->Connection(shell->Connection());
  }
  bool ScreenHas(const std::string& text) { return station_.h->Dump().find(text) != std::string::npos; }

  Station station_{};
  std::string prompt_;
  pc::Nanos promptTime_{0};
};

TEST_F(Login, TheRightPasswordLogsInWithoutEcho) {
  EXPECT_EQ(Run("F:\\PUBLIC\\LOGIN.EXE FS1/anna", "anna"), 0);
  EXPECT_NE(prompt_.find("Paßwort: "), std::string::npos);
  // The command goes straight to RunCommand and is not typed, so a lower-case "anna" here would be
  // the password's echo.
  EXPECT_FALSE(ScreenHas("anna"));
  EXPECT_EQ(Own().state, ConnectionState::kLoggedIn);
  EXPECT_EQ(Own().objectName, "ANNA");
}

TEST_F(Login, AWrongPasswordAndAnUnknownUserGetTheSameRefusalAfterADelay) {
  // One command has a real user with a wrong password, the other an unknown user. Text and delay
  // must not tell which of the two was wrong.
  for (const char* command : {"F:\\LOGIN\\LOGIN.EXE ANNA", "F:\\LOGIN\\LOGIN.EXE NIEMAND"}) {
    EXPECT_NE(Run(command, "falsch"), 0) << command;
    EXPECT_TRUE(ScreenHas("Zugriff verweigert: Benutzername oder Paßwort falsch.")) << command;
    EXPECT_GE(station_.h->Now() - promptTime_, std::chrono::seconds(2)) << command;
    EXPECT_EQ(Own().state, ConnectionState::kAttached) << command;
    for (const auto& call : station_.s->NetShell()->Calls()) {
      const std::string request(call.request.begin(), call.request.end());
      EXPECT_EQ(request.find("falsch"), std::string::npos) << "the password is never logged";
    }
  }
}

TEST_F(Login, ToAnotherServerDetachesAndAttachesThere) {
  EXPECT_EQ(Run("F:\\PUBLIC\\LOGIN.EXE FS2/ANNA", "anna"), 0);
  EXPECT_EQ(station_.s->NetShell()->Server()->Name(), "FS2");
  EXPECT_EQ(Own().state, ConnectionState::kLoggedIn);
  EXPECT_EQ(station_.s->NetShell()->Calls().front().key, (netshell::CallKey{0xE3, 0x46}));
}

TEST_F(Login, LogoutLeavesTheStationAttached) {
  station_ = Boot(0x4E, "ANNA");
  // Without this check a boot that failed to log in would also end as merely attached, and the
  // test would pass for nothing.
  ASSERT_EQ(Own().state, ConnectionState::kLoggedIn);
  station_.h->Start([this](pc::Machine&) { return station_.s->RunCommand("F:\\PUBLIC\\LOGOUT.EXE"); });
  station_.h->RunUntilIdle();
  EXPECT_EQ(station_.h->Outcome().exitCode, 0);
  EXPECT_TRUE(ScreenHas("Vom File-Server FS1 abgemeldet."));
  EXPECT_EQ(Own().state, ConnectionState::kAttached);
}

// Another session holds the database longer than a request waits: LOGIN hears that the
// server does not answer, the session goes on, and the next LOGIN gets through.
TEST_F(Login, ADatabaseLockedPastTheWaitFailsLoginButNotTheSession) {
  // Keeps the wait for the locked database short; the lock below is held until the first LOGIN has
  // given up.
  busyTimeoutMs_ = 50;
  station_ = Boot(0x4E);
  // Two LOGINs in one session; the lock is let go between them.
  station_.h->Start([this](pc::Machine&) {
    const int first = station_.s->RunCommand("F:\\PUBLIC\\LOGIN.EXE FS1/ANNA");
    const int second = station_.s->RunCommand("F:\\PUBLIC\\LOGIN.EXE FS1/ANNA");
    // Packs both exit codes into one, so the final check sees the first LOGIN fail and the second
    // succeed.
    return first * 16 + second;
  });
  {
    fileserver::SqliteStore holder(root_ / "net.db");
    // IMMEDIATE takes the write lock at once, not at the first write, so the database is locked
    // before LOGIN sends anything.
    holder.Exec("BEGIN IMMEDIATE");
    station_.h->RunUntilIdle();
    station_.h->TypeText("anna");
    station_.h->Type("Enter");
    EXPECT_TRUE(ScreenHas("File-Server FS1 antwortet nicht."));
    // Nothing was written; the commit only lets go of the lock.
    holder.Exec("COMMIT");
  }
  EXPECT_EQ(Own().state, ConnectionState::kAttached);
  // This password answers the second LOGIN, which runs in the same session.
  station_.h->TypeText("anna");
  station_.h->Type("Enter");
  const pc::RunOutcome outcome = station_.h->Outcome();
  ASSERT_EQ(outcome.end, pc::RunEnd::kExited) << outcome.message;
  EXPECT_EQ(outcome.exitCode, utilities::kNoServer * 16 + 0);
  EXPECT_EQ(Own().objectName, "ANNA");
  fileserver::SqliteStore check(root_ / "net.db");
  // SQLite answers with a single row "ok" when it finds no damage.
  auto q = check.Sql("PRAGMA integrity_check");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Text(0), "ok");
}

}  // namespace
