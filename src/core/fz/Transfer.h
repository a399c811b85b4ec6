#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // Calls expired once, this long from now, from the event loop; a timer
  // started again replaces the one before.
  virtual void StartTimer(int milliseconds, std::function<void()> expired) = 0;
};

// How far a transfer has come: data blocks sent or received, of how many (0
// while a receive has not had the dump header), and blocks sent again.
struct TTransferProgress {
  int Blocks = 0;
  int Total = 0;
  int Resends = 0;
};

// "block 1200 of 2736, 00:52 elapsed, 01:07 left", then ", 2 blocks resent"
// when there were any; the parts joined by separator.
std::string ProgressLine(const TTransferProgress& progress, double elapsedSeconds,
                         const std::string& separator = ", ");
// "1 block resent", "2 blocks resent"; empty for none.
std::string ResendsText(int resends);

// How a transfer ended, once it has: the engine's reason for a failure.
struct TTransferEnd {
  bool Success = false;
  bool Halted = false;
  std::string Reason;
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

  // How often a block may go again after an error answer (3 unless set).
  void SetRetries(int retries);
  int Retries() const { return retries_; }
  // A receive that asks the sampler for its dump of this kind, from the
  // memory position of the position edit (whose range becomes the kind's),
  // on the channel of the channel edit; nothing waits for the dump started
  // on the sampler, as without a request.
  void SetDumpRequest(std::optional<uint8_t> kind);
  bool HasDumpRequest() const { return dumpRequest_.has_value(); }

  // Once, when the transfer has ended, after its boxes.
  std::function<void(const TTransferEnd& end)> OnEnded;
  TTransferProgress Progress() const;
  // Every byte of the transfer, both ways, from the first message to the last.
  int64_t WireSent() const { return wireSent_; }
  int64_t WireReceived() const { return wireReceived_; }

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
  void PauseEnded();
  // Tells OnEnded of an end the engine has announced, with its reason.
  void ReportEnd();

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
  // The position edit's range before a file or a dump request sets it.
  static constexpr int kUnsetPositionMax = 100;
  int positionMax_ = kUnsetPositionMax;
  int retries_ = 3;
  std::optional<uint8_t> dumpRequest_;
  std::optional<TTransferEnd> end_;
  bool endReported_ = false;
  int64_t wireSent_ = 0;
  int64_t wireReceived_ = 0;
};

}  // namespace tolmira
