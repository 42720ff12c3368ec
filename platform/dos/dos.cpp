/*
 * Sets up DOS in the machine and carries out INT 21h. Install builds the Dos object, hands it to
 * the machine, then writes the device headers, sets the vectors and registers the function
 * handlers. Int21 picks the handler by AH and keeps a record of the running call in calls_.
 * RaiseCriticalError runs INT 24h inside such a call, and ReturnToCaller leaves that handler by a
 * signal which the interrupted Int21 catches. The current PSP, InDOS and the critical-error flag
 * are held in machine memory, where programs can see them.
 */
#include "platform/dos/dos.h"

#include <cstring>

#include "platform/pc/fault.h"

namespace dos {

namespace {

constexpr uint8_t kLastConsoleFunction = 0x0C;
constexpr uint8_t kGetVersion = 0x30;
constexpr uint8_t kExtendedError = 0x59;

// Functions that do not raise InDOS (they only read or set DOS's own variables).
bool LeavesInDosAlone(uint8_t fn) {
  return fn == 0x33 || fn == 0x50 || fn == 0x51 || fn == 0x62 || fn == 0x64;
}

// What a critical-error handler may call and still return to DOS.
bool AllowedInCriticalHandler(uint8_t fn) {
  return (fn >= 0x01 && fn <= kLastConsoleFunction) || fn == kGetVersion || fn == kExtendedError;
}

struct CharacterDevice {
  const char* name;
  uint16_t attribute;
};
constexpr uint16_t kCharDevice = 0x8000;
// NUL has to stay first: RegisterCharacterDevice links new drivers in behind the header at
// kDeviceHeaders.
constexpr CharacterDevice kCharacterDevices[] = {
    {"NUL", kCharDevice | 0x0004}, {"CON", kCharDevice | 0x0013}, {"AUX", kCharDevice},
    {"PRN", kCharDevice | 0x2000}, {"CLOCK$", kCharDevice | 0x0008}, {"COM1", kCharDevice},
    {"COM2", kCharDevice},         {"COM3", kCharDevice},           {"COM4", kCharDevice},
    {"LPT1", kCharDevice | 0x2000}, {"LPT2", kCharDevice | 0x2000}, {"LPT3", kCharDevice | 0x2000},
};
constexpr uint16_t kNoNextDevice = 0xFFFF;

namespace error_class {
constexpr uint8_t kOutOfResource = 1;
constexpr uint8_t kNotFound = 8;
constexpr uint8_t kAuthorization = 3;
constexpr uint8_t kMedia = 11;
constexpr uint8_t kLocked = 10;
constexpr uint8_t kApplication = 7;
}  // namespace error_class

// Gives the error class that function 59h reports; a code without a case of its own counts as an
// application error.
uint8_t ClassOf(uint16_t code) {
  switch (code) {
    case error::kFileNotFound:
    case error::kPathNotFound:
    case error::kNoMoreFiles:
      return error_class::kNotFound;
    case error::kTooManyOpenFiles:
    case error::kInsufficientMemory:
      return error_class::kOutOfResource;
    case error::kAccessDenied:
      return error_class::kAuthorization;
    case error::kSharingViolation:
    case error::kLockViolation:
      return error_class::kLocked;
    case error::kWriteProtected:
    case error::kNotReady:
      return error_class::kMedia;
    default:
      return error_class::kApplication;
  }
}

}  // namespace

Dos& Dos::Install(pc::Machine& machine, DosOptions options) {
  auto dos = std::shared_ptr<Dos>(new Dos(machine, std::move(options)));
  // The handlers registered below capture the object's address, so the machine must own it before
  // it can call them.
  Dos& ref = machine.Keep(dos);
  ref.WriteDeviceHeaders();
  ref.InstallVectors();
  ref.RegisterSystemFunctions();
  ref.RegisterProcessFunctions();
  return ref;
}

// There are 64 paragraphs to a KiB, so 640 KiB gives A000h as the end of the memory that blocks_
// hands out.
Dos::Dos(pc::Machine& machine, DosOptions options)
    : machine_(machine),
      options_(std::move(options)),
      blocks_(machine.Mem(), kFirstMcbSegment,
              static_cast<uint16_t>(machine.Options().conventionalKiB * 64)) {
  pc::Memory& mem = machine_.Mem();
  // Clears everything below the first memory block. This has to come before DOS's own data is
  // written, which it would wipe.
  mem.Fill(pc::Linear(kDosSegment, 0), 0, static_cast<size_t>(kFirstMcbSegment - kDosSegment) * 16);
  blocks_.Initialize();
  // Programs that walk the memory blocks call 52h and read the first block's segment from the word
  // just before the address they get.
  mem.Write16(pc::Linear(kDosSegment, dosdata::kListOfLists - 2), kFirstMcbSegment);
  // When a PSP is released, the routines its program installed go with it. A resident program's
  // entry is erased here, while an entry in running_ stays in the list. The return right after the
  // match matters, because the erase may invalidate the iterator.
  blocks_.OnPspReleased([this](uint16_t psp) {
    for (auto list : {&running_, &resident_}) {
      for (auto it = list->begin(); it != list->end(); ++it) {
        if (it->psp == psp) {
          machine_.Routines().ReleaseOwner(it->owner);
          if (list == &resident_) {
            resident_.erase(it);
          }
          return;
        }
      }
    }
  });
  dta_ = pc::FarPtr(0, 0x80);
}

// Hands out stub addresses one after the other in DOS's segment. The routines belong to the
// machine and not to a program, so the release of a program's PSP leaves them installed.
pc::FarPtr Dos::InstallRoutine(std::string name, pc::RoutineFn fn, pc::StubKind kind) {
  if (nextStub_ + pc::kStubSize > dosdata::kStubsEnd) {
    pc::RaiseFault("DOS has no room for routine %s", name.c_str());
  }
  const pc::FarPtr at(kDosSegment, nextStub_);
  nextStub_ = static_cast<uint16_t>(nextStub_ + 8);
  return machine_.InstallRoutine(pc::RoutineTable::kMachine, at, std::move(name), std::move(fn),
                                 kind);
}

// Writes the built-in devices as a chain that programs can follow: the far pointer to the next
// header at offset 0, the attribute word at 4 and the name at 10. The last header points to
// FFFF:FFFF, which ends the chain.
void Dos::WriteDeviceHeaders() {
  pc::Memory& mem = machine_.Mem();
  const size_t count = std::size(kCharacterDevices);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t at = pc::Linear(kDosSegment, static_cast<uint16_t>(dosdata::kDeviceHeaders +
                                                                      i * dosdata::kDeviceHeaderSize));
    const bool last = i + 1 == count;
    mem.Write16(at, last ? kNoNextDevice
                         : static_cast<uint16_t>(dosdata::kDeviceHeaders +
                                                 (i + 1) * dosdata::kDeviceHeaderSize));
    mem.Write16(at + 2, last ? kNoNextDevice : kDosSegment);
    mem.Write16(at + 4, kCharacterDevices[i].attribute);
    char name[8];
    // The name field is padded with blanks and has no closing zero: "CON" is stored with five
    // blanks after it.
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, kCharacterDevices[i].name, std::strlen(kCharacterDevices[i].name));
    mem.WriteBlock(at + 10, name, sizeof name);
  }
  // One header for each drive letter from A to Z. They are not linked to each other or to the
  // character devices; BlockDeviceHeader finds them by drive number, with 0 for A.
  for (uint8_t drive = 0; drive < 26; ++drive) {
    const pc::FarPtr header = BlockDeviceHeader(drive);
    mem.Write32(header.ToLinear(), 0xFFFFFFFFu);
    mem.Write16(header.ToLinear() + 4, 0x0800);  // block device, removable media supported
    mem.Write8(header.ToLinear() + 10, 1);        // one unit
  }
}

