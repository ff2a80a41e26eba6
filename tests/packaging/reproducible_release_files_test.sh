#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release files twice and checks that they are the same bytes: the
# packages cpack makes (the .deb, the static program archive and the .rpm, or
# the zip of a Windows build), the source archive, and the program itself,
# unstripped. The first build is BUILD_DIR;
# the second is made from a clone of SOURCE_DIR in a temporary folder, with the
# same compiler, toolchain, build type and flags (and no tests), later, with
# fresh file times, its manual page older than the commit, in another time
# zone and under another umask. Nothing
# sets SOURCE_DATE_EPOCH: both must take the commit's time by themselves.
# Uncommitted changes and untracked files of SOURCE_DIR are copied into the
# clone, so that both builds compile the same sources.
# The source archive must also hold 0644 files, 0755 folders and 0755 for the
# files git has as executable, among them every script that starts with #!,
# all owned by root, and carry no name or time in its gzip header.
# Usage: reproducible_release_files_test.sh BUILD_DIR SOURCE_DIR VERSION PROGRAM
# PROGRAM is the program's file name in a build folder (hang2wav, hang2wav.exe).
# The second build runs HANG2WAV_TEST_JOBS compilers at a time (default: nproc).
# Exits 77 (skipped) outside a git checkout, and without git unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
build=$1 source_dir=$2 version=$3 program=$4
source "$(dirname "$0")/script_support.sh"
require_git_checkout "$source_dir" "the second build is made from a clone of it"
# A .deb's Depends come from dpkg-shlibdeps.
! grep -q '^set(CPACK_GENERATOR "DEB[;"]' "$build/CPackConfig.cmake" ||
    require_tools dpkg-shlibdeps:dpkg-dev dpkg-deb:dpkg
unset SOURCE_DATE_EPOCH
work=$(mktemp -d)
# The second cpack works on a tmpfs where there is one: its folders list
# their files in another order than most disks' do.
second_pack=$work/second/cpack
[ -d /dev/shm ] && [ -w /dev/shm ] && second_pack=$(mktemp -d -p /dev/shm)
trap 'rm -rf "$work" "$second_pack"' EXIT
archive_name=hang2wav-$version.tar.gz

