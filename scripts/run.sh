#!/bin/sh
# Builds lmr, then runs it with the given arguments: ./scripts/run.sh --help
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/build.sh" >/dev/null
exec "$top/build/lmr" "$@"
