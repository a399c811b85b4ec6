/*
 * Joins several MIDI systems into one: their devices in a single list, and their reasons for
 * offering none. The functions walk one fixed list of systems, so its order is the order of
 * devices and reasons alike.
 */
#include "devices/midi/MidiSystems.h"

#include "devices/midi/MidiJack.h"
#include "devices/midi/MidiRtSystems.h"

namespace tolmira::midi {

namespace {

// Made once, never destroyed: devices point to them for the whole run.
const std::vector<TMidiSystem*>& Systems() {
  // Built on the first call. JACK is pushed last, which puts its devices after the others.
  static const auto* systems = [] {
    auto* all = new std::vector<TMidiSystem*>(RtMidiSystems());
    all->push_back(&JackSystem());
    return all;
  }();
  return *systems;
}

}  // namespace

std::vector<TDevice> ListDevices(TDirection direction) {
  std::vector<TDevice> devices;
  for (TMidiSystem* system : Systems()) {
    std::vector<TDevice> found = system->ListDevices(direction);
    devices.insert(devices.end(), found.begin(), found.end());
  }
  return devices;
}

std::vector<std::string> NoDevicesReasons(TDirection direction) {
  std::vector<std::string> reasons;
  for (TMidiSystem* system : Systems()) {
    std::string reason = system->NoDevicesReason(direction);
    if (!reason.empty()) reasons.push_back(std::move(reason));
  }
  return reasons;
}

std::string NoDevicesReasonFor(const std::string& displayName, TDirection direction) {
  // rfind from position 0 matches at the start alone, so a name inside the text does not count.
  for (TMidiSystem* system : Systems())
    if (displayName.rfind(system->Name() + ": ", 0) == 0) return system->NoDevicesReason(direction);
  return {};
}

}  // namespace tolmira::midi
