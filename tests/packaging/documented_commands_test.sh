#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the commands the documents show, read from the documents themselves
# (command_blocks.sh): each ```sh block of README.md, docs/development.md,
# bench/README.md, fuzz/README.md and tests/README.md, in order, from the top
# of a copy of the sources (the folder each of them is written for), with HOME
# a scratch folder; then the manual page's EXAMPLES. The copy holds no build
# folder and no converted example, and is made a git repository of one commit,
# so that at the end `git status --short` must show nothing that a command
# left in the source folder without .gitignore naming it. Each block is
# recognised by what it does and checked against what the built program or
# the test oracle gives; a block this script does not know fails it, so that
# a new block comes with its check. tests/README.md lists every block and
# where it runs. In short:
#   - Lines that need root or change the system (sudo apt-get install, sudo
#     apt install, sudo rpm -i) are not run as written: each package named
#     must be installed or known to apt; the .deb's install is simulated by
#     apt-get -s, the .rpm's runs without sudo into a scratch root (--root).
#   - A line that builds and tests a whole configuration (the README's second
#     command, a preset's workflow, the Windows build) is run by CI's step of
#     that configuration; here its preset must exist.
#   - Lines that take minutes as written run shortened only by an argument the
#     document shows: the fuzzer's -max_total_time, the corpus's size and
#     loop_bench's -r. bench/run.sh (minutes of every processor, and
#     hyperfine) is run by CI's bench step, as `bench/run.sh 5`, the quicker
#     look the document names; here it must be executable and parse.
#   - Everything else runs as written.
# The manual's transcripts run with the installed program: each `$ ` line's
# standard output and error must be the lines below it.
# Usage: documented_commands_test.sh SOURCE_DIR
# Exits 77 (skipped) when a tool it needs is missing, unless
# HANG2WAV_REQUIRE_TOOLS is set, as CI does.
set -u
source_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/script_support.sh"
source "$here/command_blocks.sh"
require_tools cmake:cmake tar:tar git:git
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/hang2wav
export HOME=$work/home
mkdir -p "$tree" "$HOME"
# The sources as a user has them: no build folder, no converted example; a
# commit of them, against which git status shows what the commands leave.
tar -C "$source_dir" --anchored --exclude=./.git --exclude='./build*' --exclude='*.wav' -cf - . |
    tar -x -C "$tree" || { echo "FAILED: copying $source_dir"; exit 1; }
(cd "$tree" && git init -q && git add -A && git -c user.name=test -c user.email=test@invalid commit -qm sources) ||
    { echo "FAILED: committing the copy of the sources"; exit 1; }
missing=()
log=$work/commands.log
version=$(sed -n 's/^project(hang2wav VERSION \([0-9.]*\) .*/\1/p' "$tree/CMakeLists.txt")
installed=""
machine=$(uname -m)

# Runs COMMAND as a user types it, in the copy of the sources; a command
# that needs root must have a check of its own instead.
run_in_tree() {
    [[ "$1" != sudo* ]] || { echo "FAILED: not run, and no check here: $1"; return 1; }
    echo "\$ $1" >>"$log"
    (cd "$tree" && bash -c "$1") >>"$log" 2>&1
}
# Runs each line of BLOCK with run_in_tree; stops at the first that fails.
run_lines() {
    local line
    while IFS= read -r line; do
        run_in_tree "$line" || { fail "\`$line\`: status $?"; tail -n 30 "$log"; return 1; }
    done <<<"$1"
}
no_test_built() {
    local built
    built=$(cd "$tree/build" && find . -type f \( -name '*_tests' -o -name peak_rss \) | tr '\n' ' ')
    [ -z "$built" ] || fail "$1 built test programs: $built"
}
# Counts a helper script's status: 77 is a tool missing, which it names.
check_status() {
    case $2 in
    0) ;;
    77) missing+=("$1: see above") ;;
    *) fail "$1" ;;
    esac
}
# Lists TOOL:PACKAGE pairs not on PATH as missing; fails (returns 1) if any is.
have_tools() {
    local tool lacking=0
    for tool; do
        command -v "${tool%%:*}" >/dev/null || { missing+=("${tool%%:*} (package ${tool#*:}): $what"); lacking=1; }
    done
    return "$lacking"
}
# A line CI's STEP runs: the preset KIND NAME must be in the copy's presets.
run_by_ci() {
    local kind=$1 name=$2 line=$3
    (cd "$tree" && cmake --list-presets="$kind") 2>/dev/null | grep -q "^  \"$name\"" ||
        fail "\`$line\`: there is no $kind preset $name"
    echo "run by CI's $name step, not here: \`$line\`"
}

