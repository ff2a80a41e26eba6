#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the package of a build with cpack into BUILD_DIR/package: the .deb,
# or a Windows build's zip, and in a Linux build beside the .deb the static
# program archive and, where rpmbuild was found, the .rpm. They are the
# build's packages: the package tests (debian_package, debian_package_lintian,
# windows_zip, static_archive, rpm_package) check them, and they are what a
# release publishes. Each generator cpack was given must make one file.
# Under HANG2WAV_REQUIRE_TOOLS a Linux build without the .rpm fails.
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
generators=$(sed -n 's/^set(CPACK_GENERATOR "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
declare -A suffix=([DEB]=.deb [ZIP]=.zip [TGZ]=.tar.gz [RPM]=.rpm)
for generator in ${generators//;/ }; do
    made=$(find "$build/package" -maxdepth 1 -type f -name "*${suffix[$generator]:-.none}")
    [ "$(grep -c . <<<"$made")" -eq 1 ] || { echo "FAILED: the generator $generator made: $made"; exit 1; }
    echo "cpack made $made"
done
# Without rpmbuild the other packages are still made and checked; the test
# rpm_package says what is missing.
if [ "$kind" = deb ] && [[ ";$generators;" != *";RPM;"* ]]; then
    echo "no .rpm: rpmbuild (package rpm) was not found when the build was configured"
    [ -z "${HANG2WAV_REQUIRE_TOOLS:-}" ] || { echo "FAILED: no .rpm, and HANG2WAV_REQUIRE_TOOLS is set"; exit 1; }
fi
