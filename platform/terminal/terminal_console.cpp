#include "platform/terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"

namespace terminal {

namespace {

// Entering, in this order; leaving undoes it in reverse (see kLeave).
constexpr std::string_view kEnter =
    "\x1b[?1049h"        // alternate screen
    "\x1b[?1036s"        // save meta-sends-escape ...
    "\x1b[?1036h"        // ... and set it: Alt+key arrives as ESC key
    "\x1b[>4;1m"         // xterm modifyOtherKeys: Ctrl+Enter can be told apart
    "\x1b[>1u"           // kitty keyboard protocol: disambiguate
    "\x1b[?1003h"        // all mouse motion (programs poll the pointer with no button)
    "\x1b[?1006h"        // SGR mouse reports
    "\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view kLeave =
    "\x1b[?1006l\x1b[?1003l"
    "\x1b[<u"
    "\x1b[>4m"
    "\x1b[?1036r"
    "\x1b[0m\x1b[?25h"
    "\x1b[?1049l";

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr auto kBellInterval = std::chrono::milliseconds(200);

// What a signal handler needs, set while a console is active. Signals can only be handled
// process-wide, so this is the one piece of process state of the front end.
struct SignalState {
  int outputFd = 1;
  int inputFd = 0;
  termios saved{};
  std::atomic<bool> active{false};
  // Set when Ctrl+Z handed the terminal back: only then may the shell have changed what is
  // to be restored. A SIGSTOP (which cannot be caught) or a bare SIGCONT leaves it raw, and
  // the settings found at the start stay the ones to restore.
  std::atomic<bool> handedBack{false};
  int pipe[2] = {-1, -1};
};
SignalState gSignals;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV};

void RestoreFromSignal() {
  if (!gSignals.active.exchange(false)) return;
  ssize_t ignored = write(gSignals.outputFd, kLeave.data(), kLeave.size());
  (void)ignored;
  tcsetattr(gSignals.inputFd, TCSAFLUSH, &gSignals.saved);
}

void OnFatalSignal(int sig) {
  RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnNotify(int sig) {
  const char byte = static_cast<char>(sig);
  if (gSignals.pipe[1] >= 0) {
    ssize_t ignored = write(gSignals.pipe[1], &byte, 1);
    (void)ignored;
  }
}

void OnSuspend(int) {
  if (gSignals.active) gSignals.handedBack = true;
  RestoreFromSignal();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
}

}  // namespace

bool TerminalConsole::Usable(int inputFd, int outputFd) {
  return isatty(inputFd) != 0 && isatty(outputFd) != 0;
}

TerminalConsole::TerminalConsole(const pc::RealClock& clock, TerminalOptions options)
    : clock_(clock),
      options_(options),
      decoder_(options.escapeTimeout),
      renderer_([this](std::string_view s) { Write(s); }) {
  // Terminals without synchronized output ignore the private mode, so frames are always
  // wrapped: where it is offered, a frame never shows half drawn.
  renderer_.SetSynchronized(true);
  tcgetattr(options_.inputFd, &saved_);
  if (gSignals.pipe[0] < 0 && pipe2(gSignals.pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gSignals.pipe[0] = gSignals.pipe[1] = -1;
  }
  Enter();
  for (int sig : kFatalSignals) signal(sig, OnFatalSignal);
  signal(SIGWINCH, OnNotify);
  signal(SIGCONT, OnNotify);
  signal(SIGTSTP, OnSuspend);
}

TerminalConsole::~TerminalConsole() {
  Leave();
  if (keepPage_ && last_) Write(PageText(*last_));
  for (int sig : kFatalSignals) signal(sig, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
}

void TerminalConsole::Enter() {
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(options_.inputFd, TCSAFLUSH, &raw);
  gSignals.outputFd = options_.outputFd;
  gSignals.inputFd = options_.inputFd;
  gSignals.saved = saved_;
  gSignals.active = true;
  active_ = true;
  largeEnough_.reset();
  Write(kEnter);
  renderer_.Invalidate();
}

void TerminalConsole::Leave() {
  if (!active_) return;
  active_ = false;
  gSignals.active = false;
  Write(kLeave);
  // Late replies of the terminal must not reach the shell.
  tcsetattr(options_.inputFd, TCSAFLUSH, &saved_);
}

void TerminalConsole::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(options_.outputFd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool TerminalConsole::LargeEnough() {
  // Asked once per resize (SIGWINCH), not at every frame: an idle machine presents at every
  // tick.
  if (largeEnough_) return *largeEnough_;
  winsize size{};
  largeEnough_ = ioctl(options_.outputFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 ||
                 (size.ws_col >= kColumns && size.ws_row >= kRows);
  return *largeEnough_;
}

void TerminalConsole::Redraw() {
  if (!LargeEnough()) {
    if (!tooSmallShown_) {
      winsize size{};
      ioctl(options_.outputFd, TIOCGWINSZ, &size);
      Write("\x1b[0m\x1b[2J\x1b[H");
      Write(WrapWords("Das Terminal ist zu klein: die Arbeitsstation braucht 80 x 25 Zeichen.",
                      size.ws_col));
      tooSmallShown_ = true;
    }
    renderer_.Invalidate();
    return;
  }
  if (tooSmallShown_) {
    tooSmallShown_ = false;
    renderer_.Invalidate();
  }
  if (last_) renderer_.Draw(*last_);
}

void TerminalConsole::HandleSignals() {
  char buffer[16];
  ssize_t n = 0;
  while ((n = read(gSignals.pipe[0], buffer, sizeof buffer)) > 0) {
    largeEnough_.reset();
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == SIGCONT) {
        // Back from the background: set the terminal up again and repaint.
        if (gSignals.handedBack.exchange(false)) tcgetattr(options_.inputFd, &saved_);
        active_ = false;
        Enter();
        signal(SIGTSTP, OnSuspend);
      }
      renderer_.Invalidate();
    }
  }
  Redraw();
}

std::vector<pc::InputEvent> TerminalConsole::WaitForInput(pc::Nanos deadline, pc::WaitKind) {
  std::vector<pc::InputEvent> events;
  const auto end = clock_.ToSteady(deadline);
  // One clock read per round: an idle machine comes here at every wake-up.
  auto now = std::chrono::steady_clock::now();
  for (;;) {
    auto until = end;
    if (const auto esc = decoder_.Deadline()) until = std::min(until, *esc);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    // Round up, so that a wait of a fraction of a millisecond does not spin.
    const int timeout = until <= now ? 0 : static_cast<int>(wait.count()) + 1;
    pollfd fds[2] = {{options_.inputFd, POLLIN, 0}, {gSignals.pipe[0], POLLIN, 0}};
    const int ready = poll(fds, gSignals.pipe[0] >= 0 ? 2 : 1, timeout);
    now = std::chrono::steady_clock::now();
    if (ready > 0 && (fds[1].revents & POLLIN)) HandleSignals();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
      char buffer[4096];
      const ssize_t n = read(options_.inputFd, buffer, sizeof buffer);
      if (n > 0) {
        auto got = decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), now);
        for (pc::InputEvent& e : got) {
          if (std::holds_alternative<pc::HostKeyInput>(e) && options_.confirmHostKey &&
              !ConfirmLeave()) {
            continue;
          }
          events.push_back(std::move(e));
        }
      } else if (n == 0) {
        events.emplace_back(pc::HostKeyInput{});  // the terminal went away
      }
    }
    auto late = decoder_.Idle(now);
    events.insert(events.end(), late.begin(), late.end());
    if (!events.empty() || now >= end) return events;
  }
}

