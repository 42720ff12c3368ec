#pragma once
// What the tests of the host commands share: files read and written whole, and a command run
// the way a script runs it, its standard handles on files and its exit status as a shell says.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace host_command {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct Ended {
  int status = -1;
  std::string out, err;
};

// Where a command's standard handles go. No error file leaves standard error on the test's
// own; the output file named again joins both in one, in the order they were written.
struct Handles {
  fs::path in;
  fs::path out;
  fs::path err;
  fs::path folder;  // none: the test's own working folder
};

inline pid_t Start(const fs::path& binary, const std::vector<std::string>& args, const Handles& h) {
  const pid_t child = fork();
  if (child == 0) {
    if (!h.folder.empty() && chdir(h.folder.c_str()) != 0) _exit(126);
    const int in = open(h.in.c_str(), O_RDONLY);
    const int out = open(h.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    if (h.err == h.out) {
      dup2(out, 2);
    } else if (!h.err.empty()) {
      dup2(open(h.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    }
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(126);
  }
  return child;
}

// The exit status, or 128 and the signal that ended the command.
inline int Wait(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the command to its end; its output files go once they are read.
inline Ended Run(const fs::path& binary, const std::vector<std::string>& args, const Handles& h) {
  Ended r;
  r.status = Wait(Start(binary, args, h));
  r.out = Read(h.out);
  fs::remove(h.out);
  if (!h.err.empty() && h.err != h.out) {
    r.err = Read(h.err);
    fs::remove(h.err);
  }
  return r;
}

}  // namespace host_command