// The comparison is exact, so callers pass the name in capitals and without padding. Built-in
// devices are searched before those of drivers, and an unknown name gives an empty pointer.
pc::FarPtr Dos::DeviceHeader(std::string_view name) const {
  for (size_t i = 0; i < std::size(kCharacterDevices); ++i) {
    if (name == kCharacterDevices[i].name) {
      return pc::FarPtr(kDosSegment, static_cast<uint16_t>(dosdata::kDeviceHeaders +
                                                           i * dosdata::kDeviceHeaderSize));
    }
  }
  for (size_t i = 0; i < driverDevices_.size(); ++i) {
    if (name == driverDevices_[i]) {
      return pc::FarPtr(kDosSegment, static_cast<uint16_t>(dosdata::kDriverDevices +
                                                           i * dosdata::kDeviceHeaderSize));
    }
  }
  return {};
}

// Adds a driver's device to the chain in machine memory and to driverDevices_. An entry's index in
// that list gives its header's offset, which DeviceHeader relies on, so entries must not be
// removed or reordered.
pc::FarPtr Dos::RegisterCharacterDevice(std::string_view name, uint16_t attribute) {
  constexpr size_t kNameField = 8;
  const auto offset = static_cast<uint16_t>(dosdata::kDriverDevices +
                                            driverDevices_.size() * dosdata::kDeviceHeaderSize);
  // Room and name length are checked before the first write, so the chain is not touched for a
  // device that cannot be added.
  if (offset + dosdata::kDeviceHeaderSize > dosdata::kDriverDevicesEnd) {
    pc::RaiseFault("DOS has no room for the device %.*s", static_cast<int>(name.size()),
                   name.data());
  }
  if (name.empty() || name.size() > kNameField) {
    pc::RaiseFault("a device name has 1 to 8 characters, not %.*s", static_cast<int>(name.size()),
                   name.data());
  }
  pc::Memory& mem = machine_.Mem();
  const uint32_t nul = pc::Linear(kDosSegment, dosdata::kDeviceHeaders);
  const uint32_t at = pc::Linear(kDosSegment, offset);
  // The new header takes over NUL's link, and NUL is then pointed at the new header. With drivers
  // A and B registered in that order, the chain runs NUL, B, A, CON.
  mem.Write32(at, mem.Read32(nul));
  mem.Write16(at + 4, static_cast<uint16_t>(attribute | kCharDevice));
  char field[kNameField];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, name.data(), name.size());
  mem.WriteBlock(at + 10, field, sizeof field);
  // Linked in last, when the header is complete.
  mem.WriteFarPtr(nul, pc::FarPtr(kDosSegment, offset));
  driverDevices_.emplace_back(name);
  return pc::FarPtr(kDosSegment, offset);
}

