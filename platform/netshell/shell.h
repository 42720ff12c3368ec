#pragma once
// One workstation's NetWare shell and IPX driver, loaded right after DOS as the real ones
// are: the shell hooks INT 21h (its functions; everything else goes on to DOS), INT 2Fh
// (the IPX installation check) and INT 16h (where a waiting broadcast message is shown).
// It holds one connection to one file server at a time and answers every request as one
// routine, with no service point inside.
//
// Tests reach the shell's state and its call log through this class; programs only see
// the interrupts.

#include <array>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/fileserver/network.h"
#include "platform/pc/machine.h"

namespace netshell {

using fileserver::Code;
using fileserver::ConnectionNumber;
using fileserver::ObjectId;

// Shell functions (AH).
namespace function {
inline constexpr uint8_t kSpecificCapture = 0xB8;
inline constexpr uint8_t kLogout = 0xD7;
inline constexpr uint8_t kConnectionNumber = 0xDC;
inline constexpr uint8_t kCaptureControl = 0xDF;
inline constexpr uint8_t kMessageServices = 0xE1;
inline constexpr uint8_t kConnectionServices = 0xE3;
inline constexpr uint8_t kAttachDetach = 0xF1;
}  // namespace function

// What a call answers when the server could not answer it (its database failed or stayed
// locked past the wait): the program goes on, and the next call asks again.
inline constexpr uint8_t kNoAnswer = 0xFE;

inline constexpr int kPorts = 3;
inline constexpr size_t kCaptureRecordSize = 63;
using CaptureRecord = std::array<uint8_t, kCaptureRecordSize>;

// Offsets in a capture record.
namespace capture {
inline constexpr size_t kPrintFlags = 1;
inline constexpr size_t kTabSize = 2;
inline constexpr size_t kCopies = 4;
inline constexpr size_t kFormType = 5;
inline constexpr size_t kBannerText = 7;  // 13 bytes, NUL-padded
inline constexpr size_t kBannerTextSize = 13;
inline constexpr uint8_t kPrintBannerFlag = 0x80;
inline constexpr size_t kFlushTimeout = 22;  // native order
inline constexpr size_t kSettableBytes = 42;  // 0-41 are the caller's to set
inline constexpr size_t kCapturing = 42;
inline constexpr size_t kQueueId = 57;  // high byte first
}  // namespace capture

struct ShellOptions {
  std::shared_ptr<fileserver::Network> network;
  bool ipx = true;
  bool shell = true;
  std::array<uint8_t, 4> networkNumber{0, 0, 0, 1};
  std::array<uint8_t, 6> node{0, 0, 0, 0, 0, 1};
  // Where each finished print job is also written as a text file (empty: nowhere).
  std::filesystem::path jobFolder;
  // Where the shell tells of print jobs it could not send before the connection ended.
  std::FILE* messageFile = stderr;
};

// Which call a log record or a fault is about: AH and the subfunction (the request's
// subfunction byte for E1h/E3h, AL for B8h/F1h, DL for DFh, else 0).
struct CallKey {
  uint8_t function = 0;
  uint8_t subfunction = 0;
  auto operator<=>(const CallKey&) const = default;
};

struct CallRecord {
  CallKey key;
  pc::Regs entry;
  pc::Regs exit;
  std::vector<uint8_t> request;  // with its length word; a login's password bytes masked
  std::vector<uint8_t> reply;    // the reply area after the call, with its length word
};

class Shell {
 public:
  // Installs what the options ask for; the machine keeps the shell.
  static Shell& Install(dos::Dos& dos, ShellOptions options);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell();

  // What LOGIN and LOGOUT do through the interrupts, for the session's boot.
  Code Attach(std::string_view serverName);
  Code Detach();
  Code Login(std::string_view user, std::string_view password);
  // The session's configuration logs its user in without a password (LOGIN asks for one).
  Code LoginAtBoot(std::string_view user);
  Code Logout();

  // What a program writes to LPTn (1-3); taken, as bytes of the port's current job, when
  // the port is captured. A job ends after the port's flush timeout of silence, at End
  // Specific Capture, when the queue changes, at detach and when the shell goes away.
  bool PrinterOutput(int port, std::string_view bytes);

