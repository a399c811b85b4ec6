/*
 * Runs the dump engine against a simulated sampler and checks what it sends, what it stores and
 * how it reports the outcome. A small rig joins the two through a queue: the engine's callbacks
 * append to it, each step feeds one message to the sampler, and the answers go straight back into
 * the engine. A shared log records messages and events in order, with the dump file open or closed
 * at that instant, so most tests compare its last entries. Handlers, folder, channel and retries
 * are set before a transfer starts, because starting one can already send or fail.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>

#include "FZSampler.h"
#include "TestSupport.h"
#include "fz/DumpFileNames.h"
#include "fz/FZDump.h"
#include "fz/FZMessages.h"

namespace tolmira {
namespace {

using testsupport::Bytes;
using testsupport::FileSizeLimit;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Byte 5 holds the message code, so anything under six bytes has none and becomes "?". Byte 4 is
// 0x70 plus the channel and is left out of the name, which keeps log entries equal whatever
// channel a test uses.
std::string NameOf(const Bytes& m) {
  if (m.size() < 6) return "?";
  switch (m[5]) {
    case 0x7F:
      return "request";
    case 0x70:
      return "header";
    case 0x71:
      return "end";
    case 0x72:
      return "ack";
    case 0x73:
      return "abort";
    case 0x74:
      return "block";
  }
  return "?";
}

// Rounds the length up to whole 64-byte blocks and fills with zeros, as the last block of a
// transfer is filled. A file of 1016 bytes gives (1016 + 63) / 64 = 16 blocks, so 1024 bytes; a
// length that is already a multiple of 64 is unchanged, and an empty input stays empty.
Bytes Padded(Bytes bytes) {
  bytes.resize((bytes.size() + 63) / 64 * 64, 0);
  return bytes;
}

Bytes Message(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// For dumps whose data carries no header of its own: the simulated sampler announces these fields
// in place of ones taken from the data. The remaining fields keep the defaults of the struct.
fz::TDumpHeaderFields VoiceHeader(uint16_t blockCount) {
  fz::TDumpHeaderFields h;
  h.Kind = fz::dkVoice;
  h.VoiceCount = 1;
  h.BlockCount = blockCount;
  return h;
}

// The engine on one end of a cable, the simulated sampler on the other. The
// log names every message the engine sends and every event, with the state
// of the dump file at that moment.
class Rig {
 public:
  // The callbacks below capture this, so a Rig has to stay where it was built: in a copied or
  // moved one they would still write to the log and queue of the first.
  explicit Rig(sim::TFZSampler theSampler = sim::TFZSampler()) : sampler(theSampler) {
    engine.OnSendSysEx = [this](const uint8_t* data, int32_t length) {
      // The bytes are copied because the log entry, the record of sent messages and the queue all
      // outlive this call. The log entry is made inside the callback, so its open or closed mark
      // shows whether the engine closed the file before or after sending.
      Bytes m(data, data + length);
      log.push_back(NameOf(m) + FileState());
      sent.push_back(m);
      toSampler.push_back(m);
    };
    // Both outcomes raise doneCalls, which also shuts Deliver. Halt raises no such event, so tests
    // that halt expect a count of zero.
    engine.OnDumpDone = [this](bool success) {
      log.push_back(std::string(success ? "done(true)" : "done(false)") + FileState());
      ++doneCalls;
    };
    engine.OnDumpError = [this](const std::string& text) { log.push_back("error:" + text); };
    // The pause is recorded and no time is spent: the rig remembers that it runs, and a later
    // step, or the test itself, ends it by calling EndPause.
    engine.OnPause = [this](int ms) {
      log.push_back("pause " + std::to_string(ms));
      pausing = true;
    };
  }

  // As the owner does, nothing more reaches the engine after its end.
  void Deliver(const sim::TMessages& messages) {
    // After Halt the count is still zero, so late answers do reach the engine and the tests can
    // see that it ignores them. The count is read before the batch, not between its messages.
    if (doneCalls > 0) return;
    for (const auto& m : messages) {
      // Counts what passes through here. Messages that a test hands straight to ProcessSysEx are
      // left out, so the total can be compared with the sampler's own answers.
      ++fromSampler;
      engine.ProcessSysEx(m.data(), static_cast<int32_t>(m.size()));
    }
  }
  // One message across to the sampler and its answers back; the pause
  // passes once nothing else is under way, as it would on the cable.
  bool Step() {
    // Queued messages go before the pause ends. After StartSend the first step therefore carries
    // the request, and the second ends the pause and lets the engine queue its header.
    if (!toSampler.empty()) {
      Bytes m = toSampler.front();
      toSampler.pop_front();
      Deliver(sampler.Feed(m));
      return true;
    }
    if (!pausing) return false;
    // Cleared before the call, so that a new pause requested from inside EndPause would stay set
    // and be served by a later step.
    pausing = false;
    engine.EndPause();
    return true;
  }
  // Until both sides are quiet.
  void Pump() {
    // Returns when the queue is empty and no pause runs. A sampler that falls silent also ends the
    // loop, with the transfer still unfinished, which is how the tests reach a stalled dump
    // without waiting.
    while (Step()) {
    }
  }
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }
  // Asking for more entries than exist gives the whole log instead of an iterator before its
  // start, so a log that is too short shows up as a readable mismatch.
  std::vector<std::string> Tail(size_t n) const {
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
  }

  TFZDump engine;
  sim::TFZSampler sampler;
  std::vector<std::string> log;
  std::vector<Bytes> sent;
  std::deque<Bytes> toSampler;
  int fromSampler = 0;
  int doneCalls = 0;
  bool pausing = false;

 private:
  std::string FileState() const { return engine.FileOpen() ? "[open]" : "[closed]"; }
};

// Sorted because a directory iterator promises no order, and whole lists are compared. Names come
// without their folder, and a leftover file of whatever name makes the comparison fail.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// SetChannel and GetChannel count from 1, Channel from 0. Values out of range are pulled to the
// nearest end: 0 gives channel index 0 like 1 does, and 17 and 200 both give 15 like 16 does.
TEST(FZDump, ChannelAndFolderSetters) {
  TFZDump engine;
  struct {
    uint8_t given, channel;
  } channels[] = {{0, 0}, {1, 0}, {2, 1}, {16, 15}, {17, 15}, {200, 15}};
  for (const auto& c : channels) {
    engine.SetChannel(c.given);
    // The cast makes a failure print the channel as a number; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(engine.Channel(), c.channel) << int(c.given);
    EXPECT_EQ(engine.GetChannel(), c.channel + 1);
  }
  const std::string temp = fs::temp_directory_path().string();
  // The folder is kept with one closing slash, so file names can be appended directly. The
  // system's path may or may not end in one, hence the two expectations.
  EXPECT_EQ(TFZDump().Folder(), temp.back() == '/' ? temp : temp + "/");
  struct {
    std::string given, folder;
  } folders[] = {{"/data/dumps", "/data/dumps/"}, {"/data/dumps/", "/data/dumps/"}, {"/", "/"}};
  for (const auto& f : folders) {
    engine.SetFolder(f.given);
    EXPECT_EQ(engine.Folder(), f.folder);
  }
  // No folder chosen: the system's temporary folder, never the working one.
  engine.SetFolder("");
  EXPECT_EQ(engine.Folder(), TFZDump().Folder());
}

TEST(FZDump, LoadFileAcceptsFZHeadersOfKindZeroToThree) {
  TempDir dir;
  // Long enough to have bytes where a dump header would stand, so the refusal comes from what they
  // contain and not from the length.
  Bytes wav = testsupport::RiffFile("WAVE", {Bytes(1088, 0)});
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"full.fzf", sim::MakeDumpImage(0, 1, 4, 2, 4096), true},
      {"voice.fzv", sim::MakeDumpImage(1, 0, 1, 2, 2048), true},
      {"bank.fzb", sim::MakeDumpImage(2, 1, 2, 2, 4096), true},
      {"kind3.fze", sim::MakeDumpImage(3, 0, 0, 0, 1024), true},
      // Right after an accepted file on the same engine: no header of an
      // earlier file may make these pass.
      {"short.fzv", sim::MakeDumpImage(1, 0, 1, 2, 1000), false},
      {"empty.fzv", {}, false},
      {"kind4.fzv", sim::MakeDumpImage(4, 0, 1, 2, 2048), false},
      {"sound.wav", wav, false},
  };
  // One engine serves all the cases in turn, so the order of the table matters: the refused files
  // follow accepted ones and would expose a header left over from the file before.
  TFZDump engine;
  std::vector<std::string> errors;
  engine.OnDumpError = [&](const std::string& text) { errors.push_back(text); };
  for (const auto& c : cases) {
    errors.clear();
    WriteFile(dir.File(c.name), c.bytes);
    EXPECT_EQ(engine.LoadFile(dir.File(c.name)), c.accepted) << c.name;
    // A refused file is reported in three ways at once: the return value, the status and exactly
    // one error text. The error list is cleared per case, so a second report would fail the
    // comparison.
    EXPECT_EQ(engine.StatusCode(), c.accepted ? fsOK : fsFileFormat) << c.name;
    EXPECT_EQ(errors, c.accepted ? std::vector<std::string>{}
                                 : std::vector<std::string>{"File format not supported"})
        << c.name;
    // An accepted file stays open for the send that follows and a refused one is closed again,
    // while its name is kept in both cases.
    EXPECT_EQ(engine.FileOpen(), c.accepted) << c.name;
    EXPECT_EQ(engine.DumpFileName(), dir.File(c.name));
  }
  // A file that cannot be opened takes another path than one of the wrong format: it throws, with
  // the path in the text, instead of returning false and calling OnDumpError.
  try {
    engine.LoadFile(dir.File("missing.fzv"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const ECoreError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + dir.File("missing.fzv")),
              std::string::npos);
  }
}

TEST(FZDump, SendsAWholeFileBlockByBlock) {
  struct Case {
    const char* name;
    Bytes image;
    // Positions count from 1 in the handler and from 0 in the message, and 0 stands for no
    // position, sent as 0x7F. Voice 64 goes out as 0x3F and bank 8 as 0x07. Only the byte that
    // fits the kind is filled. For the full dump and kind 3 the allowed maximum is 0, and the 5
    // and the 3 returned regardless are sent as no position.
    int channel, position;  // as the parameter handler returns them
    int positionMax;
    uint8_t bankByte, voiceByte;
    int blocks;
  } cases[] = {
      {"voice.fzv", sim::MakeDumpImage(1, 0, 1, 2, 2048), 1, 0, 64, 0x7F, 0x7F, 32},
      // A voice file without samples: the last of 16 blocks carries 56 file
      // bytes and 8 zero bytes.
      {"empty.fzv", sim::MakeVoiceImage({}, 18000), 3, 1, 64, 0x7F, 0x00, 16},
      {"top.fzv", sim::MakeDumpImage(1, 0, 1, 2, 2048), 16, 64, 64, 0x7F, 0x3F, 32},
      {"bank.fzb", sim::MakeDumpImage(2, 1, 2, 2, 4096), 2, 8, 8, 0x07, 0x7F, 64},
      {"full.fzf", sim::MakeDumpImage(0, 2, 5, 4, 8192), 1, 5, 0, 0x7F, 0x7F, 128},
      {"kind3.fze", sim::MakeDumpImage(3, 0, 0, 0, 1024), 1, 3, 0, 0x7F, 0x7F, 16},
  };
  for (const auto handshake : {sim::TSamplerHandshake::Casio, sim::TSamplerHandshake::AckRequest})
    for (const auto& c : cases) {
      const bool casio = handshake == sim::TSamplerHandshake::Casio;
      SCOPED_TRACE(std::string(c.name) +
                   (casio ? " to Casio's sampler" : " to an acknowledging one"));
      TempDir dir;
      const std::string path = dir.File(c.name);
      WriteFile(path, c.image);
      // The handler's channel counts from 1 and the sampler's from 0, so channel 3 needs a sampler
      // on 2, and the messages then carry 0x72 in byte 4.
      const auto samplerChannel = static_cast<uint8_t>(c.channel - 1);
      Rig rig{sim::TFZSampler(samplerChannel, {}, handshake)};
      // No maximum can be -1, so this value surviving to the end would show that the engine did
      // not ask for its parameters.
      int askedMax = -1;
      rig.engine.OnGetParameters = [&](int32_t chMin, int32_t chMax, int32_t& channel,
                                       int32_t posMin, int32_t posMax, int32_t& position) {
        EXPECT_EQ(chMin, 1);
        EXPECT_EQ(chMax, 16);
        EXPECT_EQ(channel, 1);
        EXPECT_EQ(posMin, 0);
        EXPECT_EQ(position, 0);
        askedMax = posMax;
        // The handler answers through its reference parameters. They arrive holding the current
        // values, channel 1 and position 0, which a handler that changes nothing would leave in
        // force.
        channel = c.channel;
        position = c.position;
      };
      ASSERT_TRUE(rig.engine.LoadFile(path));
      // The block count is known from loading alone, before anything is sent: 2048 bytes are 32
      // blocks, and the 1016 bytes of the voice without samples are 16, the last one partly
      // filled.
      EXPECT_EQ(rig.engine.BlocksTotal(), c.blocks);
      rig.engine.StartSend();
      EXPECT_TRUE(rig.engine.Sending());
      // StartSend sends just the request and begins the pause. The dump header is still owed, and
      // sending it is left to EndPause.
      EXPECT_TRUE(rig.engine.HeaderPending());
      rig.Pump();

      EXPECT_EQ(askedMax, c.positionMax);
      // An assertion that stops the case, since the request, header and data read below have
      // meaning only if the sampler took the dump to its end.
      ASSERT_EQ(rig.sampler.Phase(), sim::TSamplerPhase::Loaded);
      EXPECT_EQ(rig.sampler.LoadRequest().BankPosition, c.bankByte);
      EXPECT_EQ(rig.sampler.LoadRequest().VoicePosition, c.voiceByte);
      // Offset 1006 of the image is the kind byte of the file's header, which starts at 1000. The
      // request must repeat it.
      EXPECT_EQ(rig.sampler.LoadRequest().Kind, c.image[1006]);
      EXPECT_EQ(rig.sampler.ReceivedHeader().BankPosition, c.bankByte);
      EXPECT_EQ(rig.sampler.ReceivedHeader().VoicePosition, c.voiceByte);
      EXPECT_EQ(rig.sampler.ReceivedData(), Padded(c.image));
      EXPECT_EQ(rig.sampler.FileImage(), Padded(c.image));
      EXPECT_EQ(rig.sampler.BlocksReceived(), c.blocks);
      // The sampler's acknowledges: the header's, every block's, and the
      // request's from the sampler that gives one.
      EXPECT_EQ(rig.fromSampler, c.blocks + (casio ? 1 : 2));
      ASSERT_GE(rig.log.size(), 3u);
      EXPECT_EQ(rig.log[0], "request[open]");
      EXPECT_EQ(rig.log[1], "pause 1000");
      EXPECT_EQ(rig.log[2], "header[open]");
      EXPECT_EQ(rig.Count("pause 1000"), 1);
      EXPECT_EQ(rig.Count("block[open]"), c.blocks);
      // A send that succeeds sends the end while the file is still open, closes it and then
      // reports success. Halt works the other way round, closing before its end goes out.
      EXPECT_EQ(rig.Tail(2), (std::vector<std::string>{"end[open]", "done(true)[closed]"}));
      EXPECT_EQ(rig.doneCalls, 1);
      EXPECT_EQ(rig.engine.BlocksDone(), c.blocks);
      for (const auto& m : rig.sent) EXPECT_EQ(m[4], 0x70 + samplerChannel);
      // The file being sent must come through unchanged, including its length: the zero bytes that
      // fill the last block go to the sampler and not into the file.
      EXPECT_EQ(ReadFile(path), c.image);
    }
}

// The acknowledge of the send request comes while the pause runs: it starts
// nothing, and the first block waits for the dump header's acknowledge.
TEST(FZDump, TheDumpHeaderWaitsForThePauseWhateverAnswersTheRequest) {
  TempDir dir;
  WriteFile(dir.File("v.fzv"), sim::MakeDumpImage(1, 0, 1, 2, 2048));
  Rig rig;
  ASSERT_TRUE(rig.engine.LoadFile(dir.File("v.fzv")));
  rig.engine.StartSend();
  const auto ack = fz::BuildShortMessage(0, fz::cmAcknowledge);
  const auto ackLength = static_cast<int32_t>(ack.size());
  // Two acknowledges, so that neither the first nor a repeated one cuts the pause short or is
  // stored up to release a block later.
  for (int i = 0; i < 2; ++i) rig.engine.ProcessSysEx(ack.data(), ackLength);
  EXPECT_EQ(rig.log, (std::vector<std::string>{"request[open]", "pause 1000"}));
  EXPECT_TRUE(rig.engine.HeaderPending());
  rig.engine.EndPause();
  // The second call must do nothing. A timer that fires twice would otherwise send a second dump
  // header.
  rig.engine.EndPause();
  EXPECT_EQ(rig.Tail(1), std::vector<std::string>{"header[open]"});
  EXPECT_EQ(rig.Count("header[open]"), 1);
  rig.engine.ProcessSysEx(ack.data(), ackLength);
  EXPECT_EQ(rig.Tail(1), std::vector<std::string>{"block[open]"});

  // Halted in the pause: no dump header afterwards.
  Rig halted;
  ASSERT_TRUE(halted.engine.LoadFile(dir.File("v.fzv")));
  halted.engine.StartSend();
  halted.engine.Halt();
  halted.engine.EndPause();
  // The file was open when the request went out and is closed by the time Halt sends its end. No
  // done entry follows, and the late EndPause adds nothing.
  EXPECT_EQ(halted.log, (std::vector<std::string>{"request[open]", "pause 1000", "end[closed]"}));
}

TEST(FZDump, SendWithoutParameterHandlerKeepsChannelAndSendsNoPosition) {
  TempDir dir;
  WriteFile(dir.File("v.fzv"), sim::MakeDumpImage(1, 0, 1, 2, 2048));
  // The same channel in both ways of counting: 4 here is the 5 given to SetChannel. Without a
  // handler the engine must keep that channel rather than fall back to its default.
  Rig rig{sim::TFZSampler(4)};
  rig.engine.SetChannel(5);
  ASSERT_TRUE(rig.engine.LoadFile(dir.File("v.fzv")));
  rig.engine.StartSend();
  rig.Pump();
  EXPECT_EQ(rig.doneCalls, 1);
  EXPECT_EQ(rig.sampler.LoadRequest().VoicePosition, 0x7F);
  EXPECT_EQ(rig.engine.MemoryPosition(), 0x7F);
}

// The received kind selects the extension, and a kind the engine doesn't know gives a name with
// none. The kind 3 case announces zero blocks and still succeeds, while a voice dump with zero
// blocks is refused as having no data.
TEST(FZDump, ReceivesADumpIntoAFileNamedByItsKind) {
  struct Case {
    const char* name;
    Bytes image;
    std::string extension;
    uint8_t samplerChannel;
  } cases[] = {
      {"voice", sim::MakeDumpImage(1, 0, 1, 2, 2048), ".fzv", 0},
      {"bank", sim::MakeDumpImage(2, 1, 3, 2, 4096), ".fzb", 0},
      {"full", sim::MakeDumpImage(0, 2, 5, 4, 8192), ".fzf", 0},
      {"kind 3 without blocks", sim::MakeDumpImage(3, 0, 0, 0, 1024), ".fze", 0},
      {"unknown kind", sim::MakeDumpImage(7, 0, 1, 1, 1024), "", 0},
      {"sampler on channel 10", sim::MakeDumpImage(1, 0, 1, 2, 2048), ".fzv", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Rig rig{sim::TFZSampler(c.samplerChannel)};
    rig.engine.SetFolder(dir.Path().string());
    rig.engine.StartReceive();
    EXPECT_FALSE(rig.engine.Sending());
    // Read now because DumpFileName changes when the receive finishes. The file exists, empty,
    // from the start, so its stem is taken before any data comes.
    const std::string temp = rig.engine.DumpFileName();
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_EQ(fs::file_size(temp), 0u);

    rig.Deliver(rig.sampler.StartDump(c.image));
    rig.Pump();

    EXPECT_EQ(rig.sampler.Phase(), sim::TSamplerPhase::Dumped);
    EXPECT_EQ(rig.log.back(), "done(true)[closed]");
    EXPECT_EQ(rig.doneCalls, 1);
    EXPECT_EQ(rig.engine.StatusCode(), fsOK);
    // Replaces the four characters of ".tmp" and keeps the stem: FZ_0000001A.tmp holding a voice
    // would become FZ_0000001A.fzv.
    const std::string expectedName = temp.substr(0, temp.size() - 4) + c.extension;
    EXPECT_EQ(rig.engine.DumpFileName(), expectedName);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(ReadFile(expectedName), Padded(c.image));
    // One file in the folder means the temporary one was renamed rather than copied, and that
    // nothing else was left beside it.
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{fs::path(expectedName).filename()});
    // The answers go to the channel of the sampler's dump header, where the
    // sampler listens, whatever the engine's own channel.
    for (const auto& m : rig.sent) EXPECT_EQ(m, rig.engine.AckMessage());
    EXPECT_EQ(rig.engine.AckMessage()[4], 0x70 + c.samplerChannel);
  }
}

TEST(FZDump, ReceivedFileGetsItsHeaderAtOffset1000EvenWhenShorter) {
  TempDir dir;
  Rig rig;
  rig.engine.SetFolder(dir.Path().string());
  rig.engine.StartReceive();
  Bytes data(640);
  // Setting the lowest bit leaves no zero byte in the data, so the zero gap checked below cannot
  // be mistaken for received bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i | 1);
  rig.Deliver(rig.sampler.StartDump(data, VoiceHeader(2)));
  rig.Pump();

  ASSERT_EQ(rig.log.back(), "done(true)[closed]");
  // One acknowledge for the dump header and one for each of the 640 / 64 = 10 blocks.
  EXPECT_EQ(rig.Count("ack[open]"), 11);
  const Bytes file = ReadFile(rig.engine.DumpFileName());
  // The header is 16 bytes long and is written at 1000, past the end of the 640 data bytes. The
  // file therefore grows to 1016, the 360 bytes between read as zeros, and nothing fills it up to
  // a whole block.
  ASSERT_EQ(file.size(), 1016u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 640), data);
  EXPECT_EQ(Bytes(file.begin() + 640, file.begin() + 1000), Bytes(360, 0));
  // Built from the announced fields, as the data held no header. The 0x01 at index 6 lands at file
  // offset 1006 and is the kind byte that the other tests read from their images.
  EXPECT_EQ(Bytes(file.begin() + 1000, file.end()),
            (Bytes{0x68, 0x90, 0x67, 0x1C, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x02,
                   0x00, 0x00, 0x00}));
}

// A receive keeps the blocks that came under its partial name, and no file
// when none came; a send stopped by us after its header may have left part
// of the dump in the sampler.
TEST(FZDump, FailuresAbortCloseAnnounceThenReport) {
  struct Case {
    const char* name;
    bool send;
    sim::TSamplerFaults faults;
    uint16_t blockCount;  // announced by the sampler's dump header
    bool haltAfter;
    std::vector<std::string> tail;
    int32_t status;
    uintmax_t keptBytes;  // receive: what stays under the partial name
  };
  // Blocks are counted from 1, and 0 switches a fault off. The bad copies outnumber the default
  // retries by one, so the receive has to give up rather than recover.
  const auto faults = [](int abortAt, int badAt, int silentFrom) {
    sim::TSamplerFaults f;
    f.AbortAtBlock = abortAt;
    f.BadChecksumAtBlock = badAt;
    // One bad copy more than the engine asks for again.
    f.BadChecksumCopies = TFZDump::kDefaultRetries + 1;
    f.SilentFromBlock = silentFrom;
    return f;
  };
  // The kept sizes follow from the failing block: damage or silence at block 3 leaves two blocks,
  // 2 * 64 = 128 bytes, and an abort at block 2 leaves 64. In failures the file is closed before
  // done(false) and the error text comes last, so a handler may already open or move the file.
  // Halted cases end with the end message and report neither.
  const Case cases[] = {
      {"send aborted by the sampler at block 5",
       true,
       faults(5, 0, 0),
       2,
       false,
       {"block[open]", "done(false)[closed]", "error:Error reported from sampler"},
       fsSamplerError,
       0},
      {"send unanswered from block 3, then Halt",
       true,
       faults(0, 0, 3),
       2,
       true,
       {"block[open]", "block[open]", "end[closed]"},
       fsOK,
       0},
      {"receive with a damaged block 3, every copy of it",
       false,
       faults(0, 3, 0),
       2,
       false,
       {"abort[open]", "end[open]", "done(false)[closed]", "error:Checksum error"},
       fsChecksum,
       128},
      {"receive aborted by the sampler at block 2",
       false,
       faults(2, 0, 0),
       2,
       false,
       {"ack[open]", "done(false)[closed]", "error:Error reported from sampler"},
       fsSamplerError,
       64},
      {"receive of a dump that announces no data",
       false,
       faults(0, 0, 0),
       0,
       false,
       {"abort[open]", "done(false)[closed]", "error:No data in the message"},
       fsNoData,
       0},
      {"receive that stops at block 3, then Halt",
       false,
       faults(0, 0, 3),
       2,
       true,
       {"ack[open]", "end[closed]"},
       fsOK,
       128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Rig rig{sim::TFZSampler(0, c.faults)};
    const Bytes image = sim::MakeDumpImage(1, 0, 1, c.blockCount, 2048);
    if (c.send) {
      WriteFile(dir.File("v.fzv"), image);
      ASSERT_TRUE(rig.engine.LoadFile(dir.File("v.fzv")));
      rig.engine.StartSend();
      rig.Pump();
    } else {
      rig.engine.SetFolder(dir.Path().string());
      rig.engine.StartReceive();
      rig.Deliver(rig.sampler.StartDump(image));
      rig.Pump();
    }
    if (c.haltAfter) {
      // Silence alone ends nothing: the engine has no outcome yet, and it is Halt that closes the
      // file and sends the end.
      EXPECT_EQ(rig.doneCalls, 0);
      rig.engine.Halt();
    }
    EXPECT_EQ(rig.Tail(c.tail.size()), c.tail);
    EXPECT_EQ(rig.engine.StatusCode(), c.status);
    EXPECT_EQ(rig.doneCalls, c.haltAfter ? 0 : 1);
    EXPECT_FALSE(rig.engine.FileOpen());
    if (c.send) {
      EXPECT_EQ(ReadFile(dir.File("v.fzv")), image);
      // True for the send that was halted and false for the one the sampler aborted itself,
      // although neither delivered the whole file.
      EXPECT_EQ(rig.engine.IncompleteAtSampler(), c.haltAfter);
    } else if (c.keptBytes == 0) {
      // With no block received the empty temporary file is removed, and the empty partial name
      // tells the caller that there is nothing to look for.
      EXPECT_EQ(rig.engine.PartialFileName(), "");
      EXPECT_TRUE(FilesIn(dir.Path()).empty());
    } else {
      const std::string kept = rig.engine.PartialFileName();
      EXPECT_TRUE(std::regex_match(fs::path(kept).filename().string(),
                                   std::regex("FZ_[0-9A-F]{8}\\.partial\\.fzv")))
          << kept;
      EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{fs::path(kept).filename()});
      // The blocks as they came, without a header.
      EXPECT_EQ(ReadFile(kept), Bytes(image.begin(), image.begin() + c.keptBytes));
    }
    // The transfer has ended: nothing more goes out.
    const size_t logged = rig.log.size();
    const auto ack = fz::BuildShortMessage(0, fz::cmAcknowledge);
    rig.engine.ProcessSysEx(ack.data(), static_cast<int32_t>(ack.size()));
    EXPECT_EQ(rig.log.size(), logged);
  }
}

// Casio's sampler answers a damaged block with an error and waits for it
// again, and takes an error after a data block as "send it again".
TEST(FZDump, ABlockGoesAgainAfterAnErrorUpToTheRetries) {
  struct Case {
    const char* name;
    bool send;
    int copies;  // bad copies of block 3
    // A block may be sent once plus this many times. With 3 retries, three bad copies still end
    // well on the fourth attempt, and a fourth bad one ends the transfer. With 0 the first error
    // is final.
    int retries;
    bool success;
    int resends;
    std::string error;
  } cases[] = {
      {"send answered once with an error", true, 1, 3, true, 1, ""},
      {"send answered three times", true, 3, 3, true, 3, ""},
      {"send answered once more than allowed", true, 4, 3, false, 3, "Error reported from sampler"},
      {"send without retries", true, 1, 0, false, 0, "Error reported from sampler"},
      {"receive of one damaged block", false, 1, 3, true, 1, ""},
      {"receive of three damaged copies", false, 3, 3, true, 3, ""},
      {"receive of one damaged copy more than allowed", false, 4, 3, false, 3, "Checksum error"},
      {"receive without retries", false, 1, 0, false, 0, "Checksum error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // One table drives both directions: a send case makes the sampler answer block 3 with errors,
    // a receive case makes it send block 3 with bad checksums. The fault of the other direction
    // keeps its default.
    sim::TSamplerFaults faults;
    (c.send ? faults.ErrAtBlock : faults.BadChecksumAtBlock) = 3;
    (c.send ? faults.ErrCopies : faults.BadChecksumCopies) = c.copies;
    Rig rig{sim::TFZSampler(0, faults)};
    rig.engine.SetRetries(c.retries);
    const Bytes image = sim::MakeDumpImage(1, 0, 1, 1, 1024);
    if (c.send) {
      WriteFile(dir.File("v.fzv"), image);
      ASSERT_TRUE(rig.engine.LoadFile(dir.File("v.fzv")));
      rig.engine.StartSend();
    } else {
      rig.engine.SetFolder(dir.Path().string());
      rig.engine.StartReceive();
      rig.Deliver(rig.sampler.StartDump(image));
    }
    rig.Pump();
    EXPECT_EQ(rig.doneCalls, 1);
    // On failure the error text is the last entry, after done(false), so the same check covers
    // both outcomes.
    EXPECT_EQ(rig.log.back(), c.success ? "done(true)[closed]" : "error:" + c.error);
    EXPECT_EQ(rig.engine.Resends(), c.resends);
    if (c.send) {
      // The sampler can refuse no more copies than it is sent. Four wanted errors with 3 retries
      // give min(4, 4) = 4, and one error with 0 retries gives min(1, 1) = 1.
      EXPECT_EQ(rig.sampler.ErrorsSent(), std::min(c.copies, c.retries + 1));
      if (c.success) {
        EXPECT_EQ(rig.sampler.ReceivedData(), image);
      }
    } else {
      // Once the retries are spent the end of dump stops the sampler, which
      // would send the block for ever after another error.
      EXPECT_EQ(rig.sampler.BlocksResent(), c.resends);
      EXPECT_EQ(rig.sampler.Phase(),
                c.success ? sim::TSamplerPhase::Dumped : sim::TSamplerPhase::Idle);
      const std::string name = rig.engine.DumpFileName();
      EXPECT_EQ(fs::path(name).extension(), ".fzv");
      if (c.success) {
        EXPECT_EQ(ReadFile(name), image);
      } else {
        // After a failed receive DumpFileName follows the rename and equals the partial name. The
        // size is that of the two blocks before the damaged third.
        EXPECT_EQ(name, rig.engine.PartialFileName());
        EXPECT_EQ(fs::file_size(name), 2u * 64);
      }
    }
  }
}

// The retries are counted per block: a sampler that asks for every block
// twice is served to the end with one retry.
TEST(FZDump, RetriesAreCountedForEachBlockAlone) {
  TempDir dir;
  const Bytes image = sim::MakeDumpImage(1, 0, 1, 1, 1024);
  WriteFile(dir.File("v.fzv"), image);
  Rig rig;
  rig.engine.SetRetries(1);
  ASSERT_TRUE(rig.engine.LoadFile(dir.File("v.fzv")));
  rig.engine.StartSend();
  const auto error = fz::BuildShortMessage(0, fz::cmAbort);
  bool askedAgain = false;
  // A hand-written form of Pump, because the test has to step between the queue and the sampler.
  // It runs while messages wait or the pause does, and ends the pause once the queue is empty.
  while (!rig.toSampler.empty() || rig.pausing) {
    if (rig.toSampler.empty()) {
      rig.pausing = false;
      rig.engine.EndPause();
      continue;
    }
    const Bytes m = rig.toSampler.front();
    rig.toSampler.pop_front();
    const bool block = m[5] == fz::cmDataBlock;
    // The first copy of a block is dropped and answered with an error in the sampler's place. The
    // engine then queues the same block again, and that copy reaches the sampler, which sees each
    // block once.
    if (block && !askedAgain) {
      askedAgain = true;
      rig.engine.ProcessSysEx(error.data(), static_cast<int32_t>(error.size()));
      continue;
    }
    // Reset when the repeated copy passes, so the next block is refused once as well. Header and
    // end messages leave the flag alone.
    if (block) askedAgain = false;
    rig.Deliver(rig.sampler.Feed(m));
  }
  EXPECT_EQ(rig.log.back(), "done(true)[closed]");
  // 1024 bytes are 16 blocks, each repeated once. A retry count kept for the whole transfer would
  // have been spent on the first block and failed on the second.
  EXPECT_EQ(rig.engine.Resends(), 16);
  EXPECT_EQ(rig.sampler.ReceivedData(), image);
}

// Casio's remote save: the receive asks for the dump, on its channel.
TEST(FZDump, AReceiveCanAskTheSamplerForItsDump) {
  struct Case {
    const char* name;
    uint8_t kind;
    int position;
    // Byte 4 is 0x74 for channel 5, byte 6 the bank and byte 7 the voice, both counted from 0, and
    // byte 8 the kind. Voice 3 becomes 0x02 with the bank byte at 0x7F, bank 8 becomes 0x07 with
    // the voice byte at 0x7F, and the full dump leaves both at 0x7F.
    Bytes request;
    std::string extension;
  } cases[] = {
      {"voice 3",
       fz::dkVoice,
       3,
       {0xF0, 0x44, 0x02, 0x00, 0x74, 0x7F, 0x7F, 0x02, 0x01, 0x00, 0xF7},
       ".fzv"},
      {"bank 8",
       fz::dkBank,
       8,
       {0xF0, 0x44, 0x02, 0x00, 0x74, 0x7F, 0x07, 0x7F, 0x02, 0x00, 0xF7},
       ".fzb"},
      {"full dump",
       fz::dkFull,
       0,
       {0xF0, 0x44, 0x02, 0x00, 0x74, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0xF7},
       ".fzf"},
  };
  // Each as long as its header says: banks, voice parameters and samples.
  const std::vector<Bytes> memory = {sim::MakeDumpImage(fz::dkFull, 1, 2, 1, 3072),
                                     sim::MakeDumpImage(fz::dkVoice, 0, 1, 1, 2048),
                                     sim::MakeDumpImage(fz::dkBank, 1, 3, 2, 4096)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Rig rig{sim::TFZSampler(4)};
    // The sampler has one image of each kind to choose from, so the right file arrives only if it
    // understood the kind in the request.
    for (const Bytes& image : memory) rig.sampler.Remember(image);
    rig.engine.SetChannel(5);
    rig.engine.SetFolder(dir.Path().string());
    rig.engine.SetDumpRequest(c.kind, c.position);
    rig.engine.StartReceive();
    // The request goes out within StartReceive. Nothing is started on the sampler by hand in this
    // test: the dump comes because Pump carries the request across.
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0], c.request);
    rig.Pump();
    EXPECT_EQ(rig.log.back(), "done(true)[closed]");
    EXPECT_EQ(rig.sampler.DumpRequests(), 1);
    const std::string name = rig.engine.DumpFileName();
    EXPECT_EQ(fs::path(name).extension(), c.extension);
    const auto kept = std::find_if(memory.begin(), memory.end(),
                                   [&](const Bytes& m) { return m[1006] == c.kind; });
    EXPECT_EQ(ReadFile(name), *kept);
    // The total comes from the announced header and the done count from the blocks that arrived.
    // They agree here because the images have the length their headers describe.
    EXPECT_EQ(rig.engine.BlocksDone(), rig.engine.BlocksTotal());
  }
}

TEST(FZDump, FinalRenameNeverReplacesAnExistingFile) {
  TempDir dir;
  Rig rig;
  rig.engine.SetFolder(dir.Path().string());
  rig.engine.StartReceive();
  const std::string temp = rig.engine.DumpFileName();
  const std::string taken = temp.substr(0, temp.size() - 4) + ".fzv";
  // Created after StartReceive on purpose. A stem already in use with this extension would have
  // been passed over when the temporary name was chosen, so the clash can only arise while the
  // receive runs.
  WriteFile(taken, {'k', 'e', 'e', 'p'});
  const Bytes image = sim::MakeDumpImage(1, 0, 1, 2, 2048);
  rig.Deliver(rig.sampler.StartDump(image));
  rig.Pump();

  // Whole, it stays under its temporary name, and says why.
  EXPECT_EQ(rig.Tail(2),
            (std::vector<std::string>{"done(false)[closed]",
                                      "error:Cannot create file \"" + taken +
                                          "\". File exists; the received dump is kept as " +
                                          fs::path(temp).filename().string()}));
  // The dump arrived whole but the outcome is a failure with a status of its own, and DumpFileName
  // still points to the temporary file so the caller can find the data.
  EXPECT_EQ(rig.engine.StatusCode(), fsNotRenamed);
  EXPECT_EQ(rig.engine.DumpFileName(), temp);
  EXPECT_EQ(ReadFile(taken), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadFile(temp), image);
}

// The file's name and the system's reason; the whole blocks that came are
// kept under the partial name.
TEST(FZDump, AShortWriteEndsTheReceiveAsFailed) {
  struct Case {
    const char* name;
    size_t dataSize;
    // The limit falls inside the write that must fail. 1000 lies within block 16, leaving 15
    // blocks or 960 bytes; 1010 lies within the header's bytes 1000 to 1015, leaving the ten data
    // blocks. In both cases the part that did get written is cut off again.
    rlim_t limit;
    std::vector<std::string> tail;  // the error's text follows
    int keptBlocks;
  } cases[] = {
      // Block 16 holds bytes 960 to 1023: the sampler still sends, so the
      // end of dump stops it, as a halt would.
      {"data block", 2048, 1000, {"ack[open]", "end[open]", "done(false)[closed]"}, 15},
      // The header at 1000 after ten blocks: the sampler has finished.
      {"header", 640, 1010, {"ack[open]", "done(false)[closed]"}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A sampler that stops at the error, so the status is the failure's.
    Rig rig{sim::TFZSampler(0, {}, sim::TSamplerHandshake::AckRequest)};
    rig.engine.SetFolder(dir.Path().string());
    rig.engine.StartReceive();
    const std::string temp = rig.engine.DumpFileName();
    {
      // The braces confine the limit to the transfer, so the checks below and the test's own
      // output are not subject to it.
      FileSizeLimit limit(c.limit);
      rig.Deliver(rig.sampler.StartDump(Bytes(c.dataSize, 0x33), VoiceHeader(2)));
      rig.Pump();
    }
    std::vector<std::string> tail = c.tail;
    // The error names the temporary file that was being written, although the kept data stands
    // under the partial name by the time the caller reads the text.
    tail.push_back("error:Cannot write file \"" + temp + "\". File too large");
    EXPECT_EQ(rig.Tail(tail.size()), tail);
    EXPECT_EQ(rig.engine.StatusCode(), fsWriteFailed);
    EXPECT_EQ(rig.engine.DumpFileName(), fz::PartialFileName(temp, fz::dkVoice));
    EXPECT_EQ(ReadFile(rig.engine.DumpFileName()), Bytes(64u * c.keptBlocks, 0x33));
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
  }
}

TEST(FZDump, MessagesOutOfTurnOrShortAreIgnored) {
  const Bytes block = [] {
    const Bytes data(64, 0x5A);
    const auto m = fz::EncodeDataBlock(0, data.data());
    return Bytes(m.begin(), m.end());
  }();
  // A voice header announcing one voice and two blocks, complete and well formed. Where it is
  // ignored, its timing is the cause, and the short variant differs from it by its missing last
  // byte alone.
  const Bytes header = [] {
    const auto m = fz::BuildDumpHeader(0, fz::dkVoice, 0, 1, 2, fz::kNoPosition);
    return Bytes(m.begin(), m.end());
  }();
  const Bytes end = Message({0xF0, 0x44, 0x02, 0x00, 0x70, 0x71, 0xF7});
  const Bytes ack = Message({0xF0, 0x44, 0x02, 0x00, 0x70, 0x72, 0xF7});
  // The points at which the stray message arrives: with the engine's own header sent but
  // unanswered, with the receive waiting for a header, or with the header taken and no block yet
  // received.
  enum Moment { Sending, BeforeHeader, AfterHeader };
  struct Case {
    const char* name;
    Moment moment;
    Bytes message;
    // What the engine may log in reply, mostly nothing. A receiving engine does answer an
    // acknowledge with one of its own, and does so whatever channel the byte names: 7A is channel
    // index 10 while the sampler is on 0.
    std::vector<std::string> answer;
  } cases[] = {
      {"dump header while sending", Sending, header, {}},
      {"data block while sending", Sending, block, {}},
      {"end of dump while sending", Sending, end, {}},
      {"acknowledge without its F7", Sending, Bytes(ack.begin(), ack.end() - 1), {}},
      {"data block before the dump header", BeforeHeader, block, {}},
      {"end of dump before the dump header", BeforeHeader, end, {}},
      {"dump header one byte short", BeforeHeader, Bytes(header.begin(), header.end() - 1), {}},
      {"acknowledge while receiving", BeforeHeader, ack, {"ack[open]"}},
      {"second dump header", AfterHeader, header, {}},
      {"data block one byte short", AfterHeader, Bytes(block.begin(), block.end() - 1), {}},
      {"acknowledge on channel byte 7A",
       AfterHeader,
       Message({0xF0, 0x44, 0x02, 0x00, 0x7A, 0x72, 0xF7}),
       {"ack[open]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Rig rig;
    const Bytes image = sim::MakeDumpImage(1, 0, 1, 2, 2048);
    const std::string sendPath = dir.File("send.fzv");
    if (c.moment == Sending) {
      WriteFile(sendPath, image);
      ASSERT_TRUE(rig.engine.LoadFile(sendPath));
      rig.engine.StartSend();
      // The request reaches the sampler; the pause passes, the header goes.
      rig.Step();
      rig.Step();
    } else {
      // A separate folder keeps the received files apart from whatever else the test's directory
      // holds.
      fs::create_directory(dir.Path() / "in");
      rig.engine.SetFolder((dir.Path() / "in").string());
      rig.engine.StartReceive();
      if (c.moment == AfterHeader) rig.Deliver(rig.sampler.StartDump(image));
    }
    // The log up to here differs between the three moments, so only the entries added by the stray
    // message are compared.
    const size_t logged = rig.log.size();
    rig.engine.ProcessSysEx(c.message.data(), static_cast<int32_t>(c.message.size()));
    EXPECT_EQ(std::vector<std::string>(rig.log.begin() + static_cast<std::ptrdiff_t>(logged),
                                       rig.log.end()),
              c.answer);
    // Answers to the stray message are not for the sampler's dialogue.
    if (!c.answer.empty()) rig.toSampler.pop_back();
    // In this case the real dump begins after the stray message. Together with the checks below it
    // shows that the message left no trace: the transfer still completes and its data is exact.
    if (c.moment == BeforeHeader) rig.Deliver(rig.sampler.StartDump(image));
    rig.Pump();

    EXPECT_EQ(rig.log.back(), "done(true)[closed]");
    if (c.moment == Sending) {
      EXPECT_EQ(ReadFile(sendPath), image);
      EXPECT_EQ(rig.sampler.ReceivedData(), image);
    } else {
      EXPECT_EQ(ReadFile(rig.engine.DumpFileName()), image);
    }
  }
}

TEST(FZDump, TemporaryNamesAreUniqueForEveryExtensionOfTheReceive) {
  TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  TFZDump engine;
  engine.SetFolder(folder);
  engine.StartReceive();
  const std::string name = fs::path(engine.DumpFileName()).filename();
  EXPECT_TRUE(std::regex_match(name, std::regex("FZ_[0-9A-F]{8}\\.tmp"))) << name;

  // A stem taken with any extension of a received dump, or with none, is
  // passed over.
  for (const char* taken :
       {"FZ_00000010.fzv", "FZ_00000011", "FZ_00000012.tmp", "FZ_00000013.fze", "FZ_00000014.fzb",
        "FZ_00000015.fzf", "FZ_00000016.partial.fzb", "FZ_00000017.partial"})
    WriteFile(folder + taken, {1});
  // The search starts at the given number and goes upwards. Stems 10 to 17, in hexadecimal, are
  // each taken by one file above, so 18 is the first free one.
  auto created = fz::CreateUniqueDumpFile(folder, 0x10);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Path, folder + "FZ_00000018.tmp");
  // The existing .tmp file keeps its one byte: the search must not open and empty a file that
  // another receive may still be using.
  EXPECT_EQ(ReadFile(folder + "FZ_00000012.tmp"), Bytes{1});
  // A missing folder gives an empty result at once instead of a search through ever higher
  // numbers.
  EXPECT_FALSE(fz::CreateUniqueDumpFile(folder + "missing/", 0x10));
}

// A receive whose file cannot be made fails at its start with the folder's
// name and the system's reason: nothing goes to the sampler, not even a dump
// request, and no file of the folder is touched.
TEST(FZDump, AReceiveThatCannotMakeItsFileFailsAtItsStart) {
  TempDir dir;
  const fs::path locked = dir.Path() / "locked";
  fs::create_directory(locked);
  WriteFile((locked / "FZ_00000001.fzv").string(), {'o', 'l', 'd'});
  // Reading stays allowed, so the folder can still be listed at the end. Removing the write
  // permission is what stops new files from being created.
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  // Draws the random seed while descriptors are still there.
  fs::remove(fz::CreateUniqueDumpFile(dir.Path().string() + "/")->Path);
  enum Cause { Missing, Locked, NoDescriptor };
  const struct {
    const char* name;
    Cause cause;
    fs::path folder;
    const char* reason;
  } cases[] = {
      {"missing folder", Missing, dir.Path() / "missing", "No such file or directory"},
      {"folder we may not write", Locked, locked, "Permission denied"},
      {"no descriptor left", NoDescriptor, dir.Path(), "Too many open files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.engine.SetFolder(c.folder.string());
    // With a request set, a successful start would send it at once. The log below holds no
    // request, which shows that the file is made before anything is sent.
    rig.engine.SetDumpRequest(fz::dkVoice, 1);
    {
      // Root may write despite the permissions, so this case has to run without that privilege.
      // The optional limits the change to the one case, and leaving the braces restores it before
      // the checks.
      std::optional<testsupport::UnprivilegedFileAccess> nobody;
      if (c.cause == Locked) nobody.emplace();
      rlimit old{};
      getrlimit(RLIMIT_NOFILE, &old);
      if (c.cause == NoDescriptor) {
        // open returns the lowest free number, and new descriptors must stay below the soft limit.
        // If 0 to 4 are in use it returns 5, and a limit of 5 then leaves no number to give out,
        // so the next open fails.
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        rlimit none = old;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &none);
      }
      rig.engine.StartReceive();
      // Put back before the checks, which may need descriptors themselves. Just the soft limit was
      // lowered, and an ordinary process may raise that again up to the hard one.
      setrlimit(RLIMIT_NOFILE, &old);
    }
    EXPECT_EQ(rig.log, (std::vector<std::string>{"done(false)[closed]",
                                                 "error:Cannot create a file in \"" +
                                                     c.folder.string() + "\". " + c.reason}));
    EXPECT_EQ(rig.engine.StatusCode(), fsCreateFailed);
    // The sampler's dump, should it come, finds an engine that has ended.
    const auto header = rig.sampler.StartDump(sim::MakeDumpImage(1, 0, 1, 2, 2048));
    // Handed over directly, because Deliver would hold it back after done(false) and the engine's
    // own refusal would go untested.
    rig.engine.ProcessSysEx(header[0].data(), static_cast<int32_t>(header[0].size()));
    EXPECT_EQ(rig.log.size(), 2u);
  }
  // The old file is still alone in its folder, so neither a temporary nor a partial file was left
  // behind by the failed start.
  EXPECT_EQ(FilesIn(locked), std::vector<std::string>{"FZ_00000001.fzv"});
  EXPECT_EQ(ReadFile((locked / "FZ_00000001.fzv").string()), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"locked"});
  // Tried for real, and left as it was.
  EXPECT_EQ(fz::FolderRefusal(dir.Path().string() + "/"), "");
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"locked"});
  EXPECT_EQ(
      fz::FolderRefusal(dir.Path().string() + "/missing/"),
      "Cannot create a file in \"" + dir.Path().string() + "/missing\". No such file or directory");
}

// Reads Linux's list of the process's open descriptors. The iterator holds one itself while it
// counts, which adds the same one to every result, so differences between two calls are exact.
int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// An unfinished receive keeps what it got, as after Halt.
TEST(FZDump, DestructorClosesTheFileAndKeepsWhatAnUnfinishedReceiveGot) {
  TempDir dir;
  WriteFile(dir.File("v.fzv"), sim::MakeDumpImage(1, 0, 1, 2, 2048));
  const int before = OpenDescriptors();
  std::string temp;
  {
    TFZDump sender;
    ASSERT_TRUE(sender.LoadFile(dir.File("v.fzv")));
    Rig receiver;
    receiver.engine.SetFolder(dir.Path().string());
    receiver.engine.StartReceive();
    receiver.Deliver(receiver.sampler.StartDump(sim::MakeDumpImage(1, 0, 1, 2, 2048)));
    // The queued acknowledge of the header makes the sampler send block 1, and the engine stores
    // it. The receive is left there, one block in and without Halt.
    receiver.Deliver(receiver.sampler.Feed(receiver.toSampler.front()));
    temp = receiver.engine.DumpFileName();
    // One descriptor for the loaded file of the sender and one for the receiver's temporary file.
    // Both must be gone after the braces, where the destructors run.
    EXPECT_EQ(OpenDescriptors(), before + 2);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_FALSE(fs::exists(temp));
  // The destructor renames as Halt would: the temporary name is gone and the partial file holds
  // the single 64-byte block, without a header.
  EXPECT_EQ(fs::file_size(fz::PartialFileName(temp, fz::dkVoice)), 64u);
}

TEST(FZDump, HaltDuringASendClosesTheFileAndSendsTheEnd) {
  TempDir dir;
  WriteFile(dir.File("v.fzv"), sim::MakeDumpImage(1, 0, 1, 2, 2048));
  Rig rig;
  ASSERT_TRUE(rig.engine.LoadFile(dir.File("v.fzv")));
  rig.engine.StartSend();
  // The request, the pause, the header, blocks 1 and 2.
  for (int i = 0; i < 5; ++i) rig.Step();
  rig.engine.Halt();
  EXPECT_EQ(rig.log.back(), "end[closed]");
  EXPECT_EQ(rig.doneCalls, 0);
  EXPECT_EQ(rig.engine.StatusCode(), fsOK);
  // The sampler's late answers find an engine that has stopped.
  const size_t logged = rig.log.size();
  // Block 3 and the end still cross to the sampler, which makes three blocks received. Its answers
  // do reach the engine, since Halt raised no done event, and the engine must add nothing to the
  // log.
  rig.Pump();
  EXPECT_EQ(rig.log.size(), logged);
  // The end of dump is all the sampler hears: it cannot tell the stop from
  // the end of a short dump.
  EXPECT_EQ(rig.sampler.Phase(), sim::TSamplerPhase::Loaded);
  EXPECT_EQ(rig.sampler.BlocksReceived(), 3);
}

TEST(FZDump, StatusTextsAndUnknownCodes) {
  TFZDump engine;
  std::vector<std::string> errors;
  engine.OnDumpError = [&](const std::string& text) { errors.push_back(text); };
  // Neither zero nor a code without a text calls the error handler. The unknown code is stored all
  // the same, so the status reads -99 afterwards.
  for (int32_t code : {0, 1, -99}) engine.SetStatus(code);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(engine.StatusCode(), -99);
  // Stops the test if the table is too short, because index 4 is read below.
  ASSERT_GE(engine.StatusTexts().size(), 5u);
  EXPECT_EQ(engine.StatusTexts()[0], "OK");
  EXPECT_EQ(engine.StatusTexts()[4], "Checksum error");
}

}  // namespace
}  // namespace tolmira
