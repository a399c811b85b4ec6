#pragma once

#include <functional>

#include "PortSession.h"
#include "fz/Transfer.h"

namespace tolmira::cli {

// Chooses the transfer's devices from the lists of the ports the transfer
// will open, so that the numbers refer to those lists; false (after saying
// why) when there is no such device.
using TDeviceChooser = std::function<bool(const TPortSession& session, TTransferPorts& ports)>;

// Runs one transfer as the transfer dialog does: opens the ports as its first
// paint does, presses Transmit, and waits in the event loop for the end,
// which Ctrl-C (Halt) and the silence limit (settings.SilenceLimitSeconds)
// bring too.
// Progress and the dialog's boxes become lines on the console. Returns the
// exit status.
int RunTransfer(TTransferSettings settings, const TDeviceChooser& chooseDevices);

}  // namespace tolmira::cli
