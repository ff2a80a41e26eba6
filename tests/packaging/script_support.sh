# SPDX-License-Identifier: MIT
# Shared by the test scripts, which source it: how a check that cannot run
# here ends, how a failed check is counted, and the package that cpack builds.
#
# A missing tool or a source folder that is not a checkout is a skip (exit 77,
# which CTest reports as skipped), with the reason on standard output; with
# HANG2WAV_REQUIRE_TOOLS set, as CI sets it, a missing tool is a failure.

# Ends the script as skipped for REASON, or as failed under HANG2WAV_REQUIRE_TOOLS.
skip_for_want_of() {
    if [ -n "${HANG2WAV_REQUIRE_TOOLS:-}" ]; then
        echo "FAILED: $1, and HANG2WAV_REQUIRE_TOOLS is set"
        exit 1
    fi
    echo "SKIPPED: $1"
    exit 77
}

# Each argument is TOOL:PACKAGE; the first tool not on PATH ends the script.
require_tools() {
    local tool
    for tool; do
        command -v "${tool%%:*}" >/dev/null ||
            skip_for_want_of "${tool%%:*} is not installed (package ${tool#*:})"
    done
}

# Skips, giving WHY, unless DIR is the top of a git checkout (not a folder
# inside another one, such as an unpacked archive in a checkout's folder).
require_git_checkout() {
    local dir=$1 why=$2 top
    require_tools git:git
    top=$(git -C "$dir" rev-parse --show-toplevel 2>/dev/null)
    if [ "$top" != "$(cd "$dir" && pwd -P)" ]; then
        echo "SKIPPED: $dir is not a git checkout: $why"
        exit 77
    fi
}

# Reports a failed check and counts it; a script makes all its checks, then
# ends with: [ "$failures" -eq 0 ] || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Sets `package` to the one package (.deb, or a Windows build's .zip) in DIR;
# ends the script as failed unless there is exactly one.
one_package() {
    local made
    mapfile -t made < <(find "$1" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \))
    [ "${#made[@]}" -eq 1 ] || { echo "FAILED: not one package in $1: ${made[*]}"; exit 1; }
    package=${made[0]}
}

# Builds the package of BUILD_DIR with cpack into DIR and sets `package` to it.
build_one_package() {
    local build=$1 dir=$2
    mkdir -p "$dir"
    cpack --config "$build/CPackConfig.cmake" -B "$dir" >"$dir/cpack.log" 2>&1 ||
        { echo "FAILED: cpack"; cat "$dir/cpack.log"; exit 1; }
    one_package "$dir"
}

# Sets `package` to the package that the test cpack_package built into
# BUILD_DIR/package: the one copy that every package test checks.
built_package() { one_package "$1/package"; }
