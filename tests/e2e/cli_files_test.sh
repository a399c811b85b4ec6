#!/usr/bin/env bash
# The command line's file commands on files made by other tools (sox, lame).
set -uo pipefail
cli=${1:?usage: cli_files_test.sh TOLMIRA_CLI}
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
expect_out() { grep -qxF -- "$2" "$work/out" || fail "$1: no line '$2' in: $(cat "$work/out")"; }
u8_at() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }
u16_at() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
size_of() { stat -c %s "$1"; }

cd "$work"

# formats: the registry in alphabetical order of extension.
expect_run formats 0 "$cli" formats
[[ "$(cut -f1 out | tr '\n' ' ')" == \
   "aac aif aifc aiff flac fzb fzf fzv m4a mp1 mp2 mp3 mp4 oga ogg opus wav " ]] ||
  fail "formats order: $(cut -f1 out | tr '\n' ' ')"
expect_out formats $'wav\tWave files\t1'
expect_out formats $'fzv\tCasio FZ Voice Dump files\t1'
expect_out formats $'mp3\tmp3 audio files\t0'
expect_out formats $'aiff\tAIFF audio files\t0'
expect_out formats $'flac\tFLAC audio files\t0'
expect_out formats $'m4a\tMPEG-4 audio files\t0'
expect_out formats $'opus\tOpus audio files\t0'
cp out formats

# A stereo 16-bit WAV of 10000 frames at 44100 Hz: resampled to a voice of
# 8163 samples at rate code 0, or kept as 10000 samples when asked.
sox -r 44100 -n -c 2 -b 16 stereo.wav synth 10000s sine 440 2>/dev/null
[[ $(soxi -s stereo.wav) -eq 10000 ]] || fail "sox made $(soxi -s stereo.wav) frames"
expect_run "wav2fz resampled" 0 "$cli" wav2fz stereo.wav
expect_out "wav2fz resampled" "stereo.fzv"
[[ $(od -An -tu4 -j4 -N4 stereo.fzv | tr -d ' ') -eq 8163 ]] ||
  fail "resampled stereo.fzv has $(od -An -tu4 -j4 -N4 stereo.fzv) samples"
[[ $(size_of stereo.fzv) -eq 17408 ]] || fail "resampled stereo.fzv is $(size_of stereo.fzv) bytes"
rm stereo.fzv
expect_run "wav2fz stereo" 0 "$cli" wav2fz --no-resample stereo.wav
expect_out "wav2fz stereo" "stereo.fzv"
[[ $(size_of stereo.fzv) -eq 21504 ]] || fail "stereo.fzv is $(size_of stereo.fzv) bytes"
[[ $(u16_at stereo.fzv 1012) -eq 20 ]] || fail "block count $(u16_at stereo.fzv 1012)"
[[ $(u8_at stereo.fzv 177) -eq 0 ]] || fail "rate code $(u8_at stereo.fzv 177)"
expect_run "info fzv" 0 "$cli" info stereo.fzv
expect_out "info fzv" "Casio FZ Voice Dump file"
expect_out "info fzv" "Sampling Frequency: 36000"

# A mono 8-bit WAV at 11025 Hz becomes a 16-bit voice at 9000 Hz.
sox -n -r 11025 -c 1 -b 8 -e unsigned mono8.wav synth 0.2 sine 440 2>/dev/null
expect_run "wav2fz 8-bit" 0 "$cli" wav2fz mono8.wav
[[ $(u8_at mono8.fzv 177) -eq 2 ]] || fail "8-bit rate code $(u8_at mono8.fzv 177)"

# The voice back to WAV: its samples unchanged, mono 16-bit at 36000 Hz.
cp stereo.fzv voice.fzv
expect_run fz2wav 0 "$cli" fz2wav voice.fzv
expect_out fz2wav "voice.wav"
expect_run "fz2wav no replace" 0 "$cli" fz2wav "$work/voice.fzv"
expect_err "fz2wav no replace" "The file $work/voice.wav already exists, do you want to replace it? No"
expect_out "fz2wav no replace" "$work/voice0.wav"
expect_run "info wav" 0 "$cli" info voice0.wav
expect_out "info wav" "Channels: 1"
expect_out "info wav" "Bits/Sample: 16"
expect_out "info wav" "Sampling Frequency: 36000"
cmp -s <(tail -c +1025 voice.fzv | head -c 20000) <(tail -c +45 voice0.wav | head -c 20000) ||
  fail "the WAV data is not the voice's samples"