pc::FarPtr Dos::BlockDeviceHeader(uint8_t drive) const {
  return pc::FarPtr(kDosSegment,
                    static_cast<uint16_t>(dosdata::kBlockDevices + drive * dosdata::kDeviceHeaderSize));
}

// Output goes through the file functions once they are there, and before that straight to the
// console. With neither of them set, the bytes are dropped.
void Dos::WriteStandardOutput(std::string_view bytes) {
  if (files_ != nullptr) {
    files_->WriteStandardOutput(bytes);
  } else if (console_ != nullptr) {
    console_->Write(bytes);
  }
}

uint16_t Dos::CurrentPsp() const {
  return machine_.Mem().Read16(pc::Linear(kDosSegment, dosdata::kCurrentPsp));
}

void Dos::SetCurrentPsp(uint16_t psp) {
  machine_.Mem().Write16(pc::Linear(kDosSegment, dosdata::kCurrentPsp), psp);
}

uint8_t Dos::InDos() const { return machine_.Mem().Read8(pc::Linear(kDosSegment, dosdata::kInDos)); }

void Dos::SetInDos(uint8_t value) {
  machine_.Mem().Write8(pc::Linear(kDosSegment, dosdata::kInDos), value);
}

uint8_t Dos::CriticalErrorFlag() const {
  return machine_.Mem().Read8(pc::Linear(kDosSegment, dosdata::kCriticalError));
}

