#!/bin/sh
# Whole-process cost of the parser and the completion engine, next to a bare
# process: lmr --version, --help and a completion request should each stay
# within 2x of /bin/true. Usage: bench/startup/cli_startup.sh [build-dir]
set -eu
build="${1:-build}"
lmr="$(cd "$build" && pwd)/lmr"
hyperfine --shell=none --warmup 50 --runs 500 --export-markdown /dev/stdout \
  --command-name 'true' /bin/true \
  --command-name 'lmr --version' "$lmr --version" \
  --command-name 'lmr --help' "$lmr --help" \
  --command-name 'COMPLETE=bash lmr -- lmr wor' "env COMPLETE=bash $lmr -- lmr wor" \
  --command-name 'env (baseline of the line above)' "env /bin/true"
"$build/bench/lmr_bench_cli_tree"
