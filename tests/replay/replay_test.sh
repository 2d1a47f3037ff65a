#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Recording and replay end to end, with the tool over this build's library on the simulated
# card: a recorded run replays to the same samples; `quenda replay` prints the card's own
# trace; a program that deviates is told where; broken recordings and settings are refused
# with a clear line.
#
#   replay_test.sh TOOL
set -uo pipefail
tool=$1
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}
run=(acquire -c 2 -r 1000 -s 50 -b 5)
# The start, and where the samples come from (the card, or a replay of it), differ.
without_start() { grep -v -e '^# start:' -e '^# source:' -e '^# simulated:' "$1"; }

case_name="a recorded run"
QM3816_SIM=pace=fast:10,trace=card.trace QUENDA_RECORD=run.rec "$tool" "${run[@]}" -o recorded.csv \
  >/dev/null 2>recorded.err || fail "the recorded run failed: $(cat recorded.err)"
head -n 1 run.rec | grep -qx 'quenda-recording 1' || fail "the recording has no first line"
[ "$(grep -c ' notify$' run.rec)" -ge 1 ] || fail "no notification was recorded"

case_name="quenda replay prints the card's own trace"
"$tool" replay run.rec >printed.trace 2>replay.err || fail "quenda replay failed: $(cat replay.err)"
# The start request names the recorder's event to the card, the library's in the recording.
mask_event() { sed -E 's/^(0x222014 [a-z=0-9]+ in=.{32}).{8}/\1EVENTID_/' "$1"; }
diff <(mask_event card.trace) <(mask_event printed.trace) >trace.diff ||
  fail "the printed recording differs from the card's trace: $(head -n 6 trace.diff)"

for pace in recorded fast; do
  case_name="replayed at the $pace pace"
  QUENDA_REPLAY_PACE=$pace QUENDA_DEVICE=replay:run.rec "$tool" "${run[@]}" -o "replayed-$pace.csv" \
    >/dev/null 2>replayed.err || fail "the replay failed: $(cat replayed.err)"
  diff <(without_start recorded.csv) <(without_start "replayed-$pace.csv") >/dev/null ||
    fail "the replayed samples differ from the recorded ones"
  grep -qx '# source: replay (QUENDA_DEVICE)' "replayed-$pace.csv" &&
    grep -qx '# simulated: unknown' "replayed-$pace.csv" ||
    fail "the replayed run does not say it is a replay: $(grep '^# s' "replayed-$pace.csv")"
done

case_name="--check, the same program"
"$tool" replay run.rec --check "$tool" "${run[@]}" -o checked.csv >check.out 2>&1 ||
  fail "exit $?: $(cat check.out)"
grep -q "followed the recording run.rec: every request as recorded" check.out || fail "$(cat check.out)"

case_name="--check, a program that reads one block less"
status=0
"$tool" replay run.rec --check "$tool" acquire -c 2 -r 1000 -s 50 -b 4 -o fewer.csv >check.out 2>&1 ||
  status=$?
[ "$status" -eq 1 ] || fail "exit $status, expected 1"
grep -q "did not follow the recording run.rec:" check.out || fail "no verdict: $(cat check.out)"
grep -qE '^request [0-9]+ differs from the recording$' check.out || fail "no report: $(cat check.out)"
grep -qE '^  recorded: 0x[0-9A-F]{6} ' check.out && grep -qE '^  made:     0x[0-9A-F]{6} ' check.out ||
  fail "the report does not show both requests: $(cat check.out)"

case_name="a program that starts otherwise"
QUENDA_DEVICE=replay:run.rec "$tool" acquire -c 3 -r 1000 -s 50 -b 5 -o other.csv >/dev/null 2>other.err
grep -q "^quenda: replay of run.rec: request [0-9]* differs from the recording" other.err ||
  fail "no mismatch report: $(cat other.err)"
grep -q "^  recorded: 0x222014 in=" other.err || fail "the start request is not shown: $(cat other.err)"