first_block() {
    mapfile -t lines <<<"$1"
    [ "${#lines[@]}" -eq 2 ] || fail "the first block holds ${#lines[@]} commands, not 2"
    [[ "${lines[0]}" == *"--target hang2wav"*"./build/hang2wav examples/tone440.hang" ]] ||
        fail "the first command does not build the program alone and convert the example: ${lines[0]}"
    run_in_tree "${lines[0]}" || { fail "the first command: status $?"; tail -n 30 "$log"; return; }
    # 44 header bytes and 2 per sample the program says it read.
    samples=$(sed -n 's/^\([0-9]*\) samples read$/\1/p' "$log" | tail -n 1)
    [ -n "$samples" ] && [ "$samples" -gt 0 ] &&
        [ "$(wc -c <"$tree/examples/tone440.hang.wav")" -eq $((44 + 2 * samples)) ] ||
        fail "the first command wrote no example of 44 + 2 × ${samples:-?} bytes"
    no_test_built "the first command"
    if command -v man >/dev/null && command -v groff >/dev/null; then
        (cd "$tree" && MANPAGER=cat PAGER=cat man -l build/man/hang2wav.1) 2>&1 | grep -q '^NAME' ||
            fail "man -l build/man/hang2wav.1 does not read the page after the first command"
    else
        missing+=("man, groff (packages man-db, groff-base): man -l build/man/hang2wav.1")
    fi
    echo "run by CI's release step (source_archive_test.sh, in the unpacked archive), not here: \`${lines[1]}\`"
}