void Dos::SetCriticalErrorFlag(uint8_t value) {
  machine_.Mem().Write8(pc::Linear(kDosSegment, dosdata::kCriticalError), value);
}

// A later registration for the same function replaces the earlier one. A function left empty gets
// the answer for unknown functions in Int21.
void Dos::RegisterFunction(uint8_t function, Function fn) { functions_[function] = std::move(fn); }

// Reports an error to the program by AX and carry, and keeps it for a later call of 59h. Action
// and locus are recorded as 0.
void Dos::Fail(pc::Regs& regs, uint16_t code) {
  regs.ax = code;
  regs.SetCarry(true);
  extendedError_ = ExtendedError{code, ClassOf(code), 0, 0};
}

void Dos::Int21(pc::Regs& regs) {
  pc::Cpu& cpu = machine_.GetCpu();
  // The INT instruction turns interrupts off, so without this the whole call would run with them
  // masked.
  cpu.Sti();
  machine_.ServicePoint();
  const uint8_t fn = regs.AH();
  // Only the first such function is noted. If a handler calls 3Dh, for example, RaiseCriticalError
  // faults when the handler then returns normally; calls of 02h or 59h leave that way open.
  if (criticalDepth_ > 0 && !AllowedInCriticalHandler(fn) && criticalStateEndedBy_ < 0) {
    // DOS's critical-error state ends here, as on a real DOS: from now on the handler may
    // only leave through ReturnToCaller.
    criticalStateEndedBy_ = fn;
    SetCriticalErrorFlag(0);
  }
  // Calls can nest, so each gets a number of its own by which a ReturnToCallerSignal finds the one
  // it is meant for.
  const uint64_t id = ++nextCallId_;
  // The registers are saved before the function runs and may change them; the catch below gives
  // them back.
  calls_.push_back(CallFrame{id, regs, fn});
  // InDOS and the call record are put back however the call ends (a return, a
  // ReturnToCaller, a terminating program).
  struct CallGuard {
    Dos& dos;
    bool counted;
    ~CallGuard() {
      dos.calls_.pop_back();
      if (counted) dos.SetInDos(static_cast<uint8_t>(dos.InDos() - 1));
    }
  } guard{*this, !LeavesInDosAlone(fn)};
  if (guard.counted) SetInDos(static_cast<uint8_t>(InDos() + 1));
  // The console functions look for Ctrl+C themselves, as each of them must.
  if (breakOn_ && ctrlCCheck_ && fn > kLastConsoleFunction && criticalDepth_ == 0) ctrlCCheck_();
  try {
    if (functions_[fn]) {
      functions_[fn](regs);
    } else {
      // DOS answers a function it does not know with AL = 0 and nothing else changed;
      // programs that probe for an extension (the NetWare shell) rely on that.
      regs.SetAL(0);
    }
  } catch (const ReturnToCallerSignal& signal) {
    // A signal for an outer call passes through the calls the handler itself made, and their
    // guards clean up on the way.
    if (signal.callId != id) throw;
    // The nested calls have already removed their records, so the last one is this call's. The
    // program gets its registers back as they were on entry, apart from AX and carry.
    regs = calls_.back().entry;
    regs.ax = signal.ax;
    regs.SetCarry(signal.carry);
  }
}

