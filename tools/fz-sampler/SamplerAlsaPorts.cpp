// The sampler's ports on the ALSA sequencer, through RtMidi's virtual ports:
// "NAME in" and "NAME out".
#include <RtMidi.h>

#include <stdexcept>

#include "SamplerPorts.h"

namespace tolmira::sim {

namespace {

class TAlsaPorts : public TSamplerPorts {
 public:
  explicit TAlsaPorts(const std::string& name) : inName_(name + " in"), outName_(name + " out") {
    try {
      in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, name);
      // RtMidi leaves out system exclusive messages unless told otherwise, and the dump messages
      // are of that kind.
      in_->ignoreTypes(false, false, false);
      // Set before the port opens, so that no early message ends up in RtMidi's own queue, which
      // nothing here reads.
      in_->setCallback(&TAlsaPorts::OnInput, this);
      in_->openVirtualPort(inName_);
      out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, name);
      out_->openVirtualPort(outName_);
    } catch (const RtMidiError& error) {
      // RtMidiError is not a std::runtime_error, which is what callers of OpenAlsaPorts are told
      // to expect.
      throw std::runtime_error("the ALSA sequencer cannot be opened: " + error.getMessage());
    }
  }
  ~TAlsaPorts() override {
    // The callback holds a plain pointer to this object, so it goes before the members and the
    // base's queue.
    if (in_) in_->cancelCallback();
  }

  std::string InName() const override { return inName_; }
  std::string OutName() const override { return outName_; }
  void Send(const std::vector<uint8_t>& message) override { out_->sendMessage(&message); }

 private:
  // RtMidi's time difference is ignored; Arrive stamps the message itself.
  static void OnInput(double, std::vector<unsigned char>* message, void* self) {
    static_cast<TAlsaPorts*>(self)->Arrive(message->data(), message->size());
  }

  std::string inName_;
  std::string outName_;
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<RtMidiOut> out_;
};

}  // namespace

std::unique_ptr<TSamplerPorts> OpenAlsaPorts(const std::string& name) {
  return std::make_unique<TAlsaPorts>(name);
}

}  // namespace tolmira::sim