void TerminalConsole::Present(const pc::Screen& screen) {
  last_ = screen;
  Redraw();
}

void TerminalConsole::Tone(unsigned, pc::Nanos) {
  if (!options_.bell) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastBell_ < kBellInterval) return;
  lastBell_ = now;
  Write("\a");
}

void TerminalConsole::ShowStatus(std::string_view utf8) {
  std::string out = "\x1b[25;1H\x1b[0;97;41m\x1b[2K";
  out += utf8;
  out += "\x1b[0m";
  Write(out);
  renderer_.Invalidate();
}

bool TerminalConsole::ConfirmLeave() {
  ShowStatus("Sitzung beenden? (J/N)  J verlässt die Arbeitsstation, N oder Esc kehrt zurück");
  bool leave = false;
  for (;;) {
    pollfd fd{options_.inputFd, POLLIN, 0};
    if (poll(&fd, 1, -1) < 0 && errno != EINTR) break;
    char c = 0;
    const ssize_t n = read(options_.inputFd, &c, 1);
    if (n == 0) {
      leave = true;
      break;
    }
    if (n < 0) continue;
    if (c == 'j' || c == 'J' || c == 'y' || c == 'Y' || c == static_cast<char>(kHostKeyByte)) {
      leave = true;
      break;
    }
    if (c == 'n' || c == 'N' || c == '\x1b' || c == '\r') break;
  }
  Redraw();
  return leave;
}

std::string PageText(const pc::Screen& screen) {
  std::vector<std::string> rows;
  size_t used = 0;
  for (int row = 0; row < screen.rows; ++row) {
    std::string cp437;
    for (int column = 0; column < screen.columns; ++column) {
      const uint8_t c = screen.cells[static_cast<size_t>((row * screen.columns + column) * 2)];
      cp437 += static_cast<char>(c == 0 ? ' ' : c);
    }
    while (!cp437.empty() && cp437.back() == ' ') cp437.pop_back();
    rows.push_back(pc::Cp437ToUtf8(cp437, pc::ControlBytes::kAsGlyphs));
    if (!cp437.empty()) used = rows.size();
  }
  std::string out;
  for (size_t i = 0; i < used; ++i) out += rows[i] + "\r\n";
  return out;
}

std::string WrapWords(std::string_view text, int width) {
  if (width <= 0) return std::string(text);
  std::string out;
  int column = 0;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
    const int length = static_cast<int>(pc::Utf8ToCp437(word).size());
    if (column > 0 && column + 1 + length > width) {
      out += "\r\n";
      column = 0;
    } else if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += length;
  }
  return out;
}

void TerminalConsole::WaitForHostKey() {
  options_.confirmHostKey = false;  // the machine has stopped: nothing to lose
  for (;;) {
    for (const pc::InputEvent& e : WaitForInput(clock_.Now() + std::chrono::hours(1),
                                                pc::WaitKind::kHalt)) {
      if (std::holds_alternative<pc::HostKeyInput>(e)) return;
    }
  }
}

}  // namespace terminal
