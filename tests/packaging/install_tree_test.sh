#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what landed there.
# Usage: install_tree_test.sh BUILD_DIR EXAMPLE VERSION [EMULATOR...]
set -eu
build=$1 example=$2 version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/prefix" >"$root/install.log" ||
    { cat "$root/install.log"; exit 1; }
bash "$(dirname "$0")/check_installed_tree.sh" "$root/prefix" "$example" "$version" share/man/man1/hang2wav.1 "${@:4}"
