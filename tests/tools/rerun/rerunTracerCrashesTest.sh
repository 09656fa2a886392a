#!/usr/bin/env bash
# Runs tools/rerunTracerCrashes.sh (given as $1) over small CTest logs with a
# stand-in ctest that records each call and fails the cases named in
# FAIL_AGAIN. Each case: the log's failed cases, which of them re-run, and
# the exit status.
set -uo pipefail
script=${1:?usage: rerunTracerCrashesTest.sh rerunTracerCrashes.sh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
cat >"$tmp/bin/ctest" <<'FAKE'
#!/usr/bin/env bash
# Records the pattern it was given; fails when it matches a name in FAIL_AGAIN.
printf '%s\n' "$2" >>"$CALLS"
for n in $FAIL_AGAIN; do
  if printf '%s\n' "$n" | grep -Eq -- "$2"; then exit 8; fi
done
exit 0
FAKE
chmod +x "$tmp/bin/ctest"

# One log entry: name, "crash" or "fail" or "pass", CTest's framing.
entry() {
  printf '%s/9 Testing: %s\n%s/9 Test: %s\nOutput:\n----\n' "$3" "$1" "$3" "$1"
  case $2 in
    crash) printf '[  PASSED  ] 1 test.\nTracer caught signal 11\n==1==LeakSanitizer has encountered a fatal error.\n<end of output>\nTest Failed.\n' ;;
    fail) printf '[  FAILED  ] 1 test.\n<end of output>\nTest Failed.\n' ;;
    pass) printf '[  PASSED  ] 1 test.\n<end of output>\nTest Passed.\n' ;;
  esac
  printf -- '----\n'
}

failed=0
# check WHAT LOG-ENTRIES EXPECTED-STATUS EXPECTED-CALLS [FAIL_AGAIN]
check() {
  local what=$1 entries=$2 want_rc=$3 want_calls=$4 again=${5:-}
  : >"$tmp/log"; : >"$tmp/calls"
  local i=1
  while IFS=: read -r name kind; do
    [ -n "$name" ] && entry "$name" "$kind" "$i" >>"$tmp/log"
    i=$((i + 1))
  done <<<"$entries"
  PATH="$tmp/bin:$PATH" CALLS="$tmp/calls" FAIL_AGAIN="$again" bash "$script" "$tmp/log" >/dev/null 2>&1
  local rc=$?
  local calls
  calls=$(paste -sd' ' "$tmp/calls")
  if [ "$rc" != "$want_rc" ] || [ "$calls" != "$want_calls" ]; then
    echo "FAIL $what: exit $rc (want $want_rc), re-runs '$calls' (want '$want_calls')"
    failed=1
  fi
}

check "a tracer crash beside another failure" $'A.Crashed:crash\nB.Other:fail\nC.Fine:pass' 1 '^A\.Crashed$'
check "two tracer crashes, both pass again" $'A.One:crash\nC.Fine:pass\nB.Two:crash' 0 '^A\.One$ ^B\.Two$'
check "a tracer crash that fails again, three times" $'A.One:crash\nB.Two:crash' 1 '^A\.One$ ^B\.Two$ ^B\.Two$ ^B\.Two$' 'B.Two'
check "a passed case after a crashed one" $'A.Crashed:crash\nB.Other:pass' 0 '^A\.Crashed$'
check "a failure that follows a crashed case" $'A.Crashed:crash\nB.Other:fail' 1 '^A\.Crashed$'
check "names with pattern characters" $'P/Suite.Case/0:crash\nX.Y(1)+[a]:crash' 0 '^P/Suite\.Case/0$ ^X\.Y\(1\)\+\[a\]$'
check "ctest failed with no failed case" $'A.Fine:pass' 1 ''
check "an empty log" '' 1 ''
exit "$failed"
