#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the static program archive that the test cpack_package built,
# hang2wav-VERSION-linux-MACHINE.tar.gz: in a native build MACHINE is what
# `uname -m` prints; its members, their modes and owners, also when the
# archive is written again (cmake/cpack/repack.cmake) by a user other than
# root under a umask of 077; that its program is statically linked, of the
# ELF type ELF_TYPE (DYN for a PIE, EXEC), with RELRO and, as a PIE,
# BIND_NOW; and that it behaves as the build's dynamic program, run where it
# needs nothing of this system:
#   - on a processor of another architecture, under qemu user mode with no
#     library root (no -L), where the dynamic program needs the target's;
#   - where this host runs it itself (a native build, or i386 on x86-64), also
#     in an empty root: a folder holding only the program and the input,
#     entered by chroot as root, else in a user namespace (unshare -r).
# Each case of a table (a conversion and the usual errors) must give the same
# status, console lines and WAVE bytes from both programs.
# Usage: static_archive_test.sh BUILD_DIR SOURCE_DIR EXAMPLE VERSION MACHINE ELF_TYPE [EMULATOR...]
# EMULATOR is how a cross build runs its dynamic program (its emulator.sh);
# when that is qemu-PROCESSOR -L ROOT, the static one runs under
# qemu-PROCESSOR alone, else the host runs it. Without EMULATOR the build is
# native.
# Exits 77 (skipped) when readelf or file is missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does; when neither chroot nor a user
# namespace may be used for the empty root, and when, as root, neither
# setpriv nor runuser can drop to the user nobody for the repack (the other
# checks ran).
set -u
build=$1 source_dir=$2 example=$3 version=$4 machine=$5 elf_type=$6
emulator=("${@:7}")
source "$(dirname "$0")/script_support.sh"
require_tools readelf:binutils file:file
top=hang2wav-$version
archive=$build/package/$top-linux-$machine.tar.gz
[ -f "$archive" ] || { echo "FAILED: cpack_package made no $archive"; exit 1; }
[ "${#emulator[@]}" -gt 0 ] || [ "$machine" = "$(uname -m)" ] ||
    fail "a native build's archive is named for $machine, where uname -m prints $(uname -m)"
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

# The archive written again by a user other than root under umask 077, who
# gets GNU tar's umask on what it unpacks: the same bytes. As root, the user
# nobody packs.
skips=()
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
        as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
    elif command -v runuser >/dev/null && id nobody >/dev/null 2>&1; then
        as_user=(runuser -u nobody --)
    else
        skips+=("as root, without setpriv or runuser and the user nobody, the archive is not repacked as another user")
    fi
fi
if [ "$(id -u)" -ne 0 ] || [ "${#as_user[@]}" -gt 0 ]; then
    packer=$("${as_user[@]}" id -un)
    repack=$work/repack
    chmod 0711 "$work" && mkdir "$repack" && cp "$archive" "$repack/" && chmod 0777 "$repack" && chmod 0666 "$repack"/*
    # The members' time is the build's SOURCE_DATE_EPOCH.
    epoch=$(date -u +%s -d "$(TZ=UTC0 tar -tvzf "$archive" --full-time | awk 'NR == 1 { print $4, $5 }')")
    (cd "$repack" && umask 077 && SOURCE_DATE_EPOCH=$epoch "${as_user[@]}" cmake -DCPACK_GENERATOR=TGZ \
        "-DCPACK_PACKAGE_FILES=$repack/$(basename "$archive")" -P "$source_dir/cmake/cpack/repack.cmake") \
        >"$work/repack.log" 2>&1 || fail "repacking as $packer under umask 077: $(cat "$work/repack.log")"
    repacked=$(tar -tvzf "$repack/$(basename "$archive")" --numeric-owner | awk '{ print $1, $2, $6 }')
    [ "$repacked" = "$expected" ] || fail "repacked by $packer under umask 077, it holds:"$'\n'"$repacked"
    cmp -s "$repack/$(basename "$archive")" "$archive" || fail "repacked by $packer under umask 077, it is other bytes"
    echo "repacked by $packer under umask 077:"
    tar -tvzf "$repack/$(basename "$archive")" --numeric-owner
fi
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
# The ELF type, the read-only segment after relocation, and for a PIE the
# relocations all made at start-up.
type=$(readelf -hW "$static" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
[ "$type" = "$elf_type" ] || fail "the program's ELF type is $type, not $elf_type"
relro=$(readelf -lW "$static" | grep GNU_RELRO)
[ -n "$relro" ] || fail "the program has no GNU_RELRO segment"
flags=$(readelf -dW "$static" | grep -E '\((FLAGS|FLAGS_1)\)')
if [ "$elf_type" = DYN ]; then
    grep -q '(FLAGS) .*BIND_NOW' <<<"$flags" && grep -q '(FLAGS_1) .*NOW' <<<"$flags" ||
        fail "the program is not linked BIND_NOW: ${flags:-no FLAGS}"
fi
echo "readelf: Type $(readelf -hW "$static" | sed -n 's/^ *Type: *//p')"
echo "readelf: ${relro#"${relro%%[! ]*}"}"
[ -z "$flags" ] || sed 's/^ */readelf: /' <<<"$flags"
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
[ -z "$empty_root_skip" ] || skips+=("$empty_root_skip")
if [ "${#skips[@]}" -gt 0 ]; then
    printf -v joined '%s; ' "${skips[@]}"
    echo "SKIPPED: ${joined}the other checks passed"
    exit 77
fi
echo "$(basename "$archive"): as expected"
