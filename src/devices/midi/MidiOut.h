#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/DeviceError.h"

namespace tolmira {

enum TMidiOutState { mosOpen, mosClosed };
enum TMidiOutTechnology { mtFMSynth, mtSqSynth, mtSynth, mtMidiMapper, mtMidiPort, mtUnknown };
enum TMOSupport { msCache, msVolume, msLRVolume, msStream };
using TMidiOutSupport = std::set<TMOSupport>;

// One MIDI output device of any available MIDI system (the ALSA sequencer
// first, then JACK). SendSysEx copies the message and returns at once.
// Nothing raises: failures reach OnMidiOutError, each with its kind and
// text. Every event runs in the owner thread's event loop, after the call
// that caused it.
class TMidiOut : public QObject {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TMidiOut& sender)>;
  using TMidiOutError = std::function<void(TMidiOut& sender, const TDeviceError& error)>;

  explicit TMidiOut(QObject* owner = nullptr);
  ~TMidiOut() override;

  bool Open();
  void Close();
  void SendSysEx(const uint8_t* data, int length);
  void GetDeviceNames(std::vector<std::string>& list) const;

  uintptr_t MIDIOutHandle() const;
  TMidiOutState State() const;
  int NoOfDevs() const;
  int DeviceID() const;
  void SetDeviceID(int id);
  std::string ProductName() const;
  uint16_t PID() const;
  uint16_t MID() const;
  uint16_t DriverVersion() const;
  uint16_t Voices() const;
  uint16_t Notes() const;
  uint16_t ChannelMask() const;
  TMidiOutTechnology Technology() const;
  TMidiOutSupport Support() const;

  TNotifyEvent OnMidiOut;
  TMidiOutError OnMidiOutError;
  TNotifyEvent OnMidiOpen;
  TNotifyEvent OnMidiClose;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace tolmira
