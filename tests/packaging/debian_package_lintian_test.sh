#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package that the test cpack_package built with lintian,
# Debian's own package checker: its default profile must report no error and
# no warning. The pedantic and informational tags are
# shown too (--pedantic -I), for the log; they do not fail the test.
# Usage: debian_package_lintian_test.sh BUILD_DIR
# Works for the package of any build, cross builds' too: lintian reads the
# package's architecture from it.
# Exits 77 (skipped) when lintian or the Debian tools are missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1
source "$(dirname "$0")/script_support.sh"
require_tools lintian:lintian dpkg-shlibdeps:dpkg-dev
built_package "$build"
deb=$package

# lintian warns on standard error when it runs as root; that line is dropped.
quiet_lintian() {
    lintian "$@" 2> >(grep -v '^running with root privileges is not recommended!$' >&2)
}
echo "lintian --pedantic -I --fail-on error,warning $(basename "$deb"):"
quiet_lintian --pedantic -I --fail-on error,warning "$deb"
status=$?
if [ "$status" -ne 0 ]; then
    echo "FAILED: lintian reports errors or warnings (status $status)"
    exit 1
fi
echo "lintian: no error, no warning"
