#!/usr/bin/env bash
# tolmira-cli send and receive against fz-sampler over JACK: voice, bank and
# full dumps byte for byte, every fault of the sampler, Halt, the silence
# limit, a full disk, the JACK server stopping, the check of the sampler's
# memory, and the commands' refusals. Each case has a sampler of its own
# name; the JACK server is the one ctest started.
#   cli_transfer_test.sh TOLMIRA_CLI FZ_SAMPLER JACK_SERVER_SCRIPT
set -uo pipefail
cli=${1:?usage: cli_transfer_test.sh TOLMIRA_CLI FZ_SAMPLER JACK_SERVER_SCRIPT}
sampler=${2:?fz-sampler}
jack_server=${3:?scripts/jack-server}
# On PipeWire's JACK: the environment that scripts/pipewire-session wrote.
[[ -n ${TOLMIRA_PIPEWIRE_ENV:-} ]] && { source "$TOLMIRA_PIPEWIRE_ENV" || exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/make_dump.sh"
work=$(mktemp -d)
tag="e2e-$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -f "$work/stop/jack.pid" ]] && "$jack_server" stop "$work/stop/jack.pid"
  if [[ -n ${E2E_KEEP:-} ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >>"$work/failures"; }

# wait_for FILE TEXT: until the line appears (10 s at most).
wait_for() {
  for _ in $(seq 200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no '$2' in $1: $(cat "$1" 2>/dev/null)"
  return 1
}
expect_not_in() { ! grep -qF -- "$3" "$1/$2" || fail "$1: '$3' in $2: $(cat "$1/$2")"; }
expect_status() { [[ $(cat "$1/status") -eq $2 ]] || fail "$1: exit $(cat "$1/status"), expected $2: $(cat "$1/err")"; }
expect_in() { grep -qF -- "$3" "$1/$2" || fail "$1: no '$3' in $2: $(cat "$1/$2")"; }

mkdir -p "$work/files"
make_dump "$work/files/voice.fzv" 1 0 1 2048
make_dump "$work/files/bank.fzb" 2 1 3 3072
make_dump "$work/files/full.fzf" 0 2 8 4096
make_dump "$work/files/long.fzv" 1 0 1 65536
# Short files whose headers announce more wave blocks than an FZ with 1 MB
# (1024) and with 2 MB (2048) holds: the send goes by the header.
make_dump "$work/files/big.fzv" 1 0 1 2048 1500
make_dump "$work/files/huge.fzv" 1 0 1 2048 2100

# start_sampler CASE ARGS...: a sampler named after the case, fed its stdin
# from CASE/trigger; waits until it is ready.
start_sampler() {
  local dir=$work/$1
  shift
  mkfifo "$dir/trigger"
  exec {trigger}<>"$dir/trigger"
  "$sampler" --name="$tag-$(basename "$dir")" "$@" <"$dir/trigger" >"$dir/sampler.log" 2>&1 &
  sampler_pid=$!
  wait_for "$dir/sampler.log" ready && return 0
  kill "$sampler_pid"
  return 1
}

# What tolmira-cli runs under: nothing, or a lower limit on its files.
cli_prefix=()

# start_cli CASE ARGS...: tolmira-cli in the background on the case's sampler,
# stopped (as by Ctrl-C, then killed) if it ever hangs; finish_cli CASE puts its exit
# status in CASE/status. The transfers end after 10 s of silence unless the
# case says otherwise (the last --timeout counts), so a lost message fails
# the case at once.
start_cli() {
  local name=$1
  shift
  timeout -s INT -k 10 30 "${cli_prefix[@]}" "$cli" "$@" "--in=JACK: $tag-$name:out" "--out=JACK: $tag-$name:in" \
    >"$work/$name/out" 2>"$work/$name/err" &
  cli_pid=$!
}
finish_cli() {
  wait "$cli_pid"
  echo $? >"$work/$1/status"
}
run_cli() {
  start_cli "$@"
  finish_cli "$1"
}

# split_args CLI-ARGS -- SAMPLER-ARGS: into the caller's cli_args and sampler_args.
split_args() {
  cli_args=() sampler_args=()
  while [[ $# -gt 0 && $1 != -- ]]; do cli_args+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  sampler_args=("$@")
}

# send_case CASE FILE CLI-ARGS -- SAMPLER-ARGS
send_case() {
  local name=$1 file=$2
  shift 2
  local cli_args sampler_args
  split_args "$@"
  mkdir -p "$work/$name/store"
  start_sampler "$name" --store="$work/$name/store" "${sampler_args[@]}" || return
  run_cli "$name" send "$file" --timeout=10 "${cli_args[@]}"
  # The end of dump leaves after the last acknowledge; the sampler stores then.
  [[ $(cat "$work/$name/status") -eq 0 ]] && wait_for "$work/$name/sampler.log" "end of dump after"
  kill "$sampler_pid"
  wait "$sampler_pid" 2>/dev/null
}

# receive_case CASE FILE CLI-ARGS -- SAMPLER-ARGS: the sampler sends FILE once
# the receive has started.
receive_case() {
  local name=$1 file=$2
  shift 2
  local cli_args sampler_args
  split_args "$@"
  mkdir -p "$work/$name/into"
  start_sampler "$name" --send="$file" "${sampler_args[@]}" || return
  start_cli "$name" receive "$work/$name/into" --timeout=10 "${cli_args[@]}"
  wait_for "$work/$name/out" "Receiving into" && echo >&"$trigger" || kill -INT "$cli_pid"
  finish_cli "$name"
  kill "$sampler_pid"
  wait "$sampler_pid" 2>/dev/null
}

# request_case CASE KIND FILE CLI-ARGS -- SAMPLER-ARGS: a receive that asks
# for a dump of KIND from a sampler holding every test dump, FILE among them.
request_case() {
  local name=$1 kind=$2 file=$3
  shift 3
  local cli_args sampler_args
  split_args "$@"
  mkdir -p "$work/$name/into"
  start_sampler "$name" --send="$file" --send="$f/voice.fzv" --send="$f/bank.fzb" \
    --send="$f/full.fzf" "${sampler_args[@]}" || return
  run_cli "$name" receive "$work/$name/into" --request="$kind" --timeout=10 "${cli_args[@]}"
  kill "$sampler_pid"
  wait "$sampler_pid" 2>/dev/null
}

# A disk that fills up: files of the receive stop at 16 KiB, the signal of
# the limit ignored as a full disk sends none.
full_disk_case() {
  cli_prefix=(bash -c 'trap "" XFSZ; exec prlimit --fsize=16384 "$@"' limit)
  receive_case receive-full-disk "$work/files/long.fzv"
}

# A folder that no one may create a file in, root included: the receive is
# refused before its dump request goes out.
unwritable_case() {
  local name=receive-unwritable
  mkdir -p "$work/$name"
  start_sampler "$name" --send="$work/files/voice.fzv" || return
  run_cli "$name" receive /sys --request=voice --timeout=10
  kill "$sampler_pid"
  wait "$sampler_pid" 2>/dev/null
}

halt_case() {
  local name=halt
  mkdir -p "$work/$name"
  start_sampler "$name" || return
  start_cli "$name" send "$work/files/long.fzv"
  wait_for "$work/$name/sampler.log" "dump header"
  kill -INT "$cli_pid"
  finish_cli "$name"
  wait_for "$work/$name/sampler.log" "end of dump after"
  kill "$sampler_pid"
  wait "$sampler_pid" 2>/dev/null
}

# A JACK server of its own, stopped in the middle of a receive.
server_stop_case() {
  local name=stop
  mkdir -p "$work/$name"
  # Named after the build folder's path, as the tests' own server is: every
  # run from one folder takes the same name, since jackd keeps eight server
  # slots and frees the slot of a server that died without stopping only
  # when one of the same name starts again; and clones that run their tests
  # side by side on one machine never share a server, whose stop would then
  # leave the other's sampler and command waiting. Not the sampler's name,
  # since a JACK server fails a client named as itself.
  local server
  server="tolmira-stop-$(dirname "$(realpath "$cli")" | md5sum | cut -c1-8)"
  "$jack_server" start "$server" "$work/$name/jack.pid" || { fail "no JACK server to stop"; return; }
  (
    export JACK_DEFAULT_SERVER="$server"
    # A server that its clients reach through an environment of its own.
    [[ -f $work/$name/jack.env ]] && source "$work/$name/jack.env"
    start_sampler "$name" || exit
    start_cli "$name" receive "$work/$name"
    wait_for "$work/$name/out" "Receiving into"
    "$jack_server" stop "$work/$name/jack.pid"
    finish_cli "$name"
    # The sampler ends by itself once its server has gone (10 s at most).
    for _ in $(seq 200); do
      kill -0 "$sampler_pid" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$sampler_pid" 2>/dev/null; then
      fail "stop: the sampler runs on after its JACK server has stopped"
      kill "$sampler_pid"
    fi
    wait "$sampler_pid" 2>/dev/null
  )
}

# The memory of the settings file beside the program, for a send without
# --memory: a copy of the program with a settings file of its own.
memory_setting_case() {
  local bin=$work/send-memory-setting/bin
  mkdir -p "$bin"
  ln "$cli" "$bin/tolmira-cli" 2>/dev/null || cp "$cli" "$bin/tolmira-cli"
  printf '[Convert]\nMEMORY=1M\n' >"$bin/tolmira.ini"
  cli=$bin/tolmira-cli
  send_case send-memory-setting "$work/files/big.fzv"
}

# Refusals, on a sampler that is there.
refusals_case() {
  local name=refuse dir=$work/refuse
  mkdir -p "$dir"
  start_sampler "$name" || return
  timeout 30 "$cli" ports >"$dir/ports" 2>&1
  check() {  # STATUS TEXT ARGS...
    local status=$1 text=$2
    shift 2
    timeout 30 "$cli" "$@" >"$dir/out" 2>"$dir/err"
    local got=$?
    [[ $got -eq $status ]] || fail "tolmira-cli $*: exit $got, expected $status"
    grep -qF -- "$text" "$dir/err" || fail "tolmira-cli $*: no '$text' in: $(cat "$dir/err")"
  }
  check 2 "--channel takes a number from 1 to 16" send "$work/files/voice.fzv" --channel=17
  check 2 "--channel takes a number from 1 to 16" receive "$dir" --channel=0
  check 2 "--position takes a number from 0 to 8" send "$work/files/bank.fzb" --position=9
  check 2 "--position takes a number from 0 to 64" send "$work/files/voice.fzv" --position=65
  # The range is the kind's in the header, whatever the file is called.
  cp "$work/files/bank.fzb" "$dir/bank.fzv"
  check 2 "--position takes a number from 0 to 8" send "$dir/bank.fzv" --position=9
  check 2 "--position needs --request on a receive" receive "$dir" --position=1
  check 2 "--request takes full, voice or bank" receive "$dir" --request=effect
  check 2 "--position takes a number from 0 to 8" receive "$dir" --request=bank --position=9
  check 2 "--position takes a number from 0 to 0" receive "$dir" --request=full --position=1
  check 2 "--retries takes a number from 0 to 100" send "$work/files/voice.fzv" --retries=-1
  check 2 "unknown option" send "$work/files/voice.fzv" --request=voice
  check 2 "--timeout takes a number of seconds, 0 for none" send "$work/files/voice.fzv" --timeout=-1
  check 2 "--memory takes 1M, 2M or none" send "$work/files/voice.fzv" --memory=4M
  check 1 "there is no MIDI input device 99" send "$work/files/voice.fzv" --in=99 --out=0
  # The number of the devices is one past the last: refused as any other.
  local inputs
  inputs=$(sed -n '/^Input devices:/,/^Output devices:/p' "$dir/ports" | grep -c $'^[0-9][0-9]*\t')
  sed "s/device 99 /device N /" "$dir/err" >"$dir/err-99"
  check 1 "there is no MIDI input device $inputs (" send "$work/files/voice.fzv" --in="$inputs" --out=0
  sed "s/device $inputs /device N /" "$dir/err" | cmp -s - "$dir/err-99" ||
    fail "--in=$inputs: not refused as --in=99 is: $(cat "$dir/err")"
  check 1 "no MIDI output device is called 'nothing-like-it'" receive "$dir" --in=0 \
    --out=nothing-like-it
  check 1 "not a folder" receive "$work/files/voice.fzv"
  head -c 2048 /dev/urandom >"$dir/noise.fzv"
  check 1 "FZ protocol error : File format not supported" send "$dir/noise.fzv" --in="JACK: $tag-$name:out" --out="JACK: $tag-$name:in"
  check 1 "Cannot open file" send "$dir/missing.fzv" --in="JACK: $tag-$name:out" --out="JACK: $tag-$name:in"
  kill "$sampler_pid"
  wait "$sampler_pid" 2>/dev/null
}

# One case at a time: a JACK server without real-time scheduling stalls for
# up to a second while clients come and go, and a transfer under way then
# loses its messages.
jobs=${E2E_JOBS:-1}
run() {
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n; done
  "$@" &
}
f=$work/files
run send_case send-voice "$f/voice.fzv" --position=3
run send_case send-bank "$f/bank.fzb" --position=2 --channel=5 -- --channel=5
run send_case send-full "$f/full.fzf"
run send_case send-voice-ack "$f/voice.fzv" -- --ack-request
run send_case send-full-ack "$f/full.fzf" -- --ack-request
run send_case send-err "$f/voice.fzv" -- --err-at=5
run send_case send-err-twice "$f/bank.fzb" -- --err-at=7x2
run send_case send-err-exhausted "$f/voice.fzv" -- --err-at=5x4
run send_case send-no-retries "$f/voice.fzv" --retries=0 -- --err-at=5
run send_case send-abort "$f/voice.fzv" -- --abort-at=5
run send_case send-silent "$f/voice.fzv" --timeout=1 -- --silent-from=4
# A sampler on another channel hears nothing of ours and never answers.
run send_case send-unanswered "$f/voice.fzv" --timeout=1 -- --channel=2
run send_case send-big "$f/big.fzv"
run send_case send-huge "$f/huge.fzv"
run send_case send-big-1m "$f/big.fzv" --memory=1M
run send_case send-huge-unchecked "$f/huge.fzv" --memory=none
run memory_setting_case
run receive_case receive-voice "$f/voice.fzv"
run receive_case receive-bank "$f/bank.fzb"
run receive_case receive-full "$f/full.fzf" --channel=3 -- --channel=9
run receive_case receive-channel-5 "$f/voice.fzv" -- --channel=5
run receive_case receive-voice-ack "$f/voice.fzv" -- --ack-request
run receive_case receive-bank-ack "$f/bank.fzb" -- --ack-request
run send_case send-foreign "$f/voice.fzv" -- --foreign-channel=12
run receive_case receive-checksum "$f/voice.fzv" -- --bad-checksum-at=3
run receive_case receive-checksum-exhausted "$f/voice.fzv" -- --bad-checksum-at=3x4
run receive_case receive-abort "$f/voice.fzv" -- --abort-at=3
run request_case request-voice voice "$f/voice.fzv" --position=3
run request_case request-bank bank "$f/bank.fzb" --position=2 --channel=4 -- --channel=4
run request_case request-full full "$f/full.fzf"
run request_case request-unanswered voice "$f/voice.fzv" --timeout=1 -- --channel=2
run receive_case receive-silent "$f/voice.fzv" --timeout=1 -- --silent-from=4
run full_disk_case
run unwritable_case
run halt_case
run server_stop_case
run refusals_case
wait

# expect_sent CASE FILE: the sampler stored FILE byte for byte.
expect_sent() {
  expect_status "$work/$1" 0
  expect_in "$work/$1" out "Transfer successful"
  cmp -s "$2" "$work/$1/store/dump-1.${2##*.}" || fail "$1: the sampler stored other bytes"
}
# expect_received CASE FILE: the one file received is FILE byte for byte.
expect_received() {
  expect_status "$work/$1" 0
  expect_in "$work/$1" out "Transfer successful"
  local received=("$work/$1"/into/FZ_*."${2##*.}")
  [[ ${#received[@]} -eq 1 ]] && cmp -s "$2" "${received[0]}" ||
    fail "$1: ${received[*]} differs from the dump sent"
}
# expect_failed CASE REASON: the failure and its reason; nothing kept under a
# final name, no temporary file left, at most what arrived as a partial dump.
expect_failed() {
  expect_status "$work/$1" 1
  expect_in "$work/$1" err "Transfer not successful"
  expect_in "$work/$1" err "$2"
  if [[ -d $work/$1/into ]]; then
    local left
    left=$(ls "$work/$1/into" | grep -vE '^FZ_[0-9A-F]{8}\.partial\.fz[fvbe]$')
    [[ -z $left ]] || fail "$1: the folder holds $left"
  fi
}
# expect_partial CASE BLOCKS FILE: a receive kept the first BLOCKS data blocks
# of FILE, as the sampler sent them, and said so.
expect_partial() {
  local kept=("$work/$1"/into/FZ_*.partial.fzv)
  expect_in "$work/$1" err "What arrived is kept in $(basename "${kept[0]}")"
  [[ ${#kept[@]} -eq 1 ]] && cmp -s <(head -c $(($2 * 64)) "$3") "${kept[0]}" ||
    fail "$1: kept ${kept[*]}, not the first $2 blocks of $3"
}

# Transfers that succeed: the dump arrives byte for byte, on both kinds of
# sampler (Casio's, that does not answer the send request, and one that does).
for kind in voice:fzv bank:fzb full:fzf; do
  name=${kind%%:*} ext=${kind##*:}
  expect_sent "send-$name" "$f/$name.$ext"
  expect_received "receive-$name" "$f/$name.$ext"
  expect_received "request-$name" "$f/$name.$ext"
done
expect_sent send-voice-ack "$f/voice.fzv"
expect_sent send-full-ack "$f/full.fzf"
expect_received receive-voice-ack "$f/voice.fzv"
expect_received receive-bank-ack "$f/bank.fzb"
expect_in "$work/send-voice" sampler.log "send request: voice dump, position 3"
expect_in "$work/send-bank" sampler.log "send request: bank dump, position 2"
expect_in "$work/send-full" sampler.log "send request: full dump, position none"
expect_in "$work/request-voice" sampler.log "dump request: voice dump, position 3"
expect_in "$work/request-bank" sampler.log "dump request: bank dump, position 2"
expect_in "$work/request-full" sampler.log "dump request: full dump, position none"
# A voice: send request, header, 32 blocks, end of dump; an acknowledge for
# the header and each block back, and one more for the send request from a
# sampler that gives it.
expect_in "$work/send-voice" err "Sent: 4386  Received: 231"
expect_in "$work/send-voice-ack" err "Sent: 4386  Received: 238"
expect_in "$work/receive-voice" err "Sent: 231  Received: 4375"
expect_in "$work/request-voice" err "Sent: 242  Received: 4375"

# An error answer to a data block sends it again, up to three times; one bad
# block of a receive is asked for again.
expect_sent send-err "$f/voice.fzv"
expect_in "$work/send-err" err "1 block resent"
expect_in "$work/send-err" sampler.log "ERR sent for data block 5"
expect_sent send-err-twice "$f/bank.fzb"
expect_in "$work/send-err-twice" err "2 blocks resent"
expect_received receive-checksum "$f/voice.fzv"
expect_in "$work/receive-checksum" err "1 block resent"
expect_in "$work/receive-checksum" sampler.log "data block 3 sent with a bad checksum"
expect_in "$work/receive-checksum" sampler.log "data block 3 sent again"
expect_failed send-err-exhausted "FZ protocol error : Error reported from sampler"
expect_failed send-no-retries "FZ protocol error : Error reported from sampler"
expect_failed receive-checksum-exhausted "FZ protocol error : Checksum error"
expect_partial receive-checksum-exhausted 2 "$f/voice.fzv"
# Once the retries are spent the sampler is stopped, not asked for the block
# once more.
expect_in "$work/receive-checksum-exhausted" sampler.log "end of dump from the computer"

# A dump larger than the sampler's memory is refused before its first
# message, so the sampler hears nothing; one that needs more than 1 MB is
# sent with a warning, and the sampler is told its block count.
expect_sent send-big "$f/big.fzv"
expect_in "$work/send-big" err \
  "tolmira-cli: warning: big.fzv needs 1500 wave blocks of sampler memory: an FZ with 1 MB holds 1024, so only one with 2 MB can load it"
expect_in "$work/send-big" sampler.log "dump header: voice dump, 0 banks, 1 voices, block count 1500"
expect_sent send-huge-unchecked "$f/huge.fzv"
expect_not_in "$work/send-huge-unchecked" err "wave blocks"
for refused in send-huge:"huge.fzv needs 2100 wave blocks of sampler memory, more than the 2048 of an FZ with 2 MB" \
  send-big-1m:"big.fzv needs 1500 wave blocks of sampler memory, more than the 1024 of an FZ with 1 MB" \
  send-memory-setting:"big.fzv needs 1500 wave blocks of sampler memory, more than the 1024 of an FZ with 1 MB"; do
  name=${refused%%:*}
  expect_status "$work/$name" 1
  expect_in "$work/$name" err "tolmira-cli: ${refused#*:}"
  # Any message would begin with the send request; a sanitizer's report may follow.
  ! grep -qE "request|dump|block|abort" "$work/$name/sampler.log" ||
    fail "$name: the sampler heard: $(cat "$work/$name/sampler.log")"
  [[ -z $(ls -A "$work/$name/store") ]] || fail "$name: the sampler stored $(ls "$work/$name/store")"
done

# Messages on another channel are taken all the same.
expect_sent send-foreign "$f/voice.fzv"

# A receive answers on the channel of the sampler's dump header, started on
# its panel; --channel without --request is noted, and changes nothing.
expect_received receive-channel-5 "$f/voice.fzv"
expect_not_in "$work/receive-channel-5" err "--channel"
expect_in "$work/receive-full" err \
  "tolmira-cli: --channel is for --request only; the answers follow the sampler's own channel"

# The sampler's faults end the transfer with the dialog's texts.
expect_failed send-abort "FZ protocol error : Error reported from sampler"
expect_failed receive-abort "FZ protocol error : Error reported from sampler"
expect_partial receive-abort 2 "$f/voice.fzv"
# The silence limit counts from the dump header or the dump request, before
# the sampler has said anything, and ends the transfer as a halt does: the
# sampler is told, and the command says what a send may have left in it.
for name in send-silent receive-silent send-unanswered request-unanswered; do
  expect_failed "$name" "No answer from the sampler for 1 s"
  expect_in "$work/$name" err "On channel 1: check the cable and the sampler's MIDI channel"
done
for name in send-silent send-unanswered; do
  expect_in "$work/$name" err "The sampler may hold an incomplete voice: delete it there or send it again"
done
expect_partial receive-silent 3 "$f/voice.fzv"
[[ -z $(ls -A "$work/request-unanswered/into") ]] ||
  fail "request-unanswered: the folder holds $(ls "$work/request-unanswered/into")"

# A full disk ends the receive at once with the file's name and the reason;
# the sampler is stopped, as by a halt, and what arrived is kept.
expect_failed receive-full-disk "Cannot write file \"$work/receive-full-disk/into/FZ_"
expect_in "$work/receive-full-disk" err ". File too large"
expect_in "$work/receive-full-disk" sampler.log "end of dump from the computer"
expect_partial receive-full-disk 256 "$f/long.fzv"

# A folder that takes no file: refused before the sampler hears anything.
expect_status "$work/receive-unwritable" 1
expect_in "$work/receive-unwritable" err 'tolmira-cli: Cannot create a file in "/sys". Permission denied'
expect_not_in "$work/receive-unwritable" sampler.log "dump request"

# Ctrl-C halts: the end of dump goes out, after fewer blocks than the file
# has, and the command says what the sampler may hold.
expect_status "$work/halt" 1
expect_in "$work/halt" err "Transfer halted"
expect_in "$work/halt" err "The sampler may hold an incomplete voice: delete it there or send it again"
blocks=$(sed -n 's/^end of dump after \([0-9]*\) data blocks.*/\1/p' "$work/halt/sampler.log")
[[ -n $blocks && $blocks -lt 1024 ]] || fail "halt: the sampler took $blocks blocks"

# The JACK server stops: the ports report it and close, the command fails.
expect_status "$work/stop" 1
expect_in "$work/stop" err "MIDI In error : Error 7 : The JACK server has stopped"
expect_in "$work/stop" err "MIDI Out error : Error 7 : The JACK server has stopped"
expect_in "$work/stop" sampler.log "the JACK server has stopped"

expect_in "$work/refuse" ports "JACK: $tag-refuse:out"
expect_in "$work/refuse" ports "JACK: $tag-refuse:in"

if [[ -s $work/failures ]]; then
  cat "$work/failures" >&2
  echo "$(wc -l <"$work/failures") failures" >&2
  exit 1
fi
echo "all transfer cases passed"
