#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the package of a build with cpack into BUILD_DIR/package: the .deb,
# or a Windows build's zip. It is the build's one package: the package tests
# (debian_package, debian_package_lintian, windows_zip) check it, and it is
# what a release publishes.
# Usage: cpack_package_test.sh BUILD_DIR deb|zip
# Exits 77 (skipped) when the .deb's Depends cannot be computed (no
# dpkg-shlibdeps), unless HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 kind=$2
source "$(dirname "$0")/script_support.sh"
[ "$kind" != deb ] || require_tools dpkg-shlibdeps:dpkg-dev
rm -rf "$build/package"
build_one_package "$build" "$build/package"
[[ "$package" == *."$kind" ]] || { echo "FAILED: cpack made $package, not a .$kind"; exit 1; }
echo "cpack made $package"
