#!/usr/bin/env bash
# Builds the Debian package with cpack into a temporary directory, checks its
# control fields, unpacks it into a scratch root and checks the installed tree,
# whose manual page is gzip-compressed.
# Usage: deb_test.sh BUILD_DIR EXAMPLE VERSION
# Exits 77 (skipped) when the Debian tools are missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 example=$2 version=$3
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (dpkg-dev provides dpkg-shlibdeps)"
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
arch=$(dpkg --print-architecture)

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
[ "$(basename "$deb")" = "hang2wav_${version}_$arch.deb" ] || fail "package file is $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = hang2wav ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# Computed by dpkg-shlibdeps from the binary: the C and C++ runtimes at least.
depends=$(field Depends)
[[ "$depends" == *libc6* && "$depends" == *libstdc++6* ]] || fail "Depends: $depends"
dpkg-deb -f "$deb"

dpkg -x "$deb" "$work/root" || fail "dpkg -x"
extra=$(cd "$work/root" && find . -type f ! -path ./usr/bin/hang2wav ! -path ./usr/share/man/man1/hang2wav.1.gz)
[ -z "$extra" ] || fail "unexpected files in the package: $extra"
bash "$(dirname "$0")/check_installed_tree.sh" "$work/root/usr" "$example" "$version" share/man/man1/hang2wav.1.gz || failures=$((failures + 1))
[ "$failures" -eq 0 ] || exit 1
