# The checks of the command-line tests that run one command at a time: each
# run keeps its output in $work/out and $work/err, and a failed check is
# counted, not fatal, so one run reports every fault.
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_run NAME STATUS COMMAND...: runs the command and checks its exit status.
expect_run() {
  local name=$1 status=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [[ $got -eq $status ]] || fail "$name: exit $got, expected $status ($(cat "$work/err"))"
}
expect_err() { grep -qF -- "$2" "$work/err" || fail "$1: no '$2' in stderr: $(cat "$work/err")"; }
