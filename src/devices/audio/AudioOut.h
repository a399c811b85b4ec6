#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceError.h"
#include "streams/WaveFormat.h"

namespace tolmira {

enum TAudioState { asClosed, asStopped, asPlaying, asPaused };

// Plays PCM data that its user supplies on demand through OnRead, one buffer
// at a time, on the system's default output or a chosen one. Every event runs
// on the thread that owns the object (the GUI thread), inside its event loop.
class TAudioOut : public QObject {
  Q_OBJECT

 public:
  using TOnError = std::function<void(TAudioOut& sender, const TDeviceError& error)>;
  using TOnReadEvent = std::function<void(TAudioOut& sender, void* data, int length,
                                          const tWAVEFORMATEX& format, int& result)>;
  using TOnDoneEvent = std::function<void(TAudioOut& sender, const void* data, int length,
                                          const tWAVEFORMATEX& format)>;
  using TNotifyEvent = std::function<void(TAudioOut& sender)>;

  // DeviceID's value for the system's default output.
  static constexpr unsigned kWaveMapper = 0xFFFFFFFFu;
  static constexpr int kFormatAreaSize = 274;

  explicit TAudioOut(QObject* owner = nullptr);
  // Stops playback if needed and waits, running the event loop, until closed.
  ~TAudioOut() override;

  bool InitFormat(const tWAVEFORMATEX* format);
  bool Open();
  void Play();
  void Stop();

  TAudioState State() const;
  unsigned NoOfDevs() const;
  int BufferSizeBytes() const;
  int NoOfBufs() const;
  void SetNoOfBufs(int count);
  int BufferSizeMS() const;
  void SetBufferSizeMS(int milliseconds);
  // Writing 0 selects the system's default output (read back as kWaveMapper);
  // 1 to NoOfDevs select output value - 1, which reads back; anything else
  // the default output.
  unsigned DeviceID() const;
  void SetDeviceID(unsigned id);
  // The output devices in DeviceID order, device 1 first.
  std::vector<std::string> DeviceNames() const;

  // What the device or the system refused: NoOutput, FormatNotSupported,
  // OutputFailed, OutputStopped.
  TOnError OnError;
  // A call the object cannot take in its state (Open while open, before a
  // format was accepted or without OnRead; a device chosen while open): a
  // fault of its user, not of the device, of kind WrongState. The text says
  // which.
  TOnError OnInternalError;
  TNotifyEvent OnStateChange;
  TOnReadEvent OnRead;
  TOnDoneEvent OnDone;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace tolmira