# fz2wav takes only FZ dumps: a WAV would become a copy of itself.
expect_run "fz2wav of a wav" 1 "$cli" fz2wav stereo.wav
expect_err "fz2wav of a wav" "stereo.wav is not an FZ dump file"
[[ -e stereo0.wav ]] && fail "fz2wav of a wav wrote stereo0.wav"
# A voice converted onto itself is refused before anything is written.
cp stereo.fzv self.fzv
expect_run "wav2fz onto itself" 1 "$cli" wav2fz --replace self.fzv
expect_err "wav2fz onto itself" "self.fzv is the file being converted"
cmp -s stereo.fzv self.fzv || fail "wav2fz onto itself changed its source"
[[ -s "$work/out" ]] && fail "wav2fz onto itself printed a result: $(cat "$work/out")"
# WAV -> FZ -> WAV gives back every sample of the 10000, and a sampler chunk
# with the voice's original key.
[[ $(size_of voice0.wav) -eq $((44 + 20000 + 44)) ]] || fail "voice0.wav is $(size_of voice0.wav) bytes"
[[ $(head -c $((44 + 20000 + 4)) voice0.wav | tail -c 4) == smpl ]] || fail "voice0.wav has no smpl chunk"
cp stereo.fzv before.fzv
expect_run "wav2fz replace" 0 "$cli" wav2fz --replace mono8.wav
expect_run "wav2fz replace" 0 "$cli" wav2fz mono8.wav --replace
expect_out "wav2fz replace" "mono8.fzv"
[[ ! -e mono80.fzv ]] || fail "--replace made a new name"
cmp -s before.fzv stereo.fzv || fail "an unrelated file changed"

# Files that only the decoder reads: float, extensible, MP3 from lame, Ogg from sox.
sox -n -r 44100 -c 2 -e floating-point -b 32 float.wav synth 0.5 sine 440 2>/dev/null
sox -n -r 48000 -c 6 -b 24 six.wav synth 0.5 sine 440 2>/dev/null
sox -n -r 44100 -c 2 -b 16 forlame.wav synth 1 sine 440 2>/dev/null
lame --quiet forlame.wav lame.mp3
sox -n -r 44100 -c 2 vorbis.ogg synth 1 sine 440 2>/dev/null
for file in float.wav lame.mp3 vorbis.ogg; do
  expect_run "info $file" 0 "$cli" info "$file"
  expect_out "info $file" "Wave file"
  expect_out "info $file" "Channels: 2"
  expect_out "info $file" "Bits/Sample: 16"
  expect_out "info $file" "Sampling Frequency: 44100"
done
expect_run "info six" 0 "$cli" info six.wav
expect_out "info six" "Channels: 6"
expect_out "info six" "Sampling Frequency: 48000"
expect_run "wav2fz mp3" 0 "$cli" wav2fz lame.mp3
[[ $(size_of lame.fzv) -gt 1024 ]] || fail "lame.fzv holds no samples"
expect_run "wav2fz six" 0 "$cli" wav2fz six.wav
[[ $(u8_at six.fzv 177) -eq 0 ]] || fail "six.fzv rate code"

# What sample libraries and phones give, in any letter case: listed, and
# converted whole; a file cut short is converted as far as it goes, with a
# warning that names it.
mkdir samples
sox -n -r 36000 -c 1 -b 16 samples/tone.wav synth 1 sine 440 2>/dev/null
(cd samples && sox tone.wav LOOP.AIF && flac --silent -o Take.FLAC tone.wav &&
  ffmpeg -nostdin -loglevel error -i tone.wav -c:a aac phone.M4A &&
  ffmpeg -nostdin -loglevel error -i tone.wav -c:a libopus note.opus && rm tone.wav) ||
  fail "the tools made no samples"
expect_run "list samples" 0 "$cli" list samples
[[ $(wc -l <out) -eq 4 ]] || fail "list samples gave: $(cat out)"
for file in LOOP.AIF Take.FLAC phone.M4A note.opus; do
  expect_run "wav2fz $file" 0 "$cli" wav2fz "samples/$file"
  [[ -s "$work/err" ]] && fail "wav2fz $file said: $(cat "$work/err")"
done
[[ $(od -An -tu4 -j4 -N4 samples/LOOP.fzv | tr -d ' ') -eq 36000 ]] ||
  fail "LOOP.fzv has $(od -An -tu4 -j4 -N4 samples/LOOP.fzv) samples"
