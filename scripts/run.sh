#!/bin/sh
# Builds lmr alone (the tests and benches are the test command's to build),
# then runs it with the given arguments: ./scripts/run.sh --help
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/build.sh" lmr >/dev/null
exec "$top/build/lmr" "$@"
