#pragma once
// A PostgreSQL server of the tests' own: initdb into a temporary folder, a free port on
// loopback, password logins only. One per test process, started at first use and stopped
// at exit; each test gets a schema of its own. PostgreSQL refuses to run as root, so as
// root the server's programs run as `nobody`, who owns the folder.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fileserver::test {

class PostgresServer {
 public:
  // The shared server, or nullptr with the reason in `why` (binaries missing, start failed).
  static PostgresServer* Shared(std::string* why) {
    static std::string reason;
    static std::unique_ptr<PostgresServer> server = [] {
      auto s = std::unique_ptr<PostgresServer>(new PostgresServer);
      reason = s->Boot();
      if (!reason.empty()) s.reset();
      return s;
    }();
    if (why != nullptr) *why = reason;
    return server.get();
  }

  ~PostgresServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  const std::string& Password() const { return password_; }
  int Port() const { return port_; }

  // A URI for the database, with or without a schema of its own as the search path.
  std::string Uri(const std::string& schema = {}) const {
    std::string uri = "postgresql://netware:" + password_ + "@127.0.0.1:" +
                      std::to_string(port_) + "/postgres";
    if (!schema.empty()) uri += "?options=-c%20search_path%3D" + schema;
    return uri;
  }

  // A fresh, empty schema; its URI.
  std::string NewSchema() {
    const std::string name = "t" + std::to_string(++schemas_);
    PGconn* conn = PQconnectdb(Uri().c_str());
    const std::string sql = "CREATE SCHEMA " + name;
    PGresult* r = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(conn);
    return ok ? Uri(name) : std::string();
  }

  bool Stop() {
    if (!running_) return true;
    running_ = false;
    return Run({Bin("pg_ctl"), "-D", Data(), "-m", "fast", "-w", "stop"});
  }

  bool Start() {
    if (running_) return true;
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                                " -c unix_socket_directories=" + folder_.string() +
                                " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    running_ = Run({Bin("pg_ctl"), "-D", Data(), "-l", (folder_ / "server.log").string(), "-o",
                    options, "-w", "start"});
    return running_;
  }

 private:
  PostgresServer() = default;

  static std::optional<std::filesystem::path> FindBin() {
    for (const char* version : {"17", "16", "15", "14", "13"}) {
      const std::filesystem::path bin = std::string("/usr/lib/postgresql/") + version + "/bin";
      if (access((bin / "initdb").c_str(), X_OK) == 0 && access((bin / "pg_ctl").c_str(), X_OK) == 0) {
        return bin;
      }
    }
    return std::nullopt;
  }

  std::string Bin(const char* name) const { return (bin_ / name).string(); }
  std::string Data() const { return (folder_ / "data").string(); }

  std::string Boot() {
    const auto bin = FindBin();
    if (!bin) return "the PostgreSQL server programs (initdb, pg_ctl) are not installed";
    bin_ = *bin;
    char folder[] = "/tmp/fileserver_pg_XXXXXX";
    if (mkdtemp(folder) == nullptr) return "no temporary folder";
    folder_ = folder;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr) return "running as root, and there is no user nobody to run PostgreSQL";
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
      if (chown(folder, uid_, gid_) != 0) return "cannot hand the folder to nobody";
    }
    password_ = RandomHex();
    {
      std::ofstream(folder_ / "password") << password_ << "\n";
    }
    if (uid_ != 0 && chown((folder_ / "password").c_str(), uid_, gid_) != 0) {
      return "cannot hand the password file to nobody";
    }
    port_ = FreePort();
    if (port_ == 0) return "no free port on 127.0.0.1";
    if (!Run({Bin("initdb"), "-D", Data(), "-U", "netware",
              "--pwfile=" + (folder_ / "password").string(), "-A", "scram-sha-256", "-E",
              "UTF8", "--no-sync", "--no-instructions"})) {
      return "initdb failed (see " + (folder_ / "tools.log").string() + ")";
    }
    if (!Start()) return "the server did not start (see " + (folder_ / "server.log").string() + ")";
    return {};
  }

  static std::string RandomHex() {
    unsigned char bytes[12] = {};
    std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(bytes), sizeof bytes);
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
    return out;
  }

  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
  }

  // Runs a server program (as nobody when we are root), its output into tools.log.
  bool Run(const std::vector<std::string>& args) const {
    const std::string log = (folder_ / "tools.log").string();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (uid_ != 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) {
        _exit(126);
      }
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::filesystem::path bin_;
  std::filesystem::path folder_;
  std::string password_;
  int port_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool running_ = false;
  int schemas_ = 0;
};

}  // namespace fileserver::test
