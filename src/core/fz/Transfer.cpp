#include "fz/Transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fz/DumpFileNames.h"
#include "fz/FZMessages.h"
#include "streams/FileNames.h"

namespace tolmira {

namespace {

constexpr char kProtocolError[] = "FZ protocol error : ";
constexpr char kPortLost[] = "a MIDI port has closed; the transfer cannot go on";
constexpr int64_t kMsPerSecond = 1000;

// "10", "1.5": as many digits as the value needs.
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// "an incomplete voice", by the kind of the dump sent.
std::string IncompleteDump(uint8_t kind) {
  switch (kind) {
    case fz::dkVoice:
      return "an incomplete voice";
    case fz::dkBank:
      return "an incomplete bank";
    case fz::dkFull:
      return "an incomplete full dump";
    default:
      return "an incomplete dump";
  }
}

bool IsFileStatus(int32_t code) {
  return code == fsWriteFailed || code == fsNotRenamed || code == fsCreateFailed;
}

}  // namespace

TTransfer::TTransfer(TTransferSettings settings, TTransferOutput& output, TTransferClock& clock)
    : settings_(std::move(settings)),
      output_(output),
      clock_(clock),
      dump_(std::make_unique<TFZDump>()) {
  settings_.Channel = std::clamp(settings_.Channel, kChannelMin, kChannelMax);
  settings_.Retries = std::max(settings_.Retries, 0);
  ConnectDump();
}

void TTransfer::ConnectDump() {
  dump_->OnSendSysEx = [this](const uint8_t* data, int32_t length) { DumpSend(data, length); };
  dump_->OnDumpDone = [this](bool success) { DumpDone(success); };
  dump_->OnDumpError = [this](const std::string& text) { DumpError(text); };
  dump_->OnGetParameters = [this](int32_t, int32_t, int32_t& channel, int32_t, int32_t,
                                  int32_t& position) {
    channel = settings_.Channel;
    position = settings_.Position;
  };
  dump_->OnPause = [this](int milliseconds) {
    // The pause is ours: the sampler is not expected to answer the request,
    // and its silence counts from the dump header.
    clock_.StopTimer(TTransferTimer::Silence);
    clock_.StartTimer(TTransferTimer::Pause, milliseconds, [this] { PauseEnded(); });
  };
  dump_->OnStage = [this](TDumpStage stage) {
    Enter(stage == TDumpStage::Moving ? TTransferState::Moving : TTransferState::Ending);
  };
}

TTransfer::~TTransfer() {
  // Nothing may call back into a transfer that has gone.
  clock_.StopTimer(TTransferTimer::Pause);
  clock_.StopTimer(TTransferTimer::Silence);
}

bool TTransfer::Prepare() {
  if (state_ != TTransferState::Unprepared) return true;
  if (!(Sending() ? PrepareFile() : PrepareFolder())) return false;
  SetPosition(settings_.Position);
  Enter(portsReady_ ? TTransferState::Ready : TTransferState::Prepared);
  return true;
}

bool TTransfer::PrepareFile() {
  // A refused file has been told by the engine.
  if (!dump_->LoadFile(settings_.Path)) return false;
  // The sampler would refuse a dump it cannot hold only after the whole
  // transfer, so it is not even begun.
  const TMemoryCheck memory = CheckSamplerMemory(ExtractFileName(settings_.Path),
                                                 dump_->DumpHeader().BlockCount, settings_.Memory);
  if (!memory.Fits()) {
    dump_->CloseFile();
    Tell(TTransferProblemKind::TooLarge, memory.Refusal);
    return false;
  }
  if (!memory.Warning.empty()) Tell(TTransferProblemKind::LargerThan1M, memory.Warning);
  return true;
}

// A dump that has nowhere to go is found before the sampler is spoken to.
bool TTransfer::PrepareFolder() {
  dump_->SetFolder(settings_.Path);
  const std::string refusal = fz::FolderRefusal(dump_->Folder());
  if (refusal.empty()) return true;
  Tell(TTransferProblemKind::Folder, refusal);
  return false;
}

void TTransfer::SetChannel(int channel) {
  if (!started_) settings_.Channel = std::clamp(channel, kChannelMin, kChannelMax);
}

void TTransfer::SetPosition(int position) {
  if (!started_) settings_.Position = std::clamp(position, 0, PositionMax().value_or(0));
}

void TTransfer::SetDumpRequest(std::optional<uint8_t> kind) {
  if (started_ || Sending()) return;
  settings_.DumpRequest = kind;
  SetPosition(settings_.Position);
}

std::optional<int> TTransfer::PositionMax() const {
  if (Sending()) return fz::SendPositionMax(dump_->DumpHeader().Kind);
  if (settings_.DumpRequest) return fz::PositionMax(*settings_.DumpRequest);
  return std::nullopt;
}

void TTransfer::PortsReady(bool ready) {
  portsReady_ = ready;
  if (ready && state_ == TTransferState::Prepared) Enter(TTransferState::Ready);
  if (!ready && state_ == TTransferState::Ready) Enter(TTransferState::Prepared);
}

bool TTransfer::Running() const { return started_ && !finished_; }

bool TTransfer::Start() {
  if (state_ != TTransferState::Ready) return false;
  started_ = true;
  startMs_ = clock_.NowMs();
  Enter(TTransferState::Waiting);
  dump_->SetRetries(settings_.Retries);
  if (Sending()) {
    dump_->StartSend();
  } else {
    // The channel a dump request goes out on, and the answers' until the
    // sampler's dump header names its own.
    dump_->SetChannel(static_cast<uint8_t>(settings_.Channel));
    if (settings_.DumpRequest) dump_->SetDumpRequest(*settings_.DumpRequest, settings_.Position);
    dump_->StartReceive();
  }
  // After the start: the send request is not counted.
  sentBytes_ = 0;
  receivedBytes_ = 0;
  ReportEnd();
  return true;
}

void TTransfer::Halt() {
  if (!Running()) return;
  // Still running, so the end of dump goes out.
  dump_->Halt();
  Finish(TTransferResult::Halted);
  ReportEnd();
}

// As a halt does, as a failure: the sampler is told that the dump has ended.
void TTransfer::EndForSilence() {
  const std::string reason = NoAnswerText(settings_.SilenceLimitSeconds);
  const std::string hint = SilenceHint();
  dump_->Halt();
  Finish(TTransferResult::Failed);
  end_->Reason = reason;
  end_->Hint = hint;
  afterEnd_.push_back({TTransferProblemKind::Silence, reason, hint});
  ReportEnd();
}

void TTransfer::Received(const uint8_t* data, int32_t length) {
  if (!Running() || length <= 0) return;
  wireReceived_ += length;
  ArmSilence();
  dump_->ProcessSysEx(data, length);
  receivedBytes_ += length;
  ReportProgress();
  ReportEnd();
}

void TTransfer::PortError(bool fromOutput, const std::string& text) {
  Tell(fromOutput ? TTransferProblemKind::OutputPort : TTransferProblemKind::InputPort,
       (fromOutput ? "MIDI Out error : " : "MIDI In error : ") + text);
}

void TTransfer::PortLost() {
  if (!Running()) return;
  // The lost port explains any silence from here on.
  portLost_ = true;
  clock_.StopTimer(TTransferTimer::Silence);
  Tell(TTransferProblemKind::PortLost, kPortLost);
}

TTransferProgress TTransfer::Progress() const {
  TTransferProgress progress;
  progress.Blocks = dump_->BlocksDone();
  progress.Total = dump_->BlocksTotal();
  progress.Resends = dump_->Resends();
  progress.SentBytes = sentBytes_;
  progress.ReceivedBytes = receivedBytes_;
  progress.WireSent = wireSent_;
  progress.WireReceived = wireReceived_;
  if (started_) {
    const int64_t until = endReported_ ? endMs_ : clock_.NowMs();
    progress.ElapsedSeconds = static_cast<double>(until - startMs_) / 1000.0;
  }
  return progress;
}

void TTransfer::Enter(TTransferState state) {
  if (state_ == state) return;
  state_ = state;
  if (OnStateChanged) OnStateChanged(state);
}

void TTransfer::Tell(TTransferProblemKind kind, const std::string& text) {
  if (OnProblem) OnProblem({kind, text, {}});
}

void TTransfer::ReportProgress() {
  if (Running() && OnProgress) OnProgress(Progress());
}

// Counted from the last message either way: a receive that waits for the
// dump started on the sampler's panel waits as long as it takes.
void TTransfer::ArmSilence() {
  if (!Running() || portLost_) return;
  lastMessageMs_ = clock_.NowMs();
  WakeForSilence(0);
}

// At the next whole second of silence from the notice on, or at the limit
// when that comes first.
void TTransfer::WakeForSilence(int64_t silentMs) {
  int64_t wakeMs = std::max<int64_t>(kSilenceNoticeSeconds * kMsPerSecond,
                                     (silentMs / kMsPerSecond + 1) * kMsPerSecond);
  if (settings_.SilenceLimitSeconds > 0)
    wakeMs = std::min(
        wakeMs, static_cast<int64_t>(std::ceil(settings_.SilenceLimitSeconds * kMsPerSecond)));
  clock_.StartTimer(TTransferTimer::Silence,
                    static_cast<int>(std::max<int64_t>(wakeMs - silentMs, 1)),
                    [this] { SilenceNoticed(); });
}

// The time comes from the clock, not from the count of wake-ups: a late
// timer tells the silence as long as it has been.
void TTransfer::SilenceNoticed() {
  if (!Running() || portLost_) return;
  const int64_t silentMs = clock_.NowMs() - lastMessageMs_;
  if (settings_.SilenceLimitSeconds > 0 &&
      silentMs >= static_cast<int64_t>(std::ceil(settings_.SilenceLimitSeconds * kMsPerSecond))) {
    EndForSilence();
    return;
  }
  if (silentMs >= kSilenceNoticeSeconds * kMsPerSecond && OnProblem)
    OnProblem({TTransferProblemKind::Silence,
               NoAnswerText(static_cast<double>(silentMs / kMsPerSecond)), SilenceHint()});
  if (Running()) WakeForSilence(silentMs);
}

std::string TTransfer::SilenceHint() const {
  return "On channel " + std::to_string(dump_->Channel() + 1) +
         ": check the cable and the sampler's MIDI channel";
}

void TTransfer::PauseEnded() {
  if (!Running()) return;
  dump_->EndPause();
  ReportEnd();
}

void TTransfer::DumpSend(const uint8_t* data, int32_t length) {
  if (!output_.IsOpen() || !Running()) return;
  output_.SendSysEx(data, length);
  wireSent_ += length;
  sentBytes_ += length;
  ArmSilence();
  ReportProgress();
}

void TTransfer::DumpDone(bool success) {
  // From here on received messages are dropped, and nothing more goes out.
  Finish(success ? TTransferResult::Success : TTransferResult::Failed);
}

// A file's trouble is no protocol error, and says so in its own words.
void TTransfer::DumpError(const std::string& text) {
  const bool file = IsFileStatus(dump_->StatusCode());
  const TTransferProblem problem{file ? TTransferProblemKind::File : TTransferProblemKind::Protocol,
                                 file ? text : kProtocolError + text,
                                 {}};
  // The engine tells a failure's reason after its end, and the end is told
  // first.
  if (end_ && !endReported_ && end_->Result == TTransferResult::Failed && end_->Reason.empty()) {
    end_->Reason = text;
    afterEnd_.push_back(problem);
    return;
  }
  if (OnProblem) OnProblem(problem);
}

void TTransfer::Finish(TTransferResult result) {
  if (finished_) return;
  finished_ = true;
  end_ = TTransferEnd{};
  end_->Result = result;
  clock_.StopTimer(TTransferTimer::Pause);
  clock_.StopTimer(TTransferTimer::Silence);
}

void TTransfer::NoteAftermath() {
  TTransferEnd& end = *end_;
  end.IncompleteAtSampler = Sending() && dump_->IncompleteAtSampler();
  end.PartialFile = Sending() ? std::string() : dump_->PartialFileName();
  if (end.IncompleteAtSampler)
    end.Aftermath = "The sampler may hold " + IncompleteDump(dump_->DumpHeader().Kind) +
                    ": delete it there or send it again";
  else if (!end.PartialFile.empty())
    end.Aftermath = "What arrived is kept in " + ExtractFileName(end.PartialFile);
}

void TTransfer::ReportEnd() {
  if (!end_ || endReported_) return;
  endMs_ = clock_.NowMs();
  endReported_ = true;
  end_->Counts = Progress();
  if (end_->Result == TTransferResult::Success && !Sending())
    end_->ReceivedFile = dump_->DumpFileName();
  NoteAftermath();
  // Copies, as a handler may change the engine.
  const TTransferEnd end = *end_;
  const std::vector<TTransferProblem> after = std::move(afterEnd_);
  afterEnd_.clear();
  Enter(TTransferState::Ended);
  if (OnEnded) OnEnded(end);
  for (const TTransferProblem& problem : after)
    if (OnProblem) OnProblem(problem);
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

std::string NoAnswerText(double seconds) {
  return "No answer from the sampler for " + SecondsText(seconds) + " s";
}

std::string ResendsText(int resends) {
  if (resends <= 0) return {};
  return std::to_string(resends) + (resends == 1 ? " block resent" : " blocks resent");
}

std::string BytesText(int64_t sent, int64_t received) {
  return "Sent: " + std::to_string(sent) + "  Received: " + std::to_string(received);
}

std::string ProgressLine(const TTransferProgress& progress, const std::string& separator) {
  const double elapsed = progress.ElapsedSeconds;
  std::string line = "block " + std::to_string(progress.Blocks);
  if (progress.Total > 0) line += " of " + std::to_string(progress.Total);
  line += separator + Clock(elapsed) + " elapsed";
  if (progress.Total > 0 && progress.Blocks > 0 && progress.Blocks <= progress.Total) {
    const double left = elapsed / progress.Blocks * (progress.Total - progress.Blocks);
    line += separator + Clock(left) + " left";
  }
  if (progress.Resends > 0) line += separator + ResendsText(progress.Resends);
  return line;
}

}  // namespace tolmira
