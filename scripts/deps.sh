#!/usr/bin/env bash
# Makes sure the Debian packages the kit needs to build, test and run are present.
# As root the missing ones are installed with apt-get; otherwise the exact command is
# printed and the script fails, so make stops before a confusing build error.
set -euo pipefail

need_pkgs=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
           libncurses-dev tmux sdcc sdcc-ucsim)
stamp="${DEPS_STAMP:-}"

missing=()
for p in "${need_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  [ -n "$stamp" ] && touch "$stamp"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
  [ -n "$stamp" ] && touch "$stamp"
  exit 0
fi

echo "These Debian packages are missing: ${missing[*]}" >&2
echo "Install them with:" >&2
echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
exit 1
