#!/usr/bin/env bash
# Builds the Debian package with cpack into a temporary directory, checks its
# control fields, unpacks it into a scratch root and checks the installed tree,
# whose manual page is gzip-compressed.
# Usage: deb_test.sh BUILD_DIR EXAMPLE VERSION ARCH [EMULATOR...]
# ARCH is the Debian architecture the package must carry: the one a cross
# build's toolchain file names, or `host` for this machine's. A cross build
# passes the EMULATOR its binary runs under.
# Exits 77 (skipped) when the Debian tools are missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 example=$2 version=$3 arch=$4
emulator=("${@:5}")
for tool in dpkg dpkg-architecture dpkg-deb dpkg-shlibdeps readelf; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (dpkg-dev provides dpkg-shlibdeps, binutils readelf)"
        if [ -n "${HANG2WAV_REQUIRE_TOOLS:-}" ]; then
            echo "FAILED: HANG2WAV_REQUIRE_TOOLS is set"
            exit 1
        fi
        echo "SKIPPED"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    { echo "FAILED: cpack"; cat "$work/cpack.log"; exit 1; }
debs=("$work"/pkg/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] ||
    { echo "FAILED: cpack made no single .deb"; cat "$work/cpack.log"; exit 1; }
deb=${debs[0]}

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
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
# with a -LLVMVERSION suffix for LLVM's; the C library's parts are all libc6.
package_of() {
    case $1 in
    libc.so.* | libm.so.* | libpthread.so.* | libdl.so.* | librt.so.*) echo libc6 ;;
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

extra=$(cd "$work/root" && find . -type f ! -path ./usr/bin/hang2wav ! -path ./usr/share/man/man1/hang2wav.1.gz)
[ -z "$extra" ] || fail "unexpected files in the package: $extra"
bash "$(dirname "$0")/check_installed_tree.sh" "$work/root/usr" "$example" "$version" share/man/man1/hang2wav.1.gz "${emulator[@]}" || failures=$((failures + 1))
[ "$failures" -eq 0 ] || exit 1
