#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Many files converted at once, as the README shows: find -L ... -type f -print0 |
# xargs -0 -n 1 -P N hang2wav. Every output must hold the header of its own
# rate and size and its own samples, every console line must be there once,
# and a file that fails must make xargs fail without touching the others.
# Usage: many_files_test.sh PROGRAM [EMULATOR...]
set -u
program=$1
shift
source "$(dirname "$0")/../packaging/script_support.sh"
require_tools find:findutils xargs:findutils od:coreutils awk:mawk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Input i: a rate of its own, 37 * i samples, one of three layouts (a
# sample a line, eight a line, CR LF line ends); in nested folders, some
# names with spaces and non-ASCII characters.
files=48
mkdir -p "$work/in/a/deep folder" "$work/in/b" "$work/in/"$'z\xc3\xb6ld'
folders=("$work/in" "$work/in/a" "$work/in/a/deep folder" "$work/in/b" "$work/in/"$'z\xc3\xb6ld')
inputs=()
for ((i = 0; i < files; i++)); do
    input="${folders[i % ${#folders[@]}]}/clip $i.hang"
    awk -v i="$i" 'BEGIN {
        rate = (i * 91000003 + 8000) % 4294967296
        eol = i % 3 == 2 ? "\r\n" : "\n"
        printf "%.0f%s", rate, eol
        for (j = 0; j < 37 * i; j++) {
            printf "%d%s", (i * 7919 + j * 104729) % 65536 - 32768, (i % 3 == 1 && j % 8 != 7) ? " " : eol
        }
    }' >"$input"
    inputs+=("$input")
done
# One input that must fail: it holds no sample rate.
printf ' \n' >"$work/in/b/no rate.hang"

find -L "$work/in" -name '*.hang' -type f -print0 | xargs -0 -n 1 -P 8 "$@" "$program" \
    2>"$work/stderr" | sort >"$work/stdout"
status=${PIPESTATUS[1]}
[ "$status" -eq 123 ] ||
    { echo "FAILED: xargs: status $status, not 123 (one run failed)"; exit 1; }
[ "$(cat "$work/stderr")" = "ures file!" ] ||
    { cat "$work/stderr"; echo "FAILED: standard error is not the one line of the input without a rate"; exit 1; }
[ ! -e "$work/in/b/no rate.hang.wav" ] ||
    { echo "FAILED: the input without a rate left an output"; exit 1; }

# The header, field by field as the WAVE format defines it, in hex, and the
# samples as the input holds them, one a line.
expected_header() {
    awk -v rate="$1" -v n="$2" 'function le(v, w,  k) {
        for (k = 0; k < w; k++) { printf " %02x", v % 256; v = int(v / 256) }
    }
    BEGIN {
        printf " 52 49 46 46"; le(36 + 2 * n, 4); printf " 57 41 56 45 66 6d 74 20"
        le(16, 4); le(1, 2); le(1, 2); le(rate, 4); le(2 * rate % 4294967296, 4)
        le(2, 2); le(16, 2); printf " 64 61 74 61"; le(2 * n, 4); printf "\n"
    }'
}

{
    for input in "${inputs[@]}"; do
        echo "reading \`$input\`"
        echo "$(($(tr -d '\r' <"$input" | wc -w) - 1)) samples read"
    done
    echo "reading \`$work/in/b/no rate.hang\`"
} | sort >"$work/expected_stdout"
cmp -s "$work/stdout" "$work/expected_stdout" ||
    { diff "$work/expected_stdout" "$work/stdout" | head -n 20; echo "FAILED: the console lines differ"; exit 1; }

for input in "${inputs[@]}"; do
    output=$input.wav
    [ -f "$output" ] || { echo "FAILED: no output for $input"; exit 1; }
    rate=$(head -n 1 "$input" | tr -d '\r')
    tr -d '\r' <"$input" | tr -s ' ' '\n' | tail -n +2 >"$work/samples"
    n=$(wc -l <"$work/samples")
    [ "$(od -An -v -tx1 -N 44 "$output" | tr -d '\n' | tr -s ' ')" = "$(expected_header "$rate" "$n")" ] ||
        { echo "FAILED: $output: its header is not that of $n samples at $rate"; exit 1; }
    od -An -v -td2 --endian=little -j 44 "$output" | tr -s ' ' '\n' | sed '/^$/d' >"$work/written"
    cmp -s "$work/samples" "$work/written" ||
        { echo "FAILED: $output: its samples are not those of $input"; exit 1; }
done
echo "$files files converted in parallel, each with its own header and samples"
