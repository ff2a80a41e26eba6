#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the .rpm that the test cpack_package built, hang2wav-VERSION-1.ARCH.rpm
# (in a native build ARCH is rpm's own name for this processor, and the
# package installs without --ignorearch): its fields, that it needs nothing but rpm itself, its files as Fedora and
# openSUSE lay them out (rpm -qlp: the program, the manual page
# gzip-compressed, the licence marked as such in /usr/share/licenses/), and
# rpmlint's report. Then installs it with rpm into a scratch root, checks the
# installed tree (check_installed_tree.sh) and that its program is the static
# program archive's, and removes it again.
# rpmlint runs with the settings Fedora's and openSUSE's own configurations
# give it, which Debian's lacks: manual pages compressed by gzip (not bzip2),
# and MIT a valid licence (Debian's list of valid licences is empty). Of its
# reports these are expected, and all others fail the test:
#   E statically-linked-binary: the package carries the static program, so
#     that it installs and runs on any rpm system, RHEL 8 and openSUSE Leap
#     too, whose C and C++ libraries are older than the build's;
#   E no-signature: a package is signed by whoever publishes it, with their
#     key (rpm --addsign), not by the build;
#   W no-url-tag: hang2wav has no web site to name;
#   W no-manual-page-for-binary: rpmlint 2.4 looks for a page named as the
#     manual's section ("1"), not as the program; the page is there (rpm -qlp);
#   W position-independent-executable-suggested, only where the program is
#     not one: where the C library has no start-up code for a static PIE
#     (static_program.cmake), the static program is linked -static.
# Usage: rpm_package_test.sh BUILD_DIR EXAMPLE VERSION RPM_ARCH MACHINE [EMULATOR...]
# MACHINE names the static program archive (static_archive_test.sh). EMULATOR
# is how a cross build runs its dynamic program: the installed static one
# runs under qemu-PROCESSOR alone, or on this host. Without EMULATOR the
# build is native.
# Exits 77 (skipped) when rpm, rpmbuild or rpmlint is missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 example=$2 version=$3 arch=$4 machine=$5
emulator=("${@:6}")
source "$(dirname "$0")/script_support.sh"
require_tools rpm:rpm rpmbuild:rpm rpmlint:rpmlint readelf:binutils
rpm_file=$build/package/hang2wav-$version-1.$arch.rpm
[ -f "$rpm_file" ] || { echo "FAILED: cpack_package made no $rpm_file"; exit 1; }
static_emulator=()
[[ "${emulator[0]:-}" != *qemu-* ]] || static_emulator=("${emulator[0]}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
query() { rpm -qp --queryformat "$1" "$rpm_file" 2>/dev/null; }

fields=$(query '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}')
[ "$fields" = "hang2wav $version 1 $arch MIT" ] || fail "name, version, release, arch, licence: $fields"
[[ "$(query '%{SUMMARY}')" == [A-Z]* ]] || fail "the summary starts in lower case: $(query '%{SUMMARY}')"
[[ "$(query '%{PACKAGER}')" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Packager: $(query '%{PACKAGER}')"
[ "$(query '%{PREFIXES}')" = '(none)' ] || fail "the package is relocatable: $(query '%{PREFIXES}')"
requires=$(rpm -qp --requires "$rpm_file" 2>/dev/null | grep -v '^rpmlib(')
[ -z "$requires" ] || fail "the package needs more than rpm: $requires"

# Mode, owner, the flag l for the licence, path.
files=$(query '[%{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILEFLAGS:fflags} %{FILENAMES}\n]')
expected=$(printf '%s\n' "-rwxr-xr-x root:root  /usr/bin/hang2wav" \
    "drwxr-xr-x root:root  /usr/share/licenses/hang2wav" \
    "-rw-r--r-- root:root l /usr/share/licenses/hang2wav/LICENSE" \
    "-rw-r--r-- root:root d /usr/share/man/man1/hang2wav.1.gz")
[ "$files" = "$expected" ] || fail "the package holds:"$'\n'"$files"
echo "rpm -qlp $(basename "$rpm_file"):"
rpm -qlp "$rpm_file" 2>/dev/null

# The static program archive's program and licence, which the .rpm must hold.
archive=$build/package/hang2wav-$version-linux-$machine.tar.gz
tar -xzf "$archive" -C "$work" "hang2wav-$version/bin/hang2wav" "hang2wav-$version/LICENSE" ||
    fail "unpacking the program and the licence from $archive"
program=$work/hang2wav-$version/bin/hang2wav

cat >"$work/rpmlint.toml" <<'EOF'
CompressExtension = "gz"
ValidLicenses = ["MIT"]
EOF
echo "rpmlint $(basename "$rpm_file"):"
rpmlint -c "$work/rpmlint.toml" "$rpm_file" >"$work/rpmlint.out" 2>&1
cat "$work/rpmlint.out"
expected_reports='E: (statically-linked-binary /usr/bin/hang2wav|no-signature)$|W: (no-url-tag|no-manual-page-for-binary hang2wav)$'
if readelf -h "$program" | grep -q 'Type: *EXEC'; then
    expected_reports+='|W: position-independent-executable-suggested /usr/bin/hang2wav$'
fi
other=$(grep -E '^hang2wav\.[^:]+: [EW]: ' "$work/rpmlint.out" | grep -vE ": ($expected_reports)")
[ -z "$other" ] || fail "rpmlint reports more than the expected ones:"$'\n'"$other"
grep -qE ' [0-9]+ errors, [0-9]+ warnings' "$work/rpmlint.out" || fail "rpmlint did not check the package"

# The installed files are the static program archive's.
root=$work/root
other_arch=()
if [ "${#emulator[@]}" -eq 0 ]; then
    [ "$arch" = "$(rpm --eval '%{_arch}')" ] || fail "a native build's .rpm is for $arch, rpm's architecture $(rpm --eval '%{_arch}')"
elif [ "$arch" != "$(rpm --eval '%{_arch}')" ]; then
    other_arch=(--ignorearch)
fi
rpm --root "$root" "${other_arch[@]}" -i "$rpm_file" 2>"$work/rpm.err" ||
    { echo "FAILED: rpm --root ... -i: $(cat "$work/rpm.err")"; exit 1; }
[ "$(rpm --root "$root" -q hang2wav 2>/dev/null)" = "hang2wav-$version-1.$arch" ] ||
    fail "rpm -q in the scratch root: $(rpm --root "$root" -q hang2wav 2>&1)"
cmp "$root/usr/bin/hang2wav" "$program" || fail "the program is not the archive's"
cmp "$root/usr/share/licenses/hang2wav/LICENSE" "$work/hang2wav-$version/LICENSE" || fail "the licence is not LICENSE"
bash "$(dirname "$0")/check_installed_tree.sh" "$root/usr" "$example" "$version" share/man/man1/hang2wav.1.gz \
    "${static_emulator[@]}"
tree_status=$?
[ "$tree_status" -eq 0 ] || [ "$tree_status" -eq 77 ] || failures=$((failures + 1))
rpm --root "$root" -e hang2wav 2>/dev/null || fail "rpm --root ... -e hang2wav"
left=$(cd "$root" && find usr -type f)
[ -z "$left" ] || fail "rpm -e left: $left"

[ "$failures" -eq 0 ] || exit 1
[ "$tree_status" -eq 0 ] || exit "$tree_status"
echo "$(basename "$rpm_file"): installs, runs and removes in a scratch root; rpmlint as expected"
