#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/midi/MidiIn.h"
#include "devices/midi/MidiOut.h"
#include "fz/Transfer.h"

namespace tolmira {

struct TMidiDevices;

// The MIDI settings' ports in the device lists of a session's ports: each by
// the name stored beside its number, else by the number.
struct TStoredPorts {
  std::vector<std::string> InNames;
  std::vector<std::string> OutNames;
  // Nothing when a stored name is not listed.
  std::optional<int32_t> In;
  std::optional<int32_t> Out;
};

// The MIDI ports of a transfer and the transfer on them, for the window, the
// command line and the long-run test alike: received System Exclusive goes
// to the transfer, its messages to the output port, its timers run in the
// event loop, and it learns when both ports carry data and when one is lost.
// Every event runs in the owner thread's event loop.
class TPortSession final : public QObject, private TTransferOutput, private TTransferClock {
  Q_OBJECT

 public:
  // Time for the last messages of a transfer to leave before the ports close.
  static constexpr int kDrainLimitMs = 2000;
  using TTimerStart = std::function<void(int milliseconds, std::function<void()> expired)>;

  explicit TPortSession(QObject* owner = nullptr);
  ~TPortSession() override;
  TPortSession(const TPortSession&) = delete;
  TPortSession& operator=(const TPortSession&) = delete;

  TMidiIn& In() { return in_; }
  TMidiOut& Out() { return out_; }
  const TMidiIn& In() const { return in_; }
  const TMidiOut& Out() const { return out_; }
  // Where the ports of the MIDI settings are in these ports' lists now.
  TStoredPorts FindStoredPorts(const TMidiDevices& stored) const;

  // The devices the ports open; while they are closed only.
  void SetDevices(const TTransferPorts& ports);
  // A new transfer on these ports; the one before is dropped. Its events are
  // the caller's to set before Prepare.
  TTransfer& NewTransfer(const TTransferSettings& settings);
  // The ports take the transfer's devices (ports already open stay on
  // theirs; a device that is not there is told when they open), and the
  // transfer is prepared.
  bool Prepare();
  TTransfer* Transfer() { return transfer_.get(); }

  // Asks both ports to open and the input to start, without waiting; Ready
  // once both carry data. False when a request failed at once.
  bool Open();
  bool Ready() const;
  // A port has reported an error since it was asked to open.
  bool Failed() const { return inFailed_ || outFailed_; }
  // Open, then the event loop until Ready, a failure or interrupted().
  bool OpenAndWait(const std::function<bool()>& interrupted = {});
  // Tells the transfer whether both ports carry data; called by the ports'
  // notices, and by the caller of a transfer made on ports already open.
  void OfferTransmit();
  // Stops and closes both ports without waiting; Closed once both are.
  void Close();
  bool Closed() const;
  // Close, then the event loop until Closed (bounded).
  void CloseAndWait();
  // The event loop until what was handed to the output has left, the port
  // has closed, or kDrainLimitMs has passed.
  void DrainAndWait();

  // How the pause before the dump header is timed: a timer in the event loop
  // unless replaced (a test may end it at once).
  void SetPauseStart(TTimerStart start) { pauseStart_ = std::move(start); }
  // Runs each handler of a port event that reaches the transfer; the window
  // turns an exception into a box, the command line into the end.
  void SetGuard(std::function<void(const std::function<void()>&)> guard) {
    guard_ = std::move(guard);
  }

 private:
  bool IsOpen() const override { return out_.State() == mosOpen; }
  void SendSysEx(const uint8_t* data, int32_t length) override;
  int64_t NowMs() const override { return clock_.elapsed(); }
  void StartTimer(TTransferTimer timer, int milliseconds, std::function<void()> expired) override;
  void StopTimer(TTransferTimer timer) override;

  void Connect();
  QTimer& TimerFor(TTransferTimer timer) {
    return timer == TTransferTimer::Pause ? pause_ : silence_;
  }
  void Guarded(const std::function<void()>& handler);
  void PortClosed();
  // The event loop until done() holds, or limitMs has passed.
  static bool WaitUntil(const std::function<bool()>& done, int limitMs);

  TMidiIn in_;
  TMidiOut out_;
  QTimer pause_;
  QTimer silence_;
  QElapsedTimer clock_;
  std::unique_ptr<TTransfer> transfer_;
  TTimerStart pauseStart_;
  // Counts the pauses the hook times, so that only the last one ends.
  unsigned pauseGeneration_ = 0;
  std::function<void(const std::function<void()>&)> guard_;
  bool closing_ = false;
  bool inputOpenNoticed_ = false;
  bool inFailed_ = false;
  bool outFailed_ = false;
  int handedOut_ = 0;
  int doneOut_ = 0;
};

}  // namespace tolmira