# sudo apt-get install PACKAGE...: each package must be installed or known to apt.
apt_get_line() {
    local package
    echo "not run: \`$1\` (it needs root and changes the system); each package checked by name"
    for package in ${1#sudo apt-get install }; do
        dpkg-query -W "$package" >/dev/null 2>&1 || apt-cache show "$package" >/dev/null 2>&1 ||
            fail "the package $package of \`$1\` is neither installed nor known to apt"
    done
}

install_block() {
    run_lines "$1" || return
    installed=$HOME/.local
    bash "$here/check_installed_tree.sh" "$installed" "$tree/examples/tone440.hang" "$version" \
        share/man/man1/hang2wav.1
    check_status "the installed tree" $?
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

# What the installed program prints and writes for the example, in a folder
# of its own: the expected lines ($expected_lines) and bytes ($expected_wav).
expect_example() {
    mkdir -p "$work/expected/examples" && cp "$tree/examples/tone440.hang" "$work/expected/examples/"
    expected_lines=$(cd "$work/expected" && "$installed/bin/hang2wav" examples/tone440.hang 2>&1)
    expected_wav=$work/expected/examples/tone440.hang.wav
}

# sudo rpm -i build/FILE.rpm: run without sudo, into a scratch root; its
# program must write the installed program's bytes.
rpm_block() {
    local line=${1//x86_64/$machine}
    what="\`$1\`" have_tools rpm:rpm || return
    [ -f "$tree/${line##* }" ] || { fail "\`$1\`: cpack made no ${line##* }"; return; }
    line="rpm --root \"$work/root\" ${line#sudo rpm }"
    run_in_tree "$line" || { fail "\`$line\` (for \`$1\`): status $?"; tail -n 30 "$log"; return; }
    rm -f "$work/expected/examples/tone440.hang.wav"
    (cd "$work/expected" && "$work/root/usr/bin/hang2wav" examples/tone440.hang >/dev/null) &&
        cmp "$work/expected/examples/tone440.hang.wav" "$expected_wav" ||
        fail "\`$line\`: its /usr/bin/hang2wav does not write the installed program's bytes"
    echo "ran without sudo, into a scratch root: \`$1\`"
    expect_example
}

# tar -xzf build/FILE.tar.gz ... && PROGRAM examples/tone440.hang: as written.
archive_block() {
    local line=${1//x86_64/$machine} printed
    rm -f "$tree/examples/tone440.hang.wav"
    echo "\$ $line" >>"$log"
    printed=$(cd "$tree" && bash -c "$line" 2>&1) || fail "\`$line\`: status $?: $printed"
    [ "$printed" = "$expected_lines" ] || fail "\`$line\` printed:"$'\n'"$printed"$'\n'"not:"$'\n'"$expected_lines"
    cmp "$tree/examples/tone440.hang.wav" "$expected_wav" || fail "\`$line\` did not write the installed program's bytes"
    echo "ran: \`$line\`: the installed program's lines and bytes"
    # The README's line for the folder's manual page (in its text), from the same folder.
    man_line=$(grep -o 'man -M [^`]*' "$tree/README.md")
    if [ "$(grep -c . <<<"$man_line")" -ne 1 ]; then
        fail "the README has not one \`man -M ...\` line for the unpacked archive: $man_line"
    elif command -v man >/dev/null && command -v groff >/dev/null; then
        (cd "$tree" && MANPAGER=cat PAGER=cat bash -c "$man_line") 2>&1 | grep -q '^NAME' ||
            fail "\`$man_line\` does not read the unpacked archive's page"
    fi
}

# Two trees DIR, under FOLDER/run and FOLDER/expected: inputs in nested
# folders and names with spaces, a link to one of them, and what no run may
# be given (a folder whose name ends in .hang, a link that points nowhere);
# two fail (no sample rate, status 3; an output path that is a folder, 6).
make_batch_tree() {
    mkdir -p "$1/DIR/a/deep folder" "$1/DIR/a/x.hang" "$1/DIR/b" "$1/DIR/c" && cd "$1" || exit 1
    printf '8000\n1 2 3\n' >DIR/one.hang
    printf '11025\n-5\n' >"DIR/a/deep folder/two.hang"
    printf '44100\r\n7 8\r\n' >DIR/b/three.hang
    printf ' \n' >"DIR/b/no rate.hang"
    printf '8000\n1\n' >DIR/c/clip.hang && mkdir DIR/c/clip.hang.wav
    ln -s ../one.hang DIR/b/link.hang
    ln -s nowhere.hang DIR/c/dangling.hang
    printf '8000\n4\n' >DIR/a/x.hang/inside.hang
    cd - >/dev/null || exit 1
}
# The files a recipe must pass, each run once by the installed program in
# the tree expected/: its output, and the status and lines of each run.
batch_inputs=(DIR/one.hang "DIR/a/deep folder/two.hang" DIR/b/three.hang "DIR/b/no rate.hang" DIR/c/clip.hang
    DIR/b/link.hang DIR/a/x.hang/inside.hang)
batch_expected() {
    local input status
    rm -rf "$work/batch" && make_batch_tree "$work/batch/run" && make_batch_tree "$work/batch/expected"
    : >"$work/batch/statuses" && : >"$work/batch/out" && : >"$work/batch/err"
    for input in "${batch_inputs[@]}"; do
        (cd "$work/batch/expected" && "$installed/bin/hang2wav" "$input") >>"$work/batch/out" 2>>"$work/batch/err"
        status=$?
        [ "$status" -eq 0 ] || echo "$input: status $status" >>"$work/batch/statuses"
    done
    grep -q ': status 3$' "$work/batch/statuses" && grep -q ': status 6$' "$work/batch/statuses" ||
        fail "the batch tree's failing inputs do not give statuses 3 and 6: $(cat "$work/batch/statuses")"
}
batch_block() {
    local recipe=$1 status
    batch_expected
    (cd "$work/batch/run" && PATH=$installed/bin:$PATH bash -c "$recipe") >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 123 ] || fail "\`$recipe\`: status $status, not xargs' 123 for a failed run"
    # The same files in both trees, with the same bytes.
    diff -r --no-dereference "$work/batch/expected" "$work/batch/run" >&2 ||
        fail "\`$recipe\`: its tree differs from the one each input was converted in by hand"
    if [[ "$recipe" == *'status $?'* ]]; then
        # Names each failed file with its status, and nothing else.
        [ "$(sort "$work/out")" = "$(sort "$work/batch/statuses")" ] ||
            fail "the recipe that names failed files printed:"$'\n'"$(cat "$work/out" "$work/err")"
        [ ! -s "$work/err" ] || fail "the recipe that names failed files wrote to standard error: $(cat "$work/err")"
    else
        [ "$(sort "$work/err")" = "$(sort "$work/batch/err")" ] ||
            fail "\`$recipe\`: standard error holds:"$'\n'"$(cat "$work/err")"
        [ "$(sort "$work/out")" = "$(sort "$work/batch/out")" ] ||
            fail "\`$recipe\`: standard output holds:"$'\n'"$(cat "$work/out")"
    fi
    echo "ran on a tree with a folder x.hang, a dangling link and inputs of statuses 3 and 6: status $status"
}

# The guide's first preset line: the variables it exports, then a workflow CI runs.
parallel_presets_block() {
    local first set_to
    mapfile -t lines <<<"$1"
    first=${lines[0]}
    set_to=$(bash -c "$first && echo \"\$CMAKE_BUILD_PARALLEL_LEVEL \$CTEST_PARALLEL_LEVEL\"")
    [ "$set_to" = "$(nproc) $(nproc)" ] || fail "\`$first\` sets the build and test jobs to $set_to, not $(nproc)"
    [ "${#lines[@]}" -eq 2 ] && [[ "${lines[1]}" == "cmake --workflow --preset "* ]] ||
        { fail "the preset block is not the export and one workflow:"$'\n'"$1"; return; }
    run_by_ci workflow "${lines[1]##* }" "${lines[1]}"
}

# build/tests/unit_tests --gtest_filter=...: after building that program in
# the README's build, it must pass every test that it lists for the filter.
unit_tests_block() {
    local listed passed
    run_in_tree "cmake --build build -j $(nproc) --target unit_tests" || { fail "building unit_tests: status $?"; return; }
    run_in_tree "$1" || { fail "\`$1\`: status $?"; tail -n 30 "$log"; return; }
    listed=$(cd "$tree" && bash -c "$1 --gtest_list_tests" | grep -c '^  ')
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
    [ "$passed" = "$listed" ] || fail "\`$1\` passed ${passed:-no} tests of the $listed it lists"
    [ "$machine" != x86_64 ] || [ "$listed" -gt 0 ] || fail "\`$1\` runs no test on x86-64"
    echo "ran: \`$1\`: $passed tests passed of the $listed it lists"
}

# The llvm-mca recipe: the loop it cuts out, and llvm-mca's summary of it.
llvm_mca_block() {
    local printed
    [ "$machine" = x86_64 ] || { echo "not run on $machine (the AVX-512 loop is x86-64's): $1"; return; }
    what="the llvm-mca recipe" have_tools clang++:clang llvm-mca:llvm || return
    echo "\$ $1" >>"$log"
    printed=$(cd "$tree" && bash -c "set -e; $1" 2>&1) || fail "the llvm-mca recipe: status $?: $printed"
    [ -s "$tree/build/loop.s" ] || fail "the llvm-mca recipe cut out no loop"
    echo "ran: the llvm-mca recipe: $(grep -E '^(Instructions|Total Cycles):' <<<"$printed" | tr -s ' \n' ' ')"
    for field in Iterations Instructions 'Total Cycles'; do
        grep -q "^$field: *[0-9]" <<<"$printed" || fail "the llvm-mca recipe printed no $field:"$'\n'"$printed"
    done
}

# The cross build's block: its apt-get line, the workflow CI's step runs, and
# the lines after it, which need that build (CI's step runs the example under
# the emulator and cpack from the same build, through its own paths).
cross_block() {
    mapfile -t lines <<<"$1"
    apt_get_line "${lines[0]}"
    run_by_ci workflow "${lines[1]##* }" "${lines[1]}"
    for line in "${lines[@]:2}"; do
        echo "run by CI's ${lines[1]##* } step in its own folders, not here: \`$line\`"
    done
}

# The Windows block: CI's mingw step runs it, with its own checks around it.
windows_block() {
    run_by_ci configure mingw "cmake --preset mingw ..."
    run_by_ci build mingw "cmake --build --preset mingw"
    run_by_ci test mingw "ctest --preset mingw"
}

# bench/run.sh: run by CI's bench step (minutes of every processor, and hyperfine).
bench_run_block() {
    [[ "$1" == *"bench/run.sh 5 for a quicker look"* ]] || fail "\`$1\` no longer names the quicker look CI's bench step runs"
    echo "run by CI's bench step as bench/run.sh 5, not here: \`$1\`; it must be executable and parse"
    [ -x "$tree/bench/run.sh" ] || fail "bench/run.sh is not executable"
    bash -n "$tree/bench/run.sh" || fail "bench/run.sh does not parse"
}

# The bench by hand, shortened by its own arguments (the corpus's size, -r);
# each loop's row must count the samples the installed program reads.
bench_block() {
    local block=${1//uniform 50000000/uniform 100000} samples rows
    block=${block//-r 9/-r 1}
    [ "$block" != "$1" ] || { fail "the bench block has neither 'uniform 50000000' nor '-r 9' to shorten"; return; }
    run_lines "$block" || return
    samples=$(cd "$work" && cp "$tree/build-bench/uniform.hang" . && "$installed/bin/hang2wav" uniform.hang | sed -n 's/ samples read$//p')
    rows=$(awk -v n="$samples" '$1 == "uniform" && $3 == n' "$log" | wc -l)
    [ "$rows" -ge 2 ] || fail "loop_bench printed no uniform rows of $samples samples for plain and another loop"
    echo "ran, shortened: \`${block//$'\n'/; }\`: $rows loops read $samples samples"
}

# The fuzz target, built and run as shown; the run shortened by its own
# -max_total_time. Its seeds must find nothing.
fuzz_block() {
    local block=${1//-max_total_time=60/-max_total_time=5}
    [ "$block" != "$1" ] || { fail "the fuzz block has no -max_total_time=60 to shorten"; return; }
    what="the fuzz block" have_tools clang++:clang || return
    clang++ -fsanitize=fuzzer -x c++ -o "$work/fuzz-probe" - >/dev/null 2>&1 \
        <<<'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' ||
        { missing+=("libFuzzer (package libclang-rt-14-dev): the fuzz block"); return; }
    run_lines "$block" || return
    grep '^Done [0-9]* runs in' "$log" || fail "the fuzzer did not end its run"
    [ -z "$(ls -A "$tree/fuzz/findings")" ] || fail "the fuzzer found: $(ls "$tree/fuzz/findings")"
}

# The guide's source archive line (Releases): as written, in the copy's commit.
source_archive_line() {
    local line="cmake --build build --target source_archive" archive=$tree/build/hang2wav-$version.tar.gz
    grep -qF "\`$line\`" "$tree/docs/development.md" || { fail "the guide does not name \`$line\`"; return; }
    run_in_tree "$line" || { fail "\`$line\`: status $?"; tail -n 30 "$log"; return; }
    diff <(tar -tzf "$archive" | grep -v '/$' | sort) <(git -C "$tree" ls-files | sed "s|^|hang2wav-$version/|" | sort) >&2 ||
        fail "\`$line\`: the archive does not hold exactly the tracked files"
}

run_block() { # DOCUMENT BLOCK
    local document=$1 block=$2
    echo "$document block: ${block%%$'\n'*}"
    case $document:$block in
    README.md:*"ctest --test-dir build"*) first_block "$block" ;;
    docs/development.md:"sudo apt-get install "*$'\n'"cmake --workflow --preset "*) cross_block "$block" ;;
    *:"sudo apt-get install "*) [[ "$block" != *$'\n'* ]] && apt_get_line "$block" ||
        fail "an apt-get block of more than one line:"$'\n'"$block" ;;
    README.md:*"cmake --install build"*) install_block "$block" ;;
    README.md:"cpack --config build/CPackConfig.cmake"*) package_block "$block"; expect_example ;;
    README.md:"sudo rpm -i build/"*) rpm_block "$block" ;;
    README.md:"tar -xzf build/"*) archive_block "$block" ;;
    README.md:"find -L DIR "*) batch_block "$block" ;;
    docs/development.md:"export CMAKE_BUILD_PARALLEL_LEVEL="*) parallel_presets_block "$block" ;;
    docs/development.md:"build/tests/unit_tests "*) unit_tests_block "$block" ;;
    docs/development.md:"clang++ "*"llvm-mca "*) llvm_mca_block "$block" ;;
    docs/development.md:"export WINEPREFIX="*"ctest --preset mingw"*) windows_block "$block" ;;
    bench/README.md:"bench/run.sh "*) bench_run_block "$block" ;;
    bench/README.md:"cmake -S . -B build-bench "*) bench_block "$block" ;;
    fuzz/README.md:"CXX=clang++ cmake "*) fuzz_block "$block" ;;
    *) fail "no check for this block of $document:"$'\n'"$block" ;;
    esac
}

