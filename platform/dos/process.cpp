// Processes: memory blocks (48h-4Ah), EXEC (4Bh), termination (00h, 4Ch, 31h, INT 20h/27h),
// 4Dh and the current PSP (50h, 51h, 62h).

#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/psp.h"
#include "platform/pc/fault.h"

namespace dos {

namespace {
constexpr size_t kMaxTail = 126;
constexpr uint8_t kInt20[2] = {0xCD, 0x20};
constexpr uint8_t kDosCall[3] = {0xCD, 0x21, 0xCB};
constexpr uint8_t kTailEnd = 0x0D;
constexpr uint8_t kExecLoadAndRun = 0x00;

// C:\GAMES\STAVIN.EXE gives STAVIN. Without a dot `dot` is npos, and the cut at 8 characters, the
// width of an MCB name, still applies.
std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("\\:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find('.');
  return std::string(name.substr(0, std::min<size_t>(dot, 8)));
}
}  // namespace

// Stops at the empty string that closes the list, or 32 KB in when that is missing.
std::vector<std::string> Dos::EnvironmentStrings(uint16_t segment) const {
  std::vector<std::string> out;
  const pc::Memory& mem = machine_.Mem();
  uint32_t at = pc::Linear(segment, 0);
  const uint32_t limit = at + 0x8000;
  while (at < limit && mem.Read8(at) != 0) {
    std::string s = mem.ReadAsciiz(at, 0x8000);
    at += static_cast<uint32_t>(s.size()) + 1;
    out.push_back(std::move(s));
  }
  return out;
}

// A copy of the source environment (or of the boot environment) with the program's path.
uint16_t Dos::BuildEnvironment(uint16_t source, std::string_view programPath, uint16_t& error) {
  std::vector<std::string> strings =
      source != 0 ? EnvironmentStrings(source) : options_.environment;
  std::string block;
  for (const std::string& s : strings) {
    block += s;
    block += '\0';
  }
  block += '\0';
  if (machine_.Options().dos.major >= 3) {
    block += '\x01';
    block += '\0';
    block += programPath;
    block += '\0';
  }
  const auto paragraphs = static_cast<uint16_t>((block.size() + 15) / 16);
  // The child has no PSP yet, so the block goes to the current process until LoadAndRun hands it
  // over.
  const BlockResult r = blocks_.Allocate(paragraphs, CurrentPsp() != 0 ? CurrentPsp() : kOwnerDos);
  if (r.error != 0) {
    error = r.error;
    return 0;
  }
  machine_.Mem().WriteBlock(pc::Linear(r.segment, 0), block.data(), block.size());
  error = 0;
  return r.segment;
}

// Returns only after the child has ended or stayed resident. A nonzero result means it never ran;
// a file that names no registered program counts as a bad format.
uint16_t Dos::Exec(std::string_view path, uint16_t environment, std::string_view tail) {
  if (files_ == nullptr) return error::kFileNotFound;
  const ProcessFiles::ProgramFile file = files_->ReadProgramFile(path);
  if (file.error != 0) return file.error;
  const std::string name = ProgramRegistry::NameFromContents(file.contents);
  const ProgramEntry* entry = name.empty() ? nullptr : programs_.Find(name);
  if (entry == nullptr) return error::kBadFormat;
  return LoadAndRun(file, *entry, environment, tail, CurrentPsp());
}

int Dos::RunProgram(std::string_view path, std::string_view tail) {
  if (files_ == nullptr) pc::RaiseFault("DOS has no file system to load %.*s from",
                                        static_cast<int>(path.size()), path.data());
  const ProcessFiles::ProgramFile file = files_->ReadProgramFile(path);
  const std::string name = ProgramRegistry::NameFromContents(file.contents);
  const ProgramEntry* entry = name.empty() ? nullptr : programs_.Find(name);
  if (file.error != 0 || entry == nullptr) {
    pc::RaiseFault("the boot program %.*s cannot be loaded (error %u)",
                   static_cast<int>(path.size()), path.data(),
                   file.error != 0 ? file.error : error::kBadFormat);
  }
  const uint16_t error = LoadAndRun(file, *entry, 0, tail, 0);
  if (error != 0) pc::RaiseFault("the boot program does not fit in memory (error %u)", error);
  return lastExit_ & 0xFF;
}

// Runs the child's whole life inside this call: environment, memory, PSP, routine stubs, Main,
// clean-up. Error codes come only from the steps before the PSP is written; later trouble leaves
// as an exception.
uint16_t Dos::LoadAndRun(const ProcessFiles::ProgramFile& file, const ProgramEntry& entry,
                         uint16_t environment, std::string_view tail, uint16_t parent) {
  pc::Memory& mem = machine_.Mem();
  pc::Cpu& cpu = machine_.GetCpu();
  uint16_t error = 0;
  const uint16_t env = BuildEnvironment(environment, file.path, error);
  if (error != 0) return error;

  const uint32_t image = entry.image.Paragraphs();
  const uint32_t need = kPspParagraphs + image + entry.image.minExtraParagraphs;
  // The sum is taken in 32 bits and then capped, since the default maximum of FFFFh extra
  // paragraphs would overflow 16. Such a program gets the largest free block.
  const uint32_t want = std::min<uint32_t>(0xFFFF, kPspParagraphs + image +
                                                       entry.image.maxExtraParagraphs);
  // Measured after the environment is allocated, so that block is already left out.
  const uint16_t largest = blocks_.Largest();
  if (largest < need) {
    blocks_.Free(env);
    return error::kInsufficientMemory;
  }
  const auto size = static_cast<uint16_t>(std::min<uint32_t>(want, largest));
  // The block is to own itself, but its segment is known only after this call, so the owner is set
  // below.
  const BlockResult block = blocks_.Allocate(size, 0);
  if (block.error != 0) {
    blocks_.Free(env);
    return block.error;
  }
  const uint16_t psp = block.segment;
  blocks_.SetOwner(psp, psp);
  // With both blocks under the child's PSP, FreeAllOwnedBy finds them at its end.
  blocks_.SetOwner(env, psp);
  const std::string base = BaseName(file.path);
  blocks_.SetName(psp, base);

  // The PSP, then the cleared image.
  mem.Fill(pc::Linear(psp, 0), 0, static_cast<size_t>(size) * 16);
  Psp& p = mem.View<Psp>(pc::Linear(psp, 0));
  std::memcpy(p.int20.data(), kInt20, sizeof kInt20);
  p.topSegment.Set(static_cast<uint16_t>(psp + size));
  // The vectors as they stand before the child can change them; FinishTermination puts them back
  // from here.
  p.terminate.Set(cpu.GetVector(0x22));
  p.ctrlBreak.Set(cpu.GetVector(0x23));
  p.criticalError.Set(cpu.GetVector(0x24));
  p.parent.Set(parent == 0 ? psp : parent);
  p.handles.fill(kClosedHandle);
  p.environment.Set(env);
  p.handleCount.Set(kDefaultHandleCount);
  p.handleTable.Set(pc::FarPtr(psp, 0x18));
  p.previousPsp.Set(pc::FarPtr(0xFFFF, 0xFFFF));
  std::memcpy(p.dosCall.data(), kDosCall, sizeof kDosCall);
  const size_t tailLength = std::min(tail.size(), kMaxTail);
  p.tailLength = static_cast<uint8_t>(tailLength);
  if (tailLength != 0) std::memcpy(p.tail.data(), tail.data(), tailLength);
  p.tail[tailLength] = kTailEnd;
  p.fcb1.fill(0);
  p.fcb2.fill(0);

  // Shared ownership lets program and context outlive this call when resident_ keeps the record.
  auto loaded = std::make_shared<LoadedProgram>(LoadedProgram{
      entry.make(),
      ProgramContext{cpu, mem, *this, psp, {}, {}, file.path, std::string(tail.substr(0, tailLength))}});
  Program& program = *loaded->program;
  ProgramContext& context = loaded->context;
  const pc::OwnerId owner = machine_.Routines().CreateOwner(entry.fileName, loaded);
  uint16_t segment = static_cast<uint16_t>(psp + kPspParagraphs);
  // The segments follow one another without gaps: one of 20h paragraphs at 1010h puts the next at
  // 1030h. They must all be known before the stubs are placed.
  for (const ImageSegment& s : entry.image.segments) {
    context.segments.push_back(segment);
    segment = static_cast<uint16_t>(segment + s.paragraphs);
  }
  context.imageEnd = segment;
  context.dataSegmentIndex = entry.image.dataSegment;
  for (const StubSlot& slot : entry.image.stubs) {
    const pc::FarPtr at(context.segments.at(slot.segment), slot.offset);
    // Routine sees every segment in the context, but in `stubs` only the slots placed before this
    // one.
    pc::RoutineFn fn = program.Routine(slot.name, context);
    if (!fn) pc::RaiseFault("%s declares stub %s but gives no routine for it",
                            entry.fileName.c_str(), slot.name.c_str());
    machine_.InstallRoutine(owner, at, entry.fileName + ":" + slot.name, std::move(fn), slot.kind);
    context.stubs[slot.name] = at;
  }
  if (files_ != nullptr) files_->ProcessCreated(parent, psp);

  const uint8_t inDosBefore = InDos();
  const pc::FarPtr dtaBefore = dta_;
  running_.push_back(RunningProgram{psp, owner, loaded});
  SetCurrentPsp(psp);
  // The default DTA overlaps the command tail in the PSP; the context's own copy of the tail
  // survives when a search writes there.
  dta_ = pc::FarPtr(psp, 0x80);
  // The child runs outside DOS, although its EXEC is a DOS call.
  SetInDos(0);
  ProgramTermination end{psp, 0, TerminationKind::kNormal, 0};
  // Terminate insists on this entry, so it has to be there before Main runs.
  resumePoints_.push_back(psp);
  struct Restore {
    Dos& dos;
    uint8_t inDos;
    // Runs last on each way out, return or rethrow, so resumePoints_ stays a stack and the
    // caller's InDOS value comes back.
    ~Restore() {
      dos.resumePoints_.pop_back();
      dos.SetInDos(inDos);
    }
  } restore{*this, inDosBefore};
  try {
    end.code = static_cast<uint8_t>(program.Main(context));
  } catch (const ProgramTermination& t) {
    // This frame also sees the end of a program further out. It then clears away its own program
    // and passes the exception on to the frame that matches.
    if (t.psp != psp) {
      AbandonProgram(psp, parent, dtaBefore);
      throw;
    }
    end = t;
  } catch (const pc::MachineFault&) {
    // The fault is what gets reported, not one the clean-up might meet.
    try {
      AbandonProgram(psp, parent, dtaBefore);
    } catch (const pc::MachineFault&) {
    }
    throw;
  } catch (...) {
    AbandonProgram(psp, parent, dtaBefore);
    throw;
  }
  FinishTermination(end, parent == 0 ? psp : parent);
  if (parent == 0) dta_ = dtaBefore;
  return 0;
}

// Ends a program that an exception cut off, as a normal end with code 0, so that its blocks are
// freed. Does nothing when the program is no longer in running_.
void Dos::AbandonProgram(uint16_t psp, uint16_t parent, pc::FarPtr dtaBefore) {
  const auto it = std::find_if(running_.begin(), running_.end(),
                               [&](const RunningProgram& r) { return r.psp == psp; });
  if (it == running_.end()) return;
  const uint16_t exitBefore = lastExit_;
  FinishTermination(ProgramTermination{psp, 0, TerminationKind::kNormal, 0}, parent == 0 ? psp : parent);
  // Nobody waits for this program's exit code.
  lastExit_ = exitBefore;
  if (parent == 0) dta_ = dtaBefore;
}

// Needs the program's PSP still in place. Takes the saved vectors out of it first, because that
// memory is open to reuse once the blocks are released.
void Dos::FinishTermination(const ProgramTermination& t, uint16_t parent) {
  pc::Memory& mem = machine_.Mem();
  pc::Cpu& cpu = machine_.GetCpu();
  const Psp& p = mem.View<Psp>(pc::Linear(t.psp, 0));
  const pc::FarPtr terminate = p.terminate.Get();
  const pc::FarPtr ctrlBreak = p.ctrlBreak.Get();
  const pc::FarPtr criticalError = p.criticalError.Get();

  const auto it = std::find_if(running_.begin(), running_.end(),
                               [&](const RunningProgram& r) { return r.psp == t.psp; });
  // A program that ends in RunResumable after staying resident is no longer in running_; the empty
  // record keeps it from being added to resident_ twice.
  RunningProgram ended = it != running_.end() ? *it : RunningProgram{t.psp, 0, nullptr};
  if (it != running_.end()) running_.erase(it);

  if (t.kind == TerminationKind::kResident) {
    // The block keeps what the program asked for (at least its PSP); handles stay open.
    const uint16_t keep = std::max<uint16_t>(t.keepParagraphs, 6);
    (void)blocks_.Resize(t.psp, keep);
    // The program stays alive through this record, and since its block still owns itself the hook
    // is not called.
    if (ended.program) resident_.push_back(ended);
  } else {
    if (files_ != nullptr) files_->ProcessEnded(t.psp);
    // Freeing the PSP's block retires the program's routines (see the MemoryBlocks hook);
    // that hook looks in running_, so put the record back for it.
    if (ended.program) running_.push_back(ended);
    blocks_.FreeAllOwnedBy(t.psp);
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [&](const RunningProgram& r) { return r.psp == t.psp; }),
                   running_.end());
  }
  const bool wasOn = cpu.InterruptsEnabled();
  // No interrupt may find the three vectors half restored. The flag is set again only if it was
  // set before, so a caller with interrupts off keeps them off.
  cpu.Cli();
  cpu.SetVector(0x22, terminate);
  cpu.SetVector(0x23, ctrlBreak);
  cpu.SetVector(0x24, criticalError);
  if (wasOn) cpu.Sti();
  SetCurrentPsp(parent);
  dta_ = pc::FarPtr(parent, 0x80);
  // A kind of value 3 with code 5 gives 0305h, the form that 4Dh returns.
  lastExit_ = static_cast<uint16_t>((static_cast<uint16_t>(t.kind) << 8) | t.code);
}

