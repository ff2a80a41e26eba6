#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the static program archive that the test cpack_package built,
# hang2wav-VERSION-linux-MACHINE.tar.gz: its members, their modes and owners;
# that its program is statically linked; and that it behaves as the build's
# dynamic program, run where it needs nothing of this system:
#   - on a processor of another architecture, under qemu user mode with no
#     library root (no -L), where the dynamic program needs the target's;
#   - where this host runs it itself (a native build, or i386 on x86-64), also
#     in an empty root: a folder holding only the program and the input,
#     entered by chroot as root, else in a user namespace (unshare -r).
# Each case of a table (a conversion and the usual errors) must give the same
# status, console lines and WAVE bytes from both programs.
# Usage: static_archive_test.sh BUILD_DIR SOURCE_DIR EXAMPLE VERSION MACHINE [EMULATOR...]
# EMULATOR is how a cross build runs its dynamic program (its emulator.sh);
# when that is qemu-PROCESSOR -L ROOT, the static one runs under
# qemu-PROCESSOR alone, else the host runs it.
# Exits 77 (skipped) when readelf or file is missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does, and when neither chroot nor a
# user namespace may be used for the empty root (the other checks ran).
set -u
build=$1 source_dir=$2 example=$3 version=$4 machine=$5
emulator=("${@:6}")
source "$(dirname "$0")/script_support.sh"
require_tools readelf:binutils file:file
top=hang2wav-$version
archive=$build/package/$top-linux-$machine.tar.gz
[ -f "$archive" ] || { echo "FAILED: cpack_package made no $archive"; exit 1; }
static_emulator=()
[[ "${emulator[0]:-}" != *qemu-* ]] || static_emulator=("${emulator[0]}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sorted, owned by root, with the modes of a prefix's files.
expected=$(printf '%s\n' "drwxr-xr-x 0/0 $top/" "-rw-r--r-- 0/0 $top/LICENSE" "-rw-r--r-- 0/0 $top/README.md" \
    "drwxr-xr-x 0/0 $top/bin/" "-rwxr-xr-x 0/0 $top/bin/hang2wav" "drwxr-xr-x 0/0 $top/share/" \
    "drwxr-xr-x 0/0 $top/share/man/" "drwxr-xr-x 0/0 $top/share/man/man1/" \
    "-rw-r--r-- 0/0 $top/share/man/man1/hang2wav.1")
members=$(tar -tvzf "$archive" --numeric-owner | awk '{ print $1, $2, $6 }')
[ "$members" = "$expected" ] || fail "$(basename "$archive") holds:"$'\n'"$members"
tar -xzf "$archive" -C "$work" || { echo "FAILED: unpacking $archive"; exit 1; }
for file in LICENSE README.md; do
    cmp -s "$work/$top/$file" "$source_dir/$file" || fail "$file differs from the sources' $file"
done
cmp -s "$work/$top/share/man/man1/hang2wav.1" "$build/man/hang2wav.1" || fail "the manual page differs from the build's"

static=$work/$top/bin/hang2wav
dynamic=$build/hang2wav
echo "file: $(file -b "$static")"
readelf -lW "$static" | grep -q 'INTERP' && fail "the program names a dynamic loader (PT_INTERP)"
needed=$(readelf -dW "$static" | grep '(NEEDED)')
[ -z "$needed" ] || fail "the program needs shared libraries: $needed"
machine_of() { readelf -h "$1" | sed -n 's/^ *Machine: *//p'; }
[ "$(machine_of "$static")" = "$(machine_of "$dynamic")" ] ||
    fail "the program is for $(machine_of "$static"), the build's for $(machine_of "$dynamic")"

# Runs PROGRAM (under the emulator words before it) as ./hang2wav in a fresh
# folder DIR with the case's input, and writes what it did to DIR.result.
run_case() {
    local dir=$1 input=$2 && shift 2
    local program=${*: -1} runner=("${@:1:$#-1}")
    mkdir -p "$dir" && cp "$program" "$dir/hang2wav"
    case $input in
    tone440.hang) cp "$example" "$dir/tone440.hang" ;;
    empty.hang) : >"$dir/empty.hang" ;;
    folder.hang) mkdir "$dir/folder.hang" ;;
    esac
    local args=() && [ "$input" = none ] || args=("$input")
    (cd "$dir" && "${runner[@]}" ./hang2wav "${args[@]}" >out 2>err)
    {
        echo "status $?" && cat "$dir/out" "$dir/err"
        find "$dir" -name '*.wav' -exec sha256sum {} + | sed "s|$dir/||"
    } >"$dir.result"
}
cases=(tone440.hang none missing.hang empty.hang folder.hang)
for input in "${cases[@]}"; do
    run_case "$work/dynamic/$input" "$input" "${emulator[@]}" "$dynamic"
    run_case "$work/static/$input" "$input" "${static_emulator[@]}" "$static"
    if ! diff "$work/dynamic/$input.result" "$work/static/$input.result" >"$work/diff"; then
        fail "$input: the static program does otherwise than the dynamic one (< dynamic, > static):"
        cat "$work/diff"
    fi
done
grep -qx 'status 0' "$work/static/tone440.hang.result" || fail "the static program failed on the example"
wav_sum=$(sha256sum <"$work/dynamic/tone440.hang/tone440.hang.wav" | cut -d ' ' -f 1)
echo "${static_emulator[*]:-this host}: ${#cases[@]} cases as the dynamic program; tone440.hang.wav $wav_sum"

# The empty root, where this host runs the program itself.
empty_root_skip=
if [ "${#static_emulator[@]}" -eq 0 ]; then
    root=$work/root
    mkdir "$root" && cp "$static" "$root/hang2wav" && cp "$example" "$root/tone440.hang"
    if [ "$(id -u)" -eq 0 ]; then
        enter=(chroot "$root")
    elif unshare -r true 2>/dev/null; then
        enter=(unshare -r chroot "$root")
    else
        empty_root_skip="not root, and this system allows no user namespace (unshare -r), so the empty root is not entered"
    fi
    if [ -z "$empty_root_skip" ]; then
        output=$("${enter[@]}" /hang2wav tone440.hang 2>&1)
        status=$?
        [ "$status" -eq 0 ] || fail "in the empty root ($(ls "$root")): status $status: $output"
        [ "$output" = $'reading `tone440.hang`\n8000 samples read' ] || fail "in the empty root it printed: $output"
        root_sum=$(sha256sum <"$root/tone440.hang.wav" | cut -d ' ' -f 1)
        [ "$root_sum" = "$wav_sum" ] || fail "in the empty root tone440.hang.wav is $root_sum, not $wav_sum"
        echo "${enter[*]/#$work\//}: the empty root's tone440.hang.wav $root_sum"
    fi
fi

[ "$failures" -eq 0 ] || exit 1
[ -z "$empty_root_skip" ] || { echo "SKIPPED: $empty_root_skip; the other checks passed"; exit 77; }
echo "$(basename "$archive"): as expected"
