#pragma once
// The network's administration from the host: lists of the bindery, the queues and the
// connections as a table or as JSON, and the changes an administrator makes to connections
// and print jobs. The command itself is main.cpp; this is what the tests drive.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileserver/password.h"

namespace netadmin {

struct Io {
  std::string out;
  std::string err;
  // Asks for a password without echo; nullopt when there is none to read.
  std::function<std::optional<std::string>(const std::string& prompt)> readPassword;
  // The host user running the command: the owner of the database file has SUPERVISOR's rights.
  uid_t uid = 0;
  // How new passwords are hashed; tests take the fast one.
  fileserver::HashCost hashCost = fileserver::HashCost::kInteractive;
};

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kRefused = 1;   // no rights, or the request failed on the server
inline constexpr int kUsage = 2;     // the command line, the configuration or the database

// `args` without the program name.
int Run(const std::vector<std::string>& args, const std::string& defaultConfig, Io& io);

}  // namespace netadmin
