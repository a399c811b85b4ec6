#!/usr/bin/env bash
# tolmira-cli play through the private JACK server's dummy device: a WAV, a
# bank of three voices, Ctrl-C, and the ways a playback cannot start.
set -uo pipefail
cli=${1:?usage: cli_play_test.sh TOLMIRA_CLI}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
count_err() { grep -cxF -- "$1" "$work/err"; }

cd "$work"

# A WAV of 1.3 s: the time runs on a line of its own whenever it changes.
sox -n -r 44100 -c 2 -b 16 tune.wav synth 1.3 sine 440 2>/dev/null
expect_run "play wav" 0 "$cli" play tune.wav
[[ "$(grep -c '' err)" -eq 2 ]] || fail "play wav: status lines: $(cat err)"
[[ $(count_err "Playing [00:00]") -eq 1 && $(count_err "Playing [00:01]") -eq 1 ]] ||
  fail "play wav: $(cat err)"

# A bank of three voices of 0.5 s at 36000 Hz: voice after voice, the time from 00:00 each.
perl -e '
  my ($voices, $samples) = (3, 18000);
  my $file = "\0" x 2048;
  substr($file, 1000, 16) = pack("V v C C C C v v v", 0x1C679068, 1, 2, 1, $voices, 0, 0, 0, 0);
  for my $i (0 .. $voices - 1) {
    my $slot = 1024 + 256 * $i;
    substr($file, $slot + 8, 8) = pack("V V", $i * $samples, ($i + 1) * $samples);
    substr($file, $slot + 0xB1, 1) = chr(0);
  }
  $file .= pack("v*", map { ($_ * 97) % 4096 } 1 .. $voices * $samples);
  open(my $out, ">:raw", "three.fzb") or die; print $out $file;'
expect_run "play bank" 0 "$cli" play three.fzb
[[ $(count_err "Playing [00:00]") -eq 3 ]] || fail "play bank: $(cat err)"

# Ctrl-C stops and is a normal end. It is sent once the program has said
# "Playing" in a file of its own: the err of the step before says it too, and
# a Ctrl-C that comes before the program is ready is lost (a job started with
# & ignores it), and the whole 30 s would play.
sox -n -r 48000 -c 2 -b 16 long.wav synth 30 sine 330 2>/dev/null
rm -f "$work/interrupted"
"$cli" play long.wav 2>"$work/interrupted" &
pid=$!
for _ in $(seq 150); do
  grep -q 'Playing' "$work/interrupted" 2>/dev/null && break
  sleep 0.1
done
if grep -q 'Playing' "$work/interrupted"; then
  kill -INT "$pid"
  wait "$pid"
  status=$?
  [[ $status -eq 0 ]] || fail "Ctrl-C: exit $status ($(cat "$work/interrupted"))"
  grep -q 'Playing \[00:2' "$work/interrupted" &&
    fail "Ctrl-C did not stop: $(cat "$work/interrupted")"
else
  kill "$pid"
  fail "Ctrl-C: the playback did not start in 15 s: $(cat "$work/interrupted")"
fi

# Files and outputs that cannot play.
head -c 100 /dev/urandom >junk.wav
expect_run "junk" 1 "$cli" play junk.wav
expect_err "junk" "Format not supported"
expect_run "missing" 1 "$cli" play nothere.wav
expect_err "missing" "Cannot open file"
expect_run "no such output" 1 "$cli" play tune.wav --device=99
expect_err "no such output" "there is no audio output 99"
expect_run "output by number" 0 "$cli" play tune.wav --device=1
expect_run "bad output number" 2 "$cli" play tune.wav --device=one
expect_run "no server" 1 env JACK_DEFAULT_SERVER=tolmira-no-such-server "$cli" play tune.wav
expect_err "no server" "No audio output device"

[[ $failures -eq 0 ]] || exit 1
echo "cli play: all passed"
