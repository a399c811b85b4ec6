#include "PortSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace tolmira {

namespace {

// A safety net for the waits on the ports, which answer at once.
constexpr int kPortWaitLimitMs = 10000;

}  // namespace

TPortSession::TPortSession(TSessionView& view, QObject* owner) : QObject(owner), view_(view) {
  pause_.setSingleShot(true);
  Connect();
}

TPortSession::~TPortSession() {
  // The transfer goes first: it refers to the output port.
  transfer_.reset();
  CloseAndWait();
}

void TPortSession::SetDevices(unsigned inDevice, int outDevice) {
  in_.SetDeviceID(inDevice);
  out_.SetDeviceID(outDevice);
}

TTransfer& TPortSession::NewTransfer() {
  pause_.stop();
  pause_.disconnect();
  TTransferOutput& output = *this;
  TTransferUser& user = *this;
  transfer_ = std::make_unique<TTransfer>(output, user);
  transfer_->OnEnded = [this](const TTransferEnd& end) {
    if (OnEnded) OnEnded(end);
  };
  handedOut_ = doneOut_ = 0;
  return *transfer_;
}

void TPortSession::Connect() {
  // Every handler runs after the event that caused it.
  in_.OnMidiIn = [this](TMidiIn&, PMidiInfo info) {
    if (!transfer_) return;
    Guarded([&] { transfer_->MidiInData(info->SysEx, info->SysExData, info->SysExLength); });
    if (info->SysEx && Running() && OnReceived) OnReceived();
  };
  in_.OnMidiInError = [this](TMidiIn&, const std::string& text) {
    inFailed_ = true;
    if (transfer_) transfer_->PortError(false, text);
  };
  out_.OnMidiOutError = [this](TMidiOut&, const std::string& text) {
    outFailed_ = true;
    if (transfer_) transfer_->PortError(true, text);
  };
  in_.OnMidiOpen = [this](TMidiIn&) {
    inputOpenNoticed_ = true;
    OfferTransmit();
  };
  in_.OnMidiClose = [this](TMidiIn&) {
    inputOpenNoticed_ = false;
    if (transfer_) transfer_->InputClosed();
    PortClosed();
  };
  // The output carries data only once its connection is in place.
  out_.OnMidiOpen = [this](TMidiOut&) { OfferTransmit(); };
  out_.OnMidiClose = [this](TMidiOut&) { PortClosed(); };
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

void TPortSession::StartTimer(int milliseconds, std::function<void()> expired) {
  if (timerStart_) {
    timerStart_(milliseconds, std::move(expired));
    return;
  }
  pause_.disconnect();
  connect(&pause_, &QTimer::timeout, this, std::move(expired));
  pause_.start(milliseconds);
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

// Transmit only once both ports carry messages: an answer of the sampler that
// came before the input had started would be lost, and the transfer would
// wait for it for ever.
void TPortSession::OfferTransmit() {
  if (transfer_ && Ready()) transfer_->InputOpened();
}

bool TPortSession::OpenAndWait(const std::function<bool()>& interrupted) {
  if (!Open()) return false;
  WaitUntil([&] { return Ready() || Failed() || (interrupted && interrupted()); },
            kPortWaitLimitMs);
  return Ready() && !Failed();
}

void TPortSession::Close() {
  closing_ = true;
  pause_.stop();
  in_.Stop();
  out_.Close();
  in_.Close();
}

bool TPortSession::Closed() const { return in_.State() == msClosed && out_.State() == mosClosed; }

void TPortSession::CloseAndWait() {
  Close();
  WaitUntil([this] { return Closed(); }, kPortWaitLimitMs);
}

void TPortSession::DrainAndWait(int limitMs) {
  WaitUntil([this] { return doneOut_ >= handedOut_ || out_.State() != mosOpen; }, limitMs);
}

void TPortSession::PortClosed() {
  if (closing_ || !Running()) return;
  if (OnPortLost) OnPortLost();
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