// Asks the INT 24h handler what to do about a device error and returns its answer, after adjusting
// it to what the request and the DOS version allow. It needs a running INT 21h call, since that is
// where ReturnToCaller goes back to.
CriticalAnswer Dos::RaiseCriticalError(const CriticalErrorRequest& request) {
  if (calls_.empty()) pc::RaiseFault("critical error raised outside a DOS call");
  pc::Cpu& cpu = machine_.GetCpu();
  // Holds the state as it was before this error and puts it back on a return as well as on an
  // exception. An error raised while another is being handled therefore leaves the outer one's
  // state intact. The guard must be built before the lines below change these values.
  struct CriticalGuard {
    Dos& dos;
    uint8_t inDos;
    uint8_t flag;
    uint64_t callId;
    pc::Regs caller;
    int endedBy;
    ~CriticalGuard() {
      dos.SetInDos(inDos);
      dos.SetCriticalErrorFlag(flag);
      --dos.criticalDepth_;
      dos.criticalCallId_ = callId;
      dos.criticalCaller_ = caller;
      dos.criticalStateEndedBy_ = endedBy;
    }
  } guard{*this, InDos(), CriticalErrorFlag(), criticalCallId_, criticalCaller_,
          criticalStateEndedBy_};
  ++criticalDepth_;
  criticalCallId_ = calls_.back().id;
  criticalCaller_ = calls_.back().entry;
  criticalStateEndedBy_ = -1;
  // The handler runs with InDOS one lower and the critical-error flag set: a count of 1 reads as
  // 0. A count already at 0, from a function that does not raise it, stays there.
  if (InDos() > 0) SetInDos(static_cast<uint8_t>(InDos() - 1));
  SetCriticalErrorFlag(1);

  // The handler finds the permitted answers in AH, the drive in AL, the error code in DI and the
  // device header at BP:SI.
  pc::Regs regs;
  regs.SetAH(request.ah);
  regs.SetAL(request.drive);
  regs.di = request.code;
  regs.bp = request.deviceSegment;
  regs.si = request.deviceOffset;
  cpu.Int(0x24, regs);
  if (criticalStateEndedBy_ >= 0) {
    pc::RaiseFault("critical-error handler returned to DOS after calling DOS function %02Xh",
                   criticalStateEndedBy_);
  }
  // Only the low two bits count, so AL can give no value outside 0 to 3.
  auto answer = static_cast<CriticalAnswer>(regs.AL() & 0x03);
  const bool dos2 = machine_.Options().dos.major < 3;
  if (!dos2) {
    // DOS turns an answer the call did not allow into the next harsher one.
    if (answer == CriticalAnswer::kIgnore && !(request.ah & critical::kAllowIgnore)) {
      answer = CriticalAnswer::kFail;
    }
    if (answer == CriticalAnswer::kRetry && !(request.ah & critical::kAllowRetry)) {
      answer = CriticalAnswer::kFail;
    }
    // Stands last so that it also catches an answer changed just above: Ignore, when neither
    // Ignore nor Fail is allowed, becomes Fail and then Abort.
    if (answer == CriticalAnswer::kFail && !(request.ah & critical::kAllowFail)) {
      answer = CriticalAnswer::kAbort;
    }
  } else if (answer == CriticalAnswer::kFail) {
    // DOS 2 has no Fail answer, and the permission bits are not consulted for it.
    answer = CriticalAnswer::kAbort;
  }
  if (answer == CriticalAnswer::kAbort) Terminate(0, TerminationKind::kCriticalAbort);
  return answer;
}

// Ends the handler without returning to RaiseCriticalError. The signal takes its call number, AX
// and carry along as copies, because the guard resets criticalCallId_ while the exception passes.
void Dos::ReturnToCaller(const pc::Regs& regs) {
  if (criticalDepth_ == 0) pc::RaiseFault("ReturnToCaller outside a critical-error handler");
  throw ReturnToCallerSignal{criticalCallId_, regs.ax, regs.Carry()};
}

