#!/usr/bin/env bash
# The layer check on a small tree: an include of a layer above passes; one of
# a later layer, or of a layer beside it on the same line, is named and fails.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
check=${1:?check-layers}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/src
mkdir -p "$tree"/core/{low,high} "$tree"/{gui,cli}
printf '# order\ncore/low\ncore/high\ngui cli\n' >"$tree/LAYERS"
touch "$tree/core/low/Low.h" "$tree/core/high/High.h" "$tree/gui/Window.h" "$tree/cli/Command.h"
printf '#include "low/Low.h"\n#include <vector>\n' >"$tree/core/high/High.cpp"
printf '#include "Window.h"\n#include "high/High.h"\n' >"$tree/gui/Window.cpp"
expect_run "in order" 0 "$check" "$tree"

printf '#include "high/High.h"\n' >"$tree/core/low/Low.cpp"
printf '#include "Window.h"\n' >"$tree/cli/Command.cpp"
expect_run "against the order" 1 "$check" "$tree"
expect_err "a later layer" 'core/low/Low.cpp: includes "high/High.h" of core/high'
expect_err "a layer beside it" 'cli/Command.cpp: includes "Window.h" of gui'

# Every depth is read: a file in a folder under a layer belongs to it, and a
# file in no layer's folder is named.
printf '#include "low/Low.h"\n' >"$tree/core/low/Low.cpp"
printf '#include "Command.h"\n' >"$tree/cli/Command.cpp"
mkdir -p "$tree/gui/tools" "$tree/stray"
printf '#include "Command.h"\n' >"$tree/gui/tools/Grab.cpp"
touch "$tree/stray/Stray.h"
expect_run "at any depth" 1 "$check" "$tree"
expect_err "a folder under a layer" 'gui/tools/Grab.cpp: includes "Command.h" of cli'
expect_err "no layer" 'stray/Stray.h: is in no layer'

# A path through "../" is read where it leads; Qt stays out of the core and
# widgets out of everything but the window.
rm -r "$tree/gui/tools" "$tree/stray"
printf '#include "../../gui/Window.h"\n#include <QString>\n' >"$tree/core/low/Low.cpp"
printf '#include <QWidget>\n' >"$tree/cli/Command.cpp"
expect_run "hidden paths and Qt" 1 "$check" "$tree"
expect_err "a path through .." 'core/low/Low.cpp: includes "../../gui/Window.h" of gui'
expect_err "Qt in the core" 'core/low/Low.cpp: includes <QString>: the core has no Qt'
expect_err "a widget outside the window" 'cli/Command.cpp: includes <QWidget>: only the window'
[[ $failures -eq 0 ]] || exit 1
echo "ok: layer check"
