#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs cpack's staging script (cmake/cpack/stage_tree.cmake) for a .deb on a
# small staging tree and checks the changelog it makes from a CHANGELOG.md:
# entries newest first, items and their continuation lines, semicolons and
# square brackets kept as written (a CMake list would split or join lines
# there), each date in RFC 2822 form with its weekday (a leap day among
# them), and a changelog whose newest entry is not the
# package's version, or that holds a line of no known kind, refused.
# Usage: debian_changelog_test.sh SOURCE_DIR
set -u
source_dir=$1
source "$(dirname "$0")/script_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the script for package version VERSION on the changelog on standard
# input; leaves the result in $work/stage/usr/share/doc/hang2wav.
run_script() {
    rm -rf "$work/stage" && mkdir -p "$work/stage/usr/share/man/man1" &&
        echo '.TH X 1' >"$work/stage/usr/share/man/man1/x.1" && cat >"$work/CHANGELOG.md" &&
        cmake -DCPACK_GENERATOR=DEB -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$work/stage" \
            -DCPACK_PACKAGING_INSTALL_PREFIX=/usr -DCPACK_PACKAGE_NAME=hang2wav \
            -DCPACK_PACKAGE_VERSION="$1" "-DCPACK_DEBIAN_PACKAGE_MAINTAINER=A Maintainer <a@example.org>" \
            -DCPACK_HANG2WAV_LICENSE="$source_dir/LICENSE" -DCPACK_HANG2WAV_CHANGELOG="$work/CHANGELOG.md" \
            -DCPACK_HANG2WAV_STRIP=strip -P "$source_dir/cmake/cpack/stage_tree.cmake" >"$work/log" 2>&1
}
doc=$work/stage/usr/share/doc/hang2wav
# Whether the script's messages hold TEXT; CMake wraps them across lines.
log_says() { tr -s ' \n' '  ' <"$work/log" | grep -qF -- "$1"; }

run_script 1.1.0 <<'MD' || fail "the script refused a good changelog: $(cat "$work/log")"
# Changes

An introduction; [with a bracket
that closes later].

## 1.1.0 (2028-02-29)

- One item; a semicolon [and a bracket
  that closes] on the next line.
- Another.

## 1.0.0 (2026-12-20)

- First.
MD
expected=$(cat <<'DEB'
hang2wav (1.1.0) unstable; urgency=medium

  * One item; a semicolon [and a bracket
    that closes] on the next line.
  * Another.

 -- A Maintainer <a@example.org>  Tue, 29 Feb 2028 00:00:00 +0000

hang2wav (1.0.0) unstable; urgency=medium

  * First.

 -- A Maintainer <a@example.org>  Sun, 20 Dec 2026 00:00:00 +0000
DEB
)
if [ -f "$doc/changelog.gz" ]; then
    actual=$(gzip -dc "$doc/changelog.gz")
    [ "$actual" = "$expected" ] || fail "the changelog is:"$'\n'"$actual"
    [ "$(gzip -dc "$doc/changelog.gz" | tail -c 1 | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "the changelog does not end with a line feed"
else
    fail "no changelog.gz"
fi
[ -f "$doc/copyright" ] || fail "no copyright file"
[ -f "$work/stage/usr/share/man/man1/x.1.gz" ] || fail "the manual page is not compressed"

run_script 1.2.0 <<'MD' && fail "the script took a changelog whose newest entry is not the package's version"
## 1.1.0 (2028-02-29)

- One.
MD
log_says 'the newest entry is "1.1.0", not the package'"'"'s version 1.2.0' ||
    fail "the refusal of a stale changelog says: $(cat "$work/log")"

run_script 1.1.0 <<'MD' && fail "the script took a line that is neither an item nor its continuation"
## 1.1.0 (2028-02-29)

- One.
A stray line.
MD
log_says 'neither an item nor its continuation: A stray line.' ||
    fail "the refusal of a stray line says: $(cat "$work/log")"

[ "$failures" -eq 0 ] || exit 1
echo "stage_tree.cmake: the changelog as expected; a stale or malformed one refused"