// The registers of the program whose call met the error. The reference is to a member that changes
// when the handling ends, so copy what is needed later.
const pc::Regs& Dos::CriticalErrorCaller() const {
  if (criticalDepth_ == 0) pc::RaiseFault("CriticalErrorCaller outside a critical-error handler");
  return criticalCaller_;
}

// Goes through the vector, so a handler set by the program is the one that runs. With the default
// handler the program is terminated.
void Dos::CtrlC() {
  pc::Regs regs;
  machine_.GetCpu().Int(0x23, regs);
}

// Sets the default handlers for 20h to 29h and 2Fh. Programs may point these vectors elsewhere,
// which is why CtrlC and RaiseCriticalError go through Int instead of calling the defaults
// directly.
void Dos::InstallVectors() {
  pc::Cpu& cpu = machine_.GetCpu();
  const auto set = [&](uint8_t vector, const char* name, pc::RoutineFn fn) {
    cpu.SetVector(vector, InstallRoutine(name, std::move(fn)));
  };
  set(0x20, "DOS terminate", [this](pc::Regs&) { Terminate(0, TerminationKind::kNormal); });
  set(0x21, "DOS functions", [this](pc::Regs& r) { Int21(r); });
  set(0x22, "DOS terminate address", [](pc::Regs&) {});
  set(0x23, "DOS Ctrl+C", [this](pc::Regs&) { Terminate(0, TerminationKind::kCtrlC); });
  set(0x24, "DOS critical error", [this](pc::Regs& r) {
    r.SetAL(static_cast<uint8_t>(machine_.Options().dos.major < 3 ? CriticalAnswer::kAbort
                                                                   : CriticalAnswer::kFail));
  });
  // Absolute disk access has no sectors to reach on folder drives.
  const auto noSectors = [](pc::Regs& r) {
    r.ax = 0x8002;
    r.SetCarry(true);
  };
  set(0x25, "DOS absolute read", noSectors);
  set(0x26, "DOS absolute write", noSectors);
  set(0x27, "DOS stay resident", [this](pc::Regs& r) {
    // Rounds bytes up to whole paragraphs: DX = 0101h gives 17. The unsigned sum is wider than 16
    // bits, so FFFFh gives 4096 and does not wrap.
    Terminate(0, TerminationKind::kResident, static_cast<uint16_t>((r.dx + 15u) / 16u));
  });
  set(0x28, "DOS idle", [](pc::Regs&) {});
  // A resident program that works in DOS's idle call wants it at every tick.
  machine_.ExpectQuiet(0x28);
  set(0x29, "DOS fast console output", [this](pc::Regs& r) {
    // A register set of its own keeps whatever the video BIOS changes away from the caller.
    pc::Regs video;
    video.ax = static_cast<uint16_t>(0x0E00 | r.AL());
    machine_.GetCpu().Int(0x10, video);
  });
  set(0x2F, "DOS multiplex", [](pc::Regs&) {});
}

