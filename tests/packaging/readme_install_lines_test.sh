#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's lines that install the static program archive and the
# .rpm, as its Installing section shows them, on the files that the test
# cpack_package built:
#   tar -xzf hang2wav-VERSION-linux-x86_64.tar.gz && ./hang2wav-VERSION/bin/hang2wav clip.hang
#   sudo rpm -i hang2wav-VERSION-1.x86_64.rpm
# in a scratch folder holding the archive, the .rpm and clip.hang (the
# example). The first must print the two lines and write the WAVE bytes of the
# build's dynamic program; the second runs without sudo and with --root
# SCRATCH_ROOT after rpm, so that it installs there and not into this system,
# and its /usr/bin/hang2wav must convert the example to the same bytes. A
# native build on x86-64 runs them as printed, so its files must carry those
# names; elsewhere the build's files stand in for the x86-64 ones the lines
# name.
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
static_emulator=()
[[ "${emulator[0]:-}" != *qemu-* ]] || static_emulator=("${emulator[0]}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Installing section's line that starts with PREFIX, the one such line.
readme_line() {
    local lines
    lines=$(sed -n '/^## Installing$/,/^## /p' "$readme" | grep -E "^$1")
    [ "$(grep -c . <<<"$lines")" -eq 1 ] || { echo "FAILED: not one line starting with '$1' in the README's Installing: $lines" >&2; return 1; }
    echo "$lines"
}
tar_line=$(readme_line 'tar -xzf ') || exit 1
rpm_line=$(readme_line 'sudo rpm -i ') || exit 1
echo "README: $tar_line"
echo "README: $rpm_line"
[ "$tar_line" = "tar -xzf hang2wav-$version-linux-x86_64.tar.gz && ./hang2wav-$version/bin/hang2wav clip.hang" ] ||
    fail "the archive's line does not name version $version's x86-64 archive and clip.hang"
[ "$rpm_line" = "sudo rpm -i hang2wav-$version-1.x86_64.rpm" ] || fail "the .rpm's line does not name version $version's x86-64 .rpm"
# A native build on x86-64 runs the lines as printed; elsewhere the build's
# files stand in.
if [ "${#emulator[@]}" -gt 0 ] || [ "$(uname -m)" != x86_64 ]; then
    tar_line=${tar_line//linux-x86_64/linux-$machine}
    rpm_line=${rpm_line//1.x86_64.rpm/1.$arch.rpm}
fi
[ "${#static_emulator[@]}" -eq 0 ] || tar_line=${tar_line/"&& ./"/"&& ${static_emulator[0]} ./"}

# What the dynamic program writes.
mkdir "$work/dynamic" && cp "$example" "$work/dynamic/clip.hang"
(cd "$work/dynamic" && "${emulator[@]}" "$build/hang2wav" clip.hang >/dev/null) || fail "the build's program failed"
expected=$(sha256sum <"$work/dynamic/clip.hang.wav" | cut -d ' ' -f 1)

mkdir "$work/archive" && cp "$build/package/hang2wav-$version-linux-$machine.tar.gz" "$work/archive" &&
    cp "$example" "$work/archive/clip.hang"
output=$(cd "$work/archive" && bash -c "$tar_line" 2>&1)
[ "$output" = $'reading `clip.hang`\n8000 samples read' ] || fail "the archive's line printed: $output"
sum=$(sha256sum <"$work/archive/clip.hang.wav" 2>/dev/null | cut -d ' ' -f 1)
[ "$sum" = "$expected" ] || fail "the archive's line wrote $sum, the dynamic program $expected"
echo "ran: $tar_line: clip.hang.wav $sum"

if command -v rpm >/dev/null; then
    mkdir "$work/rpm" && cp "$build/package/hang2wav-$version-1.$arch.rpm" "$work/rpm"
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
