#include "devices/jack/JackMidiClient.h"

#include <cerrno>
#include <cstdlib>

#include "devices/jack/JackLibrary.h"
#include "devices/jack/JackWatch.h"

namespace tolmira::midi {

namespace {

constexpr char kClientName[] = "tolmira";
// Room for several of the longest messages JACK takes, or much input.
constexpr size_t kOutputRingBytes = size_t{64} << 10;
constexpr size_t kInputRingBytes = size_t{4} << 20;

using jack::Jack;

TJackMidiClient* current = nullptr;

void WriteOut(TJackStream& stream, void* buffer) {
  // What was written before the period that has just ended has reached the device.
  const uint64_t delivered = stream.WrittenBefore;
  uint64_t written = stream.Written.load(std::memory_order_relaxed);
  stream.WrittenBefore = written;
  bool changed = delivered != stream.Delivered.load(std::memory_order_relaxed);
  if (changed) stream.Delivered.store(delivered, std::memory_order_release);
  const size_t largest = Jack().MidiMaxEventSize(buffer);
  while (const size_t length = stream.Ring.FrontLength()) {
    if (length > largest) {
      // It will never fit; the owner hears of it.
      stream.Ring.DropFront();
      stream.TooLong.fetch_add(1, std::memory_order_release);
      changed = true;
      continue;
    }
    jack_midi_data_t* place = Jack().MidiEventReserve(buffer, 0, length);
    // The rest goes next period.
    if (!place) break;
    stream.Ring.PopFront(place);
    ++written;
    changed = true;
  }
  stream.Written.store(written, std::memory_order_release);
  if (changed) stream.Wake.Signal();
}

void ReadIn(TJackStream& stream, void* buffer) {
  if (!stream.Accepting.load(std::memory_order_acquire)) return;
  const jack_nframes_t count = Jack().MidiGetEventCount(buffer);
  bool arrived = false;
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (Jack().MidiEventGet(&event, buffer, i) != 0 || event.size == 0) continue;
    if (!stream.Ring.Push(event.buffer, event.size))
      stream.Overflowed.store(true, std::memory_order_release);
    arrived = true;
  }
  if (arrived) stream.Wake.Signal();
}

}  // namespace

struct TJackPortTable {
  struct TEntry {
    jack_port_t* Port;
    bool Output;
    TJackStream* Stream;
  };
  std::vector<TEntry> Entries;
};

TJackStream::TJackStream(bool output)
    : Output(output), Ring(output ? kOutputRingBytes : kInputRingBytes) {}

TJackMidiClient::TJackMidiClient(jack_client_t* client)
    : client_(client),
      prefix_(std::string(Jack().GetClientName(client)) + ":"),
      table_(new TJackPortTable) {}

TJackMidiClient::~TJackMidiClient() {
  Jack().Deactivate(client_);
  Jack().ClientClose(client_);
  // The process thread has stopped: everything can go.
  delete table_.load();
}

TJackMidiClient* TJackMidiClient::Acquire(std::string& error) {
  if (current && !current->Dead()) {
    ++current->uses_;
    return current;
  }
  // A client of a stopped server stays with the ports that still use it.
  current = nullptr;
  const jack::TJackApi& jack = Jack();
  if (!jack.Complete()) {
    error = "libjack cannot be loaded";
    return nullptr;
  }
  TJackMidiClient* opened = nullptr;
  for (int attempt = 1; !opened; ++attempt) {
    opened = OpenClient(error);
    if (!opened) return nullptr;
    if (jack::ProcessCallbackRuns(opened->client_, opened->cycles_)) break;
    if (opened->Dead()) {
      // libjack has given it up with its server: it is left alone.
      error = "the JACK server has stopped";
      return nullptr;
    }
    delete opened;
    opened = nullptr;
    if (attempt == jack::kClientOpenAttempts) {
      error = "JACK does not run the client's periods";
      return nullptr;
    }
  }
  // A client still open at exit leaves the graph, so that its process
  // thread does not run into what the exit takes down.
  static const bool leaves = std::atexit([] {
                               if (current && !current->Dead()) Jack().Deactivate(current->client_);
                             }) == 0;
  (void)leaves;
  opened->uses_ = 1;
  current = opened;
  return opened;
}

TJackMidiClient* TJackMidiClient::OpenClient(std::string& error) {
  const jack::TJackApi& jack = Jack();
  jack_status_t status{};
  jack_client_t* client = jack.ClientOpen(kClientName, JackNoStartServer, &status);
  if (!client) {
    error = "no JACK server answers";
    return nullptr;
  }
  auto* opened = new TJackMidiClient(client);
  jack.SetProcessCallback(client, &TJackMidiClient::Process, opened);
  jack.OnShutdown(client, &TJackMidiClient::Shutdown, opened);
  if (jack.Activate(client) != 0) {
    delete opened;
    error = "JACK refused to start the client";
    return nullptr;
  }
  return opened;
}

