/*
 * Turns command lines from the prompt, the /C option and batch files into running commands.
 * ExecuteLine splits a line into pipe stages, RunStage puts files on standard input and output
 * around each, and ExecuteCommand changes the drive, calls an internal handler or goes on to
 * RunExternal. Starting a batch file only adds or replaces a context in batches_; RunBatches then
 * reads and runs its lines, so it has to follow a line that may have started one. Ctrl+C and
 * aborted critical errors leave a command as exceptions, which are caught where handles can be
 * closed and the next line can go on.
 */
#include "platform/command/shell.h"

#include <cstdio>

#include "platform/command/critical_error.h"
#include "platform/command/expansion.h"
#include "platform/command/internal_commands.h"
#include "platform/command/messages.h"
#include "platform/command/prompt.h"
#include "platform/command/text.h"
#include "platform/dos/dos_types.h"

namespace command {

namespace {
constexpr uint8_t kMaxLine = 127;
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspHandleCount = 0x32;
constexpr uint16_t kPspHandleTable = 0x34;
constexpr uint8_t kClosedHandle = 0xFF;
constexpr uint8_t kCtrlCVector = 0x23;
constexpr uint8_t kCriticalVector = 0x24;
constexpr uint8_t kOpenRead = 0x00;
constexpr uint8_t kOpenWrite = 0x01;
constexpr uint8_t kFromEnd = 2;
constexpr uint16_t kStdin = 0;
constexpr uint16_t kStdout = 1;
constexpr uint16_t kStderr = 2;
// Batch files open at once through CALL; each holds its context until it ends.
constexpr size_t kMaxBatchNesting = 1000;

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}
}  // namespace

// Characters outside an option are skipped. /C ends the scan and takes everything after it
// unchanged, so switches behind it belong to the command: "/P /C DIR /E:9" sets permanent and
// leaves " DIR /E:9" as the command.
Options ParseOptions(std::string_view tail) {
  Options o;
  size_t i = 0;
  while (i < tail.size()) {
    if (tail[i] != '/' || i + 1 >= tail.size()) {
      ++i;
      continue;
    }
    const char option = static_cast<char>(Upper(tail.substr(i + 1, 1))[0]);
    if (option == 'C') {
      o.command = std::string(tail.substr(i + 2));
      break;
    }
    if (option == 'P') o.permanent = true;
    if (option == 'E' && i + 2 < tail.size() && tail[i + 2] == ':') {
      uint32_t n = 0;
      size_t k = i + 3;
      // Stopping once n has passed the maximum keeps a long run of digits from overflowing it; the
      // value is out of range by then anyway.
      while (k < tail.size() && tail[k] >= '0' && tail[k] <= '9' && n <= kMaxEnvironmentSize) {
        n = n * 10 + static_cast<uint32_t>(tail[k] - '0');
        ++k;
      }
      if (n >= kMinEnvironmentSize && n <= kMaxEnvironmentSize) {
        o.environmentSize = static_cast<uint16_t>(n);
      } else {
        o.environmentSizeBad = true;
      }
    }
    // Steps over the slash and the letter only. The colon and digits of /E: are passed over by the
    // next rounds, since none of them is a slash.
    i += 2;
  }
  return o;
}

Shell::Shell(DosApi& dos, uint16_t psp, pc::FarPtr ctrlCHandler, pc::FarPtr criticalHandler)
    : dos_(dos), psp_(psp), ctrlCHandler_(ctrlCHandler), criticalHandler_(criticalHandler) {}

// The flag stays set until RunStage puts it back, so one failed write among many is still noticed
// when the command ends.
void Shell::Out(std::string_view text) {
  if (dos_.Write(kStdout, text) != 0) outputFailed_ = true;
}

void Shell::Line(std::string_view text) {
  Out(text);
  Out("\r\n");
}

void Shell::Setup(const Options& options) {
  permanent_ = options.permanent;
  // Read before the new handler goes in: OnCtrlC passes a child's Ctrl+C on to this earlier one.
  previousCtrlC_ = dos_.GetVector(kCtrlCVector);
  dos_.SetVector(kCtrlCVector, ctrlCHandler_);
  dos_.SetVector(kCriticalVector, criticalHandler_);
  const uint16_t inherited = dos_.Mem().Read16(pc::Linear(psp_, kPspEnvironment));
  env_.Init(dos_, psp_, inherited, options.environmentSize);
  if (options.environmentSizeBad) Line(msg::kParameterRange);
}

