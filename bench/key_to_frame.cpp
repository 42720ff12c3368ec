// Runs the demo workstation on a pseudo terminal and measures, key after key, the time from
// the key written to the terminal to the first bytes of the frame that answers it. Keys come
// at random moments, so that they meet a waiting machine in every phase of its sleep.
// Usage: key_to_frame [keys] [command typed at the prompt] [workstation binary]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the terminal got until `until`; true when `wanted` showed up in it.
bool Drain(int fd, Clock::time_point until, std::string* seen = nullptr,
           const char* wanted = nullptr) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    if (seen != nullptr) {
      seen->append(buffer, static_cast<size_t>(n));
      if (wanted != nullptr && seen->find(wanted) != std::string::npos) return true;
    }
  }
}

void Type(int fd, const std::string& bytes) {
  ssize_t written = write(fd, bytes.data(), bytes.size());
  (void)written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts(
        "Aufruf: key_to_frame [Tasten] [Befehl an der Eingabeaufforderung] [workstation-Programm]");
    std::puts(
        "Misst die Zeit von einer Taste bis zum ersten Byte des Bildes, das sie beantwortet,");
    std::puts("an der Eingabeaufforderung (x und Rückschritt) oder im gestarteten Programm (Pfeil");
    std::puts("rechts und links). Die Tasten kommen zu zufälligen Zeitpunkten.");
    return 0;
  }
  const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  const std::string command = argc > 2 ? argv[2] : "";
  const std::string binary = argc > 3 ? argv[3] : "build/bin/workstation";

  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int fd = -1;
  const pid_t child = forkpty(&fd, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TERM", "xterm-256color", 1);
    execl(binary.c_str(), binary.c_str(), "--config", "demo/workstation.toml", "--set",
          "boot.command=C:\\COMMAND.COM", static_cast<char*>(nullptr));
    std::perror("exec");
    _exit(127);
  }
  std::string seen;
  if (!Drain(fd, Clock::now() + std::chrono::seconds(10), &seen, "C:\\>")) {
    std::fprintf(stderr, "key_to_frame: keine Eingabeaufforderung nach 10 s\n");
    kill(child, SIGKILL);
    return 1;
  }
  if (!command.empty()) Type(fd, command + "\r");
  Drain(fd, Clock::now() + std::chrono::seconds(2));

  // At the prompt a character and its erasure; in a program two moves that undo each other.
  const std::vector<std::string> pair = command.empty()
                                            ? std::vector<std::string>{"x", "\x7f"}
                                            : std::vector<std::string>{"\x1b[C", "\x1b[D"};
  std::mt19937 dice(7);
  std::uniform_int_distribution<int> pause(150, 450);
  std::vector<double> millis;
  for (int i = 0; i < keys; ++i) {
    Drain(fd, Clock::now() + std::chrono::milliseconds(pause(dice)));
    const auto start = Clock::now();
    Type(fd, pair[static_cast<size_t>(i) % pair.size()]);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) {
      std::fprintf(stderr, "key_to_frame: Taste %d blieb ohne Bild\n", i + 1);
      continue;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  if (millis.empty()) return 1;
  std::sort(millis.begin(), millis.end());
  const auto at = [&](double share) {
    return millis[std::min(millis.size() - 1, static_cast<size_t>(share * millis.size()))];
  };
  std::printf("%zu Tasten bis zum Bild: Median %.2f ms, 90 %% %.2f ms, höchstens %.2f ms\n",
              millis.size(), at(0.5), at(0.9), millis.back());
  return 0;
}