void Dos::RegisterSystemFunctions() {
  RegisterFunction(0x1A, [this](pc::Regs& r) { dta_ = pc::FarPtr(r.ds, r.dx); });
  RegisterFunction(0x2F, [this](pc::Regs& r) {
    r.es = dta_.Segment();
    r.bx = dta_.Offset();
  });
  RegisterFunction(0x25, [this](pc::Regs& r) {
    pc::Cpu& cpu = machine_.GetCpu();
    // No interrupt may come while the vector is being replaced; afterwards they are turned on
    // again only if they were on before.
    const bool wasOn = cpu.InterruptsEnabled();
    cpu.Cli();
    cpu.SetVector(r.AL(), pc::FarPtr(r.ds, r.dx));
    if (wasOn) cpu.Sti();
  });
  RegisterFunction(0x35, [this](pc::Regs& r) {
    const pc::FarPtr v = machine_.GetCpu().GetVector(r.AL());
    r.es = v.Segment();
    r.bx = v.Offset();
  });
  RegisterFunction(0x2A, [this](pc::Regs& r) {
    // All fields come from one reading, so the date cannot change between them at midnight.
    const pc::DateTime t = machine_.GetClock().NowDateTime();
    // Day of the week: 1994-03-07 was a Monday; count days with Zeller's congruence.
    int y = t.year, m = t.month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m < 3) {
      m += 12;
      --y;
    }
    // For 1994-03-07 the sum is 7 + 10 + 1994 + 498 - 19 + 4 = 2494, which leaves 2. The next line
    // turns that into 1, Monday in DOS's count from Sunday = 0.
    const int h = (t.day + 13 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400) % 7;  // 0 = Saturday
    r.SetAL(static_cast<uint8_t>((h + 6) % 7));
    r.cx = static_cast<uint16_t>(t.year);
    r.SetDH(static_cast<uint8_t>(t.month));
    r.SetDL(static_cast<uint8_t>(t.day));
  });
  RegisterFunction(0x2C, [this](pc::Regs& r) {
    const pc::DateTime t = machine_.GetClock().NowDateTime();
    r.SetCH(static_cast<uint8_t>(t.hour));
    r.SetCL(static_cast<uint8_t>(t.minute));
    r.SetDH(static_cast<uint8_t>(t.second));
    r.SetDL(static_cast<uint8_t>(t.hundredths));
  });
  // Setting the date or time would move the machine's clock, which belongs to the host.
  RegisterFunction(0x2B, [](pc::Regs& r) { r.SetAL(0xFF); });
  RegisterFunction(0x2D, [](pc::Regs& r) { r.SetAL(0xFF); });
  // Major goes in the low byte and minor in the high one: version 3.30 gives AX = 1E03h.
  RegisterFunction(0x30, [this](pc::Regs& r) {
    r.SetAL(machine_.Options().dos.major);
    r.SetAH(machine_.Options().dos.minor);
    r.bx = 0;
    r.cx = 0;
  });
  RegisterFunction(0x33, [this](pc::Regs& r) {
    switch (r.AL()) {
      case 0x00:
        r.SetDL(breakOn_ ? 1 : 0);
        break;
      case 0x01:
        breakOn_ = r.DL() != 0;
        break;
      case 0x05:
        // Drives count from 1 here, so 'C' gives 3.
        r.SetDL(static_cast<uint8_t>(options_.bootDrive - 'A' + 1));
        break;
      case 0x06:
        r.bx = static_cast<uint16_t>(machine_.Options().dos.major |
                                     (machine_.Options().dos.minor << 8));
        r.dx = 0;
        break;
      default:
        r.SetAL(0xFF);
        break;
    }
  });
  // Programs keep this address and read InDOS directly from then on, so the count has to stay at
  // this place in memory.
  RegisterFunction(0x34, [](pc::Regs& r) {
    r.es = kDosSegment;
    r.bx = dosdata::kInDos;
  });
  RegisterFunction(0x52, [](pc::Regs& r) {
    r.es = kDosSegment;
    r.bx = dosdata::kListOfLists;
  });
  RegisterFunction(0x54, [this](pc::Regs& r) { r.SetAL(verify_ ? 1 : 0); });
  RegisterFunction(0x2E, [this](pc::Regs& r) { verify_ = r.AL() != 0; });
  // Reports what the last Fail recorded. Reading it does not clear it, and Int21 does not reset it
  // when a later call succeeds.
  RegisterFunction(0x59, [this](pc::Regs& r) {
    r.ax = extendedError_.code;
    r.SetBH(extendedError_.errorClass);
    r.SetBL(extendedError_.action);
    r.SetCH(extendedError_.locus);
  });
  RegisterFunction(0x58, [](pc::Regs& r) {
    if (r.AL() == 0x00) r.ax = 0;  // first fit, the only strategy offered
    r.SetCarry(false);
  });
}

}  // namespace dos
