#!/usr/bin/env bash
# The window itself on an X server (Xvfb), driven from the keyboard as a user
# drives it: a voice selected in the file list goes to fz-sampler through
# MIDI > Send and Transmit. The sampler stores it byte for byte; the dialog's
# title counts the bytes, a box and the line under the bar say it succeeded.
# Its widgets are read through the accessibility bus of a private D-Bus
# session, every title it sets from the X server's record of its requests;
# xdotool finds its windows, gives them the keyboard and types.
#   window_send_test.sh TOLMIRA FZ_SAMPLER
# E2E_SCREENSHOT=1 keeps a picture of the screen with the result (and the
# scratch folder it is in); E2E_KEEP=1 keeps the folder.
set -uo pipefail
tolmira=${1:?usage: window_send_test.sh TOLMIRA FZ_SAMPLER}
sampler=${2:?fz-sampler}
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/make_dump.sh"
reader=("$here/window_reader.py")
recorder=("$here/window_titles.py")
work=$(mktemp -d)
tag="e2e-window-$$"
title="Tolmira - 1.0"
pids=()
cleanup() {
  # The newest first: the window before the bus and the X server it uses.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null; done
  if [[ -n ${E2E_KEEP:-}${E2E_SCREENSHOT:-} ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Stops the test with the reason and what each program said.
fail() {
  echo "FAIL: $*" >&2
  for log in xvfb.log bus.log recorder.log tolmira.log sampler.log titles; do
    [[ -f $work/$log ]] && { echo "--- $log" >&2; cat "$work/$log" >&2; }
  done
  exit 1
}

# until_true WHAT COMMAND...: until the command succeeds, 30 s at most.
until_true() {
  local what=$1
  shift
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}
has_line() { grep -qF -- "$2" "$1" 2>/dev/null; }
# A whole line written (programs that print where they listen).
written() { [[ $(wc -l <"$1") -ge 1 ]]; }

# The one visible X window of that exact title besides those given.
visible_window() {
  local name=$1 id
  shift
  for id in $(xdotool search --onlyvisible --name "^${name//./\\.}\$" 2>/dev/null); do
    [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
  done
  return 1
}
gone() { ! visible_window "$1"; }
# wait_window VARIABLE TITLE [EXCEPT...]: the window's id into VARIABLE.
wait_window() {
  local variable=$1 name=$2 id=""
  shift 2
  for _ in $(seq 300); do
    id=$(visible_window "$name" "$@") && break
    sleep 0.1
  done
  [[ -n $id ]] || fail "no window '$name' on the screen"
  printf -v "$variable" %s "$id"
}
# focus WINDOW KEYS...: gives the window the keyboard, then types the keys.
focus() {
  local window=$1
  shift
  timeout 10 xdotool windowfocus --sync "$window" && xdotool key "$@" || fail "cannot type $* into window $window"
}
# wait_widget WINDOW ROLE NAME [STATE...]: the window shows such a widget.
wait_widget() { "${reader[@]}" "$@" || fail "the window does not show it"; }

# A folder of two dumps; End in the list selects the voice, the last by name.
mkdir -p "$work/files" "$work/store" "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
make_dump "$work/files/bank.fzb" 2 1 3 3072
make_dump "$work/files/voice.fzv" 1 0 1 2048

# The window keeps its settings beside its program: a copy of its own, whose
# settings name the sampler's ports and start it in the folder.
cp "$tolmira" "$work/bin/tolmira"
cat >"$work/bin/tolmira.ini" <<EOF
[MIDI]
IN_NAME=JACK: $tag:out
OUT_NAME=JACK: $tag:in
[Window]
FOLDER=$work/files
EOF

# A private X server on a display number no other is using.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
until_true "Xvfb did not start" written "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"

# A private D-Bus session, where the accessibility bus starts on demand; it
# goes with the session.
export XDG_RUNTIME_DIR=$work/runtime
dbus-daemon --session --nofork --nosyslog --print-address=3 3>"$work/bus" >"$work/bus.log" 2>&1 &
pids+=($!)
until_true "no D-Bus session" written "$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")

# Every title the window sets, from before it starts.
"${recorder[@]}" >"$work/titles" 2>"$work/recorder.log" &
pids+=($!)
until_true "no recording of the titles" has_line "$work/titles" recording

"$sampler" --name="$tag" --store="$work/store" >"$work/sampler.log" 2>&1 </dev/null &
pids+=($!)
until_true "the sampler is not ready" has_line "$work/sampler.log" ready

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$work/bin/tolmira" >"$work/tolmira.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
wait_window main "$title"
wait_widget "$title" "table cell" voice.fzv

# From the folder tree into the file list, the last file selected.
focus "$main" Tab End
wait_widget "$title" "table cell" voice.fzv selected
focus "$main" alt+m
wait_widget "$title" "menu item" Send enabled showing
xdotool key s

wait_window dialog Transmit
# Transmit is offered once the ports are open.
wait_widget Transmit "push button" Transmit enabled
focus "$dialog" alt+t
# The end: the box over the dialog, with the dialog's caption back.
wait_window box "$title" "$main"
wait_widget "$title" label "Transfer successful"
focus "$box" Return
wait_widget Transmit label "Transfer successful"
wait_widget Transmit "push button" Exit enabled
if [[ -n ${E2E_SCREENSHOT:-} ]]; then
  ffmpeg -loglevel error -f x11grab -i "$DISPLAY" -frames:v 1 "$work/screen.png" ||
    fail "no screenshot"
fi

until_true "the sampler stored nothing" has_line "$work/sampler.log" "end of dump after"
cmp -s "$work/files/voice.fzv" "$work/store/dump-1.fzv" || fail "the sampler stored other bytes"

# The captions, in the order the dialog showed them: the send request and the
# 32 blocks of a voice, with the sampler's answers, then Transmit again, which
# came before the box and so is on its way.
dialog_captions() { sed -n "s/^$dialog\t//p" "$work/titles"; }
caption_back() { grep -q '^Sent: ' <<<"$(dialog_captions)" && [[ $(dialog_captions | tail -n 1) == Transmit ]]; }
until_true "the dialog's caption did not go back" caption_back
sent=$(dialog_captions | grep '^Sent: ')
[[ $(head -n 1 <<<"$sent") == "Sent: 11  Received: 0" ]] || fail "first captions: $(head -n 3 <<<"$sent")"
[[ $(tail -n 1 <<<"$sent") == "Sent: 4375  Received: 224" ]] || fail "last captions: $(tail -n 3 <<<"$sent")"

# Exit, then the window's Quit: it ends as it does for a user.
focus "$dialog" alt+e
until_true "the dialog stays" gone Transmit
focus "$main" ctrl+q
ended() { ! kill -0 "$window_pid" 2>/dev/null; }
until_true "the window does not close" ended
wait "$window_pid"
status=$?
unset 'pids[-1]'  # the window's, free for another process now
[[ $status -eq 0 ]] || fail "the window ended with status $status"
echo "the window sent the voice"