void TJackMidiClient::Release() {
  if (--uses_ > 0) return;
  if (current == this) current = nullptr;
  // libjack frees a stopped server's clients when the next one opens:
  // closing this one could use freed memory, so it stays as it is.
  if (Dead()) return;
  delete this;
}

std::string TJackMidiClient::OpenPrefix() {
  return current && !current->Dead() ? current->prefix_ : std::string();
}

bool TJackMidiClient::Attach(bool output, TAttached& attached, std::string& error) {
  Reclaim();
  if (Dead()) {
    error = "the JACK server has stopped";
    return false;
  }
  TPooledPort* free = nullptr;
  for (TPooledPort& port : ports_)
    if (!port.Stream && port.Output == output) {
      free = &port;
      break;
    }
  if (!free) {
    const std::string name = (output ? "out-" : "in-") + std::to_string(++made_);
    jack_port_t* port = Jack().PortRegister(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                            output ? JackPortIsOutput : JackPortIsInput, 0);
    if (!port) {
      error = "JACK refused a new port";
      return false;
    }
    ports_.push_back({port, output, Jack().PortName(port), nullptr});
    free = &ports_.back();
  }
  free->Stream = std::make_shared<TJackStream>(output);
  attached = {free->Port, free->Name, free->Stream};
  Publish({});
  return true;
}

void TJackMidiClient::Detach(jack_port_t* port) {
  for (TPooledPort& pooled : ports_) {
    if (pooled.Port != port || !pooled.Stream) continue;
    std::shared_ptr<TJackStream> leaving = std::move(pooled.Stream);
    pooled.Stream.reset();
    if (Dead()) {
      // Kept with the client: its process thread is gone.
      retired_.push_back({nullptr, {std::move(leaving)}, 0});
      return;
    }
    Jack().PortDisconnect(client_, port);
    Publish({std::move(leaving)});
    return;
  }
}

bool TJackMidiClient::Connect(const std::string& source, const std::string& destination,
                              std::string& failure) {
  if (Dead()) {
    failure = "the JACK server has stopped";
    return false;
  }
  const int result = Jack().Connect(client_, source.c_str(), destination.c_str());
  if (result == 0 || result == EEXIST) return true;
  failure = "JACK cannot connect " + source + " to " + destination;
  return false;
}

bool TJackMidiClient::ConnectedTo(jack_port_t* port, const std::string& other) const {
  return !Dead() && Jack().PortConnectedTo(port, other.c_str()) > 0;
}

void TJackMidiClient::Publish(std::vector<std::shared_ptr<TJackStream>> leaving) {
  auto table = std::make_unique<TJackPortTable>();
  for (const TPooledPort& port : ports_)
    table->Entries.push_back({port.Port, port.Output, port.Stream.get()});
  const TJackPortTable* old = table_.exchange(table.release(), std::memory_order_seq_cst);
  const uint64_t sequence = sequence_.load(std::memory_order_seq_cst);
  retired_.push_back({std::unique_ptr<const TJackPortTable>(old), std::move(leaving), sequence});
  Reclaim();
}

void TJackMidiClient::Reclaim() {
  if (Dead()) return;
  const uint64_t now = sequence_.load(std::memory_order_seq_cst);
  // Replaced between periods, or in a period that has ended since: the
  // process thread has loaded the newer table by now.
  std::erase_if(retired_, [now](const TRetired& retired) {
    return retired.Table && (retired.Sequence % 2 == 0 || retired.Sequence != now);
  });
}

int TJackMidiClient::Process(jack_nframes_t frames, void* self) {
  auto* client = static_cast<TJackMidiClient*>(self);
  client->sequence_.fetch_add(1, std::memory_order_seq_cst);
  const TJackPortTable* table = client->table_.load(std::memory_order_seq_cst);
  for (const TJackPortTable::TEntry& entry : table->Entries) {
    void* buffer = Jack().PortGetBuffer(entry.Port, frames);
    if (!buffer) continue;
    if (entry.Output) {
      // An idle output sends nothing, not last period's events again.
      Jack().MidiClearBuffer(buffer);
      if (entry.Stream) WriteOut(*entry.Stream, buffer);
    } else if (entry.Stream) {
      ReadIn(*entry.Stream, buffer);
    }
  }
  client->cycles_.fetch_add(1, std::memory_order_release);
  client->sequence_.fetch_add(1, std::memory_order_seq_cst);
  return 0;
}

void TJackMidiClient::Shutdown(void* self) {
  static_cast<TJackMidiClient*>(self)->dead_.store(true, std::memory_order_release);
  // The ports hear of it on the owner's thread.
  TJackWatch::Instance().PostNotify();
}

}  // namespace tolmira::midi
