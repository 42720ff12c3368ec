// netadmin: the network's administration on the host.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "apps/netadmin/netadmin.h"

namespace {

// From the terminal with echo off; from standard input (one line) when there is no terminal,
// so that scripts can pipe it in.
std::optional<std::string> ReadPassword(const std::string& prompt) {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  const int fd = tty >= 0 ? tty : STDIN_FILENO;
  termios saved{};
  const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    (void)!write(fd, prompt.data(), prompt.size());
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c = 0;
  bool any = false;
  while (read(fd, &c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (terminal) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!write(fd, "\n", 1);
  }
  if (tty >= 0) close(tty);
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config = std::string(SUITE_SOURCE_DIR) + "/demo/workstation.toml";
  if (const char* env = std::getenv("WORKSTATION_CONFIG"); env != nullptr && *env != '\0') {
    config = env;
  }
  netadmin::Io io;
  io.readPassword = ReadPassword;
  io.uid = geteuid();
  const int status = netadmin::Run(std::vector<std::string>(argv + 1, argv + argc), config, io);
  std::fwrite(io.out.data(), 1, io.out.size(), stdout);
  std::fwrite(io.err.data(), 1, io.err.size(), stderr);
  return status;
}