// With /C one line and the batch files it starts are run and the error level is returned.
// Otherwise the prompt loop goes on until an exit request, which RequestExit ignores for a
// permanent interpreter.
int Shell::Run(const Options& options) {
  Setup(options);
  if (options.permanent) {
    std::string autoexec = "?:\\AUTOEXEC.BAT";
    autoexec[0] = static_cast<char>('A' + dos_.BootDrive());
    try {
      // This only queues the file; its lines run in RunBatches below, outside this try block.
      if (dos_.Attributes(autoexec)) StartBatch(autoexec, {autoexec}, false);
    } catch (const CommandAborted&) {
    }
    RunBatches();
  }
  if (options.command) {
    inCommandLine_ = true;
    ExecuteLine(*options.command);
    // Cleared before the batch files run, so that an unknown command inside one of them does not
    // call the not-found hook.
    inCommandLine_ = false;
    RunBatches();
    return errorLevel_;
  }
  bool blankBefore = false;
  while (!exitRequested_) {
    // ECHO OFF typed at the prompt therefore lasts no longer than its own line.
    echo_ = true;
    // The cursor is asked for only after a CLS. If something was written after the screen was
    // cleared, the cursor has left the corner and the blank line comes as usual.
    if (blankBefore && !(screenCleared_ && CursorAtHome())) Line();
    screenCleared_ = false;
    std::string line;
    try {
      Out(PromptText());
      line = dos_.ReadLine(kMaxLine);
      Out("\n");
    } catch (const CommandCancelled&) {
      Line();
      continue;
    } catch (const CommandAborted&) {
      continue;
    }
    // An empty entry puts no blank line before the next prompt.
    blankBefore = !Trim(line).empty();
    ExecuteLine(line);
    RunBatches();
  }
  return errorLevel_;
}

// INT 10h function 0Fh gives the active page in BH, which function 03h needs to report that page's
// cursor. It returns the row in DH and the column in DL, so DX is 0 just in the top left corner.
bool Shell::CursorAtHome() {
  pc::Regs mode;
  mode.SetAH(0x0F);
  dos_.Cpu().Int(0x10, mode);
  pc::Regs cursor;
  cursor.SetAH(0x03);
  cursor.SetBH(mode.BH());
  dos_.Cpu().Int(0x10, cursor);
  return cursor.dx == 0;
}

// Each round reads one line from the last context. A line that starts a batch file changes that
// context, so the next round reads from the new file; when a called file ends, its context is
// popped and the caller goes on at its own offset. CALL thus needs no nested run of this loop.
void Shell::RunBatches() {
  while (!batches_.empty() && !exitRequested_) {
    // Reading the line and echoing it make DOS calls of their own, where BREAK ON or a
    // critical error can strike too.
    const std::vector<uint8_t> handles = OpenHandles();
    try {
      const BatchLine line = ReadBatchLine(dos_, batches_.back());
      if (line.status == BatchRead::kMissing) {
        Line(msg::kBatchFileMissing);
        EndAllBatches();
        break;
      }
      if (line.status == BatchRead::kEnd) {
        EndBatch();
        continue;
      }
      RunBatchLine(line.text);
    } catch (const CommandCancelled&) {
      // Whether the batch file goes on was already settled in OnCtrlC before the throw, so only
      // the handles are left to tidy up here.
      CloseHandlesOpenedSince(handles);
      Line();
    } catch (const CommandAborted&) {
      Aborted(handles);
    }
  }
}

