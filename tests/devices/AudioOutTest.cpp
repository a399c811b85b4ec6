// The wave output player on the private JACK server's dummy device (48000 Hz,
// two channels).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "TestSupport.h"
#include "devices/audio/AudioOut.h"

namespace tolmira {
namespace {

using devicetest::WaitFor;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a state added later. Until then such a state is logged as "?".
const char* StateName(TAudioState state) {
  switch (state) {
    case asClosed:
      return "closed";
    case asStopped:
      return "stopped";
    case asPlaying:
      return "playing";
    case asPaused:
      return "paused";
  }
  return "?";
}

// A player fed from a byte count, recording every event as text:
// "read N=R" (room N, result R), "done N", "state S", "error T"; the
// internal errors apart, in misuse. The log may be the caller's, to be read
// after the player is gone.
class TRecordedPlayer {
 public:
  // With no log given, events refers to ownLog_. A log passed in must outlive this object, because
  // the player still writes to it while being destroyed.
  explicit TRecordedPlayer(int64_t sourceBytes = 0, std::vector<std::string>* log = nullptr)
      : events(log ? *log : ownLog_), left_(sourceBytes) {
    // The source hands out what fits until left_ is used up, and from then on answers 0, which the
    // player takes as the end. With 120000 bytes and room for 48000, the results are 48000, 48000,
    // 24000 and 0.
    player.OnRead = [this](TAudioOut&, void* data, int length, const tWAVEFORMATEX&, int& result) {
      // The minimum is taken in 64 bits because a source may exceed the range of int. The result
      // still fits, as it is at most length.
      result = static_cast<int>(std::min<int64_t>(length, left_));
      std::fill_n(static_cast<uint8_t*>(data), result, uint8_t{0x40});
      left_ -= result;
      Log("read " + std::to_string(length) + "=" + std::to_string(result));
    };
    // The lengths are also summed, so a test can compare the total handed back with the size of
    // its source.
    player.OnDone = [this](TAudioOut&, const void*, int length, const tWAVEFORMATEX&) {
      doneBytes += length;
      Log("done " + std::to_string(length));
    };
    // The state is asked for when the event fires, so the log shows what a handler sees at that
    // moment.
    player.OnStateChange = [this](TAudioOut& sender) {
      Log(std::string("state ") + StateName(sender.State()));
    };
    player.OnError = [this](TAudioOut&, const TDeviceError& error) {
      Log("error " + error.Text);
      errorKinds.push_back(error.Kind);
    };
    // Misuse stays out of events, so the exact event sequences that tests compare are not
    // disturbed by it.
    player.OnInternalError = [this](TAudioOut&, const TDeviceError& error) {
      EXPECT_EQ(error.Kind, TDeviceErrorKind::WrongState) << error.Text;
      misuse.push_back(error.Text);
    };
  }

  void Log(const std::string& line) { events.push_back(line); }
  void Refill(int64_t bytes) { left_ = bytes; }
  // Returns false without playing when the format is refused or the device does not open. On
  // success Open's reads and its "state stopped" are already logged, while "state playing" arrives
  // only once the event loop runs.
  bool Start(const tWAVEFORMATEX& format) {
    if (!player.InitFormat(&format) || !player.Open()) return false;
    player.Play();
    return true;
  }
  // The closing is reported through the event loop, so this has to keep it running; a plain sleep
  // would never see the state change.
  bool WaitClosed() {
    return WaitFor([&] { return player.State() == asClosed; }, 30000);
  }
  // rfind with position 0 matches only at the start of a line. "state" therefore counts every
  // state event, and "done" counts buffers of any length.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  std::vector<std::string> ownLog_;

 public:
  // Either ownLog_ or the caller's vector. Tests clear it between phases, so later counts cover
  // only what came after.
  std::vector<std::string>& events;
  std::vector<std::string> misuse;
  std::vector<TDeviceErrorKind> errorKinds;
  int64_t doneBytes = 0;
  // Declared after the log and the counters and so destroyed before them: the events fired during
  // its destruction still find them alive.
  TAudioOut player;

