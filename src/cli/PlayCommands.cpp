/*
 * Plays one file by running the Qt event loop by hand until the playback has closed. The playback
 * reports back through two callbacks, one feeding a TStatusLine on stderr and one noting errors
 * for the exit status, while TInterrupts turns Ctrl-C into a call of Stop. These work only while
 * events are processed, so the loop in Play drives everything after the start.
 */
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "CliCommand.h"
#include "Interrupts.h"
#include "MessageBoxes.h"
#include "Playback.h"

namespace tolmira::cli {

namespace {

// The status text on stderr: rewritten in place on a terminal, otherwise one
// line whenever it changes. An empty text (between items) ends the line.
class TStatusLine {
 public:
  TStatusLine() : terminal_(::isatty(STDERR_FILENO) == 1) {}

  void Show(const std::string& text) {
    // A repeated text is dropped, so output that is not a terminal gets one line for each change,
    // not one for each call.
    if (text == shown_) return;
    if (text.empty()) {
      EndLine();
    } else if (terminal_) {
      std::fprintf(stderr, "\r%s\033[K", text.c_str());
      open_ = true;
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    shown_ = text;
    std::fflush(stderr);
  }

  // Lets another line follow, keeping what the status line shows.
  void EndLine() {
    // open_ is set only on a terminal, so elsewhere no empty line is added. shown_ stays as it is,
    // and the same text is not drawn again until it changes.
    if (open_) std::fputc('\n', stderr);
    open_ = false;
  }

 private:
  bool terminal_;
  bool open_ = false;
  std::string shown_;
};

bool ParseDevice(const std::string& text, unsigned& device) {
  // Nine digits at most: the largest, 999999999, fits a 32-bit unsigned, so stoul cannot throw and
  // the cast loses nothing. On false, device is left untouched.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  device = static_cast<unsigned>(std::stoul(text));
  return true;
}

void ListOutputs(const TAudioOut& player) {
  const std::vector<std::string> names = player.DeviceNames();
  if (names.empty()) std::cerr << "  (none)\n";
  // Numbered from 1, because 0 stands for the default output.
  for (size_t i = 0; i < names.size(); ++i) std::cerr << "  " << i + 1 << "  " << names[i] << '\n';
}

int Play(const TArguments& args) {
  unsigned device = 0;
  if (std::optional<std::string> value = args.Value("--device");
      value && !ParseDevice(*value, device)) {
    std::cerr << "tolmira-cli: --device takes the number of an output, 0 for the default\n";
    return kExitUsage;
  }

  // Declared ahead of the interrupt guard, so it is destroyed after it and a Ctrl-C cannot reach a
  // playback that is gone.
  TPlayback playback;
  TAudioOut& player = *playback.AudioOut();
  // Greater than, not equal, as outputs count from 1: with three of them, 0 to 3 are accepted and
  // 4 is refused.
  if (device > player.NoOfDevs()) {
    std::cerr << "tolmira-cli: there is no audio output " << device << "; the outputs are:\n";
    ListOutputs(player);
    return kExitFailure;
  }
  player.SetDeviceID(device);

  TStatusLine status;
  bool failed = false;
  playback.OnStatusText = [&](const std::string& text) { status.Show(text); };
  playback.OnError = [&](const TSessionError& error) {
    // Remembered here because a playback that broke off ends closed, just like one that played
    // through.
    failed = true;
    status.EndLine();
    ShowError(error.Text);
  };
  // A second Ctrl-C ends the program the usual way.
  TInterrupts interrupt([&] { playback.Stop(); }, {SIGINT}, true);

  // The callbacks are set before this call, since an error may be reported while it is still
  // starting.
  playback.Play(args.Operands[0]);
  // A playback that did not start has said why.
  if (playback.State() == asClosed) return kExitFailure;
  // Waits for both the playback and its source to close. WaitForMoreEvents lets the process sleep
  // between events instead of spinning.
  while (playback.State() != asClosed || !playback.AudioSource()->IsClosed())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  status.EndLine();
  return failed ? kExitFailure : kExitOk;
}

}  // namespace

const std::vector<TCommand>& PlayCommands() {
  // Built on the first call; --device= takes a value, which Play reads and checks itself.
  static const std::vector<TCommand> commands = {
      {"play",
       "FILE [--device=N]",
       "Play FILE through an audio output as the main window does, voice after voice for an FZ "
       "dump with several voices, showing the elapsed time on stderr. --device=N chooses output "
       "N (counted from 1 in the order JACK, PulseAudio, ALSA); 0, the default, is the system's "
       "default output: JACK when a JACK server runs, else PulseAudio when its server answers, "
       "else ALSA's default. Ctrl-C stops. Exits 1 when the file cannot be played or no output "
       "can be opened.",
       1,
       {"--device="},
       Play},
  };
  return commands;
}

}  // namespace tolmira::cli
