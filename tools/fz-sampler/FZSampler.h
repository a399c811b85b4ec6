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
  // Receiving: answers every copy of this block with an error and gives up.
  // Sending: sends an error in its place and gives up.
  int AbortAtBlock = 0;
  // Sending: the first BadChecksumCopies copies of this block go out with
  // their checksum off by one.
  int BadChecksumAtBlock = 0;
  int BadChecksumCopies = 1;
  // Receiving: the first ErrCopies copies of this block are answered with an
  // error, as if they had arrived damaged.
  int ErrAtBlock = 0;
  int ErrCopies = 1;
  // Neither answers nor sends anything from this block on.
  int SilentFromBlock = 0;
  // 0 to 15: the channel its own messages carry instead of its own; -1 none.
  int ForeignChannel = -1;
};

// How the sampler holds the handshake. Casio's document: no answer to the
// send request, and an error after a data block means "send it again", both
// ways. The other kind, which Tolmira first spoke to: the send request is
// acknowledged, and every error ends the transfer.
enum class TSamplerHandshake { Casio, AckRequest };

enum class TSamplerPhase {
  Idle,           // nothing under way
  LoadRequested,  // a send request came; the dump header is due
  Loading,        // receiving data blocks
  Loaded,         // a whole dump was received (ReceivedData)
  Dumping,        // sending a dump, waiting for each acknowledge
  Dumped,         // the end of dump went out
  Aborted,        // ended by an error, either way
};

// A Casio FZ sampler on the other side of the cable, driven by bytes: Feed
// takes one message from the computer and returns the messages the sampler
// sends in answer. It takes only messages on its own channel and checks
// every checksum. Its memory holds dumps that a dump request (Casio's remote
// save) has it send.
class TFZSampler {
 public:
  explicit TFZSampler(uint8_t channel = 0, TSamplerFaults faults = {},
                      TSamplerHandshake handshake = TSamplerHandshake::Casio);

  TMessages Feed(const uint8_t* data, size_t length);
  TMessages Feed(const TBytes& message) { return Feed(message.data(), message.size()); }

  // Starts sending a dump: the image of an FZ dump file, whose header at
  // offset 1000 gives the dump header; returns the dump header message.
  // std::invalid_argument when the image has no room for the header.
  TMessages StartDump(const TBytes& image);
  // Sends these bytes (padded to whole blocks) under this dump header.
  TMessages StartDump(const TBytes& data, const fz::TDumpHeaderFields& header);
  // Puts a dump file image into its memory, for dump requests of its kind.
  // std::invalid_argument when the image has no room for the header.
  void Remember(const TBytes& image);

  TSamplerPhase Phase() const { return phase_; }
  uint8_t Channel() const { return channel_; }
  TSamplerHandshake Handshake() const { return handshake_; }

  // Receiving: what the send request and the dump header said.
  const fz::TSendRequestFields& LoadRequest() const { return request_; }
  const fz::TDumpHeaderFields& ReceivedHeader() const { return header_; }
  // The 64-byte payloads of the good blocks, in order.
  const TBytes& ReceivedData() const { return received_; }
  int BlocksReceived() const { return blocksReceived_; }
  int ChecksumErrors() const { return checksumErrors_; }
  // Error answers to data blocks it asks for again.
  int ErrorsSent() const { return errorsSent_; }
  // Error answers that ended what was under way.
  int AbortsSent() const { return abortsSent_; }
  // The received dump as an FZ file: the data with the header at offset 1000.
  TBytes FileImage() const;

  // Sending: data blocks sent so far, and copies sent again.
  int BlocksSent() const { return blocksSent_; }
  int BlocksResent() const { return blocksResent_; }
  int BlocksToSend() const { return static_cast<int>(outgoing_.size() / fz::kBlockDataSize); }
  // The last dump request: what it asked for, and whether one came.
  const fz::TSendRequestFields& DumpRequest() const { return dumpRequest_; }
  int DumpRequests() const { return dumpRequests_; }

 private:
  TMessages OnRemote(const uint8_t* data, size_t length);
  TMessages OnSendRequest(const fz::TSendRequestFields& request);
  TMessages OnDumpRequest(const fz::TSendRequestFields& request);
  TMessages OnDumpHeader(const uint8_t* data, size_t length);
  TMessages OnDataBlock(const uint8_t* data, size_t length);
  TMessages OnEndOfDump();
  TMessages OnAcknowledge();
  TMessages OnAbort();
  TMessages NextOutgoing();
  TMessages OutgoingBlock(int number);
  TMessages AskAgain();
  TMessages Refuse();
  TBytes Short(fz::TCommand command) const;
  uint8_t SendChannel() const;
  bool Casio() const { return handshake_ == TSamplerHandshake::Casio; }

  uint8_t channel_;
  TSamplerFaults faults_;
  TSamplerHandshake handshake_;
  TSamplerPhase phase_ = TSamplerPhase::Idle;
  bool silent_ = false;
  fz::TSendRequestFields request_;
  fz::TDumpHeaderFields header_;
  TBytes received_;
  int blocksReceived_ = 0;
  int checksumErrors_ = 0;
  int errorsSent_ = 0;
  int abortsSent_ = 0;
  // Copies of the block under way, either way.
  int copies_ = 0;
  TBytes outgoing_;
  int blocksSent_ = 0;
  int blocksResent_ = 0;
  std::vector<TBytes> memory_;
  fz::TSendRequestFields dumpRequest_;
  int dumpRequests_ = 0;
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
