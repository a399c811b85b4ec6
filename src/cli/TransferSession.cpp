#include "TransferSession.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <exception>
#include <iostream>

#include "DumpFileMemory.h"
#include "Interrupts.h"
#include "PortSession.h"
#include "fz/MidiDump.h"
#include "fz/Transfer.h"

namespace tolmira::cli {

namespace {

constexpr char kHalted[] = "Transfer halted";
constexpr int kProgressEveryMs = 100;
// Time for the last messages to leave before the ports close.
constexpr int kDrainLimitMs = 2000;

// The transfer dialog without a window: its boxes and caption become lines
// on the console, its buttons the command's start, Ctrl-C and the time-out.
class TConsoleTransfer final : public TSessionView {
 public:
  explicit TConsoleTransfer(TTransferRequest request)
      : request_(std::move(request)), tty_(isatty(STDERR_FILENO) != 0) {}

  int Run(const TDeviceChooser& chooseDevices);

 private:
  void ShowMessage(const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void ProcessMessages() override { QCoreApplication::processEvents(); }

  void Connect();
  bool Prepare();
  void Start();
  void Finish(int status);
  bool Running() const { return transfer_.Started() && !transfer_.Idle(); }
  void Guard(const std::function<void()>& handler);
  void PortLost();
  void Interrupted();
  void TimedOut();
  void ArmTimeout();
  void Ended(const TTransferEnd& end);
  void ShowProgress();
  void EraseProgressLine();
  void PrintTotals();

  TTransferRequest request_;
  TPortSession session_{*this};
  TTransfer& transfer_ = session_.NewTransfer();
  // Ctrl-C, and a polite kill, halt the transfer.
  TInterrupts interrupts_{[this] { Interrupted(); }, {SIGINT, SIGTERM}, false};
  QEventLoop loop_;
  QTimer timeout_;
  const bool tty_;
  bool interrupted_ = false;
  std::optional<int> status_;
  bool progressShown_ = false;
  bool totalsPrinted_ = false;
  QElapsedTimer started_;
  QElapsedTimer progressClock_;
};

int TConsoleTransfer::Run(const TDeviceChooser& chooseDevices) {
  if (!chooseDevices(session_.In(), session_.Out(), request_)) return 1;
  Connect();
  if (!Prepare()) return 1;
  const bool ready = session_.OpenAndWait([this] { return interrupted_; });
  if (ready && !interrupted_) {
    Start();
    if (!status_) loop_.exec();
  }
  // The last answer, or the end of dump of a halt, still has to leave.
  session_.DrainAndWait(kDrainLimitMs);
  session_.CloseAndWait();
  return ready ? status_.value_or(1) : 1;
}

void TConsoleTransfer::Connect() {
  timeout_.setSingleShot(true);
  QObject::connect(&timeout_, &QTimer::timeout, [this] { TimedOut(); });
  session_.SetGuard([this](const std::function<void()>& handler) { Guard(handler); });
  session_.OnEnded = [this](const TTransferEnd& end) { Ended(end); };
  session_.OnPortLost = [this] { PortLost(); };
  session_.OnReceived = [this] { ArmTimeout(); };
}

bool TConsoleTransfer::Prepare() {
  transfer_.SetDumpType("FZ");
  if (request_.Send) {
    // A dump the sampler cannot hold is not even loaded.
    const TMemoryCheck memory = CheckDumpFileMemory(request_.Path, request_.Memory);
    if (!memory.Fits()) {
      std::cerr << "tolmira-cli: " << memory.Refusal << std::endl;
      return false;
    }
    // A refused file has been reported by the engine.
    if (!transfer_.PrepareSend(request_.Path)) return false;
    if (!memory.Warning.empty())
      std::cerr << "tolmira-cli: warning: " << memory.Warning << std::endl;
  } else {
    transfer_.PrepareReceive(request_.Path);
  }
  session_.SetDevices(request_.InDevice, request_.OutDevice);
  return true;
}

void TConsoleTransfer::Start() {
  transfer_.SetChannelValue(request_.Channel);
  transfer_.SetRetries(request_.Retries);
  // A dump request sets the position's range first.
  if (!request_.Send) transfer_.SetDumpRequest(request_.RequestKind);
  transfer_.SetPositionValue(request_.Position);
  if (!request_.Send) {
    // The channel of a dump request; the answers follow the sampler's own.
    transfer_.Dump()->SetChannel(static_cast<uint8_t>(request_.Channel));
    std::cout << "Receiving into " << request_.Path
              << (request_.RequestKind ? "; asking the sampler for its dump"
                                       : "; start the dump on the sampler")
              << std::endl;
  }
  started_.start();
  transfer_.Transmit();
  // A receive waits for the sampler's first message as long as it takes,
  // unless it has asked for the dump.
  if (request_.Send || request_.RequestKind) ArmTimeout();
}

void TConsoleTransfer::Finish(int status) {
  PrintTotals();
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
    transfer_.Halt();
    Finish(1);
  }
}

void TConsoleTransfer::PortLost() {
  if (status_) return;
  EraseProgressLine();
  std::cerr << "tolmira-cli: a MIDI port has closed; the transfer cannot go on" << std::endl;
  Finish(1);
}

void TConsoleTransfer::Interrupted() {
  interrupted_ = true;
  if (Running()) {
    transfer_.Halt();
    EraseProgressLine();
    std::cerr << kHalted << std::endl;
  }
  Finish(1);
}

void TConsoleTransfer::TimedOut() {
  if (!Running()) return;
  transfer_.Halt();
  EraseProgressLine();
  std::cerr << "tolmira-cli: no answer from the sampler for " << *request_.TimeoutSeconds
            << " seconds" << std::endl;
  Finish(1);
}

void TConsoleTransfer::ArmTimeout() {
  if (!request_.TimeoutSeconds || !Running()) return;
  timeout_.start(static_cast<int>(std::ceil(*request_.TimeoutSeconds * 1000)));
}

// The boxes: the success on stdout, everything else on stderr.
void TConsoleTransfer::ShowMessage(const std::string& text) {
  EraseProgressLine();
  (text == TTransfer::kSuccessMessage ? std::cout : std::cerr) << text << std::endl;
}

void TConsoleTransfer::Ended(const TTransferEnd& end) {
  if (end.Halted) return;  // Ctrl-C or the time-out has its own words and status
  Finish(end.Success ? 0 : 1);
}

// The engine's caption changes with every message; the console shows the
// blocks instead, on a terminal only, in one line rewritten in place.
void TConsoleTransfer::SetCaption(const std::string&) { ShowProgress(); }

void TConsoleTransfer::ShowProgress() {
  if (!tty_ || !Running()) return;
  if (progressClock_.isValid() && progressClock_.elapsed() < kProgressEveryMs) return;
  progressClock_.start();
  const double elapsed = static_cast<double>(started_.elapsed()) / 1000;
  std::cerr << '\r' << ProgressLine(transfer_.Progress(), elapsed) << "\033[K" << std::flush;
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
  if (totalsPrinted_ || !transfer_.Started()) return;
  totalsPrinted_ = true;
  EraseProgressLine();
  std::cerr << "Sent: " << transfer_.WireSent() << "  Received: " << transfer_.WireReceived()
            << std::endl;
  if (const std::string resent = ResendsText(transfer_.Progress().Resends); !resent.empty())
    std::cerr << resent << std::endl;
}

}  // namespace

int RunTransfer(TTransferRequest request, const TDeviceChooser& chooseDevices) {
  TConsoleTransfer transfer(std::move(request));
  return transfer.Run(chooseDevices);
}

}  // namespace tolmira::cli
