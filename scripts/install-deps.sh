#!/bin/sh
# Installs every Debian package that building, testing and benchmarking lmr needs.
# Safe to run again: when everything is present it only checks and returns.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git ca-certificates curl openssl python3
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-dev libarchive-dev libsecret-1-dev
  libssl-dev zlib1g-dev libhowardhinnant-date-dev libfmt-dev libicu-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  dbus gnome-keyring libsecret-tools tinyproxy
  bash-completion zsh fish elvish tmux hyperfine jq time valgrind nodejs unzip zip python3-yaml python3-dotenv
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# Test tools from the npm registry: real OpenAPI documents that nobody here
# wrote, an independent validator of the fragments cut from them, and pnpm.
# The whole tree is pinned by tests/npm/package-lock.json (versions that run
# on Node.js 18 and newer) and installed as locked, so every machine gets the
# same tools. pnpm's install scripts put its native binary in place of the
# bins.
NPM_FIXTURES=/usr/local/lib/lmr-test-npm
NPM_SOURCE="$(cd "$(dirname "$0")/../tests/npm" && pwd)"
PNPM_CACHE="$NPM_FIXTURES/pnpm-cache"
if ! cmp -s "$NPM_SOURCE/package-lock.json" "$NPM_FIXTURES/package-lock.json" ||
   [ ! -f "$NPM_FIXTURES/node_modules/@apidevtools/swagger-parser/package.json" ] ||
   [ ! -x "$NPM_FIXTURES/node_modules/.bin/pnpm" ]; then
  if ! command -v npm >/dev/null; then
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  $SUDO mkdir -p "$NPM_FIXTURES"
  $SUDO rm -rf "$PNPM_CACHE"
  $SUDO cp "$NPM_SOURCE/package.json" "$NPM_SOURCE/package-lock.json" "$NPM_FIXTURES/"
  (cd "$NPM_FIXTURES" && $SUDO npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# A project that pins pnpm in "packageManager" has pnpm resolve that version
# from the registry's metadata before anything else, so an offline install
# needs the metadata cached. The pinned pnpm fetches it once here, online, in
# a scratch project; the tests run pnpm offline on copies of the cache.
if [ ! -d "$PNPM_CACHE" ]; then
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  pnpm_version="$("$NPM_FIXTURES/node_modules/.bin/pnpm" --version)"
  printf '{"name":"warm","private":true,"packageManager":"pnpm@%s"}\n' "$pnpm_version" >"$scratch/package.json"
  mkdir -m 700 "$scratch/run"
  (cd "$scratch" && CI=true XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" \
     "$NPM_FIXTURES/node_modules/.bin/pnpm" install >/dev/null)
  # Put in place whole, so that an interrupted run is redone.
  $SUDO rm -rf "$PNPM_CACHE.new"
  $SUDO cp -R "$scratch/cache" "$PNPM_CACHE.new"
  $SUDO mv "$PNPM_CACHE.new" "$PNPM_CACHE"
fi

# The TypeScript runner of worker projects and a second reader of .env files,
# for the local-run and env tests; pinned by tests/npm-local-run's lock file.
LOCAL_RUN_FIXTURES=/usr/local/lib/lmr-test-npm-local-run
LOCAL_RUN_SOURCE="$(cd "$(dirname "$0")/../tests/npm-local-run" && pwd)"
if ! cmp -s "$LOCAL_RUN_SOURCE/package-lock.json" "$LOCAL_RUN_FIXTURES/package-lock.json" ||
   [ ! -x "$LOCAL_RUN_FIXTURES/node_modules/.bin/tsx" ]; then
  $SUDO mkdir -p "$LOCAL_RUN_FIXTURES"
  $SUDO cp "$LOCAL_RUN_SOURCE/package.json" "$LOCAL_RUN_SOURCE/package-lock.json" "$LOCAL_RUN_FIXTURES/"
  (cd "$LOCAL_RUN_FIXTURES" && $SUDO npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
