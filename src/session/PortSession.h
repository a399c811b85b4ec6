#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MidiIn.h"
#include "MidiOut.h"
#include "fz/Transfer.h"

namespace tolmira {

// What a front end shows of a transfer: its boxes, its caption and its
// buttons. The pause before the dump header is the session's.
class TSessionView {
 public:
  virtual ~TSessionView() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetCaption(const std::string& /*caption*/) {}
  virtual void EnableTransmit(bool /*enabled*/) {}
  virtual void EnableHalt(bool /*enabled*/) {}
  virtual void EnableExit(bool /*enabled*/) {}
  // Handles pending window events (a redraw before the end box).
  virtual void ProcessMessages() {}
};

// The MIDI ports of a transfer dialog and the transfer on them, for the
// window, the command line and the long-run test alike: port events go to
// the transfer, its messages to the output port, Transmit is offered only
// once both ports carry data, and the end is told once, as an event.
// Every event runs in the owner thread's event loop.
class TPortSession final : public QObject, private TTransferOutput, private TTransferUser {
  Q_OBJECT

 public:
  using TTimerStart = std::function<void(int milliseconds, std::function<void()> expired)>;

  explicit TPortSession(TSessionView& view, QObject* owner = nullptr);
  ~TPortSession() override;
  TPortSession(const TPortSession&) = delete;
  TPortSession& operator=(const TPortSession&) = delete;

  TMidiIn& In() { return in_; }
  TMidiOut& Out() { return out_; }
  void SetDevices(unsigned inDevice, int outDevice);

  // A new transfer on these ports, as a new dialog makes; the one before is
  // dropped. SetDumpType("FZ") is the caller's.
  TTransfer& NewTransfer();
  TTransfer* Transfer() { return transfer_.get(); }

  // Asks both ports to open and the input to start, without waiting; Ready
  // once both carry data. False when a request failed at once.
  bool Open();
  bool Ready() const;
  // A port has reported an error since it was asked to open.
  bool Failed() const { return inFailed_ || outFailed_; }
  // Open, then the event loop until Ready, a failure or interrupted().
  bool OpenAndWait(const std::function<bool()>& interrupted = {});
  // Offers the transfer Transmit when both ports carry data; called by the
  // ports' open notices, and by the caller when it prepares a transfer on
  // ports already open.
  void OfferTransmit();
  // Stops and closes both ports without waiting; Closed once both are.
  void Close();
  bool Closed() const;
  // Close, then the event loop until Closed (bounded).
  void CloseAndWait();
  // The event loop until what was handed to the output has left, the port
  // has closed, or limitMs has passed.
  void DrainAndWait(int limitMs);

  // How the pause before the dump header is timed: a timer in the event loop
  // unless replaced (a test may end it at once).
  void SetTimerStart(TTimerStart start) { timerStart_ = std::move(start); }
  // Runs each handler of a port event that reaches the transfer; the window
  // turns an exception into a box, the command line into the end.
  void SetGuard(std::function<void(const std::function<void()>&)> guard) {
    guard_ = std::move(guard);
  }

  // Once a transfer has ended, after its boxes.
  std::function<void(const TTransferEnd& end)> OnEnded;
  // A port closed while a transfer ran; the transfer cannot go on.
  std::function<void()> OnPortLost;
  // Every System Exclusive message that reached a running transfer.
  std::function<void()> OnReceived;

 private:
  bool IsOpen() const override { return out_.State() == mosOpen; }
  void SendSysEx(const uint8_t* data, int32_t length) override;
  void ShowMessage(const std::string& text) override { view_.ShowMessage(text); }
  void SetCaption(const std::string& caption) override { view_.SetCaption(caption); }
  void EnableTransmit(bool enabled) override { view_.EnableTransmit(enabled); }
  void EnableHalt(bool enabled) override { view_.EnableHalt(enabled); }
  void EnableExit(bool enabled) override { view_.EnableExit(enabled); }
  void ProcessMessages() override { view_.ProcessMessages(); }
  void StartTimer(int milliseconds, std::function<void()> expired) override;

  void Connect();
  void Guarded(const std::function<void()>& handler);
  void PortClosed();
  bool Running() const { return transfer_ && transfer_->Started() && !transfer_->Idle(); }
  // The event loop until done() holds, or limitMs (0: no limit) has passed.
  static bool WaitUntil(const std::function<bool()>& done, int limitMs);

  TSessionView& view_;
  TMidiIn in_;
  TMidiOut out_;
  std::unique_ptr<TTransfer> transfer_;
  TTimerStart timerStart_;
  std::function<void(const std::function<void()>&)> guard_;
  QTimer pause_;
  bool closing_ = false;
  bool inputOpenNoticed_ = false;
  bool inFailed_ = false;
  bool outFailed_ = false;
  int handedOut_ = 0;
  int doneOut_ = 0;
};

}  // namespace tolmira
