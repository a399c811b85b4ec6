#include "TransferSession.h"

#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <exception>
#include <iostream>
#include <optional>

#include "Interrupts.h"

namespace tolmira::cli {

namespace {

constexpr char kHalted[] = "Transfer halted";
constexpr int kProgressEveryMs = 100;

// The transfer dialog without a window: the engine's events become lines on
// the console, its buttons the command's start, Ctrl-C and the silence.
class TConsoleTransfer {
 public:
  explicit TConsoleTransfer(TTransferSettings settings)
      : settings_(std::move(settings)), tty_(isatty(STDERR_FILENO) != 0) {}

  int Run(const TDeviceChooser& chooseDevices);

 private:
  void Connect();
  void Start();
  void Finish(int status);
  bool Running() const { return transfer_ && transfer_->Running(); }
  void Guard(const std::function<void()>& handler);
  void Interrupted();
  void ShowProblem(const TTransferProblem& problem);
  void Ended(const TTransferEnd& end);
  void ShowProgress(const TTransferProgress& progress);
  void ShowSilence(const TTransferProblem& problem);
  void EraseProgressLine();
  void PrintAftermath();
  void PrintTotals();

  TTransferSettings settings_;
  TPortSession session_;
  TTransfer* transfer_ = nullptr;
  // Ctrl-C, and a polite kill, halt the transfer.
  TInterrupts interrupts_{[this] { Interrupted(); }, {SIGINT, SIGTERM}, false};
  QEventLoop loop_;
  const bool tty_;
  bool interrupted_ = false;
  std::optional<int> status_;
  std::optional<TTransferEnd> end_;
  bool progressShown_ = false;
  QElapsedTimer progressClock_;
};

int TConsoleTransfer::Run(const TDeviceChooser& chooseDevices) {
  if (!chooseDevices(session_, settings_.Ports)) return 1;
  transfer_ = &session_.NewTransfer(settings_);
  Connect();
  if (!session_.Prepare()) return 1;
  const bool ready = session_.OpenAndWait([this] { return interrupted_; });
  if (ready && !interrupted_) {
    Start();
    if (!status_) loop_.exec();
  }
  PrintAftermath();
  PrintTotals();
  // The last answer, or the end of dump of a halt, still has to leave.
  session_.DrainAndWait();
  session_.CloseAndWait();
  return ready ? status_.value_or(1) : 1;
}

void TConsoleTransfer::Connect() {
  session_.SetGuard([this](const std::function<void()>& handler) { Guard(handler); });
  transfer_->OnProgress = [this](const TTransferProgress& progress) { ShowProgress(progress); };
  transfer_->OnProblem = [this](const TTransferProblem& problem) { ShowProblem(problem); };
  transfer_->OnEnded = [this](const TTransferEnd& end) { Ended(end); };
}

void TConsoleTransfer::Start() {
  if (settings_.Direction == TTransferDirection::Receive)
    std::cout << "Receiving into " << settings_.Path
              << (settings_.DumpRequest ? "; asking the sampler for its dump"
                                        : "; start the dump on the sampler")
              << std::endl;
  Guard([this] { transfer_->Start(); });
}

void TConsoleTransfer::Finish(int status) {
  if (!status_) status_ = status;
  if (loop_.isRunning()) loop_.exit();
}

// The received file cannot be written: nothing more can be taken.
void TConsoleTransfer::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    EraseProgressLine();
    std::cerr << error.what() << std::endl;
    transfer_->Halt();
    Finish(1);
  }
}

void TConsoleTransfer::Interrupted() {
  interrupted_ = true;
  if (Running()) transfer_->Halt();
  Finish(1);
}

// The boxes of the dialog, and what the dialog only shows, as lines on
// stderr; a lost port ends the command.
void TConsoleTransfer::ShowProblem(const TTransferProblem& problem) {
  if (problem.Kind == TTransferProblemKind::Silence && Running()) return ShowSilence(problem);
  EraseProgressLine();
  switch (problem.Kind) {
    case TTransferProblemKind::Protocol:
    case TTransferProblemKind::InputPort:
    case TTransferProblemKind::OutputPort:
    case TTransferProblemKind::File:
      std::cerr << problem.Text << std::endl;
      return;
    case TTransferProblemKind::TooLarge:
    case TTransferProblemKind::Folder:
      std::cerr << "tolmira-cli: " << problem.Text << std::endl;
      return;
    case TTransferProblemKind::LargerThan1M:
      std::cerr << "tolmira-cli: warning: " << problem.Text << std::endl;
      return;
    case TTransferProblemKind::Silence:
      // The silence that ended the transfer.
      std::cerr << problem.Text << '\n' << problem.Hint << std::endl;
      return;
    case TTransferProblemKind::PortLost:
      if (status_) return;
      std::cerr << "tolmira-cli: " << problem.Text << std::endl;
      // Ended as a halt ends it, so that what a receive got is kept and said.
      transfer_->Halt();
      Finish(1);
      return;
  }
}

// The success on stdout, a failure on stderr; a halt has its own words.
void TConsoleTransfer::Ended(const TTransferEnd& end) {
  EraseProgressLine();
  end_ = end;
  switch (end.Result) {
    case TTransferResult::Success:
      std::cout << TTransfer::kSuccessMessage << std::endl;
      Finish(0);
      return;
    case TTransferResult::Failed:
      std::cerr << TTransfer::kFailureMessage << std::endl;
      Finish(1);
      return;
    case TTransferResult::Halted:
      std::cerr << kHalted << std::endl;
      Finish(1);
      return;
  }
}

// While it lasts, in the place of the progress line on a terminal.
void TConsoleTransfer::ShowSilence(const TTransferProblem& problem) {
  if (!tty_) return;
  std::cerr << '\r' << problem.Text << "; " << problem.Hint << "\033[K" << std::flush;
  progressShown_ = true;
  progressClock_.invalidate();
}

// After the reasons: what the sampler or the folder is left with.
void TConsoleTransfer::PrintAftermath() {
  if (!end_ || end_->Aftermath.empty()) return;
  EraseProgressLine();
  std::cerr << end_->Aftermath << std::endl;
}

// On a terminal only, in one line rewritten in place.
void TConsoleTransfer::ShowProgress(const TTransferProgress& progress) {
  if (!tty_ || !Running()) return;
  if (progressClock_.isValid() && progressClock_.elapsed() < kProgressEveryMs) return;
  progressClock_.start();
  std::cerr << '\r' << ProgressLine(progress) << "\033[K" << std::flush;
  progressShown_ = true;
}

void TConsoleTransfer::EraseProgressLine() {
  if (!progressShown_) return;
  std::cerr << "\r\033[K" << std::flush;
  progressShown_ = false;
  progressClock_.invalidate();
}

// Every byte both ways, the send request and the last acknowledge included.
void TConsoleTransfer::PrintTotals() {
  if (!transfer_ || !transfer_->Started()) return;
  EraseProgressLine();
  const TTransferProgress counts = transfer_->Progress();
  std::cerr << BytesText(counts.WireSent, counts.WireReceived) << std::endl;
  if (const std::string resent = ResendsText(counts.Resends); !resent.empty())
    std::cerr << resent << std::endl;
}

}  // namespace

int RunTransfer(TTransferSettings settings, const TDeviceChooser& chooseDevices) {
  TConsoleTransfer transfer(std::move(settings));
  return transfer.Run(chooseDevices);
}

}  // namespace tolmira::cli