void Shell::RunBatchLine(const std::string& raw) {
  const std::string_view start = TrimLeft(raw);
  // Labels are recognised before expansion, so a colon that comes out of an argument or variable
  // does not make the line a label.
  if (start.empty() || start[0] == ':') return;
  const std::string expanded =
      ExpandBatchLine(raw, Batch().arguments,
                      [this](std::string_view name) { return env_.Get(name); });
  std::string_view text = TrimLeft(expanded);
  bool silent = false;
  // Tested after expansion: an @ supplied by an argument silences the line too.
  if (!text.empty() && text[0] == '@') {
    silent = true;
    text.remove_prefix(1);
  }
  if (echo_ && !silent) {
    Line();
    Out(PromptText());
    Line(text);
  }
  ExecuteLine(text);
}

// Pipe stages run one after another through temporary files. In "DIR | SORT | MORE", DIR writes
// %PIPE1.$$$, SORT reads that and writes %PIPE2.$$$, and MORE reads the second file.
void Shell::ExecuteLine(std::string_view line) {
  line = TrimLeft(line);
  if (!line.empty() && line[0] == '@') line.remove_prefix(1);
  const std::vector<std::string> stages = SplitPipes(line);
  std::vector<std::string> pipes;
  const std::vector<uint8_t> handles = OpenHandles();
  try {
    for (size_t i = 0; i < stages.size(); ++i) {
      const Stage stage = ParseRedirections(stages[i]);
      std::string input = stage.redirections.input;
      std::string output = stage.redirections.output;
      bool append = stage.redirections.append;
      // Must come before the push below, while the last entry is still the file the previous stage
      // wrote. A pipe takes precedence over a redirection given in the stage itself, for input and
      // output alike.
      if (i > 0) input = pipes.back();
      if (i + 1 < stages.size()) {
        pipes.push_back(PipeFileName(static_cast<int>(i + 1)));
        output = pipes.back();
        append = false;
      }
      RunStage(stage, input, output, append);
    }
  } catch (const CommandCancelled&) {
    CloseHandlesOpenedSince(handles);
    Line();
  } catch (const CommandAborted&) {
    Aborted(handles);
  }
  // Placed after the handlers, so a cancelled or aborted line removes its pipe files too, once the
  // handles it left open are closed.
  for (const std::string& p : pipes) dos_.Delete(p);
}

void Shell::RunStage(const Stage& stage, const std::string& input, const std::string& output,
                     bool append) {
  struct Saved {
    uint16_t handle;
    uint16_t copy;
  };
  std::vector<Saved> saved;
  // Puts the saved copies back on their handles and closes the copies. The list is emptied, so a
  // second call does nothing.
  const auto restore = [&] {
    for (const Saved& s : saved) {
      dos_.ForceDuplicate(s.copy, s.handle);
      dos_.Close(s.copy);
    }
    saved.clear();
  };
  // The copy has to be made before the file is forced onto the handle, or the old target would be
  // lost. The file's own handle is then surplus and is closed, leaving the file open through the
  // standard handle only.
  const auto redirect = [&](uint16_t handle, HandleResult file) {
    const HandleResult copy = dos_.Duplicate(handle);
    if (copy.error == 0) saved.push_back({handle, copy.handle});
    dos_.ForceDuplicate(file.handle, handle);
    dos_.Close(file.handle);
  };
  if (!input.empty()) {
    const HandleResult file = dos_.Open(input, kOpenRead);
    // Nothing has been redirected yet, so this way out needs no restore.
    if (file.error != 0) {
      Line(msg::kFileNotFound);
      return;
    }
    redirect(kStdin, file);
  }
  if (!output.empty()) {
    // Starts out as an error, so that Create runs both without append and when the file to append
    // to cannot be opened.
    HandleResult file{1, 0};
    if (append) {
      file = dos_.Open(output, kOpenWrite);
      if (file.error == 0) dos_.Seek(file.handle, kFromEnd, 0);
    }
    if (file.error != 0) file = dos_.Create(output);
    if (file.error != 0) {
      // Standard input may already be redirected at this point and has to go back.
      restore();
      Line(msg::kAccessDenied);
      return;
    }
    redirect(kStdout, file);
  }
  // A full disk under a redirection: the file is cut as on DOS, but the failure is told.
  const bool failedBefore = outputFailed_;
  // A failure noted before this stage must not be charged to it. The earlier value is put back on
  // each way out, with or without an exception.
  outputFailed_ = false;
  try {
    ExecuteCommand(stage.command);
  } catch (const CommandCancelled&) {
    restore();
    outputFailed_ = failedBefore;
    throw;
  } catch (const CommandAborted&) {
    restore();
    outputFailed_ = failedBefore;
    throw;
  }
  // Comes before the message below, which would otherwise go into the very file that could not be
  // written.
  restore();
  const bool failed = outputFailed_ && !output.empty();
  outputFailed_ = failedBefore;
  if (failed) {
    Line(msg::kWriteError);
    errorLevel_ = 1;
  }
}