head -c $(($(size_of samples/Take.FLAC) / 2)) samples/Take.FLAC >cut.flac
expect_run "wav2fz cut" 0 "$cli" wav2fz cut.flac
expect_err "wav2fz cut" "tolmira-cli: warning: cut.flac is damaged: only what could be read of it is used"
[[ $(size_of cut.fzv) -gt 1024 ]] || fail "cut.fzv holds no samples"

# Not recognised, missing and unwritable.
printf 'not audio at all' >junk.wav
expect_run "info junk" 1 "$cli" info junk.wav
expect_out "info junk" "?"
expect_run "wav2fz junk" 1 "$cli" wav2fz junk.wav
expect_err "wav2fz junk" "Can not read  junk.wav"
[[ -s $work/out ]] && fail "wav2fz junk: something on stdout: $(cat "$work/out")"
[[ ! -e junk.fzv ]] || fail "an unreadable source left an output file"
# Every registered extension, as formats lists them: an empty file and a file
# of words are not recognised.
printf 'This is no sound at all, only words in a row.\n%.0s' {1..90} >words.txt
for ext in $(cut -f1 "$work/formats"); do
  : >"empty.$ext" && cp words.txt "nonsense.$ext"
  for file in "empty.$ext" "nonsense.$ext"; do
    expect_run "info $file" 1 "$cli" info "$file"
    expect_out "info $file" "?"
  done
done
expect_run "info missing" 1 "$cli" info "$work/missing.wav"
expect_err "info missing" "Cannot open file \"$work/missing.wav\". No such file or directory"
# A folder we may not write into; root would write anyway, so it runs as nobody.
as_user=()
[[ $(id -u) -eq 0 ]] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
mkdir locked && cp stereo.wav locked/ && chmod 755 "$work" && chmod 555 locked
expect_run "wav2fz locked" 1 "${as_user[@]}" "$cli" wav2fz "$work/locked/stereo.wav"
expect_err "wav2fz locked" "Cannot create file \"$work/locked/stereo.fzv\". Permission denied"
[[ -z $(ls -A locked | grep -v stereo.wav) ]] || fail "the locked folder changed: $(ls -A locked)"
chmod 755 locked

# list: registered extensions only, without regard to case; hidden names never.
mkdir listing && cd listing
touch Sample.WAV .hidden.fzv noext trailing. notes.txt && mkdir old.wav
cd ..
expect_run list 0 "$cli" list listing
[[ $(wc -l <out) -eq 2 ]] || fail "list gave: $(cat out)"
expect_out list $'Sample.WAV\t0 B\t'"listing/Sample.WAV"
expect_out list $'old.wav\t0 B\t'"listing/old.wav"

# Usage errors.
expect_run "no command" 2 "$cli"
expect_run "unknown command" 2 "$cli" frobnicate
expect_run "missing operand" 2 "$cli" info
# Every command of a fixed number of operands refuses one more, before it
# touches a file or a device.
for words in "formats a" "ports a" "list a b" "info a b" "play a b" "send a b" "receive a b"; do
  # shellcheck disable=SC2086
  expect_run "extra operand: $words" 2 "$cli" $words
  expect_err "extra operand: $words" "extra operand '${words##* }'"
  [[ -s "$work/out" ]] && fail "extra operand: $words: printed $(cat "$work/out")"
done
expect_run "unknown option" 2 "$cli" fz2wav --force x.fzv
expect_err "unknown option" "unknown option '--force'"
expect_run "flag with a value" 2 "$cli" wav2fz --replace=no mono8.wav
expect_run "missing value" 2 "$cli" send x.fzv --in
expect_err "missing value" "missing value after '--in'"
# An option's value as the next word or after "=": both reach the command.
for form in "--timeout soon" "--timeout=soon"; do
  # shellcheck disable=SC2086
  expect_run "value as $form" 2 "$cli" send x.fzv $form
  expect_err "value as $form" "--timeout takes a number of seconds, 0 for none"
done
expect_run version 0 "$cli" --version
expect_out version "tolmira-cli 1.0"
expect_run "command version" 0 "$cli" info --version
expect_out "command version" "tolmira-cli 1.0"
cp mono8.wav ./-dash.wav
expect_run "operand after --" 0 "$cli" info -- -dash.wav
expect_out "operand after --" "Channels: 1"
expect_run "list missing" 1 "$cli" list "$work/no-such-folder"
expect_err "list missing" "Cannot open folder \"$work/no-such-folder\". No such file or directory"
expect_run "help" 0 "$cli" wav2fz --help
expect_out "help" "Usage: tolmira-cli wav2fz FILE... [--replace] [--no-resample] [--rate=36000|18000|9000] [--memory=1M|2M|none]"
expect_run "short help" 0 "$cli" fz2wav -h
expect_out "short help" "Usage: tolmira-cli fz2wav FILE... [--replace]"

