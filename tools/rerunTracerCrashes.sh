#!/usr/bin/env bash
# Called in a CTest build folder after a failed ctest run, with that run's
# log (Testing/Temporary/LastTest.log).
#
# LeakSanitizer's thread-stopping tracer crashed at exit ("Tracer caught
# signal 11 ... LeakSanitizer has encountered a fatal error"), in a test
# process or in the program a program test runs (which then exits with 1
# and fails its case), after the case itself had passed: the run-time took
# an allocator header for the extent of a dynamic thread-local block. The
# sanitizer build's defaults (tools/sanitizer/sanitizerDefaults.cpp) remove
# that cause; this stays as a safety net. Each failed case whose output
# shows that crash runs again on its own, up to three times, and must pass
# once; every other failure stands as it is.
# Exits 0 only when every failure was such a crash and every re-run passed;
# a failed run without any failed case in the log (CTest could not start a
# test) fails as well.
set -uo pipefail
log=${1:?usage: rerunTracerCrashes.sh LastTest.log}
failures=$(awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9); crashed = 0 }
  /LeakSanitizer has encountered a fatal error/ { crashed = 1 }
  /^Test Failed/ { print (crashed ? "tracer " : "failed ") name }' "$log") || exit 1
if [ -z "$failures" ]; then
  echo "ctest failed without a failed case in $log" >&2
  exit 1
fi
status=0
while IFS= read -r line; do
  name=${line#* }
  if [ "${line%% *}" = failed ]; then
    echo "failed: $name" >&2
    status=1
    continue
  fi
  echo "LeakSanitizer's tracer crashed at exit in $name; it runs again on its own" >&2
  # The name as a regular expression that matches only itself.
  pattern=$(printf '%s' "$name" | sed 's/[][\\.^$*+?(){}|]/\\&/g')
  passed=0
  for attempt in 1 2 3; do
    if ctest -R "^${pattern}\$" --output-on-failure --timeout 300 </dev/null; then
      passed=1
      break
    fi
  done
  [ "$passed" = 1 ] || status=1
done <<<"$failures"
exit "$status"