# Broken recordings: each refused at the load, naming the file and what is wrong.
printf 'quenda-recording 1\n5 open ok\n7 0x22202C ok in=4' >cut.rec
: >empty.rec
printf 'quenda-recording 2\n' >version.rec
printf 'quenda-recording 1\n5 close\n' >noopen.rec
# file | a line expected on standard error
broken=(
  "cut.rec|quenda: replay of cut.rec: line 3: in= holds the input bytes in lower-case hex, or -"
  "empty.rec|quenda: replay of empty.rec: the recording is empty"
  "version.rec|quenda: replay of version.rec: line 1: not a recording of this format (it starts with \"quenda-recording 1\")"
  "noopen.rec|quenda: replay of noopen.rec: it does not begin with the device's open"
  "missing.rec|quenda: replay of missing.rec: cannot be read (No such file or directory)"
)
for row in "${broken[@]}"; do
  IFS='|' read -r file expected <<<"$row"
  case_name="a broken recording: $file"
  status=0
  QUENDA_DEVICE=replay:$file "$tool" info >/dev/null 2>broken.err || status=$?
  [ "$status" -eq 1 ] || fail "exit $status, expected 1"
  grep -qxF -- "$expected" broken.err || fail "no line '$expected': $(cat broken.err)"
  grep -q "^quenda: no card:" broken.err || fail "the tool does not say there is no card"
done

case_name="quenda replay of a broken recording"
status=0
"$tool" replay cut.rec >/dev/null 2>broken.err || status=$?
[ "$status" -eq 1 ] || fail "exit $status, expected 1"
grep -qF "cut.rec: line 3: in= holds the input bytes in lower-case hex, or -" broken.err ||
  fail "$(cat broken.err)"

# The setting's near misses choose no transport at all: no card, and no replay attempted.
for setting in replay Replay:run.rec replayx:run.rec " replay:run.rec"; do
  case_name="QUENDA_DEVICE=\"$setting\""
  status=0
  QUENDA_DEVICE=$setting "$tool" info >/dev/null 2>setting.err || status=$?
  [ "$status" -eq 1 ] || fail "exit $status, expected 1"
  grep -q "^quenda: no card:" setting.err || fail "$(cat setting.err)"
  grep -q "replay of" setting.err && fail "a replay was attempted: $(cat setting.err)"
done
case_name="QUENDA_DEVICE=replay: names no file"
QUENDA_DEVICE=replay: "$tool" info >/dev/null 2>setting.err
grep -qx "quenda: QUENDA_DEVICE=replay:FILE names no file" setting.err || fail "$(cat setting.err)"

case_name="a recording that cannot be written"
QM3816_SIM=pace=fast:10 QUENDA_RECORD=no/such/folder/run.rec "$tool" "${run[@]}" -o unrecorded.csv \
  >/dev/null 2>unrecorded.err || fail "the run failed: $(cat unrecorded.err)"
grep -q "^quenda: QUENDA_RECORD=no/such/folder/run.rec cannot be written (No such file or directory); nothing is recorded$" \
  unrecorded.err || fail "$(cat unrecorded.err)"

case_name="QUENDA_RECORD_BLOCKS=1 keeps one whole block"
QM3816_SIM=pace=fast:10 QUENDA_RECORD=short.rec QUENDA_RECORD_BLOCKS=1 "$tool" "${run[@]}" -o short.csv \
  >/dev/null 2>short.err || fail "the run failed: $(cat short.err)"
reads=$(grep -c ' 0x22201E ok ' short.rec)
cut=$(grep -cE ' 0x22201E ok .* got=[0-9a-f]{4}\+[0-9]+$' short.rec)
[ "$reads" -eq 5 ] && [ "$cut" -eq 4 ] || fail "$reads block reads, $cut of them cut to their header"
QUENDA_DEVICE=replay:short.rec QUENDA_REPLAY_PACE=fast "$tool" "${run[@]}" -o short-replayed.csv \
  >/dev/null 2>&1 || fail "the cut recording does not replay"
