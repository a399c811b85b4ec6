#include "PortSession.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "settings/MyIniFiles.h"

namespace tolmira {

namespace {

// A safety net for the waits on the ports, which answer at once.
constexpr int kPortWaitLimitMs = 10000;

}  // namespace

TPortSession::TPortSession(QObject* owner) : QObject(owner) {
  pause_.setSingleShot(true);
  silence_.setSingleShot(true);
  clock_.start();
  Connect();
}

TPortSession::~TPortSession() {
  // The transfer goes first: it refers to the output port and the timers.
  transfer_.reset();
  CloseAndWait();
}

TStoredPorts TPortSession::FindStoredPorts(const TMidiDevices& stored) const {
  TStoredPorts ports;
  in_.GetDeviceNames(ports.InNames);
  out_.GetDeviceNames(ports.OutNames);
  ports.In = FindStoredDevice(ports.InNames, stored.In, stored.InName);
  ports.Out = FindStoredDevice(ports.OutNames, stored.Out, stored.OutName);
  return ports;
}

void TPortSession::SetDevices(const TTransferPorts& ports) {
  if (in_.State() == msClosed) in_.SetDeviceID(ports.In);
  if (out_.State() == mosClosed) out_.SetDeviceID(ports.Out);
}

TTransfer& TPortSession::NewTransfer(const TTransferSettings& settings) {
  transfer_.reset();
  ++pauseGeneration_;
  TTransferOutput& output = *this;
  TTransferClock& clock = *this;
  transfer_ = std::make_unique<TTransfer>(settings, output, clock);
  handedOut_ = doneOut_ = 0;
  return *transfer_;
}

bool TPortSession::Prepare() {
  if (!transfer_) return false;
  // Also for a receive whose folder is refused: the dialog names the port.
  SetDevices(transfer_->Settings().Ports);
  return transfer_->Prepare();
}

void TPortSession::Connect() {
  // Every handler runs after the event that caused it.
  in_.OnMidiIn = [this](TMidiIn&, PMidiInfo info) {
    if (!transfer_ || !info->SysEx) return;
    Guarded([&] { transfer_->Received(info->SysExData, info->SysExLength); });
  };
  // The transfer tells the port's text as a problem of its own kind.
  in_.OnMidiInError = [this](TMidiIn&, const TDeviceError& error) {
    inFailed_ = true;
    if (transfer_) transfer_->PortError(false, error.Text);
  };
  out_.OnMidiOutError = [this](TMidiOut&, const TDeviceError& error) {
    outFailed_ = true;
    if (transfer_) transfer_->PortError(true, error.Text);
  };
  in_.OnMidiOpen = [this](TMidiIn&) {
    inputOpenNoticed_ = true;
    OfferTransmit();
  };
  in_.OnMidiClose = [this](TMidiIn&) {
    inputOpenNoticed_ = false;
    OfferTransmit();
    PortClosed();
  };
  // The output carries data only once its connection is in place.
  out_.OnMidiOpen = [this](TMidiOut&) { OfferTransmit(); };
  out_.OnMidiClose = [this](TMidiOut&) {
    OfferTransmit();
    PortClosed();
  };
  out_.OnMidiOut = [this](TMidiOut&) { ++doneOut_; };
}

void TPortSession::Guarded(const std::function<void()>& handler) {
  if (guard_)
    guard_(handler);
  else
    handler();
}

void TPortSession::SendSysEx(const uint8_t* data, int32_t length) {
  out_.SendSysEx(data, length);
  ++handedOut_;
}

void TPortSession::StartTimer(TTransferTimer timer, int milliseconds,
                              std::function<void()> expired) {
  if (timer == TTransferTimer::Pause && pauseStart_) {
    // A pause stopped or replaced before the hook's call comes calls nothing.
    pauseStart_(milliseconds,
                [this, generation = ++pauseGeneration_, expired = std::move(expired)] {
                  if (generation == pauseGeneration_) expired();
                });
    return;
  }
  QTimer& qtimer = TimerFor(timer);
  qtimer.disconnect();
  connect(&qtimer, &QTimer::timeout, this, std::move(expired));
  qtimer.start(milliseconds);
}

void TPortSession::StopTimer(TTransferTimer timer) {
  if (timer == TTransferTimer::Pause) ++pauseGeneration_;
  QTimer& qtimer = TimerFor(timer);
  qtimer.stop();
  qtimer.disconnect();
}

bool TPortSession::Open() {
  inFailed_ = outFailed_ = false;
  closing_ = false;
  // A request that fails leaves the state as it was and reports why.
  if (in_.State() == msClosed) in_.Open();
  if (out_.State() != mosOpen) out_.Open();
  if (in_.State() == msOpened) in_.Start();
  OfferTransmit();
  return !Failed();
}

bool TPortSession::Ready() const {
  return inputOpenNoticed_ && in_.State() == msStarted && out_.State() == mosOpen;
}

// The transfer starts only once both ports carry messages: an answer of the
// sampler that came before the input had started would be lost, and the
// transfer would wait for it for ever.
void TPortSession::OfferTransmit() {
  if (transfer_) transfer_->PortsReady(Ready());
}

bool TPortSession::OpenAndWait(const std::function<bool()>& interrupted) {
  if (!Open()) return false;
  WaitUntil([&] { return Ready() || Failed() || (interrupted && interrupted()); },
            kPortWaitLimitMs);
  return Ready() && !Failed();
}

void TPortSession::Close() {
  closing_ = true;
  StopTimer(TTransferTimer::Pause);
  in_.Stop();
  out_.Close();
  in_.Close();
}

bool TPortSession::Closed() const { return in_.State() == msClosed && out_.State() == mosClosed; }

void TPortSession::CloseAndWait() {
  Close();
  WaitUntil([this] { return Closed(); }, kPortWaitLimitMs);
}

void TPortSession::DrainAndWait() {
  WaitUntil([this] { return doneOut_ >= handedOut_ || out_.State() != mosOpen; }, kDrainLimitMs);
}

void TPortSession::PortClosed() {
  if (closing_ || !transfer_) return;
  transfer_->PortLost();
}

bool TPortSession::WaitUntil(const std::function<bool()>& done, int limitMs) {
  // Wakes the wait now and then, so that the limit is seen.
  QTimer tick;
  tick.start(20);
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

}  // namespace tolmira