void Shell::ExecuteCommand(std::string_view text) {
  const CommandWord word = SplitCommandWord(text);
  if (word.word.empty()) return;
  // Only a bare "A:" changes the drive; with anything but separators behind it, the word is looked
  // up as a command.
  if (word.word.size() == 2 && word.word[1] == ':' && Trim(word.tail).empty()) {
    ChangeDrive(word.word[0]);
    return;
  }
  const std::string_view name = InternalName(word.word);
  if (const CommandHandler handler = FindInternal(name)) {
    // The internal name can be just the start of the word, and what is left of the word then leads
    // the arguments. With the name ECHO in the word "ECHO.", the arguments begin with the dot that
    // Echo looks for.
    const std::string args = word.word.substr(name.size()) + word.tail;
    handler(*this, args);
    return;
  }
  RunExternal(word);
}

void Shell::RunExternal(const CommandWord& word) {
  const std::optional<std::string> path = FindProgram(word.word);
  if (!path) {
    Line(msg::kBadCommand);
    if (inCommandLine_ && notFoundHook_) notFoundHook_();
    return;
  }
  if (EndsWith(*path, ".BAT")) {
    // Returns at once, with the lines still to be run by RunBatches. Without `call`, a batch file
    // already running is replaced.
    StartBatch(*path, BatchArguments(word.word, word.tail), false);
    return;
  }
  ++programsRunning_;
  // The destructor counts down on every way out, including an exception passing through Exec. A
  // count left too high would make OnCriticalError take later errors for a child's.
  struct Ended {
    int& running;
    ~Ended() { --running; }
  } ended{programsRunning_};
  const uint16_t error = dos_.Exec(*path, env_.Segment(), word.tail);
  // A program that could not be started leaves the error level as it was.
  if (error != 0) {
    switch (error) {
      case dos::error::kInsufficientMemory:
        Line(msg::kNoMemory);
        break;
      case dos::error::kBadFormat:
        Line(msg::kBadFormat);
        break;
      case dos::error::kAccessDenied:
        Line(msg::kAccessDenied);
        break;
      default:
        Line(msg::kBadCommand);
        break;
    }
    return;
  }
  const uint16_t exit = dos_.LastExit();
  // The low byte is the exit code and the high byte the kind of termination: 0x0103 gives error
  // level 3 and kind 1.
  errorLevel_ = static_cast<uint8_t>(exit);
  const auto how = static_cast<dos::TerminationKind>(exit >> 8);
  // OnCtrlC hands a child's Ctrl+C on without asking, so the batch question is put here, after the
  // child has ended.
  if (how == dos::TerminationKind::kCtrlC && InBatch() && AskYesNo(msg::kAbortBatch)) {
    EndAllBatches();
  }
}