for blocks in abc -1; do
  case_name="QUENDA_RECORD_BLOCKS=$blocks"
  QM3816_SIM=pace=fast:10 QUENDA_RECORD=bad.rec QUENDA_RECORD_BLOCKS=$blocks "$tool" info >/dev/null 2>bad.err
  grep -q "^quenda: QUENDA_RECORD_BLOCKS=$blocks is not a count of blocks; nothing is recorded$" bad.err ||
    fail "$(cat bad.err)"
  [ -e bad.rec ] && fail "a recording was made"
done

# Recordings made under Windows (quenda.exe and the real QUENDA.dll against the simulated card
# as a kernel-mode driver, under Wine) replay here with the same output. The library section
# of `info` names the library file, which differs between the two.
for name in read info; do
  case_name="a recording made under Windows: quenda $name"
  case $name in
    read) command=(read 0 1 2 3) ;;
    info) command=(info) ;;
  esac
  QUENDA_DEVICE=replay:$fixtures/wine-kernel-driver-$name.rec "$tool" "${command[@]}" \
    >replayed.out 2>&1 || fail "exit $?: $(cat replayed.out)"
  sed -n '/^card (ConfigInfo)/,$p;/^single conversions/,$p' replayed.out >replayed.cut
  diff "$fixtures/wine-kernel-driver-$name.out" replayed.cut >fixture.diff ||
    fail "the output differs from the one under Windows: $(head -n 8 fixture.diff)"
done

# An acquisition recorded under Windows, where the kernel-mode driver cannot set the library's
# event and the library polls the ready count: it replays here to the same samples, and the
# recorded "nothing ready" answers stretch to a program that polls more or less often.
acquisition=$fixtures/wine-kernel-driver-acquire.rec
wine_run=(acquire -c 2 -r 1000 -s 50 -b 4)
stop_line=$(grep -n ' 0x222018 ' "$acquisition" | head -n 1 | cut -d: -f1)
# A recording with one more ready-count answer before the stop than the program will ask for.
with_answer() { sed "${stop_line}i 261300 0x222010 ok in=- out=2 got=$1" "$acquisition"; }
with_answer 0000 >polled-more.rec
with_answer 0100 >one-more-block.rec
for pace in recorded fast; do
  case_name="an acquisition recorded under Windows, replayed at the $pace pace"
  QUENDA_REPLAY_PACE=$pace QUENDA_DEVICE=replay:$acquisition "$tool" "${wine_run[@]}" \
    -o "wine-$pace.csv" >/dev/null 2>wine.err || fail "exit $?: $(cat wine.err)"
  diff "$fixtures/wine-kernel-driver-acquire.csv" <(grep -v '^#' "wine-$pace.csv") >wine.diff ||
    fail "the samples differ from the ones under Windows: $(head -n 6 wine.diff)"
  grep -q "replay of" wine.err && fail "the replay said: $(cat wine.err)"
done
# recording | blocks read | expected: followed, or the request that differs
checks=(
  "$acquisition|4|followed"
  "polled-more.rec|4|followed"
  "$acquisition|3|request 18 differs"
  "one-more-block.rec|4|request 22 differs"
)
for row in "${checks[@]}"; do
  IFS='|' read -r recording blocks expected <<<"$row"
  case_name="--check against $(basename "$recording"), reading $blocks blocks"
  status=0
  "$tool" replay "$recording" --check "$tool" acquire -c 2 -r 1000 -s 50 -b "$blocks" \
    -o checked.csv >check.out 2>&1 || status=$?
  if [ "$expected" = followed ]; then
    [ "$status" -eq 0 ] || fail "exit $status: $(cat check.out)"
    grep -q "every request as recorded" check.out || fail "$(cat check.out)"
  else
    [ "$status" -eq 1 ] || fail "exit $status, expected 1: $(cat check.out)"
    grep -qx "$expected from the recording" check.out || fail "no '$expected': $(cat check.out)"
    grep -qE '^  made:     0x222018 ' check.out || fail "the stop is not the request shown: $(cat check.out)"
  fi
