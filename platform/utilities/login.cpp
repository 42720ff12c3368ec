// LOGIN [server/]user: attaches to the server when needed, asks for the password without
// echo and logs the connection in.

#include <string.h>

#include <array>

#include "platform/pc/cp437.h"
#include "platform/utilities/dos_calls.h"
#include "platform/utilities/programs.h"
#include "platform/utilities/utilities.h"

namespace utilities {

namespace {

using namespace pc::literals;

constexpr uint8_t kConnectionServices = 0xE3;
constexpr uint8_t kAttachDetach = 0xF1;
constexpr uint8_t kAttach = 0x00, kDetach = 0x01;
constexpr uint8_t kLoginRequest = 0x14;
constexpr uint8_t kAccessLevel = 0x46;
constexpr uint16_t kAccessLevelReply = 5;
constexpr uint16_t kUserType = 1;
constexpr uint8_t kUnknownServer = 0xFC;
constexpr uint8_t kNoAnswer = 0xFE;  // the shell's answer for a server that did not answer
constexpr size_t kMaxName = 47;
constexpr size_t kMaxPassword = 127;
constexpr uint8_t kEnter = 0x0D, kBackspace = 0x08, kExtendedKey = 0x00;
// Slows down guessing; on the machine's clock, so tests do not wait.
constexpr uint32_t kRefusalDelayMicros = 2'000'000;

struct Target {
  std::string server;  // empty: the attached one
  std::string user;
};

Target ParseTail(std::string_view tail) {
  const size_t start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  tail = tail.substr(start);
  tail = tail.substr(0, tail.find(' '));
  const size_t slash = tail.find_first_of("/\\");
  if (slash == std::string_view::npos) return {{}, UpperName(tail)};
  return {UpperName(tail.substr(0, slash)), UpperName(tail.substr(slash + 1))};
}

// Loaded unless AL stays 0 and the object id stays cleared, which is DOS's answer.
bool ShellLoaded(DosCalls& calls) {
  std::vector<uint8_t> reply;
  const uint8_t code = calls.ShellRequest(kConnectionServices, {kAccessLevel},
                                          kAccessLevelReply, reply);
  return code != 0 || reply[1] != 0 || reply[2] != 0 || reply[3] != 0 || reply[4] != 0;
}

class Login : public dos::Program {
 public:
  int Main(dos::ProgramContext& context) override {
    DosCalls calls(context);
    const Target target = ParseTail(context.tail);
    if (target.user.empty()) {
      calls.Print("Aufruf: LOGIN [Server/]Benutzername\r\n"_cp437);
      return kUsage;
    }
    if (!ShellLoaded(calls)) {
      calls.Print("Netware Shell nicht geladen!\r\n"_cp437);
      return kNoShell;
    }
    const std::string attached = calls.AttachedServer();
    const std::string server = target.server.empty() ? attached : target.server;
    if (server.empty()) {
      calls.Print("Kein File-Server angeschlossen.\r\n"_cp437);
      return kNoServer;
    }
    if (server != attached) {
      // One connection at a time: the current one goes before the new one is made.
      if (!attached.empty()) calls.ShellCall(kAttachDetach, kDetach);
      const uint8_t code = calls.ShellCall(kAttachDetach, kAttach, server);
      if (code == kNoAnswer) return NoAnswer(calls, server);
      if (code != 0) {
        calls.Print(code == kUnknownServer ? "File-Server "_cp437 : "Keine Verbindung zu "_cp437);
        calls.Print(server);
        calls.Print(code == kUnknownServer ? " nicht gefunden.\r\n"_cp437 : ".\r\n"_cp437);
        return kNoServer;
      }
    }
    calls.Print("Paßwort: "_cp437);
    std::array<char, kMaxPassword + 1> password{};
    const size_t length = ReadPassword(calls, password);
    calls.Print("\r\n");

    uint8_t code = 0xFF;
    if (target.user.size() <= kMaxName) {
      // Reserved whole first: a reallocation would leave a copy of the password behind.
      std::vector<uint8_t> request;
      request.reserve(5 + target.user.size() + length);
      request.push_back(kLoginRequest);
      request.push_back(static_cast<uint8_t>(kUserType >> 8));  // the object type, high byte first
      request.push_back(static_cast<uint8_t>(kUserType));
      request.push_back(static_cast<uint8_t>(target.user.size()));
      for (char c : target.user) request.push_back(static_cast<uint8_t>(c));
      request.push_back(static_cast<uint8_t>(length));
      for (size_t i = 0; i < length; ++i) request.push_back(static_cast<uint8_t>(password[i]));
      std::vector<uint8_t> reply;
      code = calls.ShellRequest(kConnectionServices, request, 0, reply);
      calls.WipeRequest();
      explicit_bzero(request.data(), request.size());
    }
    explicit_bzero(password.data(), password.size());
    if (code == 0) return kSuccess;
    if (code == kNoAnswer) return NoAnswer(calls, server);
    calls.Delay(kRefusalDelayMicros);
    // One answer for an unknown user and a wrong password alike.
    calls.Print("Zugriff verweigert: Benutzername oder Paßwort falsch.\r\n"_cp437);
    return kRefused;
  }

 private:
  static int NoAnswer(DosCalls& calls, const std::string& server) {
    calls.Print("File-Server "_cp437);
    calls.Print(server);
    calls.Print(" antwortet nicht.\r\n"_cp437);
    return kNoServer;
  }
  static size_t ReadPassword(DosCalls& calls, std::array<char, kMaxPassword + 1>& out) {
    size_t length = 0;
    for (;;) {
      const uint8_t ch = calls.ReadKeyNoEcho();
      if (ch == kEnter) return length;
      if (ch == kExtendedKey) {
        calls.ReadKeyNoEcho();
      } else if (ch == kBackspace) {
        if (length > 0) out[--length] = 0;
      } else if (length < kMaxPassword) {
        out[length++] = static_cast<char>(ch);
      }
    }
  }
};

}  // namespace

dos::ProgramEntry LoginEntry() {
  return dos::ProgramEntry{kLoginFile, UtilityImage(), [] { return std::make_shared<Login>(); }};
}

}  // namespace utilities
