// minimal_sender FILE SAMPLER_IN SAMPLER_OUT: sends an FZ dump file to a
// sampler's JACK ports with as little as a sender can do, for
// bench/midi-send-paced to hold tolmira-cli send against: every message is
// encoded before the start, and the process thread answers each acknowledge
// with the next message in the same period. Like tolmira-cli it waits a
// second between the send request and the dump header (Casio's handshake),
// and lets the end of dump leave before it exits. Exit status 0 once the
// end of dump is out, 1 on an abort, a silence of 10 s or a JACK failure.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fz/FZMessages.h"
#include "streams/FZFormat.h"

namespace {

using namespace tolmira;
using Clock = std::chrono::steady_clock;

// The messages of the send, in order: request, header, blocks, end of dump.
std::vector<fz::TBytes> Messages(const fz::TBytes& image) {
  const auto header = fz::TFZHeader::FromBytes(image.data() + fz::kHeaderOffset);
  std::vector<fz::TBytes> messages;
  const auto request = fz::BuildSendRequest(0, header.Kind, fz::kNoPosition);
  messages.emplace_back(request.begin(), request.end());
  const auto dumpHeader = fz::BuildDumpHeader(0, header.Kind, header.BankCount, header.VoiceCount,
                                              header.BlockCount, fz::kNoPosition);
  messages.emplace_back(dumpHeader.begin(), dumpHeader.end());
  for (size_t at = 0; at < image.size(); at += fz::kBlockDataSize) {
    uint8_t block[fz::kBlockDataSize] = {};
    for (size_t i = 0; i < fz::kBlockDataSize && at + i < image.size(); ++i)
      block[i] = image[at + i];
    const auto message = fz::EncodeDataBlock(0, block);
    messages.emplace_back(message.begin(), message.end());
  }
  const auto end = fz::BuildShortMessage(0, fz::cmEndOfDump);
  messages.emplace_back(end.begin(), end.end());
  return messages;
}

struct TSender {
  std::vector<fz::TBytes> Messages;
  jack_port_t* In = nullptr;
  jack_port_t* Out = nullptr;
  std::atomic<bool> Start{false};
  std::atomic<bool> HeaderDue{false};
  // The next message to write; each past the header waits for an acknowledge.
  std::atomic<size_t> Next{0};
  std::atomic<bool> Aborted{false};
  std::atomic<int> Acknowledges{0};
};

bool Write(TSender& s, void* out, jack_nframes_t at) {
  const fz::TBytes& m = s.Messages[s.Next];
  if (jack_midi_event_write(out, at, m.data(), m.size()) != 0) return false;
  s.Next = s.Next + 1;
  return true;
}

int Process(jack_nframes_t frames, void* arg) {
  auto& s = *static_cast<TSender*>(arg);
  void* in = jack_port_get_buffer(s.In, frames);
  void* out = jack_port_get_buffer(s.Out, frames);
  jack_midi_clear_buffer(out);
  if (s.Start && s.Next == 0) Write(s, out, 0);
  if (s.HeaderDue && s.Next == 1) Write(s, out, 0);
  const jack_nframes_t count = jack_midi_get_event_count(in);
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, in, i) != 0) continue;
    const auto command = fz::RecognisedCommand(event.buffer, event.size);
    if (command == fz::cmAbort) s.Aborted = true;
    if (command != fz::cmAcknowledge) continue;
    ++s.Acknowledges;
    // An acknowledge of the send request changes nothing: the header waits.
    if (s.Next >= 2 && s.Next < s.Messages.size()) Write(s, out, event.time);
  }
  return 0;
}

bool Connected(jack_port_t* port) { return jack_port_connected(port) > 0; }

int Run(const char* file, const char* samplerIn, const char* samplerOut) {
  std::ifstream stream(file, std::ios::binary);
  const fz::TBytes image{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (image.size() < static_cast<size_t>(fz::kHeaderOffset) + fz::kHeaderSize) {
    std::fprintf(stderr, "minimal_sender: %s is no FZ dump\n", file);
    return 1;
  }
  TSender s;
  s.Messages = Messages(image);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("minimal-sender", JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "minimal_sender: no JACK server\n");
    return 1;
  }
  s.In = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  s.Out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client, Process, &s);
  if (!s.In || !s.Out || jack_activate(client) != 0 ||
      jack_connect(client, jack_port_name(s.Out), samplerIn) != 0 ||
      jack_connect(client, samplerOut, jack_port_name(s.In)) != 0) {
    std::fprintf(stderr, "minimal_sender: cannot connect to %s and %s\n", samplerIn, samplerOut);
    jack_client_close(client);
    return 1;
  }
  // A server may make the connection a little after it was asked for (PipeWire
  // does), and a message written before would be lost.
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!(Connected(s.In) && Connected(s.Out)) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto tick = std::chrono::milliseconds(1);
  s.Start = true;
  while (s.Next == 0) std::this_thread::sleep_for(tick);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  s.HeaderDue = true;
  int acknowledges = -1;
  auto lastAnswer = Clock::now();
  while (s.Next < s.Messages.size() && !s.Aborted &&
         Clock::now() - lastAnswer < std::chrono::seconds(10)) {
    if (s.Acknowledges != acknowledges) {
      acknowledges = s.Acknowledges;
      lastAnswer = Clock::now();
    }
    std::this_thread::sleep_for(tick);
  }
  const bool sent = s.Next == s.Messages.size() && !s.Aborted;
  // Two periods: the one that carries the end of dump out, and one to spare.
  const double period =
      static_cast<double>(jack_get_buffer_size(client)) / jack_get_sample_rate(client);
  std::this_thread::sleep_for(std::chrono::duration<double>(2 * period));
  jack_deactivate(client);
  jack_client_close(client);
  if (!sent)
    std::fprintf(stderr, "minimal_sender: %s after %zu of %zu messages\n",
                 s.Aborted ? "abort" : "no answer", s.Next.load(), s.Messages.size());
  return sent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: minimal_sender FILE SAMPLER_IN SAMPLER_OUT\n");
    return 2;
  }
  return Run(argv[1], argv[2], argv[3]);
}
