#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release archive of the sources (the source_archive target), checks
# that it holds exactly the files git tracks at HEAD under hang2wav-VERSION/,
# unpacks it and runs the README's test command in the unpacked tree: the
# archive alone must build and pass every test.
# Usage: source_archive_test.sh BUILD_DIR SOURCE_DIR VERSION
# Where the README's command gives -j no number, the build in the unpacked
# tree runs HANG2WAV_TEST_JOBS compilers at a time (default: nproc).
# Exits 77 (skipped) outside a git checkout, and without git unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 source_dir=$2 version=$3
source "$(dirname "$0")/script_support.sh"
require_git_checkout "$source_dir" "the archive is made from one"
name=hang2wav-$version
archive=$build/$name.tar.gz
rm -f "$archive"
cmake --build "$build" --target source_archive >/dev/null || { echo "FAILED: the source_archive target"; exit 1; }
[ -f "$archive" ] || { echo "FAILED: no $archive"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Files only: git archive also lists the folders.
diff <(tar -tzf "$archive" | grep -v '/$' | sort) \
    <(git -C "$source_dir" ls-tree -r --name-only HEAD | sed "s|^|$name/|" | sort) ||
    { echo "FAILED: $archive does not hold exactly the files tracked at HEAD (< archive, > git)"; exit 1; }
tar -xzf "$archive" -C "$work" || { echo "FAILED: unpacking $archive"; exit 1; }

# The README's test command: the line of its first code block that runs ctest.
tree=$work/$name
command=$(sed -n '/^```sh$/,/^```$/{/ctest /p}' "$tree/README.md" | head -n 1)
[ -n "$command" ] || { echo "FAILED: the README shows no test command"; exit 1; }
# A -j without a number (as many jobs as make likes) gets one.
jobs=${HANG2WAV_TEST_JOBS:-$(nproc)}
command=${command//"-j &&"/"-j $jobs &&"}
echo "in $tree: $command"
(cd "$tree" && bash -c "$command") >"$work/log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
    tail -n 100 "$work/log"
    echo "FAILED: the README's test command in the unpacked tree: status $status"
    exit 1
fi
sed -n '/tests passed/p; /(Skipped)$/p' "$work/log"
echo "$name.tar.gz: the tracked files; the README's test command passes in its unpacked tree"
