#pragma once

#include <functional>
#include <optional>
#include <string>

#include "MidiIn.h"
#include "MidiOut.h"
#include "voice/SamplerMemory.h"

namespace tolmira::cli {

struct TTransferRequest {
  bool Send = true;  // false: receive
  // The dump file to send, or the folder to receive into.
  std::string Path;
  unsigned InDevice = 0;
  int OutDevice = 0;
  int Channel = 1;   // 1 to 16
  int Position = 0;  // 0 for none, else the memory position from 1
  // How often a block goes again after an error answer.
  int Retries = 3;
  // A receive that asks the sampler for a dump of this kind (from Position)
  // instead of waiting for the dump started on the sampler.
  std::optional<uint8_t> RequestKind;
  // Ends the transfer when the sampler has been silent this long.
  std::optional<double> TimeoutSeconds;
  // A send of a dump larger than this is refused before its first message.
  TSamplerMemory Memory = TSamplerMemory::sm2M;
};

// Chooses the request's devices from the lists of the ports the transfer
// will open, so that the numbers refer to those lists; false (after saying
// why) when there is no such device.
using TDeviceChooser =
    std::function<bool(const TMidiIn& in, const TMidiOut& out, TTransferRequest& request)>;

// Runs one transfer as the transfer dialog does: opens the ports as its first
// paint does, presses Transmit, and waits in the event loop for the end, for
// Ctrl-C (Halt) or for the time-out. Progress and the dialog's boxes become
// lines on the console. Returns the exit status.
int RunTransfer(TTransferRequest request, const TDeviceChooser& chooseDevices);

}  // namespace tolmira::cli
