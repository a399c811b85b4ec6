#pragma once

#include <cstdint>
#include <vector>

#include "fz/FZMessages.h"
#include "streams/FZFormat.h"

namespace tolmira::sim {

using TBytes = std::vector<uint8_t>;
using TMessages = std::vector<TBytes>;

// Faults on demand; data blocks are counted from 1, 0 switches a fault off.
struct TSamplerFaults {
  // Receiving: answers this block with an abort. Sending: sends an abort in
  // its place.
  int AbortAtBlock = 0;
  // Sending: this block goes out with its checksum off by one.
  int BadChecksumAtBlock = 0;
  // Neither answers nor sends anything from this block on.
  int SilentFromBlock = 0;
  // 0 to 15: the channel its own messages carry instead of its own; -1 none.
  int ForeignChannel = -1;
};

enum class TSamplerPhase {
  Idle,           // nothing under way
  LoadRequested,  // a send request was acknowledged; the dump header is due
  Loading,        // receiving data blocks
  Loaded,         // a whole dump was received (ReceivedData)
  Dumping,        // sending a dump, waiting for each acknowledge
  Dumped,         // the end of dump went out
  Aborted,        // ended by an abort, either way
};

// A Casio FZ sampler on the other side of the cable, driven by bytes: Feed
// takes one message from the computer and returns the messages the sampler
// sends in answer. It takes only messages on its own channel, checks every
// checksum, and answers a message it cannot accept with an abort.
class TFZSampler {
 public:
  explicit TFZSampler(uint8_t channel = 0, TSamplerFaults faults = {});

  TMessages Feed(const uint8_t* data, size_t length);
  TMessages Feed(const TBytes& message) { return Feed(message.data(), message.size()); }

  // Starts sending a dump: the image of an FZ dump file, whose header at
  // offset 1000 gives the dump header; returns the dump header message.
  // std::invalid_argument when the image has no room for the header.
  TMessages StartDump(const TBytes& image);
  // Sends these bytes (padded to whole blocks) under this dump header.
  TMessages StartDump(const TBytes& data, const fz::TDumpHeaderFields& header);

  TSamplerPhase Phase() const { return phase_; }
  uint8_t Channel() const { return channel_; }

  // Receiving: what the send request and the dump header said.
  const fz::TSendRequestFields& LoadRequest() const { return request_; }
  const fz::TDumpHeaderFields& ReceivedHeader() const { return header_; }
  // The 64-byte payloads of the good blocks, in order.
  const TBytes& ReceivedData() const { return received_; }
  int BlocksReceived() const { return blocksReceived_; }
  int ChecksumErrors() const { return checksumErrors_; }
  int AbortsSent() const { return abortsSent_; }
  // The received dump as an FZ file: the data with the header at offset 1000.
  TBytes FileImage() const;

  // Sending: data blocks sent so far.
  int BlocksSent() const { return blocksSent_; }
  int BlocksToSend() const { return static_cast<int>(outgoing_.size() / fz::kBlockDataSize); }

 private:
  TMessages OnSendRequest(const uint8_t* data, size_t length);
  TMessages OnDumpHeader(const uint8_t* data, size_t length);
  TMessages OnDataBlock(const uint8_t* data, size_t length);
  TMessages OnEndOfDump();
  TMessages OnAcknowledge();
  TMessages OnAbort();
  TMessages NextOutgoing();
  TMessages Refuse();
  TBytes Short(fz::TCommand command) const;
  uint8_t SendChannel() const;

  uint8_t channel_;
  TSamplerFaults faults_;
  TSamplerPhase phase_ = TSamplerPhase::Idle;
  bool silent_ = false;
  fz::TSendRequestFields request_;
  fz::TDumpHeaderFields header_;
  TBytes received_;
  int blocksReceived_ = 0;
  int checksumErrors_ = 0;
  int abortsSent_ = 0;
  TBytes outgoing_;
  int blocksSent_ = 0;
};

// An FZ dump file image of this size with a header of these counts at offset
// 1000 and a pattern of bytes elsewhere.
TBytes MakeDumpImage(uint8_t kind, uint8_t bankCount, uint8_t voiceCount, uint16_t blockCount,
                     size_t size);

// A voice dump image of these 16-bit samples at 36000, 18000 or 9000 samples
// per second (the sampler's three rates; std::invalid_argument for others):
// voice parameters at 0, header at 1000, samples from 1024, whole blocks.
TBytes MakeVoiceImage(const std::vector<int16_t>& samples, int samplesPerSec);

// A bank dump image of up to four voices at 36000 samples per second
// (std::invalid_argument for more):
// the bank block holding the header, one block of voice parameters (start and
// end of each voice), then the samples of every voice in turn, whole blocks.
TBytes MakeBankImage(const std::vector<std::vector<int16_t>>& voices);

}  // namespace tolmira::sim
