#!/usr/bin/python3
"""Reads tolmira's window through the accessibility bus, as a screen reader
does: the texts and states of its widgets, which no X property carries.

  window_reader.py WINDOW ROLE NAME [STATE...]
      waits (30 s at most) until the window named WINDOW holds a widget of
      that role and name in those states (enabled, selected, showing, ...)
"""
import sys
import time

import pyatspi

PROGRAM = "tolmira"
WAIT_SECONDS = 30


def program():
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.name == PROGRAM:
            return application
    return None


def descendants(node):
    for child in node:
        if child is not None:
            yield child
            yield from descendants(child)


def holds(window, role, name, states):
    for node in descendants(window):
        if node.getRoleName() == role and node.name == name:
            state = node.getState()
            if all(state.contains(wanted) for wanted in states):
                return True
    return False


def shows(window_name, role, name, states):
    application = program()
    if application is None:
        return False
    return any(window is not None and window.name == window_name and
               holds(window, role, name, states) for window in application)


def main(args):
    if len(args) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    window_name, role, name, state_names = args[0], args[1], args[2], args[3:]
    states = [getattr(pyatspi, "STATE_" + state.upper()) for state in state_names]
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        try:
            if shows(window_name, role, name, states):
                return 0
        except Exception:  # a widget went while it was read: read again
            pass
        time.sleep(0.1)
    wanted = " ".join([role, repr(name)] + state_names)
    print(f"no {wanted} in the window {window_name!r}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
