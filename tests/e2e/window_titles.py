#!/usr/bin/python3
"""Prints each title that a program on the X server gives one of its windows,
one a line as WINDOW<TAB>TITLE, in the order they were set, until it is
stopped; "recording" first, once it records. It records the programs' own
requests (the RECORD extension), so that a title that stands for a moment is
not missed, as it would be by reading the title after each change.

  window_titles.py
"""
import struct
import sys

from Xlib import display
from Xlib.ext import record

# ChangeProperty: opcode, mode, length in words, window, property, type,
# format, the data's length in units of the format.
CHANGE_PROPERTY_OPCODE = 18
REQUEST_HEADER = struct.Struct("=BBH")
CHANGE_PROPERTY = struct.Struct("=IIIB3xI")


def titles(data, title_atom):
    """The (window, title) pairs of the ChangeProperty requests in data."""
    offset = 0
    while offset + REQUEST_HEADER.size <= len(data):
        _, _, words = REQUEST_HEADER.unpack_from(data, offset)
        body = offset + REQUEST_HEADER.size
        if words == 0:  # a big request: the length follows in 32 bits
            (words,) = struct.unpack_from("=I", data, body)
            body += 4
        if words == 0 or offset + words * 4 > len(data):
            return
        window, atom, _, format_bits, units = CHANGE_PROPERTY.unpack_from(data, body)
        if atom == title_atom and format_bits == 8:
            start = body + CHANGE_PROPERTY.size
            yield window, data[start:start + units].decode("utf-8", "replace")
        offset += words * 4


def main():
    control = display.Display()
    if not control.has_extension("RECORD"):
        print("the X server cannot record", file=sys.stderr)
        return 1
    title_atom = control.intern_atom("_NET_WM_NAME")
    requests = {
        "core_requests": (CHANGE_PROPERTY_OPCODE, CHANGE_PROPERTY_OPCODE),
        "core_replies": (0, 0),
        "ext_requests": (0, 0, 0, 0),
        "ext_replies": (0, 0, 0, 0),
        "delivered_events": (0, 0),
        "device_events": (0, 0),
        "errors": (0, 0),
        "client_started": False,
        "client_died": False,
    }
    context = control.record_create_context(0, [record.AllClients], [requests])
    control.sync()

    def on_data(reply):
        if reply.category == record.StartOfData:
            print("recording", flush=True)
        elif reply.category == record.FromClient:
            for window, title in titles(reply.data, title_atom):
                print(f"{window}\t{title}", flush=True)

    # Returns only when the context is disabled: the recording runs until
    # the program is stopped.
    display.Display().record_enable_context(context, on_data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
