#!/usr/bin/env bash
# tolmira-cli disk on images it makes, with dumps and samples from sox:
# new, add, list, extract, remove, a full disk, a damaged directory, and
# convert to and from HFE.
set -uo pipefail
cli=${1:?usage: cli_disk_test.sh TOLMIRA_CLI}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
expect_out() { grep -qxF -- "$2" "$work/out" || fail "$1: no line '$2' in: $(cat "$work/out")"; }
size_of() { stat -c %s "$1"; }

cd "$work"
mkdir notes extracted
for note in C3 G3; do
  sox -n -r 36000 -c 1 -b 16 "notes/Keys $note.wav" synth 0.4 pluck "$note" 2>/dev/null
done
sox -n -r 44100 -c 2 -b 16 "kick drum.wav" synth 0.2 sine 60 2>/dev/null
"$cli" sfz2fz notes -o keys.fzb >/dev/null 2>&1 || fail "no bank to add"
"$cli" wav2fz "kick drum.wav" >/dev/null 2>&1 || fail "no voice to add"

expect_run "new" 0 "$cli" disk new gotek.img --label "MY DISK"
[[ $(size_of gotek.img) -eq 1310720 ]] || fail "the image is $(size_of gotek.img) bytes"
expect_run "new again" 1 "$cli" disk new gotek.img --label OTHER
expect_run "list empty" 0 "$cli" disk list gotek.img
expect_out "list empty" $'label\tMY DISK'
expect_out "list empty" $'free\t1308672'

# Dumps under their voice's and bank's names; a sound converted on the way.
expect_run "add" 0 "$cli" disk add gotek.img keys.fzb "kick drum.fzv" "kick drum.wav"
expect_out "add" "notes"
expect_out "add" "kick drum"
expect_out "add" "kick drum2"
expect_run "list" 0 "$cli" disk list gotek.img
expect_out "list" $'1\tnotes\tbank\t'"$(size_of keys.fzb)"
expect_out "list" $'2\tkick drum\tvoice\t'"$(size_of "kick drum.fzv")"

# Out again: the same bytes as went in.
expect_run "extract" 0 "$cli" disk extract gotek.img --to extracted
expect_out "extract" "extracted/notes.fzb"
expect_out "extract" "extracted/kick drum.fzv"
cmp -s keys.fzb extracted/notes.fzb || fail "the bank came back changed"
cmp -s "kick drum.fzv" "extracted/kick drum.fzv" || fail "the voice came back changed"
expect_run "extract one" 0 "$cli" disk extract gotek.img notes --to extracted
expect_out "extract one" "extracted/notes0.fzb"
expect_run "extract missing" 1 "$cli" disk extract gotek.img nothing --to extracted
expect_err "extract missing" "nothing is not on gotek.img"

# Remove frees the sectors; the other files keep their places.
expect_run "remove" 0 "$cli" disk remove gotek.img "kick drum"
expect_run "list after remove" 0 "$cli" disk list gotek.img
expect_out "list after remove" $'3\tkick drum2\tvoice\t'"$(size_of "kick drum.fzv")"
grep -q $'^2\t' out && fail "a removed file is still listed"
expect_run "remove missing" 1 "$cli" disk remove gotek.img "kick drum"

# A disk that is full stays as it was.
sox -n -r 36000 -c 1 -b 16 long.wav synth 14 sine 300 2>/dev/null
"$cli" wav2fz long.wav >/dev/null 2>&1 || fail "no long voice"
cp gotek.img before.img
expect_run "full" 1 "$cli" disk add gotek.img long.fzv long.fzv
expect_err "full" "cannot be added to gotek.img"
cmp -s before.img gotek.img || fail "a refused add changed the image"
[[ -s out ]] && fail "a refused add names what it did not write: $(cat out)"
# An SFZ instrument becomes a bank on the way, in the entry the removed file left.
printf '<region> sample=notes/Keys C3.wav key=48\n' >keys.sfz
expect_run "add sfz" 0 "$cli" disk add gotek.img keys.sfz
expect_out "add sfz" "keys"
expect_run "list sfz" 0 "$cli" disk list gotek.img
grep -q $'^2\tkeys\tbank\t' out || fail "the instrument is not on the disk: $(cat out)"

