#include "TransferSession.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>

#include "Interrupts.h"
#include "fz/MidiDump.h"
#include "fz/Transfer.h"

namespace tolmira::cli {

namespace {

constexpr char kHalted[] = "Transfer halted";
constexpr int kProgressEveryMs = 100;
// A safety net for the waits on the ports, which answer at once.
constexpr int kPortWaitLimitMs = 10000;
// Time for the last messages to leave before the ports close.
constexpr int kDrainLimitMs = 2000;

// The transfer dialog without a window: its boxes and caption become lines
// on the console, its buttons the command's start, Ctrl-C and the time-out.
class TConsoleTransfer final : public TTransferOutput, public TTransferUser {
 public:
  TConsoleTransfer(const TTransferRequest& request, TMidiIn& in, TMidiOut& out)
      : request_(request), in_(in), out_(out), tty_(isatty(STDERR_FILENO) != 0) {}

  int Run();

 private:
  bool IsOpen() const override { return out_.State() == mosOpen; }
  void SendSysEx(const uint8_t* data, int32_t length) override {
    out_.SendSysEx(data, length);
    ++handedOut_;
  }
  void ShowMessage(const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void EnableTransmit(bool enabled) override { transmitEnabled_ = enabled; }
  void EnableHalt(bool) override {}
  void EnableExit(bool) override {}
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  void StartTimer(int milliseconds, std::function<void()> expired) override {
    pause_.disconnect();
    QObject::connect(&pause_, &QTimer::timeout, std::move(expired));
    pause_.setSingleShot(true);
    pause_.start(milliseconds);
  }

  void Connect();
  bool Prepare();
  bool OpenPorts();
  void ClosePorts();
  // Ctrl-C ends the waits for the ports to open, not those for the last
  // messages to leave and the ports to close.
  bool WaitUntil(const std::function<bool()>& done, int limitMs, bool untilInterrupted = true);
  void Finish(int status);
  bool Running() const { return transfer_.Started() && !transfer_.Idle(); }
  void Received(const uint8_t* data, int length);
  void PortClosed();
  void Interrupted();
  void TimedOut();
  void ArmTimeout();
  void Ended(const TTransferEnd& end);
  void ShowProgress();
  void EraseProgressLine();
  void PrintTotals();

  const TTransferRequest& request_;
  TMidiIn& in_;
  TMidiOut& out_;
  TTransfer transfer_{*this, *this};
  // Ctrl-C, and a polite kill, halt the transfer.
  TInterrupts interrupts_{[this] { Interrupted(); }, {SIGINT, SIGTERM}, false};
  QEventLoop loop_;
  QTimer timeout_;
  QTimer pause_;
  const bool tty_;
  bool transmitEnabled_ = false;
  bool portFailed_ = false;
  bool interrupted_ = false;
  bool closing_ = false;
  std::optional<int> status_;
  int handedOut_ = 0;
  int doneOut_ = 0;
  bool progressShown_ = false;
  bool totalsPrinted_ = false;
  QElapsedTimer started_;
  QElapsedTimer progressClock_;
};

int TConsoleTransfer::Run() {
  Connect();
  timeout_.setSingleShot(true);
  QObject::connect(&timeout_, &QTimer::timeout, [this] { TimedOut(); });

  if (!Prepare()) return 1;
  if (!OpenPorts()) {
    ClosePorts();
    return 1;
  }
  transfer_.SetChannelValue(request_.Channel);
  transfer_.SetPositionValue(request_.Position);
  transfer_.SetRetries(request_.Retries);
  if (!request_.Send) {
    // The engine answers on this channel; the dialog's receive always uses 1.
    transfer_.Dump()->SetChannel(static_cast<uint8_t>(request_.Channel));
    transfer_.SetDumpRequest(request_.RequestKind);
    transfer_.SetPositionValue(request_.Position);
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
  if (!status_) loop_.exec();
  // The last answer, or the end of dump of a halt, still has to leave.
  WaitUntil([this] { return doneOut_ >= handedOut_ || out_.State() != mosOpen; }, kDrainLimitMs,
            false);
  ClosePorts();
  return status_.value_or(1);
}

void TConsoleTransfer::Connect() {
  transfer_.OnEnded = [this](const TTransferEnd& end) { Ended(end); };
  in_.OnMidiIn = [this](TMidiIn&, PMidiInfo data) {
    if (data->SysEx) Received(data->SysExData, data->SysExLength);
  };
  in_.OnMidiInError = [this](TMidiIn&, const std::string& text) {
    portFailed_ = true;
    transfer_.PortError(false, text);
  };
  out_.OnMidiOutError = [this](TMidiOut&, const std::string& text) {
    portFailed_ = true;
    transfer_.PortError(true, text);
  };
  in_.OnMidiOpen = [this](TMidiIn&) { transfer_.InputOpened(); };
  in_.OnMidiClose = [this](TMidiIn&) {
    transfer_.InputClosed();
    PortClosed();
  };
  out_.OnMidiClose = [this](TMidiOut&) { PortClosed(); };
  out_.OnMidiOut = [this](TMidiOut&) { ++doneOut_; };
}

bool TConsoleTransfer::Prepare() {
  transfer_.SetDumpType("FZ");
  if (request_.Send) {
    // A refused file has been reported by the engine.
    if (!transfer_.PrepareSend(request_.Path)) return false;
  } else {
    transfer_.PrepareReceive(request_.Path);
  }
  in_.SetDeviceID(request_.InDevice);
  out_.SetDeviceID(request_.OutDevice);
  return !portFailed_;
}

// As the dialog's first paint; every wait ends also when a request failed.
bool TConsoleTransfer::OpenPorts() {
  if (in_.State() == msClosed && in_.Open())
    WaitUntil([this] { return in_.State() != msClosed; }, kPortWaitLimitMs);
  if (out_.State() != mosOpen && out_.Open())
    WaitUntil([this] { return out_.State() == mosOpen || portFailed_; }, kPortWaitLimitMs);
  if (in_.State() == msOpened) {
    in_.Start();
    WaitUntil([this] { return in_.State() != msOpened || portFailed_; }, kPortWaitLimitMs);
  }
  // The input's open notice enables Transmit.
  WaitUntil([this] { return transmitEnabled_ || portFailed_ || in_.State() != msStarted; },
            kPortWaitLimitMs);
  return !portFailed_ && !interrupted_ && transmitEnabled_ && in_.State() == msStarted &&
         out_.State() == mosOpen;
}

// As the dialog's close.
void TConsoleTransfer::ClosePorts() {
  closing_ = true;
  in_.Stop();
  out_.Close();
  in_.Close();
  WaitUntil([this] { return in_.State() == msClosed && out_.State() == mosClosed; },
            kPortWaitLimitMs, false);
}

bool TConsoleTransfer::WaitUntil(const std::function<bool()>& done, int limitMs,
                                 bool untilInterrupted) {
  // Wakes the wait now and then, so that the limit is seen.
  QTimer tick;
  tick.start(20);
  QElapsedTimer clock;
  clock.start();
  while (!done() && !(untilInterrupted && interrupted_) && clock.elapsed() < limitMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

void TConsoleTransfer::Finish(int status) {
  PrintTotals();
  if (!status_) status_ = status;
  if (loop_.isRunning()) loop_.exit();
}

void TConsoleTransfer::Received(const uint8_t* data, int length) {
  try {
    transfer_.MidiInData(true, data, length);
  } catch (const std::exception& error) {
    // The received file cannot be written: nothing more can be taken.
    EraseProgressLine();
    std::cerr << error.what() << std::endl;
    transfer_.Halt();
    Finish(1);
    return;
  }
  if (Running()) ArmTimeout();
}

void TConsoleTransfer::PortClosed() {
  if (closing_ || !Running() || status_) return;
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
  if (!request_.TimeoutSeconds) return;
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

int RunTransfer(const TTransferRequest& request, TMidiIn& in, TMidiOut& out) {
  TConsoleTransfer transfer(request, in, out);
  return transfer.Run();
}

}  // namespace tolmira::cli