done

# A snapshot polls the ready count until a block is ready or the block's planned time (here 1 s)
# has passed, so how many "nothing ready" answers it hears depends on time. Replayed from a
# recording that never heard of a block before its read and polled far less or far more often,
# it gives the same output. An answer with a block among them is not passed over.
case_name="a recorded snapshot"
snap=(snapshot -c 2 -r 1000 -s 500)
QM3816_SIM=pace=fast:10 QUENDA_RECORD=snap.rec "$tool" "${snap[@]}" >snap.out 2>snap.err ||
  fail "the recorded snapshot failed: $(cat snap.err)"
nothing=' 0x222010 ok in=- out=2 got=0000$'
awk -v q="$nothing" '/ 0x222010 / && $0 !~ q { next } { print } $0 ~ q { for (i = 0; i < 300; ++i) print }' \
  snap.rec >snap-polled-more.rec
awk -v q="$nothing" '$0 !~ q || ++n <= 1' snap-polled-more.rec >snap-polled-less.rec
awk -v q="$nothing" '$0 ~ q && ++n == 250 { sub(/got=0000$/, "got=0100") } { print }' \
  snap-polled-more.rec >snap-block-ready.rec
grep -q 'got=0100$' snap-block-ready.rec || fail "the recording has too few ready-count answers"
for recording in snap.rec snap-polled-less.rec snap-polled-more.rec; do
  for pace in recorded fast; do
    case_name="the snapshot replayed from $recording at the $pace pace"
    QUENDA_REPLAY_PACE=$pace QUENDA_DEVICE=replay:$recording "$tool" "${snap[@]}" \
      >snap-replayed.out 2>&1 || fail "exit $?: $(cat snap-replayed.out)"
    diff snap.out snap-replayed.out >snap.diff || fail "the output differs: $(head -n 6 snap.diff)"
  done
done
case_name="the snapshot replayed past a recorded ready block"
QUENDA_DEVICE=replay:snap-block-ready.rec "$tool" "${snap[@]}" >/dev/null 2>snap.err
grep -qE '^quenda: replay of snap-block-ready.rec: request [0-9]+ differs from the recording$' \
  snap.err || fail "no mismatch report: $(cat snap.err)"
grep -qx '  made:     0x22202A in=- out=2006' snap.err || fail "the read is not shown: $(cat snap.err)"

# A snapshot read refused for want of a block is tried again (the tool: every 10 ms until its
# deadline), so how many refusals a run hears depends on time too. Each refusal is the read
# and the library's error fetch that answers "no block ready" (4102); a recording with fewer
# or more of them than the replaying program makes is followed, and nothing else stretches.
# keep_refusals N: the recording with its first N refusals only; repeat_refusals N: each N times.
refusal='0x22202A refused in=- out=[0-9]+ got=-$'
keep_refusals() {
  awk -v n="$1" -v r="$refusal" '$0 ~ r { cut = ++k > n } cut && / 0x222048 / { cut = 0; next }
    !cut { print }' "$2"
}
repeat_refusals() {
  awk -v n="$1" -v r="$refusal" '$0 ~ r { read = $0; next }
    read != "" && / 0x222048 / {
      print read; print
      again = read; sub(/^[0-9]+/, $1, again)  # repeats at the time of the fetch
      for (i = 1; i < n; ++i) print again "\n" $0
      read = ""; next
    }
    { print }' "$2"
}
case_name="a snapshot that got its block after three refusals"
late=(snapshot -c 2 -r 1000 -s 50)
QM3816_SIM=pace=fast:10,refuse=0x22202A:4102:3 QUENDA_RECORD=late.rec "$tool" "${late[@]}" \
  >late.out 2>late.err || fail "the recorded snapshot failed: $(cat late.err)"
