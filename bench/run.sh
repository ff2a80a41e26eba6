#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks hang2wav against yardsticks on generated corpora:
#   - the I/O floor (io_floor.cpp), one process that reads the file through
#     1 MiB reads touching every byte, then writes fresh memory of the
#     output's size in place as hang2wav does; alone, its read is the read floor;
#   - the plain iostream converter (iostream_converter.cpp).
# Builds hang2wav and the bench programs in Release (bench/CMakeLists.txt),
# generates the corpora from a fixed seed into a temporary folder (removed at
# the end), checks that hang2wav writes the same file as the iostream
# converter for each, then times them side by side with hyperfine and
# measures peak resident memory with /usr/bin/time. hang2wav and the I/O
# floor are timed twice each: with the previous run's output in place (which
# they rewrite), and with no output there before each run.
# A second table times each reading loop of the library on the same corpora,
# in memory and through the library (loop_bench.cpp), after checking each
# loop's samples against the reference reader.
#
# Usage: bench/run.sh [RUNS]        (RUNS: timed runs per command, default 10)
# Needs: cmake, a C++ compiler, python3, hyperfine, /usr/bin/time (GNU time).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}

for tool in cmake python3 hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHANG2WAV_TESTS=OFF -DHANG2WAV_BENCH=ON >/dev/null
cmake --build "$build" -j 4 >/dev/null
converter=$PWD/$build/hang2wav
programs=$PWD/$build/bench

work=$(mktemp -d "${TMPDIR:-/tmp}/hang2wav-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# name, generator arguments, whether the iostream converter is timed too
corpora=(
    "uniform:uniform 50000000:yes"
    "small:small 50000000:no"
    "crlf:crlf 20000000:no"
    "digits:digits 50000000:no"
    "long-token:long-token 100000000:no"
    "spaces:spaces 100000000:no"
    "leading-zero:leading-zero 50000000:no"
)

results=$work/results.txt
: >"$results"
for entry in "${corpora[@]}"; do
    IFS=: read -r name args time_iostream <<<"$entry"
    file=$work/$name.hang
    # shellcheck disable=SC2086
    "$programs/make_corpus" $args >"$file"

    # The output must be right before it is timed.
    "$programs/iostream_converter" "$file" >/dev/null
    mv "$file.wav" "$work/expected.wav"
    samples=$("$converter" "$file" | sed -n 's/ samples read$//p')
    if ! cmp -s "$file.wav" "$work/expected.wav"; then
        echo "bench: hang2wav's output for $name differs from the iostream converter's" >&2
        exit 1
    fi
    rm -f "$work/expected.wav"

    # The output of the check above stays in place for the runs that rewrite
    # it; the fresh-output runs remove it before each run. The I/O floor
    # writes a file of the same size, likewise.
    floor="$programs/io_floor $file $work/floor.out $((2 * samples + 44))"
    "$programs/io_floor" "$file" "$work/floor.out" $((2 * samples + 44)) >/dev/null
    commands=("$programs/io_floor $file" "$floor" "$floor" "$converter $file" "$converter $file")
    prepares=(true true "rm -f $work/floor.out" true "rm -f $file.wav")
    if [ "$time_iostream" = yes ]; then
        commands+=("$programs/iostream_converter $file")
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
    "$programs/loop_bench" -r "$runs" "$file" >"$work/$name.loops"
    rm -f "$file" "$file.wav" "$work/floor.out"
done

python3 - "$results" <<'PY'
import json, statistics, sys

print(f"{'corpus':<12} {'MB':>4} {'samples':>8} {'median ms':>9} {'fresh output ms':>15} "
      f"{'MB/s':>5} {'ns/sample':>9} {'read floor ms':>13} {'I/O floor ms':>12} "
      f"{'fresh floor ms':>14} {'x I/O floor':>11} {'fresh x floor':>13} "
      f"{'x faster than iostream':>22} {'peak RSS MiB':>12} {'RSS budget MiB':>14}")
for line in open(sys.argv[1]):
    name, size, samples, peak_kib, report = line.split()
    size, samples, peak_kib = int(size), int(samples), int(peak_kib)
    medians = [statistics.median(r["times"]) for r in json.load(open(report))["results"]]
    read_floor, floor, fresh_floor, ours, fresh = medians[:5]
    faster = f"{medians[5] / ours:.1f}" if len(medians) > 5 else "-"
    budget = (2 * samples) / 2**20 + 6
    per_sample = f"{ours * 1e9 / samples:.2f}" if samples > 1000 else "-"
    count = f"{samples / 1e6:.0f}M" if samples >= 10**6 else str(samples)
    print(f"{name:<12} {size / 1e6:4.0f} {count:>8} {ours * 1e3:9.1f} {fresh * 1e3:15.1f} "
          f"{size / 1e6 / ours:5.0f} {per_sample:>9} {read_floor * 1e3:13.1f} "
          f"{floor * 1e3:12.1f} {fresh_floor * 1e3:14.1f} {ours / floor:11.2f} "
          f"{fresh / fresh_floor:13.2f} {faster:>22} {peak_kib / 1024:12.1f} {budget:14.1f}")
PY

echo
echo "Reading loops in memory and through the library, in turns in one process (loop_bench, $runs rounds):"
loop_tables=("$work"/*.loops)
head -n 1 "${loop_tables[0]}"
for name in $(cut -d ' ' -f 1 "$results"); do
    tail -n +2 "$work/$name.loops"
done
