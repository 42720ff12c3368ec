// LOGOUT: logs the connection out; the station stays attached to the server.

#include "platform/pc/cp437.h"
#include "platform/utilities/dos_calls.h"
#include "platform/utilities/programs.h"
#include "platform/utilities/utilities.h"

namespace utilities {

namespace {

using namespace pc::literals;

constexpr uint8_t kLogout = 0xD7;

// The server's name is fetched before the logout call and kept in a string of its own, so the
// closing message does not depend on the shared buffers or on the connection's later state.
class Logout : public dos::Program {
 public:
  int Main(dos::ProgramContext& context) override {
    DosCalls calls(context);
    const std::string server = calls.AttachedServer();
    // A refused request ends here, and so does one nobody answered: the cleared reply area then
    // yields an empty name.
    if (server.empty()) {
      calls.Print("Kein File-Server angeschlossen.\r\n"_cp437);
      return kNoServer;
    }
    calls.ShellCall(kLogout, 0);
    calls.Print("Vom File-Server "_cp437);
    calls.Print(server);
    calls.Print(" abgemeldet.\r\n"_cp437);
    return kSuccess;
  }
};

}  // namespace

dos::ProgramEntry LogoutEntry() {
  return dos::ProgramEntry{kLogoutFile, UtilityImage(),
                           [] { return std::make_shared<Logout>(); }};
}

}  // namespace utilities
