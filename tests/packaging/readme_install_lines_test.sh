#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's lines that install the static program archive and the
# .rpm, its command blocks (command_blocks.sh) that begin so:
#   sudo rpm -i build/hang2wav-VERSION-1.x86_64.rpm
#   tar -xzf build/hang2wav-VERSION-linux-x86_64.tar.gz -C build && ./build/hang2wav-VERSION/bin/hang2wav examples/tone440.hang
# on the files that the test cpack_package built, from a scratch folder laid
# out as the source folder is after the README's cpack line: the packages in
# build/, the example in examples/. The archive's line must print what the
# build's dynamic program prints and write its WAVE bytes; the .rpm's runs
# without sudo and with --root SCRATCH_ROOT after rpm, so that it installs
# there and not into this system, and its /usr/bin/hang2wav must convert the
# example to the same bytes. A native build on x86-64 runs them as printed, so
# its files must carry those names; elsewhere the build's files stand in for
# the x86-64 ones the lines name. (documented_commands runs the same lines in a native
# build's copy of the sources, on the files its own cpack run makes.)
# Usage: readme_install_lines_test.sh BUILD_DIR README EXAMPLE VERSION MACHINE RPM_ARCH [EMULATOR...]
# EMULATOR is how a cross build runs its dynamic program; where it is qemu,
# the static program runs under qemu-PROCESSOR alone, which then precedes
# the program in the archive's line.
# Without rpm the .rpm's line is not run: skipped, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 readme=$2 example=$3 version=$4 machine=$5 arch=$6
emulator=("${@:7}")
source "$(dirname "$0")/script_support.sh"
source "$(dirname "$0")/command_blocks.sh"
static_emulator=()
[[ "${emulator[0]:-}" != *qemu-* ]] || static_emulator=("${emulator[0]}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The one command block of the README that starts with PREFIX.
readme_line() {
    local block found=()
    for block in "${blocks[@]}"; do [[ "$block" != "$1"* ]] || found+=("$block"); done
    [ "${#found[@]}" -eq 1 ] || { echo "FAILED: not one README block starting with '$1': ${found[*]}" >&2; return 1; }
    echo "${found[0]}"
}
read_command_blocks "$readme" || exit 1
tar_line=$(readme_line 'tar -xzf ') || exit 1
rpm_line=$(readme_line 'sudo rpm -i ') || exit 1
echo "README: $tar_line"
echo "README: $rpm_line"
archive=build/hang2wav-$version-linux-x86_64.tar.gz
[ "$tar_line" = "tar -xzf $archive -C build && ./build/hang2wav-$version/bin/hang2wav examples/tone440.hang" ] ||
    fail "the archive's line does not unpack version $version's x86-64 archive in build/ and convert the example"
[ "$rpm_line" = "sudo rpm -i build/hang2wav-$version-1.x86_64.rpm" ] || fail "the .rpm's line does not name version $version's x86-64 .rpm in build/"
# A native build on x86-64 runs the lines as printed; elsewhere the build's
# files stand in.
if [ "${#emulator[@]}" -gt 0 ] || [ "$(uname -m)" != x86_64 ]; then
    tar_line=${tar_line//linux-x86_64/linux-$machine}
    rpm_line=${rpm_line//1.x86_64.rpm/1.$arch.rpm}
fi
[ "${#static_emulator[@]}" -eq 0 ] || tar_line=${tar_line/"&& ./"/"&& ${static_emulator[0]} ./"}

# What the dynamic program writes.
mkdir -p "$work/dynamic/examples" && cp "$example" "$work/dynamic/examples/tone440.hang"
lines=$(cd "$work/dynamic" && "${emulator[@]}" "$build/hang2wav" examples/tone440.hang 2>&1) || fail "the build's program failed"
expected=$(sha256sum <"$work/dynamic/examples/tone440.hang.wav" | cut -d ' ' -f 1)

mkdir -p "$work/archive/build" "$work/archive/examples" &&
    cp "$build/package/hang2wav-$version-linux-$machine.tar.gz" "$work/archive/build" &&
    cp "$example" "$work/archive/examples/tone440.hang"
output=$(cd "$work/archive" && bash -c "$tar_line" 2>&1)
[ "$output" = "$lines" ] || fail "the archive's line printed:"$'\n'"$output"$'\n'"not:"$'\n'"$lines"
sum=$(sha256sum <"$work/archive/examples/tone440.hang.wav" 2>/dev/null | cut -d ' ' -f 1)
[ "$sum" = "$expected" ] || fail "the archive's line wrote $sum, the dynamic program $expected"
echo "ran: $tar_line: examples/tone440.hang.wav $sum"

if command -v rpm >/dev/null; then
    mkdir -p "$work/rpm/build" && cp "$build/package/hang2wav-$version-1.$arch.rpm" "$work/rpm/build"
    other_arch=() && [ "${#emulator[@]}" -eq 0 ] || [ "$arch" = "$(rpm --eval '%{_arch}')" ] ||
        other_arch=(--ignorearch)
    command=${rpm_line#sudo }
    command="rpm --root \"$work/root\" ${other_arch[*]} ${command#rpm }"
    (cd "$work/rpm" && bash -c "$command" 2>"$work/rpm.err") || fail "$command: $(cat "$work/rpm.err")"
    mkdir "$work/installed" && cp "$example" "$work/installed/clip.hang"
    (cd "$work/installed" && "${static_emulator[@]}" "$work/root/usr/bin/hang2wav" clip.hang >/dev/null) ||
        fail "the installed program failed"
    sum=$(sha256sum <"$work/installed/clip.hang.wav" 2>/dev/null | cut -d ' ' -f 1)
    [ "$sum" = "$expected" ] || fail "the installed program wrote $sum, the dynamic program $expected"
    echo "ran: ${command//$work\//}: /usr/bin/hang2wav wrote clip.hang.wav $sum"
else
    [ "$failures" -eq 0 ] || exit 1
    skip_for_want_of "rpm is not installed (package rpm), so the .rpm's line is not run; the archive's line passed"
fi

[ "$failures" -eq 0 ] || exit 1
echo "the README's lines for the static program archive and the .rpm work"
