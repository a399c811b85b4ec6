#include "fz/FZDump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "fz/DumpFileNames.h"
#include "fz/FZMessages.h"
#include "streams/FileNames.h"
#include "streams/StagedFile.h"

namespace tolmira {

namespace {

std::string SystemTempFolder() {
  std::error_code ec;
  const std::string path = std::filesystem::temp_directory_path(ec).string();
  return ec || path.empty() ? "/tmp" : path;
}

std::vector<uint8_t> ToVector(const fz::TShortMessage& m) { return {m.begin(), m.end()}; }

// The memory position's byte: a slot from 0, or none; a byte of 80 or more
// would break the System Exclusive message.
uint8_t PositionByte(uint8_t kind, int32_t position) {
  position = std::clamp(position, 0, fz::PositionMax(kind));
  return position == 0 ? fz::kNoPosition : static_cast<uint8_t>(position - 1);
}

}  // namespace

TFZDump::TFZDump() {
  statusTexts_ = {"OK",
                  "File format not supported",
                  "Error reported from sampler",
                  "No data in the message",
                  "Checksum error",
                  "Cannot rename the received file; it is kept under its temporary name",
                  "Cannot write the received file",
                  "Cannot read the file being sent",
                  "Cannot create the received file"};
  SetFolder("");
}

TFZDump::~TFZDump() { SettleUnfinishedFile(); }

void TFZDump::SetChannel(uint8_t channel) {
  channel_ = channel == 0 ? 0 : static_cast<uint8_t>(std::min<int>(channel, 16) - 1);
}

uint8_t TFZDump::GetChannel() { return static_cast<uint8_t>(channel_ + 1); }

void TFZDump::SetFolder(const std::string& folder) {
  folder_ = folder.empty() ? SystemTempFolder() : folder;
  if (folder_.back() != '/') folder_ += '/';
}

void TFZDump::SetStatus(int32_t code) {
  statusCode_ = code;
  if (code == 0 || !OnDumpError) return;
  const int64_t index = -static_cast<int64_t>(code);
  if (index > 0 && index < static_cast<int64_t>(statusTexts_.size()))
    OnDumpError(statusTexts_[static_cast<size_t>(index)]);
}

void TFZDump::SetStatus(int32_t code, const std::string& text) {
  if (text.empty()) return SetStatus(code);
  statusCode_ = code;
  if (code != 0 && OnDumpError) OnDumpError(text);
}

bool TFZDump::LoadFile(const std::string& fileName) {
  dumpFileName_ = fileName;
  dumpFile_.reset();
  phase_ = TPhase::Idle;
  auto file = std::make_unique<TFileStream>(fileName, TFileMode::OpenRead);
  // A short file leaves zeros, never the header of an earlier file.
  uint8_t bytes[fz::kHeaderSize] = {};
  file->Seek(fz::kHeaderOffset);
  file->Read(bytes, sizeof bytes);
  dumpHeader_ = fz::TFZHeader::FromBytes(bytes);
  if (dumpHeader_.Identifier != fz::kFileIdentifier || dumpHeader_.Kind > fz::dkKind3) {
    SetStatus(fsFileFormat);
    return false;
  }
  file->Seek(0);
  const int64_t size = file->Size();
  blocksTotal_ = static_cast<int>((size + static_cast<int64_t>(fz::kBlockDataSize) - 1) /
                                  static_cast<int64_t>(fz::kBlockDataSize));
  dumpFile_ = std::move(file);
  SetStatus(fsOK);
  return true;
}

void TFZDump::CloseFile() { dumpFile_.reset(); }

void TFZDump::StartSend() {
  if (!dumpFile_ || phase_ != TPhase::Idle) return;
  sending_ = true;
  headerPending_ = true;
  ResetCounts();
  memoryPosition_ = fz::kNoPosition;
  AskParameters();
  BuildAnswers();
  phase_ = TPhase::Requested;
  const auto request = fz::BuildSendRequest(channel_, dumpHeader_.Kind, memoryPosition_);
  Send(request.data(), request.size());
  // The sampler needs the time; Casio's computer waits a second whether or
  // not an answer comes, and so does this one.
  if (OnPause)
    OnPause(kHeaderPauseMs);
  else
    EndPause();
}

void TFZDump::EndPause() {
  if (phase_ == TPhase::Requested) SendDumpHeader();
}

void TFZDump::SetRetries(int retries) { retries_ = std::max(retries, 0); }

void TFZDump::SetDumpRequest(uint8_t kind, int position) {
  dumpRequest_ = TDumpRequest{kind, PositionByte(kind, position)};
}

void TFZDump::AskParameters() {
  if (!OnGetParameters) return;
  const uint8_t kind = dumpHeader_.Kind;
  int32_t channel = 1;
  int32_t position = 0;
  OnGetParameters(1, 16, channel, 0, fz::PositionMax(kind), position);
  memoryPosition_ = PositionByte(kind, position);
  SetChannel(static_cast<uint8_t>(channel));
}

void TFZDump::StartReceive() {
  dumpFile_.reset();
  sending_ = false;
  headerPending_ = false;
  ResetCounts();
  blocksTotal_ = 0;
  partialFile_.clear();
  int error = 0;
  auto created = fz::CreateUniqueDumpFile(folder_, &error);
  if (!created) {
    // The sampler would begin a dump that has nowhere to go: it is not even
    // asked for.
    dumpFileName_.clear();
    Fail(fsCreateFailed, TLastWord::None, fz::FolderRefusalText(folder_, error));
    return;
  }
  dumpFileName_ = created->Path;
  dumpFile_ = std::move(created->File);
  unfinishedFile_ = true;
  BuildAnswers();
  phase_ = TPhase::AwaitingHeader;
  if (dumpRequest_) {
    const auto request = fz::BuildDumpRequest(channel_, dumpRequest_->Kind, dumpRequest_->Position);
    Send(request.data(), request.size());
  }
}

void TFZDump::BuildAnswers() {
  ackMessage_ = ToVector(fz::BuildShortMessage(channel_, fz::cmAcknowledge));
  abortMessage_ = ToVector(fz::BuildShortMessage(channel_, fz::cmAbort));
  endMessage_ = ToVector(fz::BuildShortMessage(channel_, fz::cmEndOfDump));
}

void TFZDump::Halt() {
  incompleteAtSampler_ =
      incompleteAtSampler_ || phase_ == TPhase::HeaderSent || phase_ == TPhase::Sending;
  dumpFile_.reset();
  phase_ = TPhase::Ended;
  if (!endMessage_.empty()) Send(endMessage_);
  SettleUnfinishedFile();
}

void TFZDump::ProcessSysEx(const uint8_t* data, int32_t length) {
  SetStatus(fsOK);
  if (length <= 0) return;
  const auto size = static_cast<size_t>(length);
  const auto command = fz::RecognisedCommand(data, size);
  if (!command || size < fz::LayoutLength(*command)) return;
  switch (*command) {
    case fz::cmDumpHeader:
      OnHeader(data);
      break;
    case fz::cmEndOfDump:
      OnEndOfDump();
      break;
    case fz::cmAcknowledge:
      OnAcknowledge();
      break;
    case fz::cmAbort:
      OnAbort();
      break;
    case fz::cmDataBlock:
      OnDataBlock(data);
      break;
    case fz::cmSendRequest:
      break;
  }
}

void TFZDump::OnHeader(const uint8_t* data) {
  if (phase_ != TPhase::AwaitingHeader) return;
  // A sampler addresses every message to its own channel and takes answers
  // only on it: from here on ours go there too.
  channel_ = static_cast<uint8_t>(data[fz::kChannelOffset] & 0x0F);
  BuildAnswers();
  const fz::TDumpHeaderFields fields = fz::ParseDumpHeader(data);
  dumpHeader_ =
      fz::TFZHeader::Make(fields.Kind, fields.BankCount, fields.VoiceCount, fields.BlockCount);
  // A bank block per bank, a block of parameters per four voices, then the
  // samples: 16 data blocks for each.
  blocksTotal_ = (fields.BankCount + (fields.VoiceCount + 3) / 4 + fields.BlockCount) *
                 static_cast<int>(fz::kBlockSize / fz::kBlockDataSize);
  if (fields.BlockCount == 0 && fields.Kind != fz::dkKind3) {
    // An error answer to the dump header: the sampler gives up.
    Fail(fsNoData, TLastWord::Abort);
    return;
  }
  dumpFile_->Seek(0);
  phase_ = TPhase::Receiving;
  Stage(TDumpStage::Moving);
  Send(ackMessage_);
}

void TFZDump::OnAcknowledge() {
  switch (phase_) {
    case TPhase::HeaderSent:
      phase_ = TPhase::Sending;
      Stage(TDumpStage::Moving);
      SendNextBlock();
      return;
    case TPhase::Sending:
      blockRetries_ = 0;
      SendNextBlock();
      return;
    case TPhase::AwaitingHeader:
    case TPhase::Receiving:
      Send(ackMessage_);
      return;
    case TPhase::Requested:
      // The answer to the send request: the header still waits for the pause.
    case TPhase::Idle:
    case TPhase::Ended:
      return;
  }
}

void TFZDump::SendDumpHeader() {
  headerPending_ = false;
  phase_ = TPhase::HeaderSent;
  const auto header =
      fz::BuildDumpHeader(channel_, dumpHeader_.Kind, dumpHeader_.BankCount, dumpHeader_.VoiceCount,
                          dumpHeader_.BlockCount, memoryPosition_);
  Send(header.data(), header.size());
}

void TFZDump::SendNextBlock() {
  if (!dumpFile_) return;
  uint8_t block[fz::kBlockDataSize] = {};
  const int got = dumpFile_->Read(block, sizeof block);
  if (got < static_cast<int>(sizeof block) && dumpFile_->LastError() != 0) {
    incompleteAtSampler_ = true;
    Fail(fsReadFailed, TLastWord::End);
    return;
  }
  if (got > 0) {
    fz::TDataBlockMessage message;
    fz::EncodeDataBlock(channel_, block, message);
    lastBlock_.assign(message.begin(), message.end());
    ++blocksDone_;
    Send(lastBlock_);
    return;
  }
  phase_ = TPhase::Ended;
  Stage(TDumpStage::Ending);
  Send(endMessage_);
  dumpFile_.reset();
  if (OnDumpDone) OnDumpDone(true);
}

// An error answer to a data block asks for that block again; one to the
// send request or the dump header, or from the sender of a dump, ends it.
void TFZDump::OnAbort() {
  switch (phase_) {
    case TPhase::Sending:
      if (TakeRetry()) {
        Send(lastBlock_);
        return;
      }
      [[fallthrough]];
    case TPhase::Requested:
    case TPhase::HeaderSent:
    case TPhase::AwaitingHeader:
    case TPhase::Receiving:
      Fail(fsSamplerError, TLastWord::None);
      return;
    case TPhase::Idle:
    case TPhase::Ended:
      return;
  }
}

void TFZDump::ResetCounts() {
  blocksDone_ = 0;
  resends_ = 0;
  blockRetries_ = 0;
}

bool TFZDump::TakeRetry() {
  if (blockRetries_ >= retries_) return false;
  ++blockRetries_;
  ++resends_;
  return true;
}

void TFZDump::OnDataBlock(const uint8_t* data) {
  if (phase_ != TPhase::Receiving || !dumpFile_) return;
  if (!fz::DataBlockIntact(data)) {
    // The error answer has the sampler send the block again; once the
    // retries are spent, another would only have it send the block for
    // ever, so the end of dump stops it.
    if (TakeRetry())
      Send(abortMessage_);
    else
      Fail(fsChecksum, TLastWord::End);
    return;
  }
  blockRetries_ = 0;
  uint8_t block[fz::kBlockDataSize];
  fz::DecodeDataBlock(data, block);
  // A short write (a full disk) must not end as a good dump, nor leave the
  // sampler waiting: the receive ends at once, as a halt does.
  if (dumpFile_->Write(block, sizeof block) != static_cast<int>(sizeof block)) {
    Fail(fsWriteFailed, TLastWord::End, WriteFailureText());
    return;
  }
  ++blocksDone_;
  Send(ackMessage_);
}

void TFZDump::OnEndOfDump() {
  if (phase_ != TPhase::Receiving || !dumpFile_) return;
  Stage(TDumpStage::Ending);
  FinishReceivedFile();
}

bool TFZDump::PutUnderFinalName(const std::string& finalName, std::string& failure) {
  try {
    PutInPlace(dumpFileName_, finalName, false);
    return true;
  } catch (const ECoreError& error) {
    failure = error.what();
    return false;
  }
}

// The file's name and the system's reason; a write that moved nothing
// without one is a full disk's.
std::string TFZDump::WriteFailureText() const {
  const int error = dumpFile_ && dumpFile_->LastError() != 0 ? dumpFile_->LastError() : ENOSPC;
  return FileErrorText("Cannot write file", dumpFileName_, error);
}

void TFZDump::SettleUnfinishedFile() {
  if (!unfinishedFile_) return;
  unfinishedFile_ = false;
  dumpFile_.reset();
  if (blocksDone_ == 0) {
    ::unlink(dumpFileName_.c_str());
    return;
  }
  // Only the whole blocks as they came, without a header: nothing takes the
  // file for a whole dump, and no send of it can begin.
  [[maybe_unused]] const int cut =
      ::truncate(dumpFileName_.c_str(), static_cast<off_t>(blocksDone_) * fz::kBlockDataSize);
  const std::string kept = fz::PartialFileName(dumpFileName_, dumpHeader_.Kind);
  std::string ignored;
  if (PutUnderFinalName(kept, ignored)) dumpFileName_ = kept;
  partialFile_ = dumpFileName_;
}

void TFZDump::FinishReceivedFile() {
  uint8_t header[fz::kHeaderSize];
  dumpHeader_.ToBytes(header);
  dumpFile_->Seek(fz::kHeaderOffset);
  const bool written = dumpFile_->Write(header, sizeof header) == static_cast<int>(sizeof header);
  const std::string failure = written ? std::string() : WriteFailureText();
  dumpFile_.reset();
  if (!written) {
    Fail(fsWriteFailed, TLastWord::None, failure);
    return;
  }
  // Whole from here on: it keeps a name of its own, not a partial one.
  unfinishedFile_ = false;
  // Only our folder, our stem and the table choose the name.
  const std::string finalName =
      ChangeFileExt(dumpFileName_, fz::ExtensionForKind(dumpHeader_.Kind));
  std::string renameFailure;
  if (finalName != dumpFileName_ && !PutUnderFinalName(finalName, renameFailure)) {
    // The dump stays whole under its temporary name, which DumpFileName keeps.
    Fail(fsNotRenamed, TLastWord::None,
         renameFailure + "; the received dump is kept as " + ExtractFileName(dumpFileName_));
    return;
  }
  dumpFileName_ = finalName;
  phase_ = TPhase::Ended;
  if (OnDumpDone) OnDumpDone(true);
}

// Every failure: the last word to the sampler, the file closed (and a
// receive's settled), the end announced, and the status text last.
void TFZDump::Fail(int32_t code, TLastWord last, const std::string& text) {
  phase_ = TPhase::Ended;
  if (last == TLastWord::Abort) Send(abortMessage_);
  if (last == TLastWord::End) Send(endMessage_);
  dumpFile_.reset();
  SettleUnfinishedFile();
  if (OnDumpDone) OnDumpDone(false);
  SetStatus(code, text);
}

void TFZDump::Stage(TDumpStage stage) {
  if (OnStage) OnStage(stage);
}

void TFZDump::Send(const uint8_t* data, size_t length) {
  if (OnSendSysEx) OnSendSysEx(data, static_cast<int32_t>(length));
}

}  // namespace tolmira
