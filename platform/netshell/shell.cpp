/*
 * Gives a simulated PC a NetWare workstation by putting routines of its own on the interrupt
 * vectors and passing on what they do not serve. A shell call runs from Int21 to Answer, which
 * snapshots the registers, has Dispatch carry out the call and logs the outcome. Attach sets the
 * server pointer and connection number that later calls work with, so Login and Logout fail before
 * it; Detach clears both. Open print jobs are closed before a logout or detach reaches the server.
 */
#include "platform/netshell/shell.h"

#include <algorithm>

#include "platform/netshell/wire.h"
#include "platform/pc/bios_data_area.h"

namespace netshell {

namespace {

constexpr uint16_t kIpxCheck = 0x7A00;
constexpr uint8_t kIpxInstalled = 0xFF;
constexpr uint16_t kIpxGetInternetworkAddress = 0x0009;
constexpr size_t kLogLimit = 4096;
constexpr uint8_t kUnknownSubfunction = 0xFF;
constexpr uint8_t kLoginRequest = 0x14;
constexpr char kMasked = '*';

// DOS calls during which a shell may still pop up a message: the console functions, handle
// reads and writes (the console) and EXEC (a child program runs inside it).
bool AllowsMessages(uint8_t ah) {
  constexpr uint8_t kFirstConsole = 0x01, kLastConsole = 0x0C;
  constexpr uint8_t kRead = 0x3F, kWrite = 0x40, kExec = 0x4B;
  return (ah >= kFirstConsole && ah <= kLastConsole) || ah == kRead || ah == kWrite ||
         ah == kExec;
}

bool HasBuffers(uint8_t ah) {
  return ah == function::kConnectionServices || ah == function::kMessageServices;
}

// The result keeps the length word in front, so it holds at least 2 bytes; a length of 3 gives 5.
// The offset is cut to 16 bits, so a buffer running past FFFFh continues at 0000h of the same
// segment.
std::vector<uint8_t> ReadLengthPrefixed(const pc::Memory& mem, uint16_t seg, uint16_t off) {
  const uint16_t length = mem.Read16(seg, off);
  std::vector<uint8_t> bytes(size_t{2} + length);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = mem.Read8(seg, static_cast<uint16_t>(off + i));
  }
  return bytes;
}

// A login request: subfunction, type (2), name, password. The password bytes become '*'.
void MaskPassword(std::vector<uint8_t>& request) {
  // The name's length byte sits at index 5, after the length word, subfunction and type. With a
  // 5-character name, the password's length byte is at 5 + 1 + 5 = 11 and masking starts at 12. A
  // length that overruns the request masks up to its end.
  size_t at = 2 + 1 + 2;
  if (at >= request.size()) return;
  at += 1 + size_t{request[at]};
  if (at >= request.size()) return;
  const size_t length = request[at];
  for (size_t i = at + 1; i < request.size() && i <= at + length; ++i) {
    request[i] = static_cast<uint8_t>(kMasked);
  }
}

}  // namespace

CaptureRecord DefaultCaptureRecord() {
  constexpr uint8_t kDefaultTab = 8, kDefaultCopies = 1;
  CaptureRecord r{};
  r[capture::kTabSize] = kDefaultTab;
  r[capture::kCopies] = kDefaultCopies;
  return r;
}

Shell& Shell::Install(dos::Dos& dos, ShellOptions options) {
  // The constructor is private, so std::make_shared could not call it. The hooks capture `this`,
  // which is why the machine takes its share before they are installed.
  auto shell = std::shared_ptr<Shell>(new Shell(dos, std::move(options)));
  Shell& ref = dos.GetMachine().Keep(shell);
  ref.InstallHooks();
  return ref;
}

Shell::Shell(dos::Dos& dos, ShellOptions options)
    : dos_(dos), machine_(dos.GetMachine()), options_(std::move(options)) {
  capture_.fill(DefaultCaptureRecord());
}

Shell::~Shell() {
  // The machine is going away with its station: its print jobs are sent, the connection goes.
  try {
    Detach();
  } catch (const std::exception&) {
    // A database that fails now cannot be told; the sweep clears the row later.
  }
}