 private:
  int64_t left_;
};

// One second is 48000 * 4 = 192000 bytes, so a buffer of the default 250 ms holds 48000 bytes. The
// 48000 in the expected events is that byte count, not the sample rate.
const tWAVEFORMATEX kStereo48k = MakePcmFormat(2, 48000, 16);

tWAVEFORMATEX Format(uint16_t channels, uint32_t rate, uint16_t bits) {
  return MakePcmFormat(channels, rate, bits);
}

// --- settings and misuse ----------------------------------------------------

TEST(AudioOutSettings, BufferSizeFollowsTheFormatAndTheDuration) {
  tWAVEFORMATEX noAlign = Format(1, 22050, 8);
  noAlign.nAvgBytesPerSec = 2205;
  noAlign.nBlockAlign = 0;
  // Worked out: 176400 bytes/s for 250 ms is 44100. For 333 ms it is 58741, cut to 14685 blocks of
  // 4 bytes, 58740. 22050 bytes/s for 250 ms is 5512.5, cut to 5512. Without a block size, 2205
  // goes up to 2206.
  struct Case {
    const char* what;
    tWAVEFORMATEX format;
    int milliseconds;
    int bytes;
  } const cases[] = {
      {"44100 16-bit stereo", Format(2, 44100, 16), 250, 44100},
      {"rounded down to whole blocks", Format(2, 44100, 16), 333, 58740},
      {"22050 8-bit mono", Format(1, 22050, 8), 250, 5512},
      {"no block alignment: odd made even", noAlign, 1000, 2206},
  };
  for (const Case& c : cases) {
    TAudioOut player;
    EXPECT_EQ(player.BufferSizeBytes(), 0) << c.what;
    player.SetBufferSizeMS(c.milliseconds);
    ASSERT_TRUE(player.InitFormat(&c.format)) << c.what;
    EXPECT_EQ(player.BufferSizeBytes(), c.bytes) << c.what;
  }
}

TEST(AudioOutSettings, BufferCountAndDurationHaveFloorsAndWaitForClosed) {
  // Ten seconds of sound make 40 buffers, so the source cannot run dry while Open fills its queue.
  TRecordedPlayer recorded(48000 * 4 * 10);
  TAudioOut& player = recorded.player;
  EXPECT_EQ(player.NoOfBufs(), 16);
  EXPECT_EQ(player.BufferSizeMS(), 250);
  // Both values lie below the floors, 250 ms and 6 buffers, and are raised to them. The 8 set
  // afterwards is above the floor and taken as it is.
  player.SetBufferSizeMS(100);
  player.SetNoOfBufs(3);
  EXPECT_EQ(player.BufferSizeMS(), 250);
  EXPECT_EQ(player.NoOfBufs(), 6);
  player.SetNoOfBufs(8);
  ASSERT_TRUE(recorded.Start(kStereo48k));
  // Open filled NoOfBufs - 1 buffers.
  EXPECT_EQ(recorded.Count("read "), 7);

  // On an open player all three settings keep their old values, yet the three calls together leave
  // a single entry in misuse. The refused Open below adds the second.
  player.SetBufferSizeMS(1000);
  player.SetNoOfBufs(20);
  player.SetDeviceID(1);
  EXPECT_EQ(player.BufferSizeMS(), 250);
  EXPECT_EQ(player.NoOfBufs(), 8);
  EXPECT_EQ(player.DeviceID(), TAudioOut::kWaveMapper);
  EXPECT_EQ(recorded.misuse, (std::vector<std::string>{"Wrong state!"}));
  EXPECT_FALSE(player.Open());
  EXPECT_EQ(recorded.misuse, (std::vector<std::string>{"Wrong state!", "Wrong state!"}));
  player.Stop();
  ASSERT_TRUE(recorded.WaitClosed());
}

TEST(AudioOutSettings, DeviceNumbersMapToTheListedOutputs) {
  TAudioOut player;
  ASSERT_GE(player.NoOfDevs(), 1u);
  EXPECT_THAT(player.DeviceNames(), testing::Contains("JACK: system"));
  EXPECT_EQ(player.DeviceID(), TAudioOut::kWaveMapper);
  // The setter counts from 1 and keeps 0 for the wave mapper, while the getter gives the index
  // from 0: setting 1 reads back as 0. A number past the last device selects the mapper again.
  player.SetDeviceID(1);
  EXPECT_EQ(player.DeviceID(), 0u);
  player.SetDeviceID(player.NoOfDevs() + 1);
  EXPECT_EQ(player.DeviceID(), TAudioOut::kWaveMapper);
  // A real device is chosen first, so that setting 0 has something to change.
  player.SetDeviceID(1);
  player.SetDeviceID(0);
  EXPECT_EQ(player.DeviceID(), TAudioOut::kWaveMapper);
}

TEST(AudioOutSettings, OpenRefusesMisuseAsAnInternalError) {
  TRecordedPlayer recorded;
  TAudioOut& player = recorded.player;
  EXPECT_FALSE(player.Open());
  // The recorder's constructor assigned OnRead, so it is taken away here. The missing format is
  // reported first, the missing handler only once a format is set.
  player.OnRead = nullptr;
  ASSERT_TRUE(player.InitFormat(&kStereo48k));
  EXPECT_FALSE(player.Open());
  EXPECT_EQ(player.State(), asClosed);
  EXPECT_EQ(recorded.misuse, (std::vector<std::string>{"InitFormat not called or call failed!",
                                                       "OnRead not assigned!"}));
  // A refused Open makes no state change and no device error.
  EXPECT_TRUE(recorded.events.empty());
}

TEST(AudioOutSettings, FormatsItCannotPlayAreRefusedAndForgotten) {
  tWAVEFORMATEX notPcm = kStereo48k;
  notPcm.wFormatTag = 3;
  tWAVEFORMATEX noChannels = kStereo48k;
  noChannels.nChannels = 0;
  tWAVEFORMATEX noBits = kStereo48k;
  noBits.wBitsPerSample = 0;
  tWAVEFORMATEX noRate = kStereo48k;
  noRate.nSamplesPerSec = 0;
  tWAVEFORMATEX tooWide = kStereo48k;
  tooWide.wBitsPerSample = 40;
  // Each format differs from a playable one in a single field, so each refusal can be traced to
  // that field.
  for (const tWAVEFORMATEX& format : {notPcm, noChannels, noBits, noRate, tooWide}) {
    TRecordedPlayer recorded;
    // A good format goes in first. The refused one must erase it, which shows in the buffer size
    // of 0 and in Open complaining that no format was set.
    ASSERT_TRUE(recorded.player.InitFormat(&kStereo48k));
    EXPECT_FALSE(recorded.player.InitFormat(&format));
    EXPECT_EQ(recorded.player.BufferSizeBytes(), 0);
    ASSERT_EQ(recorded.events.size(), 1u);
    EXPECT_THAT(recorded.events[0], testing::StartsWith("error The wave format is not supported"));
    EXPECT_EQ(recorded.errorKinds, std::vector{TDeviceErrorKind::FormatNotSupported});
    EXPECT_FALSE(recorded.player.Open());
    EXPECT_EQ(recorded.misuse, (std::vector<std::string>{"InitFormat not called or call failed!"}));
  }
}

// --- event sequences ---------------------------------------------------------

TEST(AudioOutEvents, TwoAndAHalfBuffersPlayAndThePlayerClosesItself) {
  TRecordedPlayer recorded(int64_t{48000} * 4 * 5 / 8);  // 2.5 buffers of 250 ms
  TAudioOut& player = recorded.player;
  ASSERT_TRUE(player.InitFormat(&kStereo48k));
  const int full = player.BufferSizeBytes();
  ASSERT_EQ(full, 48000);
  const std::string room = std::to_string(full);
  ASSERT_TRUE(player.Open());
  EXPECT_EQ(player.State(), asStopped);
  // The read that returns 0 ends the filling early, although 15 buffers could be queued. The short
  // third buffer is queued with its 24000 bytes.
  EXPECT_THAT(recorded.events,
              ElementsAre("read " + room + "=48000", "read " + room + "=48000",
                          "read " + room + "=24000", "read " + room + "=0", "state stopped"));
  recorded.events.clear();
  player.Play();
  // State changes within Play, but its event is delivered later by the event loop.
  EXPECT_EQ(player.State(), asPlaying);
  EXPECT_TRUE(recorded.events.empty()) << "Play fires no event";
  ASSERT_TRUE(recorded.WaitClosed());
  // The first buffer to come back is offered to the source again, which answers 0. After that
  // nothing more is read, and the two remaining buffers play out before the player stops and
  // closes.
  EXPECT_THAT(recorded.events,
              ElementsAre("state playing", "done 48000", "read " + room + "=0", "done 48000",
                          "done 24000", "state stopped", "state closed"));
}

TEST(AudioOutEvents, StopHandsBackEveryQueuedBufferThenCloses) {
  // A minute of sound, so only Stop can end this playback.
  TRecordedPlayer recorded(int64_t{48000} * 4 * 60);
  TAudioOut& player = recorded.player;
  ASSERT_TRUE(recorded.Start(kStereo48k));
  ASSERT_TRUE(WaitFor([&] { return recorded.Count("done") >= 2; }));
  recorded.events.clear();
  player.Stop();
  // Within Stop: stopped at once, then the 15 buffers in flight come back
  // with the length they were queued with; no more reads.
  std::vector<std::string> expected{"state stopped"};
  // 15 is the default of 16 buffers less one, the number Open fills; every buffer played since has
  // been refilled.
  for (int i = 0; i < 15; ++i) expected.push_back("done 48000");
  EXPECT_THAT(recorded.events, ElementsAreArray(expected));
  // Closing needs the event loop, so right after Stop the player is stopped but not yet closed.
  EXPECT_EQ(player.State(), asStopped);
  ASSERT_TRUE(recorded.WaitClosed());
  EXPECT_EQ(recorded.events.back(), "state closed");
  EXPECT_EQ(recorded.Count("state"), 2);
  player.Stop();  // closed: nothing happens
  EXPECT_EQ(recorded.events.back(), "state closed");
}

TEST(AudioOutEvents, SourceWithoutDataComesBackToClosed) {
  TRecordedPlayer recorded(0);
  TAudioOut& player = recorded.player;
  ASSERT_TRUE(player.InitFormat(&kStereo48k));
  ASSERT_TRUE(player.Open());
  player.Play();
  ASSERT_TRUE(recorded.WaitClosed());
  // With nothing queued there is no "done", but the player still passes through playing and
  // stopped before it closes.
  EXPECT_THAT(recorded.events, ElementsAre("read 48000=0", "state stopped", "state playing",
                                           "state stopped", "state closed"));
}

TEST(AudioOutEvents, ReleaseWaitsForTheDeviceToClose) {
  std::vector<std::string> log;
  auto recorded = std::make_unique<TRecordedPlayer>(int64_t{48000} * 4 * 60, &log);
  ASSERT_TRUE(recorded->Start(kStereo48k));
  ASSERT_TRUE(WaitFor([&] { return recorded->Count("done") >= 1; }));
  // The test runs no event loop after this, so the last log line proves that the destructor itself
  // saw the closing through.
  recorded.reset();
  EXPECT_EQ(log.back(), "state closed");
  EXPECT_EQ(std::count(log.begin(), log.end(), "state stopped"), 2);  // after Open, and Stop

  // Opened but never played: nothing was queued, so nothing is waited for.
  log.clear();
  recorded = std::make_unique<TRecordedPlayer>(48000 * 4, &log);
  ASSERT_TRUE(recorded->player.InitFormat(&kStereo48k));
  ASSERT_TRUE(recorded->player.Open());
  recorded.reset();
  EXPECT_EQ(log.back(), "state closed");
  // Open read the source's 192000 bytes into four full buffers. As they were never played, they
  // are not handed back.
  EXPECT_EQ(std::count(log.begin(), log.end(), "done 48000"), 0);
}

TEST(AudioOutEvents, PlaysAgainAfterClosing) {
  // Two buffers for the first play. The second play starts the same player again with a new format
  // call and a new Open.
  TRecordedPlayer recorded(48000 * 4 / 2);
  ASSERT_TRUE(recorded.Start(kStereo48k));
  ASSERT_TRUE(recorded.WaitClosed());
  recorded.events.clear();
  recorded.Refill(48000);  // one buffer
  ASSERT_TRUE(recorded.Start(kStereo48k));
  ASSERT_TRUE(recorded.WaitClosed());
  EXPECT_EQ(recorded.Count("done"), 1);
  EXPECT_EQ(recorded.events.back(), "state closed");
}

// --- formats -------------------------------------------------------------------

// Every playable format reaches the 48000 Hz stereo device to its last byte.
TEST(AudioOutFormats, EveryWidthChannelCountAndRatePlaysToTheEnd) {
  const tWAVEFORMATEX formats[] = {
      Format(2, 44100, 8),  Format(2, 44100, 16), Format(2, 44100, 24),
      Format(2, 44100, 32), Format(1, 36000, 16), Format(6, 48000, 16),
      Format(1, 9000, 16),  Format(1, 18000, 8),  Format(6, 36000, 24),
  };
  for (const tWAVEFORMATEX& format : formats) {
    const std::string what = std::to_string(format.nChannels) + " channels, " +
                             std::to_string(format.nSamplesPerSec) + " Hz, " +
                             std::to_string(format.wBitsPerSample) + " bits";
    // 0.6 s, and a partial frame at the end.
    const int64_t bytes = int64_t{format.nAvgBytesPerSec} * 6 / 10 + 1;
    // For 44100 Hz 16-bit stereo this is 176400 * 6 / 10 + 1 = 105841 bytes: two buffers of 44100
    // and one of 17641. In 8-bit mono the extra byte is a whole frame.
    TRecordedPlayer recorded(bytes);
    ASSERT_TRUE(recorded.Start(format)) << what;
    ASSERT_TRUE(recorded.WaitClosed()) << what;
    EXPECT_EQ(recorded.doneBytes, bytes) << what;
    EXPECT_EQ(recorded.Count("error"), 0) << what;
    EXPECT_EQ(recorded.events.back(), "state closed") << what;
  }
}

// --- a sound server that goes away ---------------------------------------------

constexpr char kOwnServerVariable[] = "TOLMIRA_TEST_OWN_JACK_SERVER";

// Three steps up from this source file lead to the root of the tree. If the compiler was given a
// relative path, the result depends on the working directory.
std::string JackServerScript() {
  // The script lives in the source tree beside the tests.
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
          "jack-server")
      .string();
}

// The arguments go to the shell as they are, so callers quote the paths in them. Callers that look
// at the result test it only for 0.
int RunJackServerScript(const std::string& arguments) {
  // The script says on stderr why a server did not start.
  return std::system(("'" + JackServerScript() + "' " + arguments + " >/dev/null").c_str());
}

// jackd allows eight servers per machine, shared with every other test that
// starts one; a start that finds no room is tried again.
bool StartJackServer(const std::string& name, const std::string& pidFile) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (RunJackServerScript("start " + name + " '" + pidFile + "'") == 0) return true;
    // This blocks the event loop too, so it is called only while no playback is running.
    QThread::msleep(1000);
  }
  return false;
}

