#!/usr/bin/env bash
# Benchmarks hang2wav against yardsticks on generated corpora:
#   - the read floor (read_floor.c): reads the file once through a 1 MiB
#     buffer and sums its bytes; nothing can convert faster than this reads;
#   - the write floor (write_floor.c): fills fresh memory of the size of the
#     samples and writes it to a file in one write, in place, as hang2wav must;
#   - the plain iostream converter (iostream_converter.cpp).
# Builds hang2wav in Release, generates the corpora from a fixed seed into a
# temporary folder (removed at the end), checks that hang2wav writes the same
# file as the iostream converter for each, then times them side by side with
# hyperfine and measures peak resident memory with /usr/bin/time. hang2wav is
# timed twice: as in repeated use, with the previous run's output in place
# (which it rewrites), and with no output there before each run.
# A second table times each reading loop of the library on the same corpora
# (loop_bench.cpp, linked with the Release library), after checking each
# loop's samples against the reference reader.
#
# Usage: bench/run.sh [RUNS]        (RUNS: timed runs per command, default 10)
# Needs: cmake, g++, gcc, python3, hyperfine, /usr/bin/time (GNU time).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}

for tool in cmake g++ gcc python3 hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHANG2WAV_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 >/dev/null
converter=$PWD/$build/hang2wav

work=$(mktemp -d "${TMPDIR:-/tmp}/hang2wav-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
gcc -O3 -march=native -o "$work/read_floor" bench/read_floor.c
gcc -O3 -march=native -o "$work/write_floor" bench/write_floor.c
g++ -O2 -std=c++20 -Itests/support -o "$work/iostream_converter" bench/iostream_converter.cpp
g++ -O2 -std=c++20 -Itests/support -o "$work/make_corpus" bench/make_corpus.cpp
g++ -O2 -std=c++20 -Isrc -Itests/support -o "$work/loop_bench" bench/loop_bench.cpp \
    tests/support/reference_reader.cpp tests/support/reader_harness.cpp "$build/libhang2wav_core.a"

# name, generator arguments, whether the iostream converter is timed too
corpora=(
    "uniform:uniform 50000000:yes"
    "small:small 50000000:no"
    "crlf:crlf 20000000:no"
    "digits:digits 50000000:no"
    "long-token:long-token 100000000:no"
    "spaces:spaces 100000000:no"
)

results=$work/results.txt
: >"$results"
for entry in "${corpora[@]}"; do
    IFS=: read -r name args time_iostream <<<"$entry"
    file=$work/$name.hang
    # shellcheck disable=SC2086
    "$work/make_corpus" $args >"$file"

    # The output must be right before it is timed.
    "$work/iostream_converter" "$file" >/dev/null
    mv "$file.wav" "$work/expected.wav"
    samples=$("$converter" "$file" | sed -n 's/ samples read$//p')
    if ! cmp -s "$file.wav" "$work/expected.wav"; then
        echo "bench: hang2wav's output for $name differs from the iostream converter's" >&2
        exit 1
    fi
    rm -f "$work/expected.wav"

    # The output of the check above stays in place for the runs that rewrite
    # it; the fresh-output runs remove it before each run.
    commands=("$work/read_floor $file" "$work/write_floor $work/floor.out $((2 * samples + 44))"
        "$converter $file" "$converter $file")
    prepares=(true true true "rm -f $file.wav")
    if [ "$time_iostream" = yes ]; then
        commands+=("$work/iostream_converter $file")
        prepares+=(true)
    fi
    prepare_options=()
    for prepare in "${prepares[@]}"; do
        prepare_options+=(--prepare "$prepare")
    done
    hyperfine -N --style none --warmup 1 --runs "$runs" "${prepare_options[@]}" \
        --export-json "$work/$name.json" "${commands[@]}" >/dev/null

    peak_kib=0
    for _ in 1 2 3; do
        kib=$(/usr/bin/time -f %M "$converter" "$file" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
    done
    echo "$name $(stat -c %s "$file") $samples $peak_kib $work/$name.json" >>"$results"

    # Each reading loop on its own, through the library, in turns.
    "$work/loop_bench" -r "$runs" "$file" >"$work/$name.loops"
    rm -f "$file" "$file.wav" "$work/floor.out"
done

python3 - "$results" <<'PY'
import json, statistics, sys

print(f"{'corpus':<10} {'MB':>4} {'samples':>8} {'median ms':>9} {'fresh output ms':>15} "
      f"{'MB/s':>5} {'ns/sample':>9} "
      f"{'read floor ms':>13} {'x read floor':>12} {'write floor ms':>14} "
      f"{'x (read+write floor)':>20} {'x faster than iostream':>22} {'peak RSS MiB':>12} "
      f"{'RSS budget MiB':>14}")
for line in open(sys.argv[1]):
    name, size, samples, peak_kib, report = line.split()
    size, samples, peak_kib = int(size), int(samples), int(peak_kib)
    medians = [statistics.median(r["times"]) for r in json.load(open(report))["results"]]
    read_floor, write_floor, ours, fresh = medians[0], medians[1], medians[2], medians[3]
    faster = f"{medians[4] / ours:.1f}" if len(medians) > 4 else "-"
    budget = (2 * samples) / 2**20 + 6
    per_sample = f"{ours * 1e9 / samples:.2f}" if samples > 1000 else "-"
    count = f"{samples / 1e6:.0f}M" if samples >= 10**6 else str(samples)
    print(f"{name:<10} {size / 1e6:4.0f} {count:>8} {ours * 1e3:9.1f} {fresh * 1e3:15.1f} "
          f"{size / 1e6 / ours:5.0f} {per_sample:>9} {read_floor * 1e3:13.1f} "
          f"{ours / read_floor:12.2f} {write_floor * 1e3:14.1f} "
          f"{ours / (read_floor + write_floor):20.2f} {faster:>22} {peak_kib / 1024:12.1f} "
          f"{budget:14.1f}")
PY

echo
echo "Reading loops, through the library, in turns in one process (loop_bench, $runs rounds):"
loop_tables=("$work"/*.loops)
head -n 1 "${loop_tables[0]}"
for name in $(cut -d ' ' -f 1 "$results"); do
    tail -n +2 "$work/$name.loops"
done