bool Dos::HasResumePoint(uint16_t psp) const {
  return std::find(resumePoints_.begin(), resumePoints_.end(), psp) != resumePoints_.end();
}

// Does not return: the exception unwinds to the LoadAndRun or RunResumable frame of the current
// PSP. The check comes first because without such a frame none would take the end as its own.
void Dos::Terminate(uint8_t code, TerminationKind kind, uint16_t keepParagraphs) {
  const uint16_t psp = CurrentPsp();
  if (!HasResumePoint(psp)) {
    pc::RaiseFault("program %04Xh ended where nothing started it (no EXEC or resume point)", psp);
  }
  throw ProgramTermination{psp, code, kind, keepParagraphs};
}

bool Dos::HasEndFrameSince(uint16_t psp, size_t depth) const {
  // Entries below `depth` do not count: with A, B, A and depth 2 only the second A is seen. A
  // depth past the end is cut to the size, which leaves nothing to search.
  return std::find(resumePoints_.begin() + static_cast<std::ptrdiff_t>(std::min(depth, resumePoints_.size())),
                   resumePoints_.end(), psp) != resumePoints_.end();
}

// Runs `fn` and catches the end of the program `psp`. Terminate goes by the current PSP, so `psp`
// has to be current by then for the end to land here. When `fn` just returns, PSP and DTA stay as
// it left them.
void Dos::RunResumable(uint16_t psp, const std::function<void()>& fn) {
  const uint16_t interrupted = CurrentPsp();
  const pc::FarPtr interruptedDta = dta_;
  resumePoints_.push_back(psp);
  struct Pop {
    std::vector<uint16_t>& points;
    ~Pop() { points.pop_back(); }
  } pop{resumePoints_};
  try {
    fn();
  } catch (const ProgramTermination& t) {
    if (t.psp != psp) throw;
    // Offset 16h holds the parent's PSP; read now, as FinishTermination may free the block.
    const uint16_t parent = machine_.Mem().Read16(pc::Linear(psp, 0x16));
    FinishTermination(t, parent);
    // The program the pop-up interrupted goes on as it was; only when the pop-up ran as
    // the interrupted program itself does its parent take over.
    if (interrupted != psp) {
      SetCurrentPsp(interrupted);
      dta_ = interruptedDta;
    }
  }
}

