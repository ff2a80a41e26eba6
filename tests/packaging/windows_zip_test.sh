#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows zip that the test cpack_package built and checks what it
# holds: hang2wav.exe, which needs no DLL beside it (only Windows' own), LICENSE, README.md and the manual page as text. The unpacked
# program converts the example under wine, and the result must be the bytes
# that NATIVE_PROGRAM, a build of hang2wav for this machine, writes.
# Usage: windows_zip_test.sh BUILD_DIR SOURCE_DIR EXAMPLE VERSION OBJDUMP [NATIVE_PROGRAM]
# Without NATIVE_PROGRAM the other checks run, and the test is then skipped for
# want of the bytes to compare with (configure with -DHANG2WAV_NATIVE_PROGRAM).
# Exits 77 (skipped) when wine is missing, unless HANG2WAV_REQUIRE_TOOLS is
# set, as CI does, and so when NATIVE_PROGRAM is not given.
set -u
build=$1 source_dir=$2 example=$3 version=$4 objdump=$5 native=${6:-}
source "$(dirname "$0")/script_support.sh"
require_tools wine:wine "$objdump:binutils-mingw-w64-x86-64"

built_package "$build"
name=hang2wav-$version-win64
zip=$package
[ "$(basename "$zip")" = "$name.zip" ] || { echo "FAILED: the package is $zip, not $name.zip"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || { echo "FAILED: unpacking $zip"; exit 1; }
files=$(cd "$work/unpacked" && find . -mindepth 1 | sort)
expected=$(printf "./$name%s\n" "" /LICENSE /README.md /hang2wav.exe /hang2wav.txt)
[ "$files" = "$expected" ] || fail "the zip holds:"$'\n'"$files"
dir=$work/unpacked/$name

for file in LICENSE README.md; do
    cmp -s "$dir/$file" "$source_dir/$file" || fail "$file differs from the sources' $file"
done
if [ -f "$dir/hang2wav.txt" ]; then
    ! LC_ALL=C grep -q '[^[:print:][:space:]]' "$dir/hang2wav.txt" ||
        fail "hang2wav.txt holds other characters than printable ASCII"
    grep -q "^hang2wav $version " "$dir/hang2wav.txt" || fail "hang2wav.txt does not show version $version"
    grep -q '^EXIT STATUS' "$dir/hang2wav.txt" || fail "hang2wav.txt has no EXIT STATUS"
fi

# Only Windows' own DLLs: none of mingw-w64's run-time libraries.
dlls=$("$objdump" -p "$dir/hang2wav.exe" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]')
[ -n "$dlls" ] || fail "$objdump finds no DLL the program imports"
for dll in $dlls; do
    case $dll in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | shell32.dll | user32.dll | ntdll.dll) ;;
    *) fail "hang2wav.exe needs $dll, which Windows does not have" ;;
    esac
done

mkdir "$work/wine" "$work/native"
cp "$example" "$work/wine/tone440.hang"
(cd "$work/wine" && wine "$dir/hang2wav.exe" tone440.hang </dev/null >out 2>err)
status=$?
[ "$status" -eq 0 ] || fail "converting the example under wine: status $status: $(cat "$work/wine/err")"
[ "$(cat "$work/wine/out")" = $'reading `tone440.hang`\r\n8000 samples read\r' ] ||
    fail "converting the example under wine printed: $(od -c "$work/wine/out" | head -n 5)"
[ -f "$work/wine/tone440.hang.wav" ] || fail "no tone440.hang.wav from the unpacked program"

if [ -z "$native" ]; then
    [ "$failures" -eq 0 ] || exit 1
    skip_for_want_of "no native program to compare the bytes with (configure with -DHANG2WAV_NATIVE_PROGRAM=PATH); the other checks passed"
fi
cp "$example" "$work/native/tone440.hang"
(cd "$work/native" && "$native" tone440.hang >/dev/null) || fail "$native failed on the example"
cmp "$work/wine/tone440.hang.wav" "$work/native/tone440.hang.wav" ||
    fail "the unpacked program's WAVE file differs from $native's"
[ "$failures" -eq 0 ] || exit 1
echo "$name.zip: four files; the example converts under wine to the bytes of $native"