# A full dump larger than a disk fills it and goes on to a second, which
# extract joins again.
mkdir big && sox -n -r 36000 -c 1 -b 16 "big/long C4.wav" synth 20 sine 300 2>/dev/null
"$cli" sfz2fz big -o big.fzf >/dev/null 2>&1 || fail "no full dump"
"$cli" disk new first.img --label BIG >/dev/null || fail "no first disk"
expect_run "two disks" 1 "$cli" disk add first.img big.fzf
expect_err "two disks" "big.fzf takes two disks"
expect_run "two disks given" 0 "$cli" disk add first.img big.fzf --second=second.img
expect_out "two disks given" "FULL-DATA-FZ"
expect_run "list first" 0 "$cli" disk list first.img
expect_out "list first" $'free\t0'
expect_run "list second" 0 "$cli" disk list second.img
grep -q $'^1\tFULL-DATA-FZ\tfull\t' out || fail "the second disk holds no rest: $(cat out)"
expect_run "extract alone" 1 "$cli" disk extract first.img --to extracted
expect_err "extract alone" "continues on a second disk"
expect_run "extract joined" 0 "$cli" disk extract first.img --to extracted --second second.img
cmp -s big.fzf extracted/FULL-DATA-FZ.fzf || fail "the full dump came back changed"

# The HFE image of HxC's firmware: converted both ways, the same bytes come
# back; the commands know it by its signature and keep it HFE.
is_hfe() { [[ $(head -c 8 "$1") == HXCPICFE ]]; }
expect_run "convert to hfe" 0 "$cli" disk convert gotek.img gotek.hfe
expect_out "convert to hfe" "gotek.hfe"
is_hfe gotek.hfe || fail "gotek.hfe is no HFE image"
"$cli" disk list gotek.img >listed.img.txt 2>/dev/null
expect_run "list hfe" 0 "$cli" disk list gotek.hfe
cmp -s listed.img.txt out || fail "the HFE image lists otherwise: $(cat out)"
expect_run "convert back" 0 "$cli" disk convert gotek.hfe back.IMG
cmp -s gotek.img back.IMG || fail "the image came back changed from HFE"
expect_run "convert over" 1 "$cli" disk convert gotek.img gotek.hfe
expect_err "convert over" "gotek.hfe already exists"
expect_run "convert replace" 0 "$cli" disk convert gotek.img gotek.hfe --replace
expect_run "convert other name" 2 "$cli" disk convert gotek.img gotek.dsk
[[ -e gotek.dsk ]] && fail "a usage error wrote gotek.dsk"
expect_run "convert no image" 1 "$cli" disk convert keys.fzb keys.hfe
expect_run "extract from hfe" 0 "$cli" disk extract gotek.hfe notes --to extracted --replace
cmp -s keys.fzb extracted/notes.fzb || fail "the bank came back changed from HFE"
expect_run "remove from hfe" 0 "$cli" disk remove gotek.hfe keys
is_hfe gotek.hfe || fail "remove did not keep the image HFE"
expect_run "list hfe after remove" 0 "$cli" disk list gotek.hfe
grep -q $'^2\t' out && fail "a file removed from the HFE image is still listed"
# Blocks of a track wiped: the file there is damaged, the image not converted.
"$cli" disk convert first.img first.hfe >/dev/null || fail "no first.hfe"
track1=$((2 + 82))
for block in $(seq $((track1 + 20)) $((track1 + 29))); do
  dd if=/dev/zero of=first.hfe bs=256 seek=$((block * 2)) count=1 conv=notrunc 2>/dev/null
done
expect_run "damaged hfe" 1 "$cli" disk list first.hfe
expect_err "damaged hfe" "first.hfe: FULL-DATA-FZ: its sector"
expect_err "damaged hfe" "first.hfe: cylinder 1 head 0 sector"
expect_run "convert damaged" 1 "$cli" disk convert first.hfe again.img
expect_err "convert damaged" "first.hfe has sectors that cannot be read"
[[ -e again.img ]] && fail "a damaged image was converted"

# A damaged entry: its head lies past the disk; the image is still listed.
printf '\xff\x7f' | dd of=gotek.img bs=1 seek=$((1024 + 32 + 14)) conv=notrunc 2>/dev/null
expect_run "damaged" 1 "$cli" disk list gotek.img
expect_out "damaged" $'1\tnotes\tbank\t'"$(size_of keys.fzb)"
grep -q $'^3\tkick drum2\tvoice\t' out || fail "the damaged file is not listed: $(cat out)"
expect_err "damaged" "gotek.img: kick drum2: "
expect_run "extract the others" 1 "$cli" disk extract gotek.img --to extracted --replace
expect_out "extract the others" "extracted/notes.fzb"
expect_run "not an image" 1 "$cli" disk list keys.fzb
expect_run "usage" 2 "$cli" disk shuffle gotek.img

echo "$failures failures"
[[ $failures -eq 0 ]]
