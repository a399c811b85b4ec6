#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "streams/FileStream.h"

namespace tolmira {

// How far a dump has come, beyond its start: its data has begun to move
// (the dump header accepted, either way), or its end of dump has gone out or
// come in and the transfer is about to end.
enum class TDumpStage { Moving, Ending };

// A dump protocol as the transfer drives it: the owner sets the events, loads
// a file or names a folder, starts, hands over every received System
// Exclusive message, and learns the end through OnDumpDone. The protocol does
// no input or output of its own on the MIDI side.
class TDump {
 public:
  virtual ~TDump() = default;
  TDump(const TDump&) = delete;
  TDump& operator=(const TDump&) = delete;

  // Every message to send; the bytes are valid only during the call.
  std::function<void(const uint8_t* data, int32_t length)> OnSendSysEx;
  // Once when a transfer ends; Halt does not call it.
  std::function<void(bool success)> OnDumpDone;
  // When a send starts; channel comes in as 1 and position as 0.
  std::function<void(int32_t channelMin, int32_t channelMax, int32_t& channel, int32_t positionMin,
                     int32_t positionMax, int32_t& position)>
      OnGetParameters;
  // The text of every status other than OK.
  std::function<void(const std::string& errMsg)> OnDumpError;
  // A pause the owner times without blocking (a timer of its event loop),
  // calling EndPause once it has passed; without the event the pause ends at
  // once.
  std::function<void(int milliseconds)> OnPause;
  // Each stage once, as the dump reaches it.
  std::function<void(TDumpStage stage)> OnStage;

  // Channel number 1 to 16.
  virtual void SetChannel(uint8_t /*channel*/) {}
  virtual uint8_t GetChannel() { return 0; }
  virtual void SetFolder(const std::string& /*folder*/) {}
  virtual void SetStatus(int32_t /*code*/) {}
  // True when the file is accepted for sending; ECoreError (File) when it cannot be
  // opened at all.
  virtual bool LoadFile(const std::string& /*fileName*/) { return false; }
  virtual void CloseFile() {}
  virtual void StartSend() {}
  virtual void StartReceive() {}
  virtual void Halt() {}
  virtual void ProcessSysEx(const uint8_t* /*data*/, int32_t /*length*/) {}
  virtual void EndPause() {}
  // How often one block may be sent again after the other side answered it
  // with an error; 0 ends the transfer at the first.
  virtual void SetRetries(int /*retries*/) {}
  // A receive that starts by asking the sampler for a dump of this kind, from
  // this memory position (0 for none, else counted from 1), instead of
  // waiting for the dump to be started on the sampler.
  virtual void SetDumpRequest(uint8_t /*kind*/, int /*position*/) {}

  // The file sent, or received into (its temporary name until it has its
  // final one).
  const std::string& DumpFileName() const { return dumpFileName_; }
  bool FileOpen() const { return dumpFile_ != nullptr; }
  // 0 to 15, as it goes into the channel byte.
  uint8_t Channel() const { return channel_; }
  const std::vector<uint8_t>& AckMessage() const { return ackMessage_; }
  const std::vector<uint8_t>& AbortMessage() const { return abortMessage_; }
  const std::vector<uint8_t>& EndMessage() const { return endMessage_; }
  bool Sending() const { return sending_; }
  // Always ends with the path separator.
  const std::string& Folder() const { return folder_; }
  // Indexed by minus the status code.
  const std::vector<std::string>& StatusTexts() const { return statusTexts_; }
  int32_t StatusCode() const { return statusCode_; }
  // Data blocks sent or received so far, and how many the dump has (0 while
  // unknown: a receive learns it from the dump header).
  int BlocksDone() const { return blocksDone_; }
  int BlocksTotal() const { return blocksTotal_; }
  // Blocks sent again after an error, either way.
  int Resends() const { return resends_; }

 protected:
  TDump() = default;

  std::string dumpFileName_;
  std::unique_ptr<TFileStream> dumpFile_;
  uint8_t channel_ = 0;
  std::vector<uint8_t> ackMessage_;
  std::vector<uint8_t> abortMessage_;
  std::vector<uint8_t> endMessage_;
  bool sending_ = false;
  std::string folder_;
  std::vector<std::string> statusTexts_;
  int32_t statusCode_ = 0;
  int blocksDone_ = 0;
  int blocksTotal_ = 0;
  int resends_ = 0;
};

}  // namespace tolmira
