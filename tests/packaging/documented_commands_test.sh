#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the commands a user is shown, read from the documents themselves: each
# ```sh block of the README, in order, and each transcript of the manual
# page's EXAMPLES, in a copy of the sources, with HOME a scratch folder. Each
# README block is recognised by what it does and checked; a block this script
# does not know fails it, so that a new block comes with its check.
#   - The first block: its first command (build the program alone, convert the
#     example) runs; then the manual page must read with man -l, and no test
#     program may have been built. Its second command builds and runs this
#     suite, of which this test is one: not run here (the source_archive test
#     runs it, in CI's release step).
#   - sudo apt-get install ...: not run (it needs root and changes the
#     system); each package it names must be installed or known to apt.
#   - The install from the sources: run as written; the installed tree is
#     checked (check_installed_tree.sh: the program converts the example, man
#     reads the page).
#   - The Debian package: cpack runs as written (it must not build the tests)
#     and the package is checked (debian_package_test.sh); sudo apt install is
#     not run (it needs root and installs into the system): the file it names
#     must be there, and apt-get's simulation of that install must succeed.
#   - The .rpm and the static program archive: run by readme_install_lines,
#     on the packages that the build's cpack_package test made.
#   - The batch recipes (find DIR ...): run in a folder that holds a tree DIR
#     with good inputs and three that fail (statuses 3, 4 and 6), with the
#     installed program on PATH.
# The manual's transcripts run with the installed program: each `$ ` line's
# standard output and error must be the lines below it.
# Usage: documented_commands_test.sh SOURCE_DIR
# Exits 77 (skipped) when a tool it needs is missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
source_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/script_support.sh"
require_tools cmake:cmake tar:tar
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/hang2wav
export HOME=$work/home
mkdir -p "$tree" "$HOME"
# The sources as a user has them: no build folder, no converted example.
tar -C "$source_dir" --anchored --exclude=./.git --exclude='./build*' --exclude='*.wav' -cf - . |
    tar -x -C "$tree" || { echo "FAILED: copying $source_dir"; exit 1; }
missing=()
log=$work/commands.log

# Runs COMMAND as a user types it, in the copy of the sources; a command
# that needs root must have a check of its own instead.
run_in_tree() {
    [[ "$1" != sudo* ]] || { echo "FAILED: not run, and no check here: $1"; return 1; }
    echo "\$ $1" >>"$log"
    (cd "$tree" && bash -c "$1") >>"$log" 2>&1
}
no_test_built() {
    local built
    built=$(cd "$tree/build" && find . -type f \( -name '*_tests' -o -name peak_rss \) | tr '\n' ' ')
    [ -z "$built" ] || fail "$1 built test programs: $built"
}

first_block() {
    mapfile -t lines <<<"$1"
    [ "${#lines[@]}" -eq 2 ] || fail "the first block holds ${#lines[@]} commands, not 2"
    [[ "${lines[0]}" == *"--target hang2wav"*"./build/hang2wav examples/tone440.hang" ]] ||
        fail "the first command does not build the program alone and convert the example: ${lines[0]}"
    run_in_tree "${lines[0]}" || { fail "the first command: status $?"; tail -n 30 "$log"; return; }
    [ "$(wc -c <"$tree/examples/tone440.hang.wav")" -eq 16044 ] || fail "the first command wrote no example of 16044 bytes"
    no_test_built "the first command"
    if command -v man >/dev/null && command -v groff >/dev/null; then
        (cd "$tree" && MANPAGER=cat PAGER=cat man -l build/man/hang2wav.1) 2>&1 | grep -q '^NAME' ||
            fail "man -l build/man/hang2wav.1 does not read the page after the first command"
    else
        missing+=("man, groff (packages man-db, groff-base): man -l build/man/hang2wav.1")
    fi
    echo "not run: \`${lines[1]}\` (it builds and runs this suite, of which this test is one)"
}