# The packages and the source archive of the build BUILD into the folder OUT;
# cpack works in PACK_DIR, or with no PACK_DIR the package is the one that
# cpack_package made in BUILD/package.
release_files() {
    local build=$1 out=$2 pack=${3:-}
    mkdir -p "$out"
    if [ -n "$pack" ]; then build_one_package "$build" "$pack"; else pack=$build/package; fi
    cp "$pack"/*.deb "$pack"/*.zip "$pack"/*.tar.gz "$pack"/*.rpm "$out" 2>/dev/null
    cmake --build "$build" --target source_archive >"$out/archive.log" 2>&1 ||
        { echo "FAILED: the source_archive target in $build"; cat "$out/archive.log"; exit 1; }
    cp "$build/$archive_name" "$build/$program" "$out"
}

release_files "$build" "$work/first"
first_done=$(date +%s)

# The second source tree: the commit checked out, then the working tree's
# changes to it.
second=$work/second
git clone --quiet --shared --no-checkout "$source_dir" "$second/src" &&
    git -C "$second/src" checkout --quiet --detach "$(git -C "$source_dir" rev-parse HEAD)" ||
    { echo "FAILED: cloning $source_dir"; exit 1; }
(cd "$source_dir" && git ls-files -z --modified --others --exclude-standard |
    xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -C "$second/src" -xmf - ||
    { echo "FAILED: copying the working tree's changes"; exit 1; }
(cd "$source_dir" && git ls-files -z --deleted) | (cd "$second/src" && xargs -0 -r rm -f --)

# The first build's configuration, but its tests and benchmarks.
settings=()
while IFS= read -r entry; do settings+=("-D$entry"); done < <(
    grep -E '^(CMAKE_(BUILD_TYPE|TOOLCHAIN_FILE|CXX_COMPILER|CXX_FLAGS|EXE_LINKER_FLAGS)|HANG2WAV_(HARDENING|SANITIZE|FUZZ|MAINTAINER)):' \
        "$build/CMakeCache.txt")
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
(
    umask 0077
    export TZ=UTC-14
    cmake -S "$second/src" -B "$second/build" -G "$generator" "${settings[@]}" \
        -DHANG2WAV_TESTS=OFF -DHANG2WAV_BENCH=OFF >"$second/configure.log" 2>&1 ||
        { echo "FAILED: configuring the second build"; cat "$second/configure.log"; exit 1; }
    cmake --build "$second/build" -j "${HANG2WAV_TEST_JOBS:-$(nproc)}" >"$second/build.log" 2>&1 ||
        { echo "FAILED: the second build"; tail -n 50 "$second/build.log"; exit 1; }
    # Its manual page a day older than the commit, as a build made earlier on
    # the commit's day leaves it (rpmbuild clamps newer times only); packed at
    # least a second after the first.
    commit_time=$(git -C "$source_dir" log -1 --format=%ct)
    touch -d "@$((commit_time - 86400))" "$second/build/man/hang2wav.1" ||
        { echo "FAILED: backdating the second build's manual page"; exit 1; }
    while [ "$(date +%s)" -le "$first_done" ]; do sleep 0.2; done
    release_files "$second/build" "$second/files" "$second_pack"
) || exit 1

# What differs, for the log: the members of the two packages or archives
# with their times, owners and modes; the text in the two programs.
listing() {
    case $1 in
    *.deb) ar tv "$1" && dpkg-deb --ctrl-tarfile "$1" | tar -tv --full-time && dpkg-deb -c "$1" ;;
    *.zip) zipinfo -v "$1" | grep -v '^Archive: ' ;;
    *.tar.gz) tar -tvzf "$1" --full-time --numeric-owner ;;
    *.rpm) rpm -qp --dump "$1" && rpm -qip "$1" ;;
    *) strings -a -n 6 "$1" ;;
    esac 2>&1
}
compared=0
packages=("$work/first"/*.deb "$work/first"/*.zip "$work/first"/*-linux-*.tar.gz "$work/first"/*.rpm)
for file in "${packages[@]}" "$work/first/$archive_name" "$work/first/$program"; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    other=$second/files/$name
    [ -f "$other" ] || { fail "the second build made no $name"; continue; }
    compared=$((compared + 1))
    sha256sum "$file" "$other" | sed "s|$work/||"
    if ! cmp "$file" "$other"; then
        fail "$name differs between the two builds; their listings (< first, > second):"
        diff <(listing "$file") <(listing "$other") | head -n 40
    fi
done
made=$(find "$build/package" -maxdepth 1 -type f ! -name "*.log" | wc -l)
[ "$compared" -eq $((made + 2)) ] ||
    fail "$compared release files compared, not $((made + 2)) (the $made packages, source archive, program)"

# The source archive's modes and owners, and its gzip header.
archive=$work/first/$archive_name
executable=$(git -C "$source_dir" ls-tree -r HEAD | awk '$1 == "100755" { print $4 }')
mkdir "$work/unpacked" && tar -xzf "$archive" -C "$work/unpacked" || fail "unpacking $archive_name"
while IFS= read -r line; do
    read -r mode owner _ _ _ path <<<"$line"
    [ "$owner" = 0/0 ] || fail "$path is owned by $owner, not root"
    case $mode in
    d*) expected=drwxr-xr-x ;;
    *) expected=-rw-r--r-- && grep -qxF -- "${path#hang2wav-"$version"/}" <<<"$executable" && expected=-rwxr-xr-x ;;
    esac
    [ "$mode" = "$expected" ] || fail "$path has mode $mode, not $expected"
    if [ "$expected" = -rw-r--r-- ] && [ "$(head -c 2 "$work/unpacked/$path" | tr -d '\000')" = '#!' ]; then
        fail "$path starts with #! but git does not have it as executable"
    fi
done < <(tar -tvzf "$archive" --numeric-owner)
# Bytes 3 to 7: the flags (0x08, a file name follows) and the time.
read -r flags t0 t1 t2 t3 < <(od -An -tu1 -j3 -N5 "$archive")
[ $((flags & 8)) -eq 0 ] || fail "$archive_name's gzip header holds a file name"
[ "$t0$t1$t2$t3" = 0000 ] || fail "$archive_name's gzip header holds a time"

[ "$failures" -eq 0 ] || exit 1
echo "release files: $compared of them the same bytes from both builds; the source archive's modes as expected"
