#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fz/MidiDump.h"

namespace tolmira {

// What a transfer needs of the MIDI output port.
class TTransferOutput {
 public:
  virtual ~TTransferOutput() = default;
  // The port's state is open (mosOpen).
  virtual bool IsOpen() const = 0;
  // Copies the bytes and returns at once.
  virtual void SendSysEx(const uint8_t* data, int32_t length) = 0;
};

// What a transfer needs of the window (or the command line) around it.
class TTransferUser {
 public:
  virtual ~TTransferUser() = default;
  // A plain message box: the text and an OK button, modal.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void EnableTransmit(bool enabled) = 0;
  virtual void EnableHalt(bool enabled) = 0;
  virtual void EnableExit(bool enabled) = 0;
  // Handles pending window events (a redraw before the end box).
  virtual void ProcessMessages() = 0;
};

// The logic of one transfer between a dump file and the sampler, shared by
// the transfer dialog and the command line. It connects the protocol engine
// to the ports: received System Exclusive goes to the engine while a transfer
// runs, the engine's messages go to the output port, and the user hears of
// the end and of every error.
class TTransfer {
 public:
  static constexpr const char* kCaption = "Transmit";
  // The message at the end of every transfer; a failure's reason follows it.
  static constexpr const char* kSuccessMessage = "Transfer successful";
  static constexpr const char* kFailureMessage = "Transfer not successful";

  TTransfer(TTransferOutput& output, TTransferUser& user);
  ~TTransfer();
  TTransfer(const TTransfer&) = delete;
  TTransfer& operator=(const TTransfer&) = delete;

  // Creates the engine when the upper-cased name contains "FZ" and connects
  // its events; false (and no engine) for any other name.
  bool SetDumpType(const std::string& name);
  // Loads the file into the engine; false when it was refused (the engine has
  // shown why). EFileError when the file cannot be opened. The caller gives
  // the ports their devices when it returns true.
  bool PrepareSend(const std::string& fileName);
  void PrepareReceive(const std::string& folder);

  // Port events.
  void InputOpened();
  void InputClosed();
  // One delivery of the input port; only System Exclusive while a transfer
  // runs reaches the engine. The engine's EFileError (the received file
  // cannot be created) passes through.
  void MidiInData(bool sysEx, const uint8_t* data, int32_t length);
  void PortError(bool fromOutput, const std::string& errMsg);

  // The buttons; each acts only in the state in which its button is enabled.
  void Transmit();
  void Halt();

  // The channel (1 to 16; 0 before SetDumpType and as the form's first
  // value) and memory position edits; values are kept inside their range.
  int ChannelValue() const { return channel_; }
  void SetChannelValue(int channel);
  int ChannelMin() const { return channelMin_; }
  int ChannelMax() const { return channelMax_; }
  int PositionValue() const { return position_; }
  void SetPositionValue(int position);
  int PositionMax() const { return positionMax_; }

  bool Idle() const { return idle_; }
  bool SendMode() const { return sendMode_; }
  bool FileInvalid() const { return fileInvalid_; }
  int32_t SentBytes() const { return sentBytes_; }
  int32_t ReceivedBytes() const { return receivedBytes_; }
  // Whether Transmit has been pressed: a transfer runs at most once.
  bool Started() const { return started_; }
  TDump* Dump() { return dump_.get(); }

 private:
  void DumpSend(const uint8_t* data, int32_t length);
  void DumpDone(bool success);
  void DumpError(const std::string& errMsg);
  void DumpParameters(int32_t& channel, int32_t& position) const;
  void ShowProgress();

  TTransferOutput& output_;
  TTransferUser& user_;
  std::unique_ptr<TDump> dump_;
  bool sendMode_ = false;
  bool idle_ = true;
  bool fileInvalid_ = true;
  bool started_ = false;
  int32_t sentBytes_ = 0;
  int32_t receivedBytes_ = 0;
  int channel_ = 0;
  int channelMin_ = 0;
  int channelMax_ = 100;
  int position_ = 0;
  int positionMax_ = 100;
};

}  // namespace tolmira