apt_get_block() {
    local package
    echo "not run: \`$1\` (it needs root and changes the system); each package checked by name"
    for package in ${1#sudo apt-get install }; do
        dpkg-query -W "$package" >/dev/null 2>&1 || apt-cache show "$package" >/dev/null 2>&1 ||
            fail "the package $package of \`$1\` is neither installed nor known to apt"
    done
}

install_block() {
    local line
    while IFS= read -r line; do
        run_in_tree "$line" || { fail "\`$line\`: status $?"; tail -n 30 "$log"; return; }
    done <<<"$1"
    installed=$HOME/.local
    bash "$here/check_installed_tree.sh" "$installed" "$tree/examples/tone440.hang" "$version" \
        share/man/man1/hang2wav.1
    check_status "the installed tree" $?
}

# Counts a helper script's status: 77 is a tool missing, which it names.
check_status() {
    case $2 in
    0) ;;
    77) missing+=("$1: see above") ;;
    *) fail "$1" ;;
    esac
}

package_block() {
    local line deb=""
    if ! command -v dpkg-shlibdeps >/dev/null; then
        missing+=("dpkg-shlibdeps (package dpkg-dev): the Debian package")
        return
    fi
    while IFS= read -r line; do
        if [[ "$line" == "sudo apt install ./"* ]]; then
            echo "not run: \`$line\` (it needs root and installs into the system); simulated by apt-get -s"
            deb=${line#sudo apt install ./}
            deb=${deb/_amd64.deb/_$(dpkg --print-architecture).deb}
            [ -f "$tree/$deb" ] || { fail "\`$line\`: cpack made no $deb"; continue; }
            (cd "$tree" && apt-get -s install "./$deb") >>"$log" 2>&1 ||
                fail "apt-get -s install ./$deb (the simulation of \`$line\`)"
            mkdir -p "$work/deb/package" && cp "$tree/$deb" "$work/deb/package/"
            bash "$here/debian_package_test.sh" "$work/deb" "$tree/examples/tone440.hang" "$version" host
            check_status "the Debian package" $?
        else
            run_in_tree "$line" || { fail "\`$line\`: status $?"; tail -n 30 "$log"; return; }
        fi
    done <<<"$1"
    no_test_built "cpack"
    [ -n "$deb" ] || fail "the package block installs no package file"
}

# A tree DIR: inputs in nested folders, and three that fail: one without a
# sample rate (3), a folder whose name ends in .hang (4), an input whose
# output path is a folder (6).
make_batch_tree() {
    rm -rf "$work/batch" && mkdir -p "$work/batch/DIR/a/deep folder" "$work/batch/DIR/b" "$work/batch/DIR/c" &&
        cd "$work/batch" || exit 1
    printf '8000\n1 2 3\n' >DIR/one.hang
    printf '11025\n-5\n' >"DIR/a/deep folder/two.hang"
    printf '44100\r\n7 8\r\n' >DIR/b/three.hang
    printf ' \n' >"DIR/b/no rate.hang"
    mkdir DIR/a/folder.hang
    printf '8000\n1\n' >DIR/c/clip.hang && mkdir DIR/c/clip.hang.wav
    cd - >/dev/null || exit 1
}
good_outputs_written() {
    local output size
    for output in "DIR/one.hang.wav:50" "DIR/a/deep folder/two.hang.wav:46" "DIR/b/three.hang.wav:48"; do
        size=$(wc -c <"$work/batch/${output%:*}" 2>/dev/null)
        [ "$size" = "${output##*:}" ] || fail "$2: ${output%:*} holds ${size:-no} bytes, not ${output##*:}"
    done
}

batch_block() {
    local recipe=$1 status
    make_batch_tree
    (cd "$work/batch" && PATH=$installed/bin:$PATH bash -c "$recipe") >"$work/out" 2>"$work/err"
    status=$?
    good_outputs_written "$recipe" "the recipe"
    if [[ "$recipe" == *'status $?'* ]]; then
        # Names each failed file with its status, and nothing else.
        [ "$(sort "$work/out")" = "$(printf '%s\n' 'DIR/a/folder.hang: status 4' 'DIR/b/no rate.hang: status 3' 'DIR/c/clip.hang: status 6' | sort)" ] ||
            fail "the recipe that names failed files printed:"$'\n'"$(cat "$work/out" "$work/err")"
    else
        [ "$status" -eq 123 ] || fail "\`$recipe\`: status $status, not xargs' 123 for a failed run"
        [ "$(sort "$work/err")" = "$(printf '%s\n' 'nem irhato: `DIR/c/clip.hang.wav`' 'olvasasi hiba: `DIR/a/folder.hang`' 'ures file!' | sort)" ] ||
            fail "\`$recipe\`: standard error holds:"$'\n'"$(cat "$work/err")"
        [ "$(grep -c '^reading `DIR/' "$work/out")" -eq 6 ] || fail "\`$recipe\`: not six reading lines"
    fi
}

# The README's code blocks marked sh, each as one string.
mapfile -d '' blocks < <(awk '/^```sh$/ { inside = 1; block = ""; next }
    inside && /^```$/ { inside = 0; printf "%s%c", block, 0; next }
    inside { block = block (block == "" ? "" : "\n") $0 }' "$tree/README.md")
[ "${#blocks[@]}" -gt 0 ] || { echo "FAILED: no sh block in the README"; exit 1; }
version=$(sed -n 's/^project(hang2wav VERSION \([0-9.]*\) .*/\1/p' "$tree/CMakeLists.txt")
installed=""
for block in "${blocks[@]}"; do
    echo "README block: ${block%%$'\n'*}"
    case $block in
    *"ctest --test-dir build"*) first_block "$block" ;;
    "sudo apt-get install "*) apt_get_block "$block" ;;
    *"cmake --install build"*) install_block "$block" ;;
    "cpack --config build/CPackConfig.cmake"*) package_block "$block" ;;
    "sudo rpm -i "* | "tar -xzf "*)
        # They need the packages of a whole build; so does that test, which has them.
        echo "not run here: \`$block\` (the test readme_install_lines runs it on cpack_package's files)"
        ;;
    "find DIR "*)
        if [ -z "$installed" ]; then
            fail "a batch recipe needs hang2wav on PATH: the install block failed or comes after it"
        else
            batch_block "$block"
        fi
        ;;
    *) fail "no check for this README block:"$'\n'"$block" ;;
    esac
done
[ -n "$installed" ] || { echo "FAILED: the README has no install block"; exit 1; }

# The manual's EXAMPLES, unescaped: each .EX block is a transcript.
examples=$work/examples
mkdir -p "$examples" && cp "$tree/examples/tone440.hang" "$examples/"
mapfile -d '' transcripts < <(awk '/^\.SH / { section = $2 } section != "EXAMPLES" { next }
        /^\.EX$/ { inside = 1; block = ""; next } /^\.EE$/ { inside = 0; printf "%s%c", block, 0; next }
        inside { block = block $0 "\n" }' "$tree/man/hang2wav.1.in" |
    sed 's/\\(ga/`/g; s/\\(aq/'"'"'/g; s/\\(dq/"/g; s/\\-/-/g; s/\\&//g; s/\\e/\\/g')
[ "${#transcripts[@]}" -gt 0 ] || fail "no example in the manual page's EXAMPLES"
for transcript in "${transcripts[@]}"; do
    [[ "$transcript" == '$ '* ]] || { fail "a manual example that is no transcript:"$'\n'"$transcript"; continue; }
    command="" expected=""
    while IFS= read -r line; do
        if [[ "$line" == '$ '* ]]; then
            if [ -n "$command" ]; then
                printed=$(cd "$examples" && PATH=$installed/bin:$PATH bash -c "$command" 2>&1)
                [ "$printed" = "$expected" ] ||
                    fail "the manual's \`$command\` printed:"$'\n'"$printed"$'\n'"not:"$'\n'"$expected"
            fi
            command=${line#\$ } expected=""
        else
            expected+="${expected:+$'\n'}$line"
        fi
    done <<<"${transcript%$'\n'}"$'\n$ '
    echo "manual example: ${transcript%%$'\n'*}"
done

if [ "$failures" -gt 0 ]; then
    echo "--- the commands' output:" && tail -n 40 "$log"
    exit 1
fi
[ "${#missing[@]}" -eq 0 ] || skip_for_want_of "not checked for want of tools: ${missing[*]}"
echo "the README's ${#blocks[@]} command blocks and the manual's ${#transcripts[@]} examples work as shown"
