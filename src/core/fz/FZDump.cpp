#include "fz/FZDump.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "fz/DumpFileNames.h"
#include "fz/FZMessages.h"
#include "streams/FileNames.h"
#include "streams/StagedFile.h"

namespace tolmira {

namespace {

constexpr const char* kFallbackFileName = "xxxxxxxx.xxx";

std::string SystemTempFolder() {
  std::error_code ec;
  const std::string path = std::filesystem::temp_directory_path(ec).string();
  return ec || path.empty() ? "/tmp" : path;
}

void BlockingSleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::vector<uint8_t> ToVector(const fz::TShortMessage& m) { return {m.begin(), m.end()}; }

bool KindWithoutPosition(uint8_t kind) { return kind == fz::dkFull || kind == fz::dkKind3; }

}  // namespace

TFZDump::TFZDump() : Sleep(BlockingSleep) {
  statusTexts_ = {"OK",
                  "File format not supported",
                  "Error reported from sampler",
                  "No data in the message",
                  "Checksum error",
                  "Cannot rename the received file; it is kept under its temporary name",
                  "Cannot write the received file",
                  "Cannot read the file being sent"};
  SetFolder("");
}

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
  dumpFile_ = std::move(file);
  SetStatus(fsOK);
  return true;
}

void TFZDump::CloseFile() { dumpFile_.reset(); }

void TFZDump::StartSend() {
  if (!dumpFile_ || phase_ != TPhase::Idle) return;
  sending_ = true;
  headerPending_ = true;
  memoryPosition_ = fz::kNoPosition;
  AskParameters();
  BuildAnswers();
  phase_ = TPhase::Sending;
  const auto request = fz::BuildSendRequest(channel_, dumpHeader_.Kind, memoryPosition_);
  Send(request.data(), request.size());
}

void TFZDump::AskParameters() {
  if (!OnGetParameters) return;
  const uint8_t kind = dumpHeader_.Kind;
  const int32_t positionMax = KindWithoutPosition(kind) ? 0 : kind == fz::dkVoice ? 64 : 8;
  int32_t channel = 1;
  int32_t position = 0;
  OnGetParameters(1, 16, channel, 0, positionMax, position);
  // A byte of 80 or more would break the System Exclusive message.
  position = std::clamp(position, 0, positionMax);
  memoryPosition_ = position == 0 ? fz::kNoPosition : static_cast<uint8_t>(position - 1);
  SetChannel(static_cast<uint8_t>(channel));
}

void TFZDump::StartReceive() {
  dumpFile_.reset();
  sending_ = false;
  headerPending_ = false;
  if (auto created = fz::CreateUniqueDumpFile(folder_)) {
    dumpFileName_ = created->Path;
    dumpFile_ = std::move(created->File);
  } else {
    // Created by the dump header, exclusively: an existing file of this name
    // is never emptied.
    dumpFileName_ = folder_ + kFallbackFileName;
  }
  BuildAnswers();
  phase_ = TPhase::AwaitingHeader;
}

void TFZDump::BuildAnswers() {
  ackMessage_ = ToVector(fz::BuildShortMessage(channel_, fz::cmAcknowledge));
  abortMessage_ = ToVector(fz::BuildShortMessage(channel_, fz::cmAbort));
  endMessage_ = ToVector(fz::BuildShortMessage(channel_, fz::cmEndOfDump));
}

void TFZDump::Halt() {
  dumpFile_.reset();
  phase_ = TPhase::Ended;
  if (!endMessage_.empty()) Send(endMessage_);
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
  const fz::TDumpHeaderFields fields = fz::ParseDumpHeader(data);
  dumpHeader_ =
      fz::TFZHeader::Make(fields.Kind, fields.BankCount, fields.VoiceCount, fields.BlockCount);
  if (fields.BlockCount == 0 && fields.Kind != fz::dkKind3) {
    Fail(fsNoData, true);
    return;
  }
  if (!dumpFile_)
    dumpFile_ = std::make_unique<TFileStream>(dumpFileName_, TFileMode::CreateExclusive);
  dumpFile_->Seek(0);
  phase_ = TPhase::Receiving;
  Send(ackMessage_);
}

void TFZDump::OnAcknowledge() {
  switch (phase_) {
    case TPhase::Sending:
      if (headerPending_)
        SendDumpHeader();
      else
        SendNextBlock();
      return;
    case TPhase::AwaitingHeader:
    case TPhase::Receiving:
      Send(ackMessage_);
      return;
    case TPhase::Idle:
    case TPhase::Ended:
      return;
  }
}

void TFZDump::SendDumpHeader() {
  headerPending_ = false;
  // The sampler needs the time after the send request.
  if (Sleep) Sleep(kHeaderPauseMs);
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
    Fail(fsReadFailed, true);
    return;
  }
  if (got > 0) {
    fz::TDataBlockMessage message;
    fz::EncodeDataBlock(channel_, block, message);
    Send(message.data(), message.size());
    return;
  }
  phase_ = TPhase::Ended;
  Send(endMessage_);
  dumpFile_.reset();
  if (OnDumpDone) OnDumpDone(true);
}

void TFZDump::OnAbort() {
  if (phase_ == TPhase::Sending || phase_ == TPhase::AwaitingHeader || phase_ == TPhase::Receiving)
    Fail(fsSamplerError, false);
}

void TFZDump::OnDataBlock(const uint8_t* data) {
  if (phase_ != TPhase::Receiving || !dumpFile_) return;
  if (!fz::DataBlockIntact(data)) {
    Fail(fsChecksum, true);
    return;
  }
  uint8_t block[fz::kBlockDataSize];
  fz::DecodeDataBlock(data, block);
  // A short write (a full disk) must not end as a good dump.
  if (dumpFile_->Write(block, sizeof block) != static_cast<int>(sizeof block)) {
    Fail(fsWriteFailed, true);
    return;
  }
  Send(ackMessage_);
}

void TFZDump::OnEndOfDump() {
  if (phase_ != TPhase::Receiving || !dumpFile_) return;
  FinishReceivedFile();
}

void TFZDump::FinishReceivedFile() {
  uint8_t header[fz::kHeaderSize];
  dumpHeader_.ToBytes(header);
  dumpFile_->Seek(fz::kHeaderOffset);
  const bool written = dumpFile_->Write(header, sizeof header) == static_cast<int>(sizeof header);
  dumpFile_.reset();
  if (!written) {
    Fail(fsWriteFailed, false);
    return;
  }
  // Only our folder, our stem and the table choose the name.
  const std::string finalName =
      ChangeFileExt(dumpFileName_, fz::ExtensionForKind(dumpHeader_.Kind));
  if (finalName != dumpFileName_ && !RenameNoReplace(dumpFileName_, finalName)) {
    // The dump stays whole under its temporary name, which DumpFileName keeps.
    Fail(fsNotRenamed, false);
    return;
  }
  dumpFileName_ = finalName;
  phase_ = TPhase::Ended;
  if (OnDumpDone) OnDumpDone(true);
}

// Every failure: the abort (when the sampler still waits for an answer), the
// file closed, the end announced, and the status text last.
void TFZDump::Fail(int32_t code, bool sendAbort) {
  phase_ = TPhase::Ended;
  if (sendAbort) Send(abortMessage_);
  dumpFile_.reset();
  if (OnDumpDone) OnDumpDone(false);
  SetStatus(code);
}

void TFZDump::Send(const uint8_t* data, size_t length) {
  if (OnSendSysEx) OnSendSysEx(data, static_cast<int32_t>(length));
}

}  // namespace tolmira
