#include "Playback.h"

#include <QCoreApplication>
#include <cstdio>

#include "MessageBoxes.h"
#include "streams/FileNames.h"

namespace tolmira {

namespace {

constexpr char kFormatNotSupported[] = "Format not supported";
constexpr char kAudioOutInternalErrorCaption[] = "TAudioOut internal error";

// The next-item event carries the playback it belongs to, so one posted for a
// playback that has since been replaced starts nothing.
class TPlayNextEvent : public QEvent {
 public:
  explicit TPlayNextEvent(uint64_t playback)
      : QEvent(TPlayback::kPlayNextEvent), Playback(playback) {}
  const uint64_t Playback;
};

}  // namespace

TPlayback::TPlayback(QObject* parent) : QObject(parent) {
  audioOut_ = std::make_unique<TAudioOut>();
  audioOut_->OnError = [this](TAudioOut&, const TDeviceError& error) {
    ReportError({TSessionErrorKind::Device, error.Text});
  };
  audioOut_->OnInternalError = [](TAudioOut&, const TDeviceError& error) {
    ShowMessage(kAudioOutInternalErrorCaption, error.Text);
  };
  audioOut_->OnRead = [this](TAudioOut&, void* data, int length, const tWAVEFORMATEX&,
                             int& result) { AudioOutRead(data, length, result); };
  audioOut_->OnStateChange = [this](TAudioOut& sender) { AudioOutStateChange(sender); };
  audioOut_->OnDone = [this](TAudioOut&, const void*, int length, const tWAVEFORMATEX& format) {
    AudioOutDone(length, format);
  };
  audioSource_ = std::make_unique<TAudio>();
}

TPlayback::~TPlayback() { Shutdown(); }

TAudioState TPlayback::State() const { return audioOut_ ? audioOut_->State() : asClosed; }

void TPlayback::Play(const std::string& fileName) {
  if (!audioOut_ || !audioSource_) return;
  if (audioOut_->State() != asClosed) {
    // The playback this one replaces ends for good: its close posts no next item.
    stopRequested_ = true;
    audioOut_->Stop();
    while (audioOut_ && audioOut_->State() != asClosed)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!audioSource_) return;
    audioSource_->Close();
  }
  // A next item still posted for the file before belongs to no playback now.
  ++playback_;
  stopRequested_ = false;
  fileName_ = fileName;
  audioSource_->Open(fileName, nullptr);
  if (audioSource_->IsValid()) {
    StartItem();
  } else {
    audioSource_->Close();
    ReportError({TSessionErrorKind::FormatNotSupported, kFormatNotSupported});
  }
}

void TPlayback::Stop() {
  stopRequested_ = true;
  if (State() == asPlaying) audioOut_->Stop();
}

void TPlayback::Shutdown() {
  ++playback_;
  // Reset through a moved pointer: the player's last events run while it is
  // released and must still find the source.
  std::unique_ptr<TAudioOut> player = std::move(audioOut_);
  player.reset();
  audioSource_.reset();
}

void TPlayback::UpdatePlayMenu() {
  const TAudioState state = State();
  if (OnUpdatePlayMenu) OnUpdatePlayMenu(state == asClosed, state == asPlaying);
}

namespace {

// " [mm:ss]" for this many bytes at this byte rate; "..." when the rate is 0.
std::string ElapsedTime(uint32_t playedBytes, uint32_t avgBytesPerSec) {
  if (avgBytesPerSec == 0) return "...";
  const uint32_t seconds = playedBytes / avgBytesPerSec;
  char text[24];
  std::snprintf(text, sizeof text, " [%.2u:%.2u]", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

std::string TPlayback::ElapsedText(uint32_t playedBytes, uint32_t avgBytesPerSec) {
  return "Playing" + ElapsedTime(playedBytes, avgBytesPerSec);
}

std::string TPlayback::ElapsedText(int item, int itemCount, uint32_t playedBytes,
                                   uint32_t avgBytesPerSec) {
  if (itemCount <= 1) return ElapsedText(playedBytes, avgBytesPerSec);
  return "Voice " + std::to_string(item + 1) + " of " + std::to_string(itemCount) +
         ElapsedTime(playedBytes, avgBytesPerSec);
}

std::string TPlayback::NowPlaying() const {
  if (State() != asPlaying || !audioSource_ || !audioSource_->Format()) return {};
  const std::string name = ExtractFileName(fileName_);
  const uint32_t rate = audioSource_->Format()->nSamplesPerSec;
  const int64_t frames = audioSource_->FrameCount();
  if (rate == 0 || frames <= 0) return name;
  const int64_t seconds = frames / rate;
  char length[24];
  std::snprintf(length, sizeof length, " (%.2u:%.2u)", unsigned(seconds / 60),
                unsigned(seconds % 60));
  return name + length;
}

bool TPlayback::event(QEvent* event) {
  if (event->type() != kPlayNextEvent) return QObject::event(event);
  if (static_cast<TPlayNextEvent*>(event)->Playback == playback_) PlayNextItem();
  return true;
}

void TPlayback::ReportError(const TSessionError& error) {
  if (OnError)
    OnError(error);
  else
    ShowError(error.Text);
}

void TPlayback::AudioOutRead(void* data, int length, int& result) {
  result = stopRequested_ || !audioSource_ ? 0 : audioSource_->Read(data, length);
}

void TPlayback::AudioOutDone(int length, const tWAVEFORMATEX& format) {
  if (format.nAvgBytesPerSec != 0) playedBytes_ += static_cast<uint32_t>(length);
  const int item = audioSource_ ? audioSource_->ItemIndex() : 0;
  const int itemCount = audioSource_ && countsVoices_ ? audioSource_->ItemCount() : 1;
  SetStatusText(ElapsedText(item, itemCount, playedBytes_, format.nAvgBytesPerSec));
}

void TPlayback::AudioOutStateChange(TAudioOut& sender) {
  switch (sender.State()) {
    case asPlaying:
      stopRequested_ = false;
      playedBytes_ = 0;
      UpdatePlayMenu();
      break;
    case asClosed:
      if (audioSource_ && audioSource_->ItemIndex() < audioSource_->ItemCount() - 1 &&
          !stopRequested_) {
        // Menu items stay as they are between items.
        QCoreApplication::postEvent(this, new TPlayNextEvent(playback_));
      } else {
        EndPlayback();
      }
      SetStatusText("");
      break;
    case asStopped:
    case asPaused:
      break;
  }
}

void TPlayback::PlayNextItem() {
  if (!audioOut_ || !audioSource_ || audioOut_->State() != asClosed) return;
  // A Stop between two items ends the playback instead of being forgotten.
  if (stopRequested_) {
    EndPlayback();
    return;
  }
  if (audioSource_->ItemIndex() >= audioSource_->ItemCount() - 1) return;
  audioSource_->SelectItem(audioSource_->ItemIndex() + 1);
  // The player has reported why; the playback ends rather than hang between items.
  if (!StartItem()) EndPlayback();
}

bool TPlayback::StartItem() {
  if (!audioOut_->InitFormat(audioSource_->Format()) || !audioOut_->Open()) return false;
  audioOut_->Play();
  return true;
}

void TPlayback::EndPlayback() {
  if (audioSource_) audioSource_->Close();
  UpdatePlayMenu();
}

void TPlayback::SetStatusText(const std::string& text) {
  statusText_ = text;
  if (OnStatusText) OnStatusText(text);
}

}  // namespace tolmira
