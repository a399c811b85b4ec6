#!/usr/bin/env bash
# tolmira-cli play sounds every frame, to the last: a noise WAV played through
# the private PipeWire session's pulse server and through its JACK, recorded
# from the null sink's monitor with parec, arrives bit for bit and in order.
set -uo pipefail
cli=${1:?usage: cli_play_to_the_end_test.sh TOLMIRA_CLI}
source "${TOLMIRA_PIPEWIRE_ENV:?where the PipeWire session keeps its environment}" || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
cd "$work"

# Three seconds of noise at the sink's rate, so that nothing resamples it.
sox -n -r 48000 -c 2 -b 16 noise.wav synth 3 whitenoise gain -6 2>/dev/null

# Aligns the recording on a piece from the middle of the source, then says
# which of the source's frames arrived there bit for bit.
arrived() {
  perl -e '
    my ($wav, $raw) = @ARGV;
    local $/;
    open(my $w, "<:raw", $wav) or die; my $data = substr(<$w>, 44);
    open(my $r, "<:raw", $raw) or die; my $rec = <$r>;
    my $len = length($data);
    my $mid = int($len / 8) * 4;
    my $found = index($rec, substr($data, $mid, 64));
    if ($found < 0) { print "none"; exit; }
    my $at = $found - $mid;
    my ($first, $last, $bad) = (-1, -1, 0);
    for (my $i = 0; $i < $len; $i += 4) {
      next if $at + $i < 0 || $at + $i + 4 > length($rec);
      if (substr($rec, $at + $i, 4) eq substr($data, $i, 4)) {
        $first = $i / 4 if $first < 0;
        $last = $i / 4;
      } elsif ($first >= 0) {
        $bad++;
      }
    }
    $bad -= ($len / 4 - 1 - $last);
    printf "frames %d to %d of %d, %d differing", $first, $last, $len / 4, $bad;' noise.wav rec.raw
}

# play_recorded NAME LIBRARY_PATH: plays the noise on output 1 with libjack
# from that path, recording the null sink's monitor around it.
play_recorded() {
  local name=$1 libraries=$2 recorder
  parec --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 \
    --device=tolmira-null.monitor >rec.raw 2>parec.err &
  recorder=$!
  sleep 0.5
  LD_LIBRARY_PATH=$libraries expect_run "play through $name" 0 "$cli" play --device 1 noise.wav
  sleep 0.5
  kill -INT "$recorder"
  wait "$recorder"
  local got
  got=$(arrived)
  [[ $got == "frames 0 to 143999 of 144000, 0 differing" ]] || fail "play through $name: $got"
}

# Without PipeWire's libjack no JACK server answers, and output 1 is the
# pulse server's sink; with it, output 1 is PipeWire's JACK.
pipewire_libraries=$LD_LIBRARY_PATH
play_recorded "the pulse server" ""
play_recorded "JACK" "$pipewire_libraries"

echo "$failures failures"
[[ $failures -eq 0 ]]
