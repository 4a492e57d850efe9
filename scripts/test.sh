#!/bin/sh
# Builds everything and runs every test. The tests that need the system
# keychain start their own session bus and keyring daemon.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