# Many files at once: a line for each result, the others converted when one
# fails, exit 1.
mkdir many && sox -n -r 22050 -c 1 -b 16 many/a.wav synth 0.1 sine 300 && cp many/a.wav many/b.wav
expect_run "wav2fz many" 1 "$cli" wav2fz many/a.wav many/missing.wav many/b.wav
expect_out "wav2fz many" "many/a.fzv"
expect_out "wav2fz many" "many/b.fzv"
expect_err "wav2fz many" "many/missing.wav"
[[ $(wc -l <out) -eq 2 ]] || fail "wav2fz many printed: $(cat out)"
# The sound's own pitch by default: 0.1 s at 22.05 kHz becomes 1800 samples
# at 18 kHz, 3600 at 36 kHz, or stays 2205 samples when asked.
# check_voice SAMPLES OPTION...: wav2fz with the options, back to WAV, the samples counted.
check_voice() {
  local samples=$1 got
  shift
  cp many/b.wav many/a.wav
  expect_run "wav2fz $*" 0 "$cli" wav2fz --replace "$@" many/a.wav
  expect_run "fz2wav $*" 0 "$cli" fz2wav --replace many/a.fzv
  got=$(soxi -s many/a.wav)
  [[ $got -eq $samples ]] || fail "wav2fz $*: $got samples, expected $samples"
}
check_voice 1800
check_voice 1800 --resample
check_voice 3600 --rate 36000
check_voice 2205 --no-resample
check_voice 2205 --no-resample --rate=9000
expect_run "resample and not" 2 "$cli" wav2fz --resample --no-resample many/a.wav

# The name on the sampler's display: the file's name without its extension,
# 12 characters, then two zero bytes.
cp many/b.wav "many/pad take2.wav"
expect_run "wav2fz name" 0 "$cli" wav2fz "many/pad take2.wav"
[[ $(od -An -c -j178 -N14 "many/pad take2.fzv" | tr -s ' ') == " p a d t a k e 2 \0 \0" ]] ||
  fail "voice name: $(od -An -c -j178 -N14 "many/pad take2.fzv")"

# The sampler's memory: 30 s at 36 kHz needs 2110 wave blocks, more than an
# FZ with 2 MB holds (2048); 20 s needs 1407, more than one with 1 MB.
sox -n -r 36000 -c 1 -b 16 many/long.wav synth 30 sine 300 2>/dev/null
expect_run "too long" 1 "$cli" wav2fz many/long.wav
expect_err "too long" "tolmira-cli: long.wav needs 2110 wave blocks of sampler memory, more than the 2048 of an FZ with 2 MB"
[[ -e many/long.fzv ]] && fail "a voice too long for the memory was written"
[[ -s $work/out ]] && fail "too long: something on stdout: $(cat "$work/out")"
expect_run "no memory check" 0 "$cli" wav2fz --memory=none many/long.wav
expect_out "no memory check" "many/long.fzv"
sox -n -r 36000 -c 1 -b 16 many/twenty.wav synth 20 sine 300 2>/dev/null
expect_run "larger than 1M" 0 "$cli" wav2fz many/twenty.wav
expect_out "larger than 1M" "many/twenty.fzv"
grep -q "warning: twenty.wav needs 1407 wave blocks of sampler memory" "$work/err" ||
  fail "no memory warning: $(cat "$work/err")"
expect_run "1M" 1 "$cli" wav2fz --memory 1M --replace many/twenty.wav
expect_run "bad memory" 2 "$cli" wav2fz --memory=4M many/twenty.wav
expect_err "bad memory" "--memory takes 1M, 2M or none"
expect_run "bad rate" 2 "$cli" wav2fz --rate=44100 many/a.wav
expect_err "bad rate" "--rate takes 36000, 18000 or 9000"
expect_run "fz2wav many" 0 "$cli" fz2wav --replace many/a.fzv many/b.fzv
expect_out "fz2wav many" "many/a.wav"
expect_out "fz2wav many" "many/b.wav"

echo "$failures failures"
[[ $failures -eq 0 ]]
