# SPDX-License-Identifier: MIT
# Shared by the test scripts, which source it: how a check that cannot run
# here ends, and the one .deb that cpack builds.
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

# Builds the package of BUILD_DIR with cpack in WORK_DIR/pkg and sets `deb` to
# its path; ends the script as failed unless cpack made exactly one .deb.
build_one_deb() {
    local build=$1 work=$2
    cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
        { echo "FAILED: cpack"; cat "$work/cpack.log"; exit 1; }
    local debs=("$work"/pkg/*.deb)
    [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] ||
        { echo "FAILED: cpack made no single .deb"; cat "$work/cpack.log"; exit 1; }
    deb=${debs[0]}
}
