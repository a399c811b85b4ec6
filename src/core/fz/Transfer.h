#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fz/FZDump.h"
#include "voice/SamplerMemory.h"

namespace tolmira {

enum class TTransferDirection { Send, Receive };

// The MIDI devices of a transfer: their places in the device lists of the
// ports that carry it.
struct TTransferPorts {
  unsigned In = 0;
  int Out = 0;
};

// Everything one transfer is made from.
struct TTransferSettings {
  TTransferDirection Direction = TTransferDirection::Send;
  // The dump file to send, or the folder to receive into.
  std::string Path;
  // 1 to 16: the channel of a send and of a dump request. A receive answers
  // on the channel of the sampler's own dump header.
  int Channel = 1;
  // The memory position of a send or of a dump request: 0 for none, else
  // counted from 1, up to PositionMax.
  int Position = 0;
  // A receive that asks the sampler for its dump of this kind instead of
  // waiting for the dump started on the sampler's panel.
  std::optional<uint8_t> DumpRequest;
  // How often a block goes again after an error answer.
  int Retries = TFZDump::kDefaultRetries;
  // Seconds without a message either way, once the sampler has been spoken
  // to or has spoken, after which the transfer ends as a failure; 0 never.
  // The pause before a send's dump header is not the sampler's silence. The
  // silence is told, second by second, from kSilenceNoticeSeconds on.
  double SilenceLimitSeconds = 0;
  TTransferPorts Ports;
  // A send of a dump larger than this memory is refused before its first
  // message.
  TSamplerMemory Memory = TSamplerMemory::sm2M;
};

enum class TTransferState {
  Unprepared,  // not yet prepared, or refused
  Prepared,    // the file checked or the folder named; the ports not ready
  Ready,       // the ports carry data: the transfer can start
  Waiting,     // started, waiting for the sampler (its dump, or its answer
               // to the dump header)
  Moving,      // the dump's data blocks are under way
  Ending,      // the end of dump has gone out or come in
  Ended,
};

// How far a transfer has come.
struct TTransferProgress {
  // Data blocks sent or received, of how many (0 while a receive has not had
  // the dump header), and blocks sent again.
  int Blocks = 0;
  int Total = 0;
  int Resends = 0;
  // The bytes handed out and taken in since the start, the send request
  // left out, as the dialog's caption counts them.
  int32_t SentBytes = 0;
  int32_t ReceivedBytes = 0;
  // Every byte both ways, from the first message to the last.
  int64_t WireSent = 0;
  int64_t WireReceived = 0;
  double ElapsedSeconds = 0;
};

enum class TTransferProblemKind {
  Protocol,      // "FZ protocol error : " and the engine's status text
  InputPort,     // "MIDI In error : " and the port's text
  OutputPort,    // "MIDI Out error : " and the port's text
  TooLarge,      // the dump does not fit the sampler's memory: not sent
  LargerThan1M,  // it fits, but not an FZ with 1 MB: sent all the same
  // Nothing either way for a while: told every second while the transfer
  // waits, and once more after its end when the silence limit ended it.
  Silence,
  PortLost,  // a port closed during the transfer, which cannot go on
  // The folder of a receive takes no new file: the receive cannot start.
  Folder,
  // The received file could not be written or named: the receive has ended.
  File,
};

struct TTransferProblem {
  TTransferProblemKind Kind = TTransferProblemKind::Protocol;
  // As the user reads it.
  std::string Text;
  // What the user may do about it; empty when nothing is to say.
  std::string Hint;
};

enum class TTransferResult { Success, Halted, Failed };

struct TTransferEnd {
  TTransferResult Result = TTransferResult::Failed;
  // A failure's status text ("Checksum error", "No answer from the sampler
  // for 60 s"); empty otherwise.
  std::string Reason;
  // What the user may do about the failure.
  std::string Hint;
  TTransferProgress Counts;
  // The file a successful receive wrote.
  std::string ReceivedFile;
  // Where a receive that did not end well keeps the blocks that came; empty
  // when none came.
  std::string PartialFile;
  // A send stopped after its dump header had gone out: the sampler may hold
  // part of the dump.
  bool IncompleteAtSampler = false;
  // What the end leaves behind, as the user reads it ("The sampler may hold
  // an incomplete voice: delete it there or send it again"); empty when
  // nothing.
  std::string Aftermath;
};

// What a transfer needs of the MIDI output port.
class TTransferOutput {
 public:
  virtual ~TTransferOutput() = default;
  // The port's state is open (mosOpen).
  virtual bool IsOpen() const = 0;
  // Copies the bytes and returns at once.
  virtual void SendSysEx(const uint8_t* data, int32_t length) = 0;
};

enum class TTransferTimer { Pause, Silence };

// Time as a transfer needs it, from its owner's event loop.
class TTransferClock {
 public:
  virtual ~TTransferClock() = default;
  virtual int64_t NowMs() const = 0;
  // Calls expired once, this long from now, from the event loop; a timer
  // started again replaces what it was to call.
  virtual void StartTimer(TTransferTimer timer, int milliseconds,
                          std::function<void()> expired) = 0;
  virtual void StopTimer(TTransferTimer timer) = 0;
};

// "block 1200 of 2736, 00:52 elapsed, 01:07 left", then ", 2 blocks resent"
// when there were any; the parts joined by separator.
std::string ProgressLine(const TTransferProgress& progress, const std::string& separator = ", ");
// "No answer from the sampler for 25 s".
std::string NoAnswerText(double seconds);
// "1 block resent", "2 blocks resent"; empty for none.
std::string ResendsText(int resends);
// "Sent: 4375  Received: 238", two blanks before Received.
std::string BytesText(int64_t sent, int64_t received);

// One transfer of an FZ dump between a file and the sampler, for every front
// end: made from its settings, driven by the ports' events, the start and
// Halt, and telling what happens through its events. It never shows, asks
// or waits: the front ends turn its events into what their user sees.
//
// Received System Exclusive reaches the protocol only while the transfer
// runs, and the protocol's messages reach the output port only then.
class TTransfer {
 public:
  static constexpr const char* kCaption = "Transmit";
  static constexpr const char* kSuccessMessage = "Transfer successful";
  static constexpr const char* kFailureMessage = "Transfer not successful";
  static constexpr int kChannelMin = 1;
  static constexpr int kChannelMax = 16;
  static constexpr int kSilenceNoticeSeconds = 5;

