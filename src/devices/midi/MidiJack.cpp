/*
 * Offers the JACK server's MIDI ports as devices and carries messages between the owner's thread
 * and JACK's process thread. A TJackPort connects a port of the shared client to the device, and
 * the two threads meet in its TJackStream: a ring of messages, counters and a descriptor that
 * wakes this side. Input goes from the ring to Received. Output goes into the ring, or waits in
 * pending_ when it is full, and the counters coming back become Sent, SendFailed and Flushed.
 * TJackWatch tells when the server or the device has gone.
 */
#include "devices/midi/MidiJack.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <optional>

#include "devices/jack/JackLibrary.h"
#include "devices/jack/JackMidiClient.h"
#include "devices/jack/JackWatch.h"
#include "devices/midi/MidiErrors.h"
#include "devices/midi/MidiEventPost.h"

namespace tolmira::midi {

namespace {

constexpr int kLossCheckMs = 250;
constexpr int kReadyCheckMs = 2;
constexpr char kNoServer[] = "no JACK server answers; on PipeWire, start the program with pw-jack";

// One port of ours on one device. Everything here runs on the owner's
// thread; the process thread sees only the stream.
class TJackPort final : public TMidiPort {
 public:
  TJackPort(QObject* owner, TPortEvents events, TDirection direction, std::string device)
      : post_(owner, std::move(events)),
        output_(direction == TDirection::Output),
        device_(std::move(device)) {}

  // Also cleans up after an Open that failed halfway: client_ is null when Acquire failed,
  // attached_.Port when Attach did. The notifier goes before the stream whose descriptor it
  // watches.
  ~TJackPort() override {
    if (listener_ != 0) TJackWatch::Instance().RemoveListener(listener_);
    delete readyTimer_;
    ReleaseNotifier(notifier_, waking_);
    if (!client_) return;
    if (attached_.Port) client_->Detach(attached_.Port);
    client_->Release();
  }

  bool Open(TDeviceError& error) {
    std::string failure;
    client_ = TJackMidiClient::Acquire(failure);
    if (!client_) {
      error = MidiError(TDeviceErrorKind::NoSystem, failure);
      return false;
    }
    if (!client_->Attach(output_, attached_, failure)) {
      error = MidiError(TDeviceErrorKind::OpenRefused, failure);
      return false;
    }
    stream_ = attached_.Stream.get();
    const std::string& source = output_ ? attached_.Name : device_;
    const std::string& destination = output_ ? device_ : attached_.Name;
    if (!client_->Connect(source, destination, failure)) {
      const bool there = TJackWatch::Instance().PortExists(device_);
      error =
          MidiError(there ? TDeviceErrorKind::OpenRefused : TDeviceErrorKind::DeviceGone, failure);
      return false;
    }
    notifier_ = new QSocketNotifier(stream_->Wake.Fd(), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Wake(); });
    auto* timer = new QTimer(post_.Owner());
    QObject::connect(timer, &QTimer::timeout, [this] { CheckReady(); });
    timer->start(kReadyCheckMs);
    readyTimer_ = timer;
    TJackWatch& watch = TJackWatch::Instance();
    generation_ = watch.Generation();
    // The timer finds a device that has gone; the listener reports a stopped server without
    // waiting up to 250 ms for the next tick.
    post_.WatchLoss(kLossCheckMs, [this] { return CheckLost(); });
    listener_ = watch.AddListener([this] { post_.CheckLoss(); });
    return true;
  }

  void Accept(bool accept) override {
    if (!accept) stream_->Accepting = false;
    // What came before is not handed on.
    Drain(false);
    if (accept) stream_->Accepting = true;
  }

  void Send(const uint8_t* data, size_t length) override {
    // Once a message waits, later ones must queue behind it. If C found the ring full, D goes to
    // pending_ too, even if there is room by then, or it would overtake C.
    if (pending_.empty() && stream_->Ring.Push(data, length))
      ++pushed_;
    else
      pending_.emplace_back(data, data + length);
  }

  size_t TakeBack(bool everything) override {
    // With 2 messages pending, 10 pushed, 6 told as done and 1 as too long, the result is 2, or 2
    // + 10 - 6 - 1 = 5 when everything is taken back.
    size_t unsent = pending_.size();
    pending_.clear();
    if (everything) {
      // Also what is in the ring or being written now: the port goes at
      // once, and every message has its done notice once.
      unsent += static_cast<size_t>(pushed_ - toldDone_ - toldTooLong_);
      takenBack_ = true;
    }
    return unsent;
  }

  void Flush() override {
    flushing_ = true;
    // After whatever the caller posts now.
    post_.Post([this](const TPortEvents&) { CheckFlushed(); });
  }

 private:
  // The open notice once data flows: the connection is in the graph the
  // server runs, and our process thread has run with it.
  void CheckReady() {
    if (client_->Dead()) return;
    // Zero until the connection shows in the graph. Were that seen at cycle 100 with
    // kPeriodsAfterConnecting at 2, Ready would wait for cycle 102.
    if (readyCycle_ == 0) {
      if (client_->ConnectedTo(attached_.Port, device_))
        readyCycle_ = client_->Cycles() + jack::kPeriodsAfterConnecting;
      return;
    }
    if (client_->Cycles() < readyCycle_) return;
    static_cast<QTimer*>(readyTimer_)->stop();
    post_.PostReady();
  }

  std::optional<TDeviceErrorKind> CheckLost() {
    // A close waits for nothing from a client that has gone.
    if (flushing_) CheckFlushed();
    TJackWatch& watch = TJackWatch::Instance();
    // Asked before the device, because PortExists is also false on a stopped server. Alive fails
    // too once the watch has joined another server, which raises the generation.
    if (client_->Dead() || !watch.Alive(generation_)) return TDeviceErrorKind::ServerStopped;
    if (!watch.PortExists(device_)) return TDeviceErrorKind::DeviceGone;
    return std::nullopt;
  }

