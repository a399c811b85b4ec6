#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SessionError.h"
#include "audio/Audio.h"
#include "devices/audio/AudioOut.h"

namespace tolmira {

// The Play and Stop commands of the main window, shared by the window and the
// command line: owns the player and the audio source, feeds the one from the
// other, plays the items of a file one after another, and tells its owner the
// status text, when to update the Play and Stop menu items, and what went
// wrong. Everything runs on the GUI thread.
class TPlayback : public QObject {
  Q_OBJECT

 public:
  // The private event that starts the next item (the window's WM_PLAYNEXT).
  static constexpr QEvent::Type kPlayNextEvent = static_cast<QEvent::Type>(QEvent::User + 333);

  using TTextHook = std::function<void(const std::string& text)>;
  using TErrorHook = std::function<void(const TSessionError& error)>;
  using TMenuHook = std::function<void(bool playEnabled, bool stopEnabled)>;

  // Creates the player, then the audio source.
  explicit TPlayback(QObject* parent = nullptr);
  // Shutdown() if the owner has not called it.
  ~TPlayback() override;

  // Plays the file from its first item: stops and waits for what plays now,
  // then opens the file. A file its stream class rejects reports "Format not
  // supported" (FormatNotSupported); one that cannot be opened at all raises
  // ECoreError (File).
  void Play(const std::string& fileName);
  // Stops for good: the items after the one playing are not played.
  void Stop();
  // The close handler: releases the player (which stops it and waits for the
  // device), then the audio source. Nothing plays afterwards.
  void Shutdown();

  // Calls OnUpdatePlayMenu with Play enabled exactly while the player is
  // closed and Stop exactly while it plays.
  void UpdatePlayMenu();

  TAudioState State() const;
  bool StopRequested() const { return stopRequested_; }
  uint32_t PlayedBytes() const { return playedBytes_; }
  const std::string& StatusText() const { return statusText_; }
  // While a file plays: its name and the length of the item that plays,
  // "tone.wav (00:03)" (the name alone when the length is not known); empty
  // otherwise.
  std::string NowPlaying() const;
  // None after Shutdown.
  TAudioOut* AudioOut() const { return audioOut_.get(); }
  TAudio* AudioSource() const { return audioSource_.get(); }
  // With this on, the status text of a file of more than one voice says
  // which plays ("Voice 2 of 3 [mm:ss]"); off, each voice's is "Playing
  // [mm:ss]", as the command line prints it.
  void SetCountsVoices(bool on) { countsVoices_ = on; }

  // The status text for this many bytes handed back at this byte rate:
  // "Playing..." when the rate is 0, else "Playing [mm:ss]".
  static std::string ElapsedText(uint32_t playedBytes, uint32_t avgBytesPerSec);
  // The same for item (from 0) of a file of this many: "Voice 2 of 3 [mm:ss]"
  // when there is more than one.
  static std::string ElapsedText(int item, int itemCount, uint32_t playedBytes,
                                 uint32_t avgBytesPerSec);

  TTextHook OnStatusText;
  TMenuHook OnUpdatePlayMenu;
  // Every error of the player (Device) and "Format not supported"; ShowError
  // with the text when not set. A misuse of the player shows its own box,
  // whatever is set.
  TErrorHook OnError;

 protected:
  bool event(QEvent* event) override;

 private:
  void ReportError(const TSessionError& error);
  void AudioOutRead(void* data, int length, int& result);
  void AudioOutDone(int length, const tWAVEFORMATEX& format);
  void AudioOutStateChange(TAudioOut& sender);
  void PlayNextItem();
  bool StartItem();
  void EndPlayback();
  void SetStatusText(const std::string& text);

  std::unique_ptr<TAudioOut> audioOut_;
  std::unique_ptr<TAudio> audioSource_;
  bool stopRequested_ = false;
  bool countsVoices_ = false;
  uint32_t playedBytes_ = 0;
  std::string statusText_;
  std::string fileName_;
  uint64_t playback_ = 0;  // counts the playbacks begun, to tell stale next-item events
};

}  // namespace tolmira
