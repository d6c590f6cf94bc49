#!/usr/bin/env bash
# Installs the packages of scripts/packages.txt that are missing (as root), or names them and
# fails. Sourced by test.sh and demo.sh from the repository's top folder.
mapfile -t packages < <(grep -vE '^\s*(#|$)' scripts/packages.txt)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages; run as root or install them first:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi
