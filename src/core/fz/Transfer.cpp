#include "fz/Transfer.h"

#include <algorithm>
#include <cstdio>

#include "fz/FZDump.h"
#include "fz/FZMessages.h"
#include "streams/AudioStream.h"

namespace tolmira {

TTransfer::TTransfer(TTransferOutput& output, TTransferUser& user) : output_(output), user_(user) {}

TTransfer::~TTransfer() = default;

bool TTransfer::SetDumpType(const std::string& name) {
  // The name's letter case does not matter.
  if (LowerAscii(name).find("fz") == std::string::npos) return false;
  dump_ = std::make_unique<TFZDump>();
  channelMin_ = 1;
  channelMax_ = 16;
  // The edit shows the channel that goes out: 1 until another is chosen.
  channel_ = std::clamp(channel_, channelMin_, channelMax_);
  dump_->OnSendSysEx = [this](const uint8_t* data, int32_t length) { DumpSend(data, length); };
  dump_->OnDumpDone = [this](bool success) { DumpDone(success); };
  dump_->OnDumpError = [this](const std::string& errMsg) { DumpError(errMsg); };
  dump_->OnGetParameters = [this](int32_t, int32_t, int32_t& channel, int32_t, int32_t,
                                  int32_t& position) { DumpParameters(channel, position); };
  dump_->OnPause = [this](int milliseconds) {
    user_.StartTimer(milliseconds, [this] { PauseEnded(); });
  };
  dump_->SetRetries(retries_);
  return true;
}

bool TTransfer::PrepareSend(const std::string& fileName) {
  fileInvalid_ = !dump_ || !dump_->LoadFile(fileName);
  user_.EnableTransmit(false);
  user_.EnableHalt(false);
  if (!fileInvalid_) {
    positionMax_ = fz::SendPositionMax(fileName);
    position_ = std::min(position_, positionMax_);
    sendMode_ = true;
  }
  return !fileInvalid_;
}

void TTransfer::PrepareReceive(const std::string& folder) {
  if (dump_) dump_->SetFolder(folder);
  sendMode_ = false;
  user_.EnableTransmit(false);
  user_.EnableHalt(false);
  fileInvalid_ = !dump_;
}

void TTransfer::InputOpened() {
  if (!fileInvalid_ && !started_) user_.EnableTransmit(true);
}

void TTransfer::InputClosed() { user_.EnableTransmit(false); }

void TTransfer::MidiInData(bool sysEx, const uint8_t* data, int32_t length) {
  if (!sysEx || idle_ || !dump_) return;
  wireReceived_ += length;
  dump_->ProcessSysEx(data, length);
  receivedBytes_ += length;
  ShowProgress();
  ReportEnd();
}

void TTransfer::PortError(bool fromOutput, const std::string& errMsg) {
  user_.ShowMessage((fromOutput ? "MIDI Out error : " : "MIDI In error : ") + errMsg);
}

void TTransfer::Transmit() {
  if (started_ || fileInvalid_ || !dump_) return;
  started_ = true;
  idle_ = false;
  if (sendMode_) {
    dump_->StartSend();
  } else {
    if (dumpRequest_) {
      // The sampler listens on its own channel only.
      dump_->SetChannel(static_cast<uint8_t>(channel_));
      dump_->SetDumpRequest(*dumpRequest_, position_);
    }
    dump_->StartReceive();
  }
  // After the start: the send request is not counted.
  sentBytes_ = 0;
  receivedBytes_ = 0;
  user_.EnableTransmit(false);
  user_.EnableExit(false);
  user_.EnableHalt(true);
  ReportEnd();
}

void TTransfer::Halt() {
  if (idle_ || !dump_) return;
  // Still running, so the end of dump goes out.
  dump_->Halt();
  user_.SetCaption(kCaption);
  idle_ = true;
  user_.EnableHalt(false);
  user_.EnableExit(true);
  if (!end_) end_ = TTransferEnd{false, true, {}};
  ReportEnd();
}

void TTransfer::SetRetries(int retries) {
  retries_ = std::max(retries, 0);
  if (dump_) dump_->SetRetries(retries_);
}

void TTransfer::SetDumpRequest(std::optional<uint8_t> kind) {
  if (sendMode_ || started_) return;
  dumpRequest_ = kind;
  positionMax_ = kind ? fz::PositionMax(*kind) : kUnsetPositionMax;
  position_ = std::min(position_, positionMax_);
}

TTransferProgress TTransfer::Progress() const {
  if (!dump_) return {};
  return {dump_->BlocksDone(), dump_->BlocksTotal(), dump_->Resends()};
}

void TTransfer::PauseEnded() {
  if (idle_ || !dump_) return;
  dump_->EndPause();
  ReportEnd();
}

void TTransfer::ReportEnd() {
  if (!end_ || endReported_) return;
  endReported_ = true;
  if (OnEnded) OnEnded(*end_);
}

void TTransfer::SetChannelValue(int channel) {
  channel_ = std::clamp(channel, channelMin_, channelMax_);
}

void TTransfer::SetPositionValue(int position) {
  position_ = std::clamp(position, 0, positionMax_);
}

void TTransfer::DumpSend(const uint8_t* data, int32_t length) {
  if (!output_.IsOpen() || idle_) return;
  output_.SendSysEx(data, length);
  wireSent_ += length;
  sentBytes_ += length;
  ShowProgress();
}

void TTransfer::DumpDone(bool success) {
  // From here on received messages are dropped, also while the box is up.
  idle_ = true;
  end_ = TTransferEnd{success, false, {}};
  user_.SetCaption(kCaption);
  user_.EnableExit(true);
  user_.EnableHalt(false);
  user_.ProcessMessages();
  user_.ShowMessage(success ? kSuccessMessage : kFailureMessage);
}

void TTransfer::DumpError(const std::string& errMsg) {
  // The engine tells the reason of a failure after its end.
  if (end_ && !endReported_ && end_->Reason.empty()) end_->Reason = errMsg;
  user_.ShowMessage("FZ protocol error : " + errMsg);
}

void TTransfer::DumpParameters(int32_t& channel, int32_t& position) const {
  channel = channel_;
  position = position_;
}

void TTransfer::ShowProgress() {
  if (idle_) return;
  char text[64];
  std::snprintf(text, sizeof text, "Sent: %d  Received: %d", sentBytes_, receivedBytes_);
  user_.SetCaption(text);
}

namespace {

std::string Clock(double seconds) {
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

std::string ResendsText(int resends) {
  if (resends <= 0) return {};
  return std::to_string(resends) + (resends == 1 ? " block resent" : " blocks resent");
}

std::string ProgressLine(const TTransferProgress& progress, double elapsedSeconds,
                         const std::string& separator) {
  std::string line = "block " + std::to_string(progress.Blocks);
  if (progress.Total > 0) line += " of " + std::to_string(progress.Total);
  line += separator + Clock(elapsedSeconds) + " elapsed";
  if (progress.Total > 0 && progress.Blocks > 0 && progress.Blocks <= progress.Total) {
    const double left = elapsedSeconds / progress.Blocks * (progress.Total - progress.Blocks);
    line += separator + Clock(left) + " left";
  }
  if (progress.Resends > 0) line += separator + ResendsText(progress.Resends);
  return line;
}

}  // namespace tolmira
