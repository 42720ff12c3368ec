#pragma once
// The interpreter's state and its loop: the prompt, one command line at a time (pipes,
// redirections, the command), the batch files it is working through, and the two
// interrupt handlers it keeps for the programs it runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command/batch_file.h"
#include "platform/command/command_line.h"
#include "platform/command/dos_api.h"
#include "platform/command/environment.h"
#include "platform/pc/regs.h"

namespace command {

struct Options {
  bool permanent = false;
  std::optional<std::string> command;  // /C: the rest of the line
  uint16_t environmentSize = kDefaultEnvironmentSize;
  bool environmentSizeBad = false;  // /E out of range: the default stays
};
Options ParseOptions(std::string_view tail);

// Ctrl+C during the interpreter's own work: the command (and the line) ends there.
struct CommandCancelled {};
// Abbrechen at a critical error during the permanent interpreter's own work: DOS cannot
// end that interpreter, so the command (and the line) ends there instead.
struct CommandAborted {};

class Shell {
 public:
  Shell(DosApi& dos, uint16_t psp, pc::FarPtr ctrlCHandler, pc::FarPtr criticalHandler);

  // The interpreter from its command tail to its exit code.
  int Run(const Options& options);
  // Called when the command of the /C line itself is not found.
  void SetNotFoundHook(std::function<void()> hook) { notFoundHook_ = std::move(hook); }
  // CLS: the next prompt stands on the top row, without the blank line before it.
  void ScreenCleared() { screenCleared_ = true; }

  // For the commands.
  DosApi& Dos() { return dos_; }
  Environment& Env() { return env_; }
  void Out(std::string_view text);
  void Line(std::string_view text = {});
  bool Echo() const { return echo_; }
  void SetEcho(bool on) { echo_ = on; }
  uint8_t ErrorLevel() const { return errorLevel_; }
  void RequestExit() {
    if (!permanent_) exitRequested_ = true;
  }
  bool InBatch() const { return !batches_.empty(); }
  BatchContext& Batch() { return batches_.back(); }
  // Starts a batch file: from a batch file it takes the place of the running one, unless
  // `call`, which returns to it.
  void StartBatch(const std::string& path, std::vector<std::string> arguments, bool call);
  void EndBatch();
  void EndAllBatches();
  // One command without pipes or redirections (IF, FOR and CALL run theirs this way).
  void ExecuteCommand(std::string_view text);
  // The program file a command word names, fully qualified, or nothing.
  std::optional<std::string> FindProgram(std::string_view word);
  // A path with its drive and the current directory in front.
  std::string Qualify(std::string_view path);
  // Asks until J or N; true for J.
  bool AskYesNo(std::string_view question);
  std::string PromptText();

  // The handlers behind the interpreter's INT 23h and INT 24h.
  void OnCtrlC(pc::Regs& regs);
  void OnCriticalError(pc::Regs& regs);

 private:
  void Setup(const Options& options);
  void RunBatches();
  bool CursorAtHome();
  void RunBatchLine(const std::string& raw);
  // A line typed or read: pipes, redirections and the command; Ctrl+C ends it.
  void ExecuteLine(std::string_view line);
  void RunStage(const Stage& stage, const std::string& input, const std::string& output,
                bool append);
  void RunExternal(const CommandWord& word);
  void ChangeDrive(char letter);
  // The interpreter's own job file table, to close what a broken or aborted command left open.
  std::vector<uint8_t> OpenHandles();
  void CloseHandlesOpenedSince(const std::vector<uint8_t>& before);
  // After an aborted command: its files closed and, in a batch file, the batch question.
  void Aborted(const std::vector<uint8_t>& handlesBefore);
  std::string PipeFileName(int n);

  DosApi& dos_;
  uint16_t psp_;
  pc::FarPtr ctrlCHandler_;
  pc::FarPtr criticalHandler_;
  pc::FarPtr previousCtrlC_;
  Environment env_;
  std::vector<BatchContext> batches_;
  bool echo_ = true;
  bool permanent_ = false;
  bool exitRequested_ = false;
  uint8_t errorLevel_ = 0;
  std::function<void()> notFoundHook_;
  int programsRunning_ = 0;  // EXECs under way: a critical error then is theirs
  bool inCommandLine_ = false;  // running the /C line itself, not a batch file it started
  bool outputFailed_ = false;  // a write to standard output came up short
  bool screenCleared_ = false;  // CLS since the last prompt
};

}  // namespace command