void Shell::InstallHooks() {
  pc::Cpu& cpu = machine_.GetCpu();
  if (options_.ipx) {
    ipxEntry_ = machine_.InstallRomRoutine(
        "IPX entry", [this](pc::Regs& r) { IpxEntry(r); }, pc::StubKind::kFar);
    // The old vector must be read before it is replaced, or Int2F would have nothing to pass other
    // calls on to. The same order holds for INT 21h and INT 16h below.
    previous2F_ = cpu.GetVector(0x2F);
    cpu.SetVector(0x2F, machine_.InstallRomRoutine("IPX multiplex",
                                                   [this](pc::Regs& r) { Int2F(r); }));
  }
  if (!options_.shell) return;
  previous21_ = cpu.GetVector(0x21);
  cpu.SetVector(0x21,
                machine_.InstallRomRoutine("NetWare shell", [this](pc::Regs& r) { Int21(r); }));
  previous16_ = cpu.GetVector(0x16);
  cpu.SetVector(0x16, machine_.InstallRomRoutine("NetWare shell keyboard",
                                                 [this](pc::Regs& r) { Int16(r); }));
}

void Shell::Int2F(pc::Regs& regs) {
  // All of AX is compared, so 7A01h goes on to the previous handler.
  if (regs.ax != kIpxCheck) {
    machine_.GetCpu().CallInterruptHandler(previous2F_, regs);
    return;
  }
  regs.SetAL(kIpxInstalled);
  regs.es = ipxEntry_.Segment();
  regs.di = ipxEntry_.Offset();
}

void Shell::IpxEntry(pc::Regs& regs) {
  if (regs.bx != kIpxGetInternetworkAddress) return;
  pc::Memory& mem = machine_.Mem();
  // Ten bytes go to ES:SI: the 4-byte network number, then the node at offset 4.
  const uint32_t at = pc::Linear(regs.es, regs.si);
  mem.WriteBlock(at, options_.networkNumber.data(), options_.networkNumber.size());
  mem.WriteBlock(at + options_.networkNumber.size(), options_.node.data(), options_.node.size());
}

// A function listed here does not reach DOS, so a new one also needs a branch in Dispatch, and in
// KeyOf if it has subfunctions.
bool Shell::IsShellFunction(uint8_t ah) const {
  switch (ah) {
    case function::kSpecificCapture:
    case function::kLogout:
    case function::kConnectionNumber:
    case function::kCaptureControl:
    case function::kMessageServices:
    case function::kConnectionServices:
    case function::kAttachDetach:
      return true;
    default:
      return false;
  }
}

void Shell::Int21(pc::Regs& regs) {
  CloseSilentJobs();
  if (IsShellFunction(regs.AH())) {
    Answer(regs);
    return;
  }
  // The destructor lowers the count even if the DOS call leaves by an exception. Whether to count
  // is settled from AH on entry, since the handler may change the registers. It is a depth because
  // calls nest: EXEC (4Bh) adds nothing, while a call such as 3Dh made by its child raises the
  // count by one until it returns.
  struct Blocking {
    int& depth;
    bool counted;
    ~Blocking() {
      if (counted) --depth;
    }
  } blocking{blockingDosCalls_, !AllowsMessages(regs.AH())};
  if (blocking.counted) ++blockingDosCalls_;
  machine_.GetCpu().CallInterruptHandler(previous21_, regs);
}

CallKey Shell::KeyOf(const pc::Regs& regs) const {
  const uint8_t ah = regs.AH();
  switch (ah) {
    case function::kConnectionServices:
    case function::kMessageServices:
      // Offset 2 skips the length word. The byte is read even if the declared length is 0.
      return {ah, machine_.Mem().Read8(regs.ds, static_cast<uint16_t>(regs.si + 2))};
    case function::kSpecificCapture:
    case function::kAttachDetach:
      return {ah, regs.AL()};
    case function::kCaptureControl:
      return {ah, regs.DL()};
    default:
      return {ah, 0};
  }
}

void Shell::Answer(pc::Regs& regs) {
  pc::Memory& mem = machine_.Mem();
  CallRecord record;
  // The key and entry registers are taken before Dispatch, which puts its result in AL, where some
  // calls carry their subfunction.
  record.key = KeyOf(regs);
  record.entry = regs;
  const uint8_t ah = regs.AH();
  std::vector<uint8_t> request;
  if (HasBuffers(ah)) request = ReadLengthPrefixed(mem, regs.ds, regs.si);

  const auto fault = faults_.find(record.key);
  try {
    Dispatch(regs, request, fault != faults_.end() ? &fault->second : nullptr);
  } catch (const fileserver::DatabaseError&) {
    // The failed call is still logged below, with this code in its exit registers.
    regs.SetAL(kNoAnswer);
  }

  record.exit = regs;
  if (HasBuffers(ah)) {
    record.reply = ReadLengthPrefixed(mem, regs.es, regs.di);
    if (record.key.subfunction == kLoginRequest && ah == function::kConnectionServices) {
      // Masking waits until after Dispatch because the login itself needs the real password.
      MaskPassword(request);
    }
    record.request = std::move(request);
  }
  if (calls_.size() >= kLogLimit) calls_.pop_front();
  calls_.push_back(std::move(record));
}