// The scenario runs in a child process of its own on a second private server
// that it stops and starts again: the shared server of the other tests is
// left alone, and libjack serves one server per process.
TEST(AudioOutDevice, ServerThatStopsEndsInAnErrorAndPlaysOnceBack) {
  // The same test body plays both roles: without the variable it is the parent that launches the
  // child, with it the child that runs the scenario.
  const char* own = std::getenv(kOwnServerVariable);
  if (!own) {
    testsupport::TempDir dir;
    // Named after the build folder ("build", "build-asan"), so that every
    // clone takes the same few names: jackd keeps eight server slots, and
    // frees the slot of a server that died without stopping only when one of
    // the same name starts again.
    const std::string name = "tolmira-own-" + QDir(QCoreApplication::applicationDirPath() + "/..")
                                                  .canonicalPath()
                                                  .section('/', -1)
                                                  .toStdString();
    const std::string pidFile = dir.File("jack.pid");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The first space separates the two parts, so the name must not contain one; the path may.
    environment.insert(kOwnServerVariable, QString::fromStdString(name + " " + pidFile));
    // libjack takes its server's name from this variable, so it has to be in the environment
    // before the child starts.
    environment.insert("JACK_DEFAULT_SERVER", QString::fromStdString(name));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AudioOutDevice.ServerThatStopsEndsInAnErrorAndPlaysOnceBack"});
    const bool finished = child.waitForFinished(180000);
    // Runs before the assertions, so a child that failed or hung does not leave its server behind.
    RunJackServerScript("stop '" + pidFile + "'");
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(finished) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // An exit code of 0 is not enough: a filter that matches no test also succeeds. This line
    // shows that the scenario really ran.
    EXPECT_THAT(output, testing::HasSubstr("[  PASSED  ] 1 test")) << output;
    return;
  }
  // In the child: "NAME PIDFILE" of the server this process may stop.
  const std::string spec = own;
  const std::string name = spec.substr(0, spec.find(' '));
  const std::string pidFile = spec.substr(spec.find(' ') + 1);

  {
    // No server runs yet. The block ends this player before the first server starts, and its error
    // is about the missing output, not about the format.
    TRecordedPlayer recorded(48000);
    EXPECT_EQ(recorded.player.NoOfDevs(), 0u);
    EXPECT_FALSE(recorded.player.InitFormat(&kStereo48k));
    EXPECT_THAT(recorded.events, ElementsAre(testing::StartsWith("error No audio output device")));
    EXPECT_EQ(recorded.errorKinds, std::vector{TDeviceErrorKind::NoOutput});
  }

  ASSERT_TRUE(StartJackServer(name, pidFile));
  // Two minutes of sound, so the playback cannot reach its end before the server is stopped.
  TRecordedPlayer recorded(int64_t{48000} * 4 * 120);
  ASSERT_TRUE(recorded.Start(kStereo48k));
  ASSERT_TRUE(WaitFor([&] { return recorded.Count("done") >= 2; }));
  RunJackServerScript("stop '" + pidFile + "'");
  ASSERT_TRUE(recorded.WaitClosed());
  // The error, then the playback ends as after Stop.
  const auto error = std::find_if(recorded.events.begin(), recorded.events.end(), [](auto& e) {
    return e.rfind("error The audio output stopped", 0) == 0;
  });
  // Must hold before the iterator is used; error[1] is then the event logged right after the
  // error.
  ASSERT_NE(error, recorded.events.end());
  EXPECT_EQ(error[1], "state stopped");
  EXPECT_EQ(recorded.Count("error"), 1);
  EXPECT_EQ(recorded.errorKinds, std::vector{TDeviceErrorKind::OutputStopped});
  EXPECT_EQ(recorded.events.back(), "state closed");

  ASSERT_TRUE(StartJackServer(name, pidFile));
  recorded.events.clear();
  recorded.Refill(48000);  // one buffer
  // The same player, in the same process, has to find the restarted server; the cleared log makes
  // the counts below cover this play alone.
  ASSERT_TRUE(recorded.Start(kStereo48k));
  ASSERT_TRUE(recorded.WaitClosed());
  EXPECT_EQ(recorded.Count("error"), 0);
  EXPECT_EQ(recorded.Count("done"), 1);
}

}  // namespace
}  // namespace tolmira
