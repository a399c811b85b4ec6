#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceError.h"

namespace tolmira {

enum TMidiState { msOpened, msStarted, msClosed };
enum TMidiFilter { mfAll, mfSysexOnly, mfMessagesOnly };

// What OnMidiIn receives; it and the bytes it points to are valid only during
// the call.
struct TMidiInfo {
  bool SysEx = false;
  uintptr_t DeviceHandle = 0;
  const uint8_t* SysExData = nullptr;
  int SysExLength = 0;
  uint8_t Status = 0;
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;
};
using PMidiInfo = const TMidiInfo*;

// One MIDI input device of any available MIDI system (the ALSA sequencer
// first, then JACK). System Exclusive messages reach OnMidiIn whole, or in
// pieces of BufferSize bytes when longer. Nothing raises: failures reach
// OnMidiInError, each with its kind and text. Every event runs in the owner
// thread's event loop, after the call that caused it has returned.
class TMidiIn : public QObject {
  Q_OBJECT

 public:
  using TMIDIEvent = std::function<void(TMidiIn& sender, PMidiInfo data)>;
  using TMIDIError = std::function<void(TMidiIn& sender, const TDeviceError& error)>;
  using TNotifyEvent = std::function<void(TMidiIn& sender)>;

  explicit TMidiIn(QObject* owner = nullptr);
  ~TMidiIn() override;

  bool Open();
  void Start();
  void Stop();
  bool Close();
  void GetDeviceNames(std::vector<std::string>& list) const;

  uintptr_t MIDIINHandle() const;
  TMidiState State() const;
  int NoOfDevs() const;
  int BufferSize() const;
  void SetBufferSize(int size);
  unsigned DeviceID() const;
  void SetDeviceID(unsigned id);
  TMidiFilter Filter() const;
  void SetFilter(TMidiFilter filter);
  uint16_t DriverVersion() const;
  uint16_t ManuID() const;
  uint16_t ProductID() const;
  std::string ProductName() const;

  TMIDIEvent OnMidiIn;
  TNotifyEvent OnMidiClose;
  TNotifyEvent OnMidiOpen;
  TMIDIError OnMidiInError;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace tolmira