  void Wake() {
    // Only the outermost call clears waking_, so a port destroyed in a nested one still knows it
    // is inside the notifier's signal.
    const bool outer = !waking_;
    waking_ = true;
    // A handler may close the port, or run the event loop and come back here.
    const std::weak_ptr<int> alive = alive_;
    if (output_)
      TellSent();
    else
      Drain(true);
    if (alive.expired()) return;
    if (outer) waking_ = false;
  }

  void Drain(bool deliver) {
    // Cleared before the ring is read, so a message that arrives during the loop signals again
    // instead of waiting unseen.
    stream_->Wake.Drain();
    const std::weak_ptr<int> alive = alive_;
    while (const size_t length = stream_->Ring.FrontLength()) {
      received_.resize(length);
      stream_->Ring.PopFront(received_.data());
      if (deliver && post_.Events().Received) {
        // A copy: a handler that runs the event loop may come back here.
        const std::vector<uint8_t> message = received_;
        post_.Events().Received(message.data(), message.size());
        if (alive.expired()) return;
      }
    }
    // The flag is cleared even when nothing is delivered, and several overflows since the last
    // look give one notice.
    if (stream_->Overflowed.exchange(false) && deliver && post_.Events().Overflowed)
      post_.Events().Overflowed();
  }

  void TellSent() {
    stream_->Wake.Drain();
    if (takenBack_) return;
    const std::weak_ptr<int> alive = alive_;
    while (!pending_.empty() &&
           stream_->Ring.Push(pending_.front().data(), pending_.front().size())) {
      pending_.pop_front();
      ++pushed_;
    }
    const uint64_t tooLong = stream_->TooLong.load(std::memory_order_acquire);
    while (toldTooLong_ < tooLong) {
      // Counted before the handler runs, so a nested call does not tell the same failure again.
      ++toldTooLong_;
      if (post_.Events().SendFailed)
        post_.Events().SendFailed("the message does not fit the JACK port's buffer");
      if (alive.expired()) return;
    }
    const uint64_t done = stream_->Delivered.load(std::memory_order_acquire);
    if (done > toldDone_) {
      // With Delivered at 7 and 4 already told, Sent gets 3.
      const uint64_t count = done - toldDone_;
      toldDone_ = done;
      if (post_.Events().Sent) post_.Events().Sent(static_cast<size_t>(count));
      if (alive.expired()) return;
    }
    if (flushing_) CheckFlushed();
  }

  void CheckFlushed() {
    if (flushed_) return;
    // All has left when ring and pending_ are empty and every written message is delivered. A dead
    // client will deliver nothing more, so it ends the wait too.
    const bool left = stream_->Ring.Empty() && pending_.empty() &&
                      stream_->Delivered.load(std::memory_order_acquire) ==
                          stream_->Written.load(std::memory_order_acquire);
    if (!left && !client_->Dead()) return;
    flushed_ = true;
    post_.PostFlushed();
  }

  TEventPost post_;
  const bool output_;
  const std::string device_;
  TJackMidiClient* client_ = nullptr;
  TJackMidiClient::TAttached attached_;
  TJackStream* stream_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QObject* readyTimer_ = nullptr;
  uint64_t readyCycle_ = 0;
  uint64_t generation_ = 0;
  int listener_ = 0;
  // Output: messages the ring had no room for yet.
  std::deque<std::vector<uint8_t>> pending_;
  uint64_t pushed_ = 0;
  uint64_t toldDone_ = 0;
  uint64_t toldTooLong_ = 0;
  bool takenBack_ = false;
  bool flushing_ = false;
  bool flushed_ = false;
  bool waking_ = false;
  std::vector<uint8_t> received_;
  // Its value means nothing; a weak pointer to it expires with the port, which tells a running
  // method that a handler destroyed it.
  std::shared_ptr<int> alive_ = std::make_shared<int>();
};

class TJackMidiSystem final : public TMidiSystem {
 public:
  std::string Name() const override { return "JACK"; }

  std::vector<TDevice> ListDevices(TDirection direction) override {
    std::vector<TDevice> devices;
    // Our own ports are no devices to open.
    const std::string ours = TJackMidiClient::OpenPrefix();
    // An input device is a port that sends, so Input asks for JACK's output ports.
    for (const std::string& name :
         TJackWatch::Instance().MidiPorts(direction == TDirection::Input)) {
      // Finding the prefix at position 0 marks a port as ours; an empty prefix would match every
      // name, hence the first check.
      if (!ours.empty() && name.rfind(ours, 0) == 0) continue;
      devices.push_back({this, name, "JACK: " + name});
    }
    return devices;
  }

  std::string NoDevicesReason(TDirection) override {
    return TJackWatch::Instance().Available() ? "" : kNoServer;
  }

  size_t MessageLimit() const override { return kJackMessageLimit; }

  std::unique_ptr<TMidiPort> Open(const TDevice& device, TDirection direction, QObject* owner,
                                  TPortEvents events, TDeviceError& error) override {
    if (!TJackWatch::Instance().Available()) {
      error = MidiError(TDeviceErrorKind::NoSystem, "no JACK server is running");
      return nullptr;
    }
    auto port = std::make_unique<TJackPort>(owner, std::move(events), direction, device.SystemName);
    if (!port->Open(error)) return nullptr;
    return port;
  }
};

}  // namespace

TMidiSystem& JackSystem() {
  // Never destroyed, as each TDevice that ListDevices returns points to it.
  static auto* system = new TJackMidiSystem;
  return *system;
}

}  // namespace tolmira::midi
