#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package that the test cpack_package built: its control
# fields, its copyright file and changelog; unpacks it into a scratch root and
# checks the installed tree, whose manual page is gzip-compressed.
# Usage: debian_package_test.sh BUILD_DIR EXAMPLE VERSION ARCH [EMULATOR...]
# ARCH is the Debian architecture the package must carry: the one a cross
# build's toolchain file names, or `host` for this machine's. A cross build
# passes the EMULATOR its binary runs under.
# Exits 77 (skipped) when the Debian tools are missing, or man(1) for the
# manual page (see check_installed_tree.sh), unless HANG2WAV_REQUIRE_TOOLS is
# set, as CI does.
set -u
build=$1 example=$2 version=$3 arch=$4
emulator=("${@:5}")
source "$(dirname "$0")/script_support.sh"
require_tools dpkg:dpkg dpkg-architecture:dpkg-dev dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev readelf:binutils
built_package "$build"
deb=$package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg -x "$deb" "$work/root" || fail "dpkg -x"
binary=$work/root/usr/bin/hang2wav

# The architecture's word size and byte order, as dpkg knows them, must be
# the binary's.
[ "$arch" != host ] || arch=$(dpkg --print-architecture)
arch_query() { dpkg-architecture -a "$arch" -q "$1" 2>/dev/null; }
elf_header=$(readelf -h "$binary")
[[ "$elf_header" == *"Class:"*"ELF$(arch_query DEB_HOST_ARCH_BITS)"* ]] ||
    fail "$arch is not $(arch_query DEB_HOST_ARCH_BITS)-bit or the binary is not: $elf_header"
[[ "$elf_header" == *"Data:"*"$(arch_query DEB_HOST_ARCH_ENDIAN) endian"* ]] ||
    fail "$arch is not $(arch_query DEB_HOST_ARCH_ENDIAN)-endian or the binary is not: $elf_header"
[ "$(basename "$deb")" = "hang2wav_${version}_$arch.deb" ] || fail "package file is $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = hang2wav ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# Every shared library the binary needs comes from a package in Depends,
# named as the target's own packages are: no architecture qualifier, no
# cross-toolchain package.
depends=$(field Depends)
# Debian names a library's package after its soname (libgcc_s.so.1: libgcc-s1),
# with a -LLVMVERSION suffix for LLVM's; the C library's parts are all libc6,
# its dynamic loader too (on aarch64 the stack protector's guard lives there).
package_of() {
    case $1 in
    libc.so.* | libm.so.* | libpthread.so.* | libdl.so.* | librt.so.* | ld-linux*.so.* | ld64.so.* | ld.so.*) echo libc6 ;;
    libunwind.so.*) echo libunwind ;;
    *.so.*)
        local name=${1%%.so.*} version=${1##*.so.}
        name=${name//_/-}
        [[ "$name" != *[0-9] ]] || name=$name-
        echo "$name$version"
        ;;
    esac
}
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf finds no shared library the binary needs"
for library in $needed; do
    package=$(package_of "$library")
    if [ -z "$package" ]; then
        fail "no package known for $library"
    elif ! [[ ", $depends" =~ ,\ "$package"(-[0-9]+)?(\ |,|$) ]]; then
        fail "Depends lacks $package (for $library): $depends"
    fi
done
if [[ "$depends" =~ [a-z0-9+.-]:[a-z] || "$depends" == *-cross* ]]; then
    fail "Depends names foreign packages: $depends"
fi
dpkg-deb -f "$deb"

files=$(cd "$work/root" && find . -type f | sort)
expected=$(printf '%s\n' ./usr/bin/hang2wav ./usr/share/doc/hang2wav/changelog.gz \
    ./usr/share/doc/hang2wav/copyright ./usr/share/man/man1/hang2wav.1.gz)
[ "$files" = "$expected" ] || fail "the package holds:"$'\n'"$files"

# The copyright file in Debian's machine-readable format, with the licence
# text of LICENSE; the changelog in Debian's format, newest entry first.
doc=$work/root/usr/share/doc/hang2wav
source_dir=$(dirname "$0")/../..
if [ -f "$doc/copyright" ]; then
    head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "copyright: no Format line"
    grep -qx 'Files: \*' "$doc/copyright" || fail "copyright: no Files: * paragraph"
    grep -qx 'License: Expat' "$doc/copyright" || fail "copyright: no License: Expat"
    holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
    grep -qxF "Copyright: $holder" "$doc/copyright" || fail "copyright: not the holder of LICENSE ($holder)"
    # The licence text, indented, its paragraph breaks written as " .".
    diff <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
        <(sed -n '/^Copyright (c)/,$p' "$source_dir/LICENSE" | tail -n +3) ||
        fail "copyright: the licence text differs from LICENSE"
fi
if [ -f "$doc/changelog.gz" ]; then
    [ "$(gzip -dc "$doc/changelog.gz" | head -n 1)" = "hang2wav ($version) unstable; urgency=medium" ] ||
        fail "changelog.gz begins: $(gzip -dc "$doc/changelog.gz" | head -n 1)"
    gzip -dc "$doc/changelog.gz" | grep -qE '^ -- .+ <.+>  [A-Z][a-z][a-z], [0-9]{2} [A-Z][a-z][a-z] [0-9]{4} 00:00:00 \+0000$' ||
        fail "changelog.gz has no trailer line with the maintainer and the date"
fi

bash "$(dirname "$0")/check_installed_tree.sh" "$work/root/usr" "$example" "$version" share/man/man1/hang2wav.1.gz "${emulator[@]}"
tree_status=$?
[ "$tree_status" -eq 0 ] || [ "$tree_status" -eq 77 ] || failures=$((failures + 1))
[ "$failures" -eq 0 ] || exit 1
exit "$tree_status"
