#!/usr/bin/env bash
# phase.sh NAME COMMAND...: runs COMMAND, then says how long it took and keeps the figure in
# $PHASE_LOG (when set) for the summary `make test` prints at its end.
set -uo pipefail
name=$1
shift
start=$(date +%s%N)
"$@"
status=$?
tenths=$(( ($(date +%s%N) - start) / 100000000 ))
line=$(printf '%-16s %5d.%d s' "$name" $((tenths / 10)) $((tenths % 10)))
echo "== phase ${line}"
if [ -n "${PHASE_LOG:-}" ]; then
  echo "$line" >> "$PHASE_LOG"
fi
exit $status