  // For tests.
  ConnectionNumber Connection() const { return connection_; }
  fileserver::FileServer* Server() const { return server_; }
  const CaptureRecord& Capture(int port) const { return capture_.at(static_cast<size_t>(port)); }
  const std::deque<CallRecord>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Makes every call with that key answer `code` (and do nothing else) until cleared.
  void SetFault(CallKey key, uint8_t code) { faults_[key] = code; }
  void ClearFaults() { faults_.clear(); }
  const ShellOptions& Options() const { return options_; }

 private:
  Shell(dos::Dos& dos, ShellOptions options);
  struct Buffers;

  void InstallHooks();
  void Int21(pc::Regs& regs);
  void Int2F(pc::Regs& regs);
  void Int16(pc::Regs& regs);
  void IpxEntry(pc::Regs& regs);
  bool IsShellFunction(uint8_t ah) const;
  void Answer(pc::Regs& regs);
  // The call itself; a database failure comes out as DatabaseError.
  void Dispatch(pc::Regs& regs, const std::vector<uint8_t>& request, const uint8_t* fault);
  CallKey KeyOf(const pc::Regs& regs) const;

  // The calls with request and reply buffers; the reply is written only on success.
  uint8_t ConnectionServices(uint8_t subfunction, const std::vector<uint8_t>& request,
                             std::vector<uint8_t>& reply);
  uint8_t BinderyServices(uint8_t subfunction, const std::vector<uint8_t>& request,
                          std::vector<uint8_t>& reply);
  uint8_t MessageServices(uint8_t subfunction, const std::vector<uint8_t>& request,
                          std::vector<uint8_t>& reply);
  uint8_t SpecificCapture(pc::Regs& regs);
  uint8_t CaptureControl(const pc::Regs& regs);
  uint8_t AttachDetach(const pc::Regs& regs);
  bool LoggedIn() const;

  // Print jobs being collected; port 0-2.
  void CloseJob(size_t port);
  void CloseSilentJobs();
  void CloseAllJobs();
  // False when the server did not answer: the job is still to be sent.
  bool SendJob(ObjectId queue, const fileserver::PrintJobRequest& job);
  void SendUnsentJobs();
  // At the end of the connection: what could not be sent goes to the job folder.
  void KeepUnsentJobs();
  std::string QueueName(ObjectId queue);
  void WriteJobFile(ObjectId queue, uint32_t number, const fileserver::PrintJobRequest& job);

  // Broadcast messages shown at INT 16h.
  bool MayShowMessage() const;
  void LookForMessage();
  void ShowWaitingMessage();

  dos::Dos& dos_;
  pc::Machine& machine_;
  ShellOptions options_;
  pc::FarPtr previous21_, previous2F_, previous16_;
  pc::FarPtr ipxEntry_;

  fileserver::FileServer* server_ = nullptr;
  ConnectionNumber connection_ = 0;
  std::array<CaptureRecord, kPorts> capture_{};
  struct PendingJob {
    bool open = false;
    ObjectId queue = fileserver::kNoObject;
    fileserver::PrintJobRequest job;
    uint32_t lastTick = 0;  // of the latest bytes
  };
  std::array<PendingJob, kPorts> jobs_{};
  // Ended jobs the server did not take because it did not answer, oldest first.
  struct UnsentJob {
    ObjectId queue = fileserver::kNoObject;
    fileserver::PrintJobRequest job;
  };
  std::vector<UnsentJob> unsent_;

  std::deque<CallRecord> calls_;
  std::map<CallKey, uint8_t> faults_;

  int blockingDosCalls_ = 0;  // DOS calls in progress that a message must not interrupt
  bool showing_ = false;
  bool polled_ = false;
  uint32_t lastPollTick_ = 0;
  // The last look for a message that found none.
  struct EmptyLook {
    fileserver::FileServer* server = nullptr;
    fileserver::ConnectionNumber connection = 0;
    fileserver::Store::Stamp stamp;
    bool operator==(const EmptyLook&) const = default;
  };
  std::optional<EmptyLook> emptyLook_;
};

// A never-captured port: zeros with tab size 8, one copy and no queue.
CaptureRecord DefaultCaptureRecord();

}  // namespace netshell
