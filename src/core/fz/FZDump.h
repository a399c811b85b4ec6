#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fz/MidiDump.h"
#include "streams/FZFormat.h"

namespace tolmira {

// Status codes; the text of code c is StatusTexts()[-c].
enum TFZStatus : int32_t {
  fsOK = 0,
  fsFileFormat = -1,
  fsSamplerError = -2,
  fsNoData = -3,
  fsChecksum = -4,
  fsNotRenamed = -5,
  fsWriteFailed = -6,
  fsReadFailed = -7,
  fsCreateFailed = -8,
};

// The Casio FZ dump protocol, with the handshake Casio documents. A send:
// the send request, a pause of a second (the sampler gives no answer to the
// request, or an acknowledge that starts nothing), the dump header, then per
// acknowledge one data block after another and the end of dump. A receive is
// led by the sampler: dump header, data blocks, end of dump, each good one
// acknowledged, on the channel of the sampler's dump header. An error answer
// to a data block, or a damaged block, has that block sent again, up to
// Retries times.
//
// Messages out of turn (a data block or end of dump before the dump header,
// a dump header, data block or end of dump while sending, a second dump
// header, anything after the end) and messages shorter than their layout are
// ignored. The file being sent is opened read only.
//
// A receive that does not end well leaves no temporary file: one that holds
// no data block goes, one that holds some is kept under its partial name
// (PartialFileName). A failure of ours during a dump, and a halt, end the
// sampler's side of it with the end of dump; a send so stopped may have left
// part of its dump in the sampler (IncompleteAtSampler).
class TFZDump : public TDump {
 public:
  static constexpr int kHeaderPauseMs = 1000;
  static constexpr int kDefaultRetries = 3;

  TFZDump();
  // Closes a file still open; an unfinished receive's file goes or is kept,
  // as after Halt.
  ~TFZDump() override;

  void SetChannel(uint8_t channel) override;
  uint8_t GetChannel() override;
  // An empty folder means the system's temporary folder.
  void SetFolder(const std::string& folder) override;
  void SetStatus(int32_t code) override;
  // The status, told with a text of its own (a file's name and the system's
  // reason) instead of the code's.
  void SetStatus(int32_t code, const std::string& text);
  bool LoadFile(const std::string& fileName) override;
  void CloseFile() override;
  // Does nothing without a loaded file.
  void StartSend() override;
  // Fails at once, before any message, when the folder takes no new file.
  void StartReceive() override;
  void Halt() override;
  void ProcessSysEx(const uint8_t* data, int32_t length) override;
  // The pause after the send request has passed: the dump header goes out.
  void EndPause() override;
  // Negative counts as 0.
  void SetRetries(int retries) override;
  void SetDumpRequest(uint8_t kind, int position) override;

  const fz::TFZHeader& DumpHeader() const { return dumpHeader_; }
  bool HeaderPending() const { return headerPending_; }
  uint8_t MemoryPosition() const { return memoryPosition_; }
  int Retries() const { return retries_; }
  // A send ended by us after its dump header had gone out and before its
  // last block: the sampler may keep the part it got.
  bool IncompleteAtSampler() const { return incompleteAtSampler_; }
  // Where a receive that did not end well keeps the data blocks that came;
  // empty when none came (and its file has gone) or it ended well.
  const std::string& PartialFileName() const { return partialFile_; }

 private:
  enum class TPhase {
    Idle,
    Requested,   // send request out, the pause running
    HeaderSent,  // waiting for the dump header's acknowledge
    Sending,     // a data block out, waiting for its answer
    AwaitingHeader,
    Receiving,
    Ended,
  };
  struct TDumpRequest {
    uint8_t Kind = 0;
    uint8_t Position = 0x7F;  // the message's byte
  };

  void Stage(TDumpStage stage);
  void Send(const uint8_t* data, size_t length);
  void Send(const std::vector<uint8_t>& message) { Send(message.data(), message.size()); }
  void BuildAnswers();
  void AskParameters();
  // What the other side hears last of a failure: nothing (it has ended the
  // dump, or never began), an error answer, or the end of dump.
  enum class TLastWord { None, Abort, End };
  void Fail(int32_t code, TLastWord last, const std::string& text = {});
  // Removes or keeps the file of a receive that did not end well.
  void SettleUnfinishedFile();
  std::string WriteFailureText() const;

  void OnHeader(const uint8_t* data);
  void OnEndOfDump();
  void OnAcknowledge();
  void OnAbort();
  void OnDataBlock(const uint8_t* data);
  void SendDumpHeader();
  void SendNextBlock();
  void ResetCounts();
  // True when the block may go again; counts it.
  bool TakeRetry();
  void FinishReceivedFile();
  // Puts the received file under its final name, which it never replaces.
  bool PutUnderFinalName(const std::string& finalName, std::string& failure);

  fz::TFZHeader dumpHeader_;
  bool headerPending_ = false;
  uint8_t memoryPosition_ = 0x7F;
  TPhase phase_ = TPhase::Idle;
  int retries_ = kDefaultRetries;
  // Of the block under way.
  int blockRetries_ = 0;
  // The data block last sent, kept for a resend.
  std::vector<uint8_t> lastBlock_;
  std::optional<TDumpRequest> dumpRequest_;
  // A receive's file from its creation until it is whole or settled.
  bool unfinishedFile_ = false;
  std::string partialFile_;
  bool incompleteAtSampler_ = false;
};

}  // namespace tolmira
