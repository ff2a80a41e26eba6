#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release archive of the sources (the source_archive target), checks
# that it holds exactly the files git tracks at HEAD under hang2wav-VERSION/,
# unpacks it and runs there, one after the other, the commands of the README's
# first code block (they build the program and convert the example, then build
# everything and run every test): the archive alone must build and pass.
# Usage: source_archive_test.sh BUILD_DIR SOURCE_DIR [TREE]
# The archive is unpacked into TREE, which then stays (CI's release build is
# the one the commands make there), or else into a temporary folder. The
# commands' output goes to BUILD_DIR/readme-commands.log; their ctest also
# writes its results (--output-junit) to test-results.xml in the build it
# tests, which CI reads.
# Exits 77 (skipped) outside a git checkout, and without git unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 source_dir=$2
source "$(dirname "$0")/script_support.sh"
source "$(dirname "$0")/command_blocks.sh"
require_git_checkout "$source_dir" "the archive is made from one"
name=hang2wav-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
archive=$build/$name.tar.gz
rm -f "$archive"
cmake --build "$build" --target source_archive >/dev/null || { echo "FAILED: the source_archive target"; exit 1; }
[ -f "$archive" ] || { echo "FAILED: no $archive"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=${3:-$work/$name}
log=$build/readme-commands.log
# Files only: git archive also lists the folders.
diff <(tar -tzf "$archive" | grep -v '/$' | sort) \
    <(git -C "$source_dir" ls-tree -r --name-only HEAD | sed "s|^|$name/|" | sort) ||
    { echo "FAILED: $archive does not hold exactly the files tracked at HEAD (< archive, > git)"; exit 1; }
rm -rf "$tree" && mkdir -p "$tree" && tar -xzf "$archive" -C "$tree" --strip-components=1 ||
    { echo "FAILED: unpacking $archive"; exit 1; }

read_command_blocks "$tree/README.md" || { echo "FAILED: reading the README's command blocks"; exit 1; }
mapfile -t commands <<<"${blocks[0]:-}"
[[ "${commands[*]}" == *"ctest "* ]] || { echo "FAILED: the README's first code block runs no test"; exit 1; }
: >"$log"
for command in "${commands[@]}"; do
    echo "in $tree: $command" | tee -a "$log"
    (cd "$tree" && bash -c "${command//ctest /ctest --output-junit test-results.xml }") >>"$log" 2>&1
    status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 100 "$log"
        echo "FAILED: the README's command in the unpacked tree: status $status"
        exit 1
    fi
done
sed -n '/tests passed/p' "$log"
echo "$(grep -c ' (Skipped)$' "$log") tests skipped (see $log)"
echo "$name.tar.gz: the tracked files; the README's commands pass in its unpacked tree"