[ "$(grep -cE " $refusal" late.rec)" -ge 3 ] || fail "fewer than three refusals: $(grep -c ' 0x22202A ' late.rec)"
keep_refusals 1 late.rec >late-fewer.rec
repeat_refusals 4 late.rec >late-more.rec
# The same under Windows: quenda.exe and the real QUENDA.dll against the simulated card as a
# kernel-mode driver, installed with QM3816_SIM=refuse=0x22202A:4102:3, recorded with
# QUENDA_RECORD; its output as quenda.exe printed it.
windows_late=$fixtures/wine-kernel-driver-snapshot
# recording | pace | the output expected
lates=(
  "late.rec|recorded|late.out"
  "late-fewer.rec|fast|late.out"
  "late-more.rec|recorded|late.out"
  "$windows_late.rec|recorded|$windows_late.out"
  "$windows_late.rec|fast|$windows_late.out"
)
for row in "${lates[@]}"; do
  IFS='|' read -r recording pace expected <<<"$row"
  case_name="the snapshot replayed from $(basename "$recording") at the $pace pace"
  QUENDA_REPLAY_PACE=$pace QUENDA_DEVICE=replay:$recording "$tool" "${late[@]}" \
    >late-replayed.out 2>&1 || fail "exit $?: $(cat late-replayed.out)"
  diff "$expected" late-replayed.out >late.diff || fail "the output differs: $(head -n 6 late.diff)"
done

# A snapshot whose block never came: the tool retried until its deadline (5 s here) and gave up;
# the replaying tool retries for as long, as often as time lets it.
case_name="a snapshot refused until the tool gave up"
never=(snapshot -c 1 -r 1000 -s 5)
status=0
QM3816_SIM=pace=fast:10,refuse=0x22202A:4102 QUENDA_RECORD=never.rec "$tool" "${never[@]}" \
  >/dev/null 2>never.err || status=$?
[ "$status" -eq 1 ] && grep -q '^quenda: GetSnapshot failed: error 4102 ' never.err ||
  fail "exit $status: $(cat never.err)"
refusals=$(grep -cE " $refusal" never.rec)
[ "$refusals" -ge 20 ] || fail "only $refusals refusals were recorded"
keep_refusals 3 never.rec >never-fewer.rec
repeat_refusals 50 never.rec >never-more.rec
# Near miss: the same, with one refusal far beyond the replay's reach for another reason.
awk -v r="$refusal" '$0 ~ r { ++k } k == 5000 && / 0x222048 / { sub(/got=06100000$/, "got=05100000") }
  { print }' never-more.rec >never-other-reason.rec
grep -q 'got=05100000$' never-other-reason.rec || fail "the recording has too few refusals"
# The same under Windows (the driver installed with QM3816_SIM=refuse=0x22202A:4102), with
# what quenda.exe said; --check writes its report beside the recording, so a copy here.
cp "$fixtures/wine-kernel-driver-snapshot-refused.rec" never-windows.rec
# Each check takes the tool's 5 s: side by side.
for recording in never.rec never-fewer.rec never-more.rec never-windows.rec never-other-reason.rec; do
  "$tool" replay "$recording" --check "$tool" "${never[@]}" >"$recording.out" 2>"$recording.err" &
done
wait
for recording in never.rec never-fewer.rec never-more.rec never-windows.rec; do
  case_name="--check against $recording"
  grep -q "followed the recording $recording: every request as recorded (its exit status 1)" \
    "$recording.out" || fail "$(head -c 600 "$recording.out")"
  diff "$fixtures/wine-kernel-driver-snapshot-refused.err" "$recording.err" >never.diff ||
    fail "the program said otherwise: $(head -n 6 never.diff)"
done
case_name="--check against a recording with a refusal for another reason"
grep -qE '^request [0-9]+ differs from the recording$' never-other-reason.rec.out &&
  grep -qx '  recorded: 0x22202A in=- out=16' never-other-reason.rec.out &&
  grep -qx '  made:     0x222018 in=- out=0' never-other-reason.rec.out ||
  fail "the stop is not reported against the recorded read: $(head -c 600 never-other-reason.rec.out)"

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "replay: all cases passed"