// A word without an extension is tried as .COM, .EXE and .BAT; one with another extension than
// these finds nothing. With PATH=C:\DOS;D: the word EDIT is tried in the current directory, then
// as C:\DOS\EDIT and then as D:EDIT, all three extensions in one place before the next.
std::optional<std::string> Shell::FindProgram(std::string_view word) {
  const std::string upper = Upper(word);
  const size_t slash = upper.find_last_of("\\:");
  const bool hasPath = slash != std::string::npos;
  const std::string name = hasPath ? upper.substr(slash + 1) : upper;
  if (name.empty()) return std::nullopt;
  std::vector<std::string> candidates;
  // Searched in the name alone, since a dot in a directory name says nothing about the program's
  // extension.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const std::string ext = name.substr(dot + 1);
    if (ext != "COM" && ext != "EXE" && ext != "BAT") return std::nullopt;
    candidates.push_back(upper);
  } else {
    for (const char* ext : {".COM", ".EXE", ".BAT"}) candidates.push_back(upper + ext);
  }
  // The empty entry comes first and stands for the current directory, or for the path as typed
  // when the word has one. PATH is then left out.
  std::vector<std::string> directories{""};
  if (!hasPath) {
    const std::string path = env_.Get("PATH").value_or("");
    size_t at = 0;
    while (at < path.size()) {
      // The last entry has no semicolon; the clamp from npos to the length makes it end with the
      // string and the loop with it.
      const size_t semi = std::min(path.find(';', at), path.size());
      std::string dir = path.substr(at, semi - at);
      if (!dir.empty()) {
        // "D:" stays without a backslash and so means that drive's current directory, not its
        // root.
        if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
        directories.push_back(dir);
      }
      at = semi + 1;
    }
  }
  for (const std::string& dir : directories) {
    for (const std::string& c : candidates) {
      const std::string full = dir + c;
      const auto attributes = dos_.Attributes(full);
      if (attributes && (*attributes & attr::kDirectory) == 0) return Qualify(full);
    }
  }
  return std::nullopt;
}

// In C:\DIR, "B.TXT" becomes C:\DIR\B.TXT; at the root the directory is empty and the result is
// C:\B.TXT. A path like "D:X" uses the current directory of D. Dot entries are not resolved.
std::string Shell::Qualify(std::string_view path) {
  const std::string upper = Upper(path);
  int drive = 0;
  std::string rest;
  if (upper.size() >= 2 && upper[1] == ':') {
    drive = upper[0] - 'A';
    rest = upper.substr(2);
  } else {
    drive = dos_.CurrentDrive();
    rest = upper;
  }
  if (rest.empty() || rest[0] != '\\') {
    std::string base = "\\" + dos_.CurrentDirectory(drive).value_or("");
    if (base.size() > 1) base += '\\';
    rest = base + rest;
  }
  return std::string(1, static_cast<char>('A' + drive)) + ":" + rest;
}

void Shell::ChangeDrive(char letter) {
  const int drive = Upper(std::string_view(&letter, 1))[0] - 'A';
  // Asking for the drive's directory first shows whether it can be used, before the current drive
  // is changed.
  if (drive < 0 || drive >= 26 || !dos_.CurrentDirectory(drive)) {
    Line(msg::kInvalidDrive);
    return;
  }
  dos_.SelectDrive(drive);
  if (dos_.CurrentDrive() != drive) Line(msg::kInvalidDrive);
}

// CALL adds a context, and so does the first batch file. Otherwise the running context is
// overwritten but keeps `called` and `echoBefore`: if A calls B and B starts C without CALL, the
// end of C returns to A with A's echo state.
void Shell::StartBatch(const std::string& path, std::vector<std::string> arguments, bool call) {
  if (call && batches_.size() >= kMaxBatchNesting) {
    // Where DOS runs out of memory for one more batch context: it says so and stops them all.
    Line(msg::kNoMemory);
    EndAllBatches();
    return;
  }
  if (call || batches_.empty()) {
    BatchContext b;
    b.path = path;
    b.arguments = std::move(arguments);
    b.called = call;
    b.echoBefore = echo_;
    batches_.push_back(std::move(b));
    return;
  }
  BatchContext& b = batches_.back();
  b.path = path;
  b.offset = 0;
  b.ended = false;
  b.arguments = std::move(arguments);
}

// Needs at least one context. The order of the two echo lines matters: back at the prompt, echo is
// on whatever the ended file had saved.
void Shell::EndBatch() {
  const BatchContext ended = batches_.back();
  batches_.pop_back();
  if (ended.called) echo_ = ended.echoBefore;
  if (batches_.empty()) echo_ = true;
}

void Shell::EndAllBatches() {
  batches_.clear();
  echo_ = true;
}

std::string Shell::PipeFileName(int n) {
  std::string dir;
  if (const auto temp = env_.Get("TEMP"); temp && !temp->empty()) {
    dir = *temp;
    if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
  } else {
    dir = std::string(1, static_cast<char>('A' + dos_.CurrentDrive())) + ":\\";
  }
  // Sixteen bytes leave room for six digits of n beside the fixed characters and the terminator.
  char name[16];
  std::snprintf(name, sizeof name, "%%PIPE%d.$$$", n);
  return dir + name;
}