void Dos::RegisterProcessFunctions() {
  RegisterFunction(0x00, [this](pc::Regs&) { Terminate(0, TerminationKind::kNormal); });
  RegisterFunction(0x4C, [this](pc::Regs& r) { Terminate(r.AL(), TerminationKind::kNormal); });
  RegisterFunction(0x31, [this](pc::Regs& r) {
    Terminate(r.AL(), TerminationKind::kResident, r.dx);
  });
  RegisterFunction(0x4D, [this](pc::Regs& r) {
    r.ax = lastExit_;
    Succeed(r);
  });
  RegisterFunction(0x48, [this](pc::Regs& r) {
    const BlockResult b = blocks_.Allocate(r.bx, CurrentPsp());
    if (b.error != 0) {
      Fail(r, b.error);
      r.bx = b.largest;
      return;
    }
    r.ax = b.segment;
    Succeed(r);
  });
  RegisterFunction(0x49, [this](pc::Regs& r) {
    const uint16_t e = blocks_.Free(r.es);
    if (e != 0) {
      Fail(r, e);
      return;
    }
    Succeed(r);
  });
  RegisterFunction(0x4A, [this](pc::Regs& r) {
    const BlockResult b = blocks_.Resize(r.es, r.bx);
    if (b.error != 0) {
      Fail(r, b.error);
      r.bx = b.largest;
      return;
    }
    Succeed(r);
  });
  RegisterFunction(0x4B, [this](pc::Regs& r) {
    if (r.AL() != kExecLoadAndRun) {
      Fail(r, error::kInvalidFunction);
      return;
    }
    pc::Memory& mem = machine_.Mem();
    const std::string path = mem.ReadAsciiz(pc::Linear(r.ds, r.dx), 128);
    const uint32_t block = pc::Linear(r.es, r.bx);
    // The parameter block starts with the environment segment; at offset 2 follows the far pointer
    // to the tail, which is a length byte and then the text.
    const uint16_t environment = mem.Read16(block);
    const pc::FarPtr tailAt = mem.ReadFarPtr(block + 2);
    std::string tail;
    if (!tailAt.IsNull()) {
      const uint8_t length = std::min<uint8_t>(mem.Read8(tailAt.ToLinear()), kMaxTail);
      tail = mem.ReadString(tailAt.ToLinear() + 1, length);
    }
    // The child's run may change `r`, so the caller's registers come back before the result goes
    // in.
    const pc::Regs saved = r;
    const uint16_t e = Exec(path, environment, tail);
    r = saved;
    if (e != 0) {
      Fail(r, e);
      return;
    }
    Succeed(r);
  });
  RegisterFunction(0x50, [this](pc::Regs& r) { SetCurrentPsp(r.bx); });
  RegisterFunction(0x51, [this](pc::Regs& r) { r.bx = CurrentPsp(); });
  RegisterFunction(0x62, [this](pc::Regs& r) { r.bx = CurrentPsp(); });
}

}  // namespace dos
