/*
 * Plays the sampler's side of a dump transfer as a state machine: Feed hands each message to a
 * handler by its command byte, and the handler checks phase_, moves it on and returns the answer.
 * Receiving goes from send request through dump header and data blocks to end of dump, gathering
 * payloads in received_. Sending begins in StartDump, called directly or for a remembered image,
 * and then each acknowledge draws the next block from outgoing_. The functions at the end build
 * dump images to feed it with.
 */
#include "FZSampler.h"

#include <algorithm>
#include <stdexcept>

#include "streams/LittleEndian.h"

namespace tolmira::sim {

namespace {

template <size_t N>
TBytes ToBytes(const std::array<uint8_t, N>& m) {
  return TBytes(m.begin(), m.end());
}

fz::TFZHeader HeaderOf(const fz::TDumpHeaderFields& f) {
  return fz::TFZHeader::Make(f.Kind, f.BankCount, f.VoiceCount, f.BlockCount);
}

}  // namespace

TFZSampler::TFZSampler(uint8_t channel, TSamplerFaults faults, TSamplerHandshake handshake)
    : channel_(static_cast<uint8_t>(channel & 0x0F)), faults_(faults), handshake_(handshake) {}

TMessages TFZSampler::Feed(const uint8_t* data, size_t length) {
  // This test comes first because the channel and command bytes are then read by offset. Messages
  // of other kinds or for other channels get no answer at all, not an error.
  if (!fz::IsCasioMessage(data, length)) return {};
  if (data[fz::kChannelOffset] != fz::ChannelByte(channel_) || silent_) return {};
  switch (data[fz::kCommandOffset]) {
    case fz::cmSendRequest:
      return OnRemote(data, length);
    case fz::cmDumpHeader:
      return OnDumpHeader(data, length);
    case fz::cmDataBlock:
      return OnDataBlock(data, length);
    case fz::cmEndOfDump:
      return OnEndOfDump();
    case fz::cmAcknowledge:
      return OnAcknowledge();
    case fz::cmAbort:
      return OnAbort();
    default:
      return Refuse();
  }
}

// Casio's remote message: save (send a dump to the computer), or load, merge
// and verify, which all take a dump from it.
TMessages TFZSampler::OnRemote(const uint8_t* data, size_t length) {
  // A request in the middle of a transfer is refused, and Refuse moves the phase to Aborted, so
  // the request after that one is taken again.
  const bool busy = phase_ == TSamplerPhase::LoadRequested || phase_ == TSamplerPhase::Loading ||
                    phase_ == TSamplerPhase::Dumping;
  if (busy || length < fz::kSendRequestLength) return Refuse();
  const fz::TSendRequestFields request = fz::ParseSendRequest(data);
  if (request.Kind > fz::dkKind3 || request.Mode > 3) return Refuse();
  if (request.Mode == fz::kSaveMode) return OnDumpRequest(request);
  return OnSendRequest(request);
}

TMessages TFZSampler::OnSendRequest(const fz::TSendRequestFields& request) {
  // Only the state of one transfer starts afresh here; checksumErrors_, errorsSent_ and
  // abortsSent_ keep counting over the object's whole life.
  request_ = request;
  header_ = {};
  received_.clear();
  blocksReceived_ = 0;
  copies_ = 0;
  phase_ = TSamplerPhase::LoadRequested;
  if (Casio()) return {};
  return {Short(fz::cmAcknowledge)};
}

TMessages TFZSampler::OnDumpRequest(const fz::TSendRequestFields& request) {
  const auto image = std::find_if(memory_.begin(), memory_.end(), [&](const TBytes& m) {
    // Remember has made sure that the header fits, so this index is in range. With several images
    // of one kind, the one remembered first is sent.
    return m[fz::kHeaderOffset + 6] == request.Kind;
  });
  if (image == memory_.end()) return Refuse();
  dumpRequest_ = request;
  ++dumpRequests_;
  return StartDump(*image);
}

TMessages TFZSampler::OnDumpHeader(const uint8_t* data, size_t length) {
  if (phase_ != TSamplerPhase::LoadRequested || length < fz::kDumpHeaderLength) return Refuse();
  const fz::TDumpHeaderFields header = fz::ParseDumpHeader(data);
  if (header.Kind != request_.Kind) return Refuse();
  header_ = header;
  phase_ = TSamplerPhase::Loading;
  return {Short(fz::cmAcknowledge)};
}

TMessages TFZSampler::OnDataBlock(const uint8_t* data, size_t length) {
  if (phase_ != TSamplerPhase::Loading || length < fz::kDataBlockLength) return Refuse();
  // Counted from the blocks accepted so far, not read from the message, so a repeated copy keeps
  // the number of the block it replaces.
  const int number = blocksReceived_ + 1;
  // Once set, silent_ makes Feed drop everything, new requests included, until StartDump is called
  // from outside. The phase stays as it was.
  if (faults_.SilentFromBlock != 0 && number >= faults_.SilentFromBlock) {
    silent_ = true;
    return {};
  }
  if (number == faults_.AbortAtBlock) return Refuse();
  ++copies_;
  // With ErrCopies at 1 the first copy raises copies_ to 1 and is turned down; the second makes it
  // 2 and goes on to the checksum test.
  if (number == faults_.ErrAtBlock && copies_ <= faults_.ErrCopies) return AskAgain();
  if (!fz::DataBlockIntact(data)) {
    ++checksumErrors_;
    // AskAgain leaves the phase and blocksReceived_ alone, so the next data block is taken as
    // another copy of this one.
    return Casio() ? AskAgain() : Refuse();
  }
  uint8_t block[fz::kBlockDataSize];
  fz::DecodeDataBlock(data, block);
  received_.insert(received_.end(), block, block + sizeof block);
  blocksReceived_ = number;
  copies_ = 0;
  return {Short(fz::cmAcknowledge)};
}

TMessages TFZSampler::OnEndOfDump() {
  if (phase_ == TSamplerPhase::Loading)
    phase_ = TSamplerPhase::Loaded;
  else if (phase_ == TSamplerPhase::LoadRequested || phase_ == TSamplerPhase::Dumping)
    phase_ = TSamplerPhase::Idle;  // the computer stopped
  return {};
}

TMessages TFZSampler::OnAcknowledge() {
  // An acknowledge outside a dump is ignored, not refused. Within one, the first answers the dump
  // header and brings block 1, so a dump of N blocks takes N + 1 acknowledges up to its end of
  // dump.
  if (phase_ != TSamplerPhase::Dumping) return {};
  return NextOutgoing();
}

// An error from the computer: the last data block again, as Casio's sampler
// does; after the dump header, or from the other kind of sampler, the end.
TMessages TFZSampler::OnAbort() {
  if (phase_ == TSamplerPhase::Dumping && Casio() && blocksSent_ > 0) {
    ++blocksResent_;
    return OutgoingBlock(blocksSent_);
  }
  if (phase_ == TSamplerPhase::LoadRequested || phase_ == TSamplerPhase::Loading ||
      phase_ == TSamplerPhase::Dumping)
    phase_ = TSamplerPhase::Aborted;
  return {};
}

void TFZSampler::Remember(const TBytes& image) {
  if (image.size() < static_cast<size_t>(fz::kHeaderOffset) + fz::kHeaderSize)
    throw std::invalid_argument("an FZ dump image holds its header at offset 1000");
  memory_.push_back(image);
}

TMessages TFZSampler::StartDump(const TBytes& image) {
  if (image.size() < static_cast<size_t>(fz::kHeaderOffset) + fz::kHeaderSize)
    throw std::invalid_argument("an FZ dump image holds its header at offset 1000");
  const fz::TFZHeader h = fz::TFZHeader::FromBytes(image.data() + fz::kHeaderOffset);
  fz::TDumpHeaderFields fields;
  fields.Kind = h.Kind;
  fields.BankCount = h.BankCount;
  fields.VoiceCount = h.VoiceCount;
  fields.BlockCount = h.BlockCount;
  return StartDump(image, fields);
}

TMessages TFZSampler::StartDump(const TBytes& data, const fz::TDumpHeaderFields& header) {
  outgoing_ = data;
  const size_t rest = outgoing_.size() % fz::kBlockDataSize;
  // Fills the last block with zeros, since OutgoingBlock reads whole ones: 100 bytes leave a rest
  // of 36, so 28 are added and two blocks go out.
  if (rest != 0) outgoing_.resize(outgoing_.size() + fz::kBlockDataSize - rest, 0);
  blocksSent_ = 0;
  blocksResent_ = 0;
  copies_ = 0;
  silent_ = false;
  phase_ = TSamplerPhase::Dumping;
  return {ToBytes(fz::BuildDumpHeader(SendChannel(), header.Kind, header.BankCount,
                                      header.VoiceCount, header.BlockCount, fz::kNoPosition))};
}

TMessages TFZSampler::NextOutgoing() {
  const int number = blocksSent_ + 1;
  if (number > BlocksToSend()) {
    phase_ = TSamplerPhase::Dumped;
    return {Short(fz::cmEndOfDump)};
  }
  if (faults_.SilentFromBlock != 0 && number >= faults_.SilentFromBlock) {
    silent_ = true;
    return {};
  }
  if (number == faults_.AbortAtBlock) return Refuse();
  // Counted before it is sent, so that an error from the computer makes OnAbort repeat this very
  // block.
  blocksSent_ = number;
  copies_ = 0;
  return OutgoingBlock(number);
}

TMessages TFZSampler::OutgoingBlock(int number) {
  // OnAbort comes here without resetting copies_, so a repeat counts as the second copy; with
  // BadChecksumCopies at 1 only the first is spoiled and the repeat goes out right.
  ++copies_;
  auto message =
      fz::EncodeDataBlock(SendChannel(), &outgoing_[static_cast<size_t>(number - 1) * 64]);
  // The mask keeps the altered checksum a 7-bit MIDI data byte: 127 becomes 0, not 128.
  if (number == faults_.BadChecksumAtBlock && copies_ <= faults_.BadChecksumCopies)
    message[fz::kChecksumOffset] = static_cast<uint8_t>((message[fz::kChecksumOffset] + 1) & 0x7F);
  return {ToBytes(message)};
}

// An error answer that asks for the block again and keeps waiting for it.
TMessages TFZSampler::AskAgain() {
  ++errorsSent_;
  return {Short(fz::cmAbort)};
}

// What it cannot accept ends what was under way, with an error answer.
TMessages TFZSampler::Refuse() {
  // A finished transfer keeps its phase, so a stray message after it does not turn a Loaded or
  // Dumped result into a failure. The error is sent and counted in every case.
  if (phase_ != TSamplerPhase::Idle && phase_ != TSamplerPhase::Loaded &&
      phase_ != TSamplerPhase::Dumped)
    phase_ = TSamplerPhase::Aborted;
  ++abortsSent_;
  return {Short(fz::cmAbort)};
}

TBytes TFZSampler::Short(fz::TCommand command) const {
  return ToBytes(fz::BuildShortMessage(SendChannel(), command));
}

// Changes only what is sent; Feed still listens on channel_.
uint8_t TFZSampler::SendChannel() const {
  return faults_.ForeignChannel >= 0 ? static_cast<uint8_t>(faults_.ForeignChannel & 0x0F)
                                     : channel_;
}

TBytes TFZSampler::FileImage() const {
  TBytes image = received_;
  const size_t headerEnd = static_cast<size_t>(fz::kHeaderOffset) + fz::kHeaderSize;
  // A dump too short to reach the header's place is padded with zeros first; the header is then
  // written from the dump header message, over whatever the blocks held there.
  if (image.size() < headerEnd) image.resize(headerEnd, 0);
  HeaderOf(header_).ToBytes(image.data() + fz::kHeaderOffset);
  return image;
}

TBytes MakeDumpImage(uint8_t kind, uint8_t bankCount, uint8_t voiceCount, uint16_t blockCount,
                     size_t size) {
  const size_t headerEnd = static_cast<size_t>(fz::kHeaderOffset) + fz::kHeaderSize;
  TBytes image(std::max(size, headerEnd));
  // Seven times the index repeats every 256 bytes, so i / 256 is added to tell the stretches
  // apart: byte 0 is kind, byte 256 is kind + 1.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 256 + kind);
  fz::TDumpHeaderFields fields;
  fields.Kind = kind;
  fields.BankCount = bankCount;
  fields.VoiceCount = voiceCount;
  fields.BlockCount = blockCount;
  HeaderOf(fields).ToBytes(&image[fz::kHeaderOffset]);
  // The header is written while there is room for it and cut off afterwards, so a small size gives
  // an image that Remember and StartDump reject.
  image.resize(size);
  return image;
}

TBytes MakeVoiceImage(const std::vector<int16_t>& samples, int samplesPerSec) {
  uint8_t rateCode = 0;
  switch (samplesPerSec) {
    case 36000:
      rateCode = 0;
      break;
    case 18000:
      rateCode = 1;
      break;
    case 9000:
      rateCode = 2;
      break;
    default:
      throw std::invalid_argument("an FZ voice plays at 36000, 18000 or 9000 samples per second");
  }
  const auto count = static_cast<uint32_t>(samples.size());
  // A block holds 512 samples of two bytes, rounded up: 513 samples take two blocks, none take
  // none.
  const size_t sampleBlocks = (count + 511) / 512;
  TBytes image(static_cast<size_t>(fz::kBlockSize) * (1 + sampleBlocks), 0);
  PutU32(&image[0x04], count);
  PutU32(&image[0x08], 0);
  // Without samples, count - 1 would wrap round to the largest 32-bit value.
  PutU32(&image[0x0C], count == 0 ? 0 : count - 1);
  image[0xB1] = rateCode;
  fz::TFZHeader::Make(fz::dkVoice, 0, 1, static_cast<uint16_t>(sampleBlocks))
      .ToBytes(&image[fz::kHeaderOffset]);
  for (size_t i = 0; i < samples.size(); ++i)
    PutU16(&image[static_cast<size_t>(fz::kBlockSize) + 2 * i], static_cast<uint16_t>(samples[i]));
  return image;
}

TBytes MakeBankImage(const std::vector<std::vector<int16_t>>& voices) {
  // One block of parameters holds four voices.
  if (voices.size() > 4) throw std::invalid_argument("a bank image holds up to four voices");
  const auto blockSize = static_cast<size_t>(fz::kBlockSize);
  TBytes image(2 * blockSize, 0);
  // Runs on over all voices, so each one starts where those before it stop: after a voice of 100
  // samples the next starts at 100.
  uint32_t end = 0;
  for (size_t v = 0; v < voices.size(); ++v) {
    uint8_t* slot = &image[blockSize + v * static_cast<size_t>(fz::kVoiceSlotSize)];
    PutU32(slot + 0x08, end);
    end += static_cast<uint32_t>(voices[v].size());
    PutU32(slot + 0x0C, end);
    slot[0xB1] = 0;  // 36000 Hz
  }
  for (const auto& voice : voices)
    for (int16_t sample : voice) {
      // Low byte first: -2 is 0xFFFE and is stored as FE FF.
      const auto value = static_cast<uint16_t>(sample);
      image.push_back(static_cast<uint8_t>(value));
      image.push_back(static_cast<uint8_t>(value >> 8));
    }
  // 100 samples make 2048 + 200 bytes, which grow to 3072. The header's block count covers only
  // the sample blocks, here 1, not the two blocks before them.
  image.resize((image.size() + blockSize - 1) / blockSize * blockSize, 0);
  fz::TFZHeader::Make(fz::dkBank, 1, static_cast<uint8_t>(voices.size()),
                      static_cast<uint16_t>((end + 511) / 512))
      .ToBytes(&image[fz::kHeaderOffset]);
  return image;
}

}  // namespace tolmira::sim
