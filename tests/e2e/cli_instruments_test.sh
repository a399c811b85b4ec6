#!/usr/bin/env bash
# The instrument commands on samples made by sox: a folder of notes to a
# bank, the bank out to SFZ and WAV files, and back to a dump.
set -uo pipefail
cli=${1:?usage: cli_instruments_test.sh TOLMIRA_CLI}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
expect_out() { grep -qxF -- "$2" "$work/out" || fail "$1: no line '$2' in: $(cat "$work/out")"; }

cd "$work"
mkdir "Soft Keys" sfz
for note in C3 E3 G3; do
  sox -n -r 44100 -c 1 -b 16 "Soft Keys/Keys $note.wav" synth 0.5 pluck "$note" 2>/dev/null
done

# A folder of notes: one voice each, resampled to 36 kHz, split between the roots.
expect_run "sfz2fz folder" 0 "$cli" sfz2fz "Soft Keys" -o keys.fzf
expect_out "sfz2fz folder" "keys.fzf"
expect_run "info" 0 "$cli" info keys.fzf
expect_out "info" "Number of voices in bank: 3"

# Out to SFZ: a WAV file per voice at its rate, an SFZ file for the bank.
expect_run "fz2sfz" 0 "$cli" fz2sfz keys.fzf --to sfz
for file in sfz/keys-01-Keys_C3.wav sfz/keys-02-Keys_E3.wav sfz/keys-03-Keys_G3.wav sfz/keys-bank1.sfz; do
  expect_out "fz2sfz" "$file"
done
expect_err "fz2sfz" "envelopes, filter and LFO are not kept"
[[ $(soxi -r sfz/keys-02-Keys_E3.wav) -eq 36000 ]] || fail "the WAV is at $(soxi -r sfz/keys-02-Keys_E3.wav) Hz"
[[ $(soxi -s sfz/keys-02-Keys_E3.wav) -eq 18000 ]] || fail "the WAV has $(soxi -s sfz/keys-02-Keys_E3.wav) samples"
grep -qx "lokey=51" sfz/keys-bank1.sfz || fail "no split at E3: $(cat sfz/keys-bank1.sfz)"
grep -qx "pitch_keycenter=55" sfz/keys-bank1.sfz || fail "no root at G3"
expect_run "fz2sfz again" 1 "$cli" fz2sfz keys.fzf --to sfz
expect_err "fz2sfz again" "sfz/keys-01-Keys_C3.wav already exists; --replace replaces it"
expect_run "fz2sfz replace" 0 "$cli" fz2sfz --replace keys.fzf --to=sfz

# And back: the same bank but for the names, which follow the new samples.
expect_run "sfz2fz sfz" 0 "$cli" sfz2fz sfz/keys-bank1.sfz -o back.fzf
cmp -s <(head -c 642 keys.fzf) <(head -c 642 back.fzf) || fail "the bank's splits changed"
cmp -s <(tail -c +2049 keys.fzf) <(tail -c +2049 back.fzf) || fail "the samples changed"
expect_run "sfz2fz exists" 1 "$cli" sfz2fz sfz/keys-bank1.sfz -o back.fzf
expect_err "sfz2fz exists" "back.fzf already exists; --replace replaces it"
expect_run "sfz2fz bank" 0 "$cli" sfz2fz sfz/keys-bank1.sfz --output=back.fzb
[[ $(od -An -tu1 -j1006 -N1 back.fzb | tr -d ' ') -eq 2 ]] || fail "back.fzb is no bank dump"

# What the command line refuses.
expect_run "no output" 2 "$cli" sfz2fz sfz/keys-bank1.sfz
expect_err "no output" "-o names the dump to write"
expect_run "wrong output" 2 "$cli" sfz2fz sfz/keys-bank1.sfz -o x.wav
expect_run "bad memory" 2 "$cli" sfz2fz sfz/keys-bank1.sfz -o x.fzb --memory=3M
expect_run "no folder" 2 "$cli" fz2sfz keys.fzf
expect_run "missing folder" 1 "$cli" fz2sfz keys.fzf --to nowhere
expect_run "not a dump" 1 "$cli" fz2sfz "Soft Keys/Keys C3.wav" --to sfz
mkdir rootless && cp "Soft Keys/Keys C3.wav" rootless/pad.wav
expect_run "no root" 1 "$cli" sfz2fz rootless -o pad.fzb
expect_err "no root" "pad.wav has no root note"
[[ -e pad.fzb ]] && fail "a bank without roots was written"

echo "$failures failures"
[[ $failures -eq 0 ]]