# The README first: the other documents take its build and installed program.
counted=""
for document in README.md docs/development.md bench/README.md fuzz/README.md tests/README.md; do
    read_command_blocks "$tree/$document" || { fail "reading the blocks of $document"; continue; }
    [ "$document" != README.md ] || [ "${#blocks[@]}" -gt 0 ] || fail "no sh block in the README"
    for block in "${blocks[@]}"; do
        if [ -z "$installed" ] && [[ "$block" != *"ctest --test-dir build"* && "$block" != "sudo apt-get "* &&
            "$block" != *"cmake --install build"* ]]; then
            fail "$document: the install block failed or comes after \`${block%%$'\n'*}\`"
            continue
        fi
        run_block "$document" "$block"
    done
    counted+="${counted:+, }$document ${#blocks[@]}"
done
[ -n "$installed" ] || { echo "FAILED: the README has no install block"; exit 1; }
source_archive_line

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

# Nothing a command wrote may be left in the source folder unless git ignores it.
left=$(git -C "$tree" status --short)
[ -z "$left" ] || fail "the commands left files that git does not ignore:"$'\n'"$left"

if [ "$failures" -gt 0 ]; then
    echo "--- the commands' output:" && tail -n 40 "$log"
    exit 1
fi
[ "${#missing[@]}" -eq 0 ] || skip_for_want_of "not checked for want of tools: ${missing[*]}"
echo "the command blocks ($counted) and the manual's ${#transcripts[@]} examples work as shown"