// Written to standard error directly, so the question is seen even while standard output is
// redirected, and a failed write here does not count as failed command output.
bool Shell::AskYesNo(std::string_view question) {
  while (true) {
    dos_.Write(kStderr, question);
    const char c = static_cast<char>(dos_.ReadKeyRaw());
    dos_.Write(kStderr, std::string_view(&c, 1));
    dos_.Write(kStderr, "\r\n");
    if (msg::kYesKeys.find(c) != std::string_view::npos) return true;
    if (msg::kNoKeys.find(c) != std::string_view::npos) return false;
  }
}

std::string Shell::PromptText() {
  PromptFacts facts;
  facts.drive = dos_.CurrentDrive();
  const auto dir = dos_.CurrentDirectory(facts.drive);
  facts.directoryValid = dir.has_value();
  facts.directory = dir.value_or("");
  const std::string text = env_.Get("PROMPT").value_or(std::string(kDefaultPrompt));
  // The clock is asked only if one of these letters occurs at all. That is a wider test than $T or
  // $D, so it may ask needlessly but leaves no date or time unset.
  if (text.find_first_of("TtDd") != std::string::npos) {
    facts.date = dos_.Date();
    facts.time = dos_.Time();
  }
  facts.version = dos_.Version();
  return ExpandPrompt(text, facts);
}

void Shell::OnCtrlC(pc::Regs& regs) {
  if (dos_.CurrentPsp() != psp_) {
    // A child's Ctrl+C ends the child as DOS ends it; the batch question comes after.
    dos_.Cpu().CallInterruptHandler(previousCtrlC_, regs);
    return;
  }
  // The batch files are dropped before the throw, because the handlers that catch it do not ask
  // again.
  if (InBatch() && AskYesNo(msg::kAbortBatch)) EndAllBatches();
  throw CommandCancelled{};
}

void Shell::OnCriticalError(pc::Regs& regs) {
  const dos::CriticalAnswer answer = AskCriticalError(dos_.Cpu(), dos_.Mem(), regs);
  // DOS ends the program that is running; the permanent interpreter's own command ends
  // here instead and the prompt comes back.
  if (answer == dos::CriticalAnswer::kAbort && permanent_ && programsRunning_ == 0) {
    throw CommandAborted{};
  }
  // Reached for the other answers, and for an abort in a child or in an interpreter that is not
  // permanent; DOS takes the answer from AL.
  regs.SetAL(static_cast<uint8_t>(answer));
}

// The table is found through its far pointer in the PSP, so it is read correctly wherever it lies.
// The index is the handle, and FFh marks a closed one.
std::vector<uint8_t> Shell::OpenHandles() {
  const pc::Memory& mem = dos_.Mem();
  const uint16_t count = mem.Read16(pc::Linear(psp_, kPspHandleCount));
  const pc::FarPtr table = mem.ReadFarPtr(pc::Linear(psp_, kPspHandleTable));
  std::vector<uint8_t> entries(count);
  for (uint16_t h = 0; h < count; ++h) entries[h] = mem.Read8(table.ToLinear() + h);
  return entries;
}

// Closes only handles that were closed in the snapshot and are open now. Standard handles were
// open both times and stay, even if redirected in between.
void Shell::CloseHandlesOpenedSince(const std::vector<uint8_t>& before) {
  const std::vector<uint8_t> now = OpenHandles();
  // The table can have changed size since the snapshot, so only the part both have is compared.
  for (size_t h = 0; h < std::min(before.size(), now.size()); ++h) {
    if (before[h] == kClosedHandle && now[h] != kClosedHandle) dos_.Close(static_cast<uint16_t>(h));
  }
}

void Shell::Aborted(const std::vector<uint8_t>& handlesBefore) {
  CloseHandlesOpenedSince(handlesBefore);
  if (InBatch() && AskYesNo(msg::kAbortBatch)) EndAllBatches();
}

}  // namespace command