  TTransfer(TTransferSettings settings, TTransferOutput& output, TTransferClock& clock);
  ~TTransfer();
  TTransfer(const TTransfer&) = delete;
  TTransfer& operator=(const TTransfer&) = delete;

  // Checks the file to send (its header, the sampler's memory) or names the
  // folder to receive into; false when the file is refused, after a problem
  // that says why. ECoreError (File) when the file cannot be opened.
  bool Prepare();

  // What the user may still change before the start, each kept inside its
  // range.
  void SetChannel(int channel);
  void SetPosition(int position);
  // A receive's dump request; its kind sets the position's range.
  void SetDumpRequest(std::optional<uint8_t> kind);
  // The memory positions this transfer can name: by the kind in the file's
  // header for a send, by the kind asked for on a dump request; nothing for
  // a receive that waits for the sampler.
  std::optional<int> PositionMax() const;
  const TTransferSettings& Settings() const { return settings_; }

  // The ports carry data both ways, or no longer.
  void PortsReady(bool ready);
  // One System Exclusive message of the input port. The engine's ECoreError (File)
  // (the received file cannot be created) passes through.
  void Received(const uint8_t* data, int32_t length);
  void PortError(bool fromOutput, const std::string& text);
  // A port closed while the transfer ran.
  void PortLost();

  // Once, when Ready; false otherwise.
  bool Start();
  // Sends the end of dump and ends the transfer, while it runs.
  void Halt();

  TTransferState State() const { return state_; }
  // Started and not ended.
  bool Running() const;
  bool Started() const { return started_; }
  TTransferProgress Progress() const;
  // The file sent, or received into (its temporary name until it has its
  // final one).
  const std::string& DumpFileName() const { return dump_->DumpFileName(); }

  std::function<void(TTransferState state)> OnStateChanged;
  // After every message either way while the transfer runs.
  std::function<void(const TTransferProgress& progress)> OnProgress;
  std::function<void(const TTransferProblem& problem)> OnProblem;
  // Once; a failure's problem follows it.
  std::function<void(const TTransferEnd& end)> OnEnded;

 private:
  bool Sending() const { return settings_.Direction == TTransferDirection::Send; }
  void Enter(TTransferState state);
  void Tell(TTransferProblemKind kind, const std::string& text);
  void ReportProgress();
  void ConnectDump();
  bool PrepareFile();
  bool PrepareFolder();
  void ArmSilence();
  void WakeForSilence(int64_t silentMs);
  void SilenceNoticed();
  void EndForSilence();
  std::string SilenceHint() const;
  void PauseEnded();
  void DumpSend(const uint8_t* data, int32_t length);
  void DumpDone(bool success);
  void DumpError(const std::string& text);
  void Finish(TTransferResult result);
  // What the protocol's end leaves behind, into the end.
  void NoteAftermath();
  // Tells of an end the protocol has announced, once it has returned.
  void ReportEnd();

  TTransferSettings settings_;
  TTransferOutput& output_;
  TTransferClock& clock_;
  // The one protocol there is.
  std::unique_ptr<TFZDump> dump_;
  TTransferState state_ = TTransferState::Unprepared;
  bool portsReady_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool portLost_ = false;
  std::optional<TTransferEnd> end_;
  bool endReported_ = false;
  // Problems that wait for the end to be told first.
  std::vector<TTransferProblem> afterEnd_;
  int32_t sentBytes_ = 0;
  int32_t receivedBytes_ = 0;
  int64_t wireSent_ = 0;
  int64_t wireReceived_ = 0;
  int64_t startMs_ = 0;
  int64_t endMs_ = 0;
  int64_t lastMessageMs_ = 0;
};

}  // namespace tolmira