void Shell::Dispatch(pc::Regs& regs, const std::vector<uint8_t>& request, const uint8_t* fault) {
  pc::Memory& mem = machine_.Mem();
  const uint8_t ah = regs.AH();
  // A fault replaces the whole call, so even a fault code of 0 leaves the reply area untouched.
  if (fault != nullptr) {
    regs.SetAL(*fault);
  } else if (HasBuffers(ah)) {
    // The request has at least its two length bytes, so this range is valid. The body still starts
    // with the subfunction; an empty one is refused before body[0] is read.
    const std::vector<uint8_t> body(request.begin() + 2, request.end());
    std::vector<uint8_t> reply;
    const uint8_t code = body.empty() ? kUnknownSubfunction
                         : ah == function::kMessageServices
                             ? MessageServices(body[0], body, reply)
                             : ConnectionServices(body[0], body, reply);
    if (code == 0) {
      // The caller's length word states the room after it. With room for 10 bytes and a 16-byte
      // reply, 10 are written from DI + 2 and the length word stays as it was.
      const size_t room = mem.Read16(regs.es, regs.di);
      const size_t n = std::min(room, reply.size());
      for (size_t i = 0; i < n; ++i) {
        mem.Write8(regs.es, static_cast<uint16_t>(regs.di + 2 + i), reply[i]);
      }
    }
    regs.SetAL(code);
  } else {
    switch (ah) {
      case function::kConnectionNumber:
        regs.SetAL(connection_);
        break;
      case function::kLogout:
        regs.SetAL(static_cast<uint8_t>(Logout()));
        break;
      case function::kSpecificCapture:
        regs.SetAL(SpecificCapture(regs));
        break;
      case function::kCaptureControl:
        regs.SetAL(CaptureControl(regs));
        break;
      case function::kAttachDetach:
        regs.SetAL(AttachDetach(regs));
        break;
      default:
        break;
    }
  }
}

uint8_t Shell::AttachDetach(const pc::Regs& regs) {
  constexpr uint8_t kAttach = 0x00, kDetach = 0x01;
  switch (regs.AL()) {
    case kAttach:
      return static_cast<uint8_t>(
          Attach(machine_.Mem().ReadAsciiz(pc::Linear(regs.ds, regs.si),
                                           fileserver::kMaxObjectName + 1)));
    case kDetach:
      return static_cast<uint8_t>(Detach());
    default:
      return kUnknownSubfunction;
  }
}

Code Shell::Attach(std::string_view serverName) {
  // One connection at a time.
  constexpr auto kAlreadyAttached = static_cast<Code>(0xF8);
  constexpr auto kUnknownServer = static_cast<Code>(0xFC);
  if (server_ != nullptr) return kAlreadyAttached;
  fileserver::FileServer* server =
      options_.network ? options_.network->Server(serverName) : nullptr;
  if (server == nullptr) return kUnknownServer;
  const auto attached = server->Attach(fileserver::StationAddress{options_.networkNumber,
                                                                  options_.node});
  if (!attached.Ok()) return attached.code;
  // Both fields change only once the server has accepted, so a failed attach leaves the shell
  // unattached.
  server_ = server;
  connection_ = *attached.value;
  return Code::kOk;
}

Code Shell::Detach() {
  if (server_ == nullptr) return Code::kFailure;
  // Closing and keeping jobs comes first, while the server and connection are still set. The
  // connection is then forgotten whatever code the server returns.
  CloseAllJobs();
  KeepUnsentJobs();
  const Code code = server_->Detach(connection_);
  server_ = nullptr;
  connection_ = 0;
  return code;
}

Code Shell::Login(std::string_view user, std::string_view password) {
  if (server_ == nullptr) return Code::kFailure;
  return server_->Login(connection_, fileserver::object_type::kUser, user, password);
}

Code Shell::LoginAtBoot(std::string_view user) {
  if (server_ == nullptr) return Code::kFailure;
  return server_->LoginAtBoot(connection_, fileserver::object_type::kUser, user);
}

Code Shell::Logout() {
  if (server_ == nullptr) return Code::kFailure;
  // Jobs are closed while the user is still logged in. The connection itself stays, so another
  // Login needs no new Attach.
  CloseAllJobs();
  return server_->Logout(connection_);
}

bool Shell::LoggedIn() const {
  // The state is asked of the server each time; the null test must come first.
  return server_ != nullptr &&
         server_->Connection(connection_).state == fileserver::ConnectionState::kLoggedIn;
}

}  // namespace netshell
