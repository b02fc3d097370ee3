#!/usr/bin/env bash
# Installs what building and testing Nestora needs on Debian, and only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libbenchmark-dev
  python3 python3-pyte   # the terminal emulator that renders screens in end-to-end tests
  lrzsz                  # sz/sb/sx behind the dsz front, rz on the caller's side in tests
  faketime               # end-to-end tests move the door's clock on during a stand-in transfer
  libtelnet-dev          # telnet on the caller's socket (the door and the dsz front)
  libsqlite3-dev sqlite3  # the user bases of ENiGMA, Maximus NG and Magicka
  clang                  # libFuzzer builds of the parsers (bench/fuzz.sh)
  util-linux             # setpriv: the spy's end-to-end test connects as another user
  clang-format clang-tidy  # the style that scripts/lint.sh holds
  scdoc                  # the man pages
  dpkg-dev lintian man-db  # the Debian package: dpkg-shlibdeps, its check, man -l in its test
  doxygen                # the door kit's reference in libkavrin-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
