#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks an installed tree: PREFIX/bin/hang2wav converts the example and
# reports a wrong command line, and the manual page PREFIX/PAGE is found by
# man(1), renders without warnings and documents every console line.
# Usage: check_installed_tree.sh PREFIX EXAMPLE VERSION PAGE [EMULATOR...]
# A cross build's binary runs under EMULATOR (qemu user mode), which passes
# the binary's path on as its argv[0].
# Prints each failed check and exits 1 if there was any. Without man(1) or
# groff the page cannot be rendered: then the other checks run, and it exits
# 77 (skipped), unless HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
source "$(dirname "$0")/script_support.sh"
prefix=$1 example=$2 version=$3 page=$1/$4
emulator=("${@:5}")

binary=$prefix/bin/hang2wav
[ -x "$binary" ] || { echo "FAILED: no executable $binary"; exit 1; }
[ -f "$page" ] || fail "no manual page $page"
missing_tools=()
for tool in man groff; do
    command -v "$tool" >/dev/null || missing_tools+=("$tool")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$example" "$work/tone440.hang"

(cd "$work" && "${emulator[@]}" "$binary" tone440.hang >out 2>err)
status=$?
[ "$status" -eq 0 ] || fail "converting the example: status $status"
[ "$(cat "$work/out")" = $'reading `tone440.hang`\n8000 samples read' ] ||
    fail "converting the example printed: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "converting the example wrote to standard error: $(cat "$work/err")"
wav=$work/tone440.hang.wav
if [ -f "$wav" ]; then
    size=$(wc -c <"$wav")
    [ "$size" -eq $((44 + 2 * 8000)) ] || fail "the WAVE file has $size bytes"
    [ "$(head -c 16 "$wav" | tail -c 8)" = "WAVEfmt " ] || fail "no WAVE header"
    # Little-endian in the file, whatever the host's byte order.
    rate=$(od -An -tu1 -j24 -N4 "$wav" | awk '{ print $1 + 256 * ($2 + 256 * ($3 + 256 * $4)) }')
    [ "$rate" = 8000 ] || fail "the WAVE header says rate $rate"
else
    fail "no file $wav"
fi

"${emulator[@]}" "$binary" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "no argument: status $status"
[ "$(cat "$work/err")" = "Hasznalat: $binary [input.hang]" ] ||
    fail "no argument printed: $(cat "$work/err")"

if [ -f "$page" ] && [ "${#missing_tools[@]}" -eq 0 ]; then
    # The manual as a user reads it, in a UTF-8 locale, where groff would
    # turn a plain ` or ' into a typographic quote.
    export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat
    man --warnings=all -l "$page" >"$work/page" 2>"$work/warnings" ||
        fail "man -l $page failed"
    [ ! -s "$work/warnings" ] || fail "man -l warned: $(cat "$work/warnings")"
    grep -q "^hang2wav $version " "$work/page" || fail "the page does not show version $version"
    for line in 'reading `file`' 'N samples read' 'Hasznalat: program [input.hang]' \
        'nem letezik: `file`' 'ures file!' 'olvasasi hiba: `file`' 'tul sok minta!' \
        'nem irhato: `file.wav`' 'nincs eleg memoria!'; do
        grep -qF -- "$line" "$work/page" || fail "the page does not show the line: $line"
    done
    for status in 0 1 2 3 4 5 6 7; do
        sed -n '/^EXIT STATUS/,/^DIAGNOSTICS/p' "$work/page" | grep -q "^       $status  " ||
            fail "EXIT STATUS does not list status $status"
    done
    # Found by name, as `man hang2wav` finds it once PREFIX/share/man is searched.
    man -M "$prefix/share/man" hang2wav 2>&1 | grep -q '^NAME' ||
        fail "man -M $prefix/share/man hang2wav does not find the page"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed for $prefix"; exit 1; }
if [ "${#missing_tools[@]}" -gt 0 ]; then
    skip_for_want_of "not installed: ${missing_tools[*]} (packages man-db, groff-base), so the manual page is not checked; the other checks of $prefix passed"
fi
echo "installed tree $prefix: all checks passed"
