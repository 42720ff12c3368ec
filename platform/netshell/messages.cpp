// E1h: broadcast messages, sent through the server and shown when one waits for this
// station.

#include <algorithm>

#include "platform/netshell/shell.h"
#include "platform/netshell/wire.h"
#include "platform/pc/bios_data_area.h"

namespace netshell {

namespace {

namespace sub {
constexpr uint8_t kSendBroadcast = 0x00;
constexpr uint8_t kDisableBroadcasts = 0x02;
constexpr uint8_t kEnableBroadcasts = 0x03;
}  // namespace sub

constexpr uint8_t kReadKey = 0x00, kKeyWaiting = 0x01;
constexpr uint8_t kReadEnhancedKey = 0x10, kEnhancedKeyWaiting = 0x11;
constexpr uint16_t kCtrlEnter = 0x1C0A;
constexpr uint8_t kMessageAttribute = 0x70;
constexpr uint16_t kMonochromeCrtc = 0x3B4;
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint8_t kSetCursor = 0x02, kGetCursor = 0x03;
constexpr uint16_t kDefaultColumns = 80;
constexpr uint8_t kDefaultRows = 25;
constexpr uint32_t kTicksBetweenLooks = 8;

}  // namespace

uint8_t Shell::MessageServices(uint8_t subfunction, const std::vector<uint8_t>& request,
                               std::vector<uint8_t>& reply) {
  if (server_ == nullptr) return static_cast<uint8_t>(Code::kFailure);
  RequestReader in(request);
  in.U8();
  switch (subfunction) {
    case sub::kSendBroadcast: {
      const uint8_t count = in.U8();
      std::vector<ConnectionNumber> to;
      for (uint8_t i = 0; i < count; ++i) to.push_back(in.U8());
      const std::string message = in.Text();
      if (in.Bad()) return static_cast<uint8_t>(Code::kFailure);
      const auto results = server_->SendBroadcast(connection_, to, message);
      ReplyWriter out;
      out.U8(count);
      for (fileserver::BroadcastResult r : results) out.U8(static_cast<uint8_t>(r));
      reply = out.Result();
      return 0;
    }
    case sub::kDisableBroadcasts:
    case sub::kEnableBroadcasts:
      return static_cast<uint8_t>(
          server_->SetRefusesMessages(connection_, subfunction == sub::kDisableBroadcasts));
    default:
      return static_cast<uint8_t>(Code::kFailure);
  }
}

void Shell::Int16(pc::Regs& regs) {
  CloseSilentJobs();
  const uint8_t fn = regs.AH();
  const bool read = fn == kReadKey || fn == kReadEnhancedKey;
  if ((read || fn == kKeyWaiting || fn == kEnhancedKeyWaiting) && MayShowMessage()) {
    LookForMessage();
    // A read waits here rather than inside the BIOS, so that a message that arrives while
    // the program waits for a key shows.
    while (read && MayShowMessage()) {
      pc::Regs peek;
      peek.SetAH(fn == kReadKey ? kKeyWaiting : kEnhancedKeyWaiting);
      machine_.GetCpu().CallInterruptHandler(previous16_, peek);
      if (!peek.Zero()) break;
      LookForMessage();
    }
  }
  machine_.GetCpu().CallInterruptHandler(previous16_, regs);
}

void Shell::LookForMessage() {
  try {
    ShowWaitingMessage();
  } catch (const fileserver::DatabaseError&) {
    // The message waits for a poll when the server answers again.
  }
}

bool Shell::MayShowMessage() const {
  return !showing_ && server_ != nullptr && blockingDosCalls_ == 0 && !dos_.InCriticalError();
}

void Shell::ShowWaitingMessage() {
  pc::Memory& mem = machine_.Mem();
  // The server is asked every few ticks (a message shows within half a second), not at
  // every poll of a polling loop; the counter may also have gone back at midnight. A poll
  // that sleeps over quiet ticks wakes for the next look.
  const uint32_t tick = mem.Read32(pc::bda::At(pc::bda::kTimerTicks));
  const uint32_t since = tick - lastPollTick_;
  if (polled_ && since < kTicksBetweenLooks) {
    machine_.WakeBy(pc::TickTime(machine_.TicksRaised() + (kTicksBetweenLooks - since)));
    return;
  }
  polled_ = true;
  lastPollTick_ = tick;
  machine_.WakeBy(pc::TickTime(machine_.TicksRaised() + kTicksBetweenLooks));
  // A message arrives as a change of the database; an idle station reads nothing else.
  const EmptyLook look{server_, connection_, server_->ChangeStamp()};
  if (emptyLook_ == look) return;
  if (!server_->HasMessage(connection_)) {
    emptyLook_ = look;
    return;
  }
  emptyLook_.reset();
  const std::optional<std::string> message = server_->TakeMessage(connection_);
  if (!message) return;

  showing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{showing_};
  pc::Cpu& cpu = machine_.GetCpu();
  uint16_t columns = mem.Read16(pc::bda::At(pc::bda::kColumns));
  if (columns == 0) columns = kDefaultColumns;
  uint8_t rows = static_cast<uint8_t>(mem.Read8(pc::bda::At(pc::bda::kRowsMinusOne)) + 1);
  if (rows == 1) rows = kDefaultRows;
  const uint8_t page = mem.Read8(pc::bda::At(pc::bda::kActivePage));
  const uint16_t segment = mem.Read16(pc::bda::At(pc::bda::kCrtcPort)) == kMonochromeCrtc
                               ? kMonochromeSegment
                               : kColourSegment;
  const uint32_t rowStart =
      pc::Linear(segment, static_cast<uint16_t>(mem.Read16(pc::bda::At(pc::bda::kPageOffset)) +
                                                uint32_t{rows - 1u} * columns * 2u));
  std::vector<uint8_t> saved(size_t{columns} * 2);
  mem.ReadBlock(rowStart, saved.data(), saved.size());
  pc::Regs cursor;
  cursor.SetAH(kGetCursor);
  cursor.SetBH(page);
  cpu.Int(0x10, cursor);
  const uint16_t savedPosition = cursor.dx;

  for (uint16_t c = 0; c < columns; ++c) {
    const char ch = c < message->size() ? (*message)[c] : ' ';
    mem.Write8(rowStart + c * 2u, static_cast<uint8_t>(ch));
    mem.Write8(rowStart + c * 2u + 1, kMessageAttribute);
  }
  pc::Regs place;
  place.SetAH(kSetCursor);
  place.SetBH(page);
  place.SetDH(static_cast<uint8_t>(rows - 1));
  place.SetDL(static_cast<uint8_t>(std::min<size_t>(message->size(), columns - 1u)));
  cpu.Int(0x10, place);

  // Other keys are dropped until Ctrl+Enter, which the shell keeps for itself.
  for (;;) {
    pc::Regs key;
    key.SetAH(kReadKey);
    cpu.CallInterruptHandler(previous16_, key);
    if (key.ax == kCtrlEnter) break;
  }

  mem.WriteBlock(rowStart, saved.data(), saved.size());
  pc::Regs back;
  back.SetAH(kSetCursor);
  back.SetBH(page);
  back.dx = savedPosition;
  cpu.Int(0x10, back);
}

}  // namespace netshell
