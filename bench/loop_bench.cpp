// Times each reading loop of the library on sample files, side by side in one
// process. For every file given, each loop this processor runs first reads
// the file once and must give exactly what the reference reader gives; then
// the loops read it in turns (A B C A B C ...), each read through the
// library's own calls as the converter makes them: open_sample_file, the
// loop set on the stream, read_sample_rate, read_samples into a fresh clip.
// Prints, per file and loop, the median and best MB/s over the rounds and,
// against each other loop, the median of the per-round speed ratios.
//
//   loop_bench [-r ROUNDS] FILE...     (ROUNDS: timed reads per loop, default 7)

#include "loop_list.h"
#include "reader_harness.h"
#include "reference_reader.h"
#include "sample_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool read_whole_file(const std::string& name, std::string& text) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = std::move(bytes).str();
    return static_cast<bool>(file);
}

// Seconds for one read of the file on `loop`, from opening it to the last
// sample stored. Exits when the reader read with another loop.
double timed_read(const std::string& name, scan_loop loop, std::size_t& samples) {
    const auto start = std::chrono::steady_clock::now();
    input_stream in = open_sample_file(name);
    in.loop = loop;
    sound_clip clip;
    read_sample_rate(in, clip);
    read_samples(in, clip);
    const auto stop = std::chrono::steady_clock::now();
    if (in.loop_used != loop) {
        std::fprintf(stderr, "loop_bench: asked for the %s loop, the reader read with %s\n",
                     scan_loop_name(loop), scan_loop_name(in.loop_used));
        std::exit(1);
    }
    samples = clip.samples.size();
    return std::chrono::duration<double>(stop - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string corpus_name(const std::string& file_name) {
    std::string name = file_name.substr(file_name.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

// Every loop this processor runs gives the reference reader's outcome.
bool validate(const std::string& name, const std::vector<scan_loop>& loops) {
    std::string text;
    if (!read_whole_file(name, text)) {
        std::fprintf(stderr, "loop_bench: cannot read %s\n", name.c_str());
        return false;
    }
    const reading_outcome expected = read_reference(text);
    text = std::string();
    for (const scan_loop loop : loops) {
        const std::string difference =
            first_difference(read_with_file(name, default_read_buffer_size, loop), expected);
        if (!difference.empty()) {
            std::fprintf(stderr, "loop_bench: the %s loop reads %s wrong: %s\n",
                         scan_loop_name(loop), name.c_str(), difference.c_str());
            return false;
        }
    }
    return true;
}

void print_header(const std::vector<scan_loop>& all) {
    std::printf("%-10s %6s %8s %-8s %11s %9s", "corpus", "MB", "samples", "loop", "median MB/s",
                "best MB/s");
    for (const scan_loop other : all) {
        std::printf(" %9s", (std::string("x ") + scan_loop_name(other)).c_str());
    }
    std::printf("\n");
}

// Times the loops in turns and prints one row per loop.
void bench_file(const std::string& name, const std::vector<scan_loop>& all,
                const std::vector<scan_loop>& loops, int rounds) {
    std::vector<std::vector<double>> speeds(loops.size());
    std::size_t samples = 0;
    std::uintmax_t size = 0;
    {
        std::ifstream file(name, std::ios::binary | std::ios::ate);
        size = static_cast<std::uintmax_t>(file.tellg());
    }
    const double megabytes = static_cast<double>(size) / 1e6;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < loops.size(); ++p) {
            speeds[p].push_back(megabytes / timed_read(name, loops[p], samples));
        }
    }
    for (std::size_t p = 0; p < loops.size(); ++p) {
        std::printf("%-10s %6.0f %8zu %-8s %11.0f %9.0f", corpus_name(name).c_str(), megabytes,
                    samples, scan_loop_name(loops[p]), median(speeds[p]),
                    *std::max_element(speeds[p].begin(), speeds[p].end()));
        for (const scan_loop other : all) {
            const auto q = std::find(loops.begin(), loops.end(), other);
            if (q == loops.end()) {
                std::printf(" %9s", "-");
                continue;
            }
            const std::vector<double>& theirs = speeds[static_cast<std::size_t>(q - loops.begin())];
            std::vector<double> ratios;
            for (std::size_t round = 0; round < theirs.size(); ++round) {
                ratios.push_back(speeds[p][round] / theirs[round]);
            }
            std::printf(" %9.2f", median(ratios));
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    int first_file = 1;
    if (argc > 2 && std::string(argv[1]) == "-r") {
        rounds = std::atoi(argv[2]);
        first_file = 3;
    }
    if (first_file >= argc || rounds < 1) {
        std::fprintf(stderr, "usage: loop_bench [-r ROUNDS] FILE...\n");
        return 2;
    }
    const std::vector<scan_loop> all = loops_to_test();
    std::vector<scan_loop> loops;
    std::copy_if(all.begin(), all.end(), std::back_inserter(loops), scan_loop_available);
    std::fprintf(stderr, "loop_bench: automatic reads with the %s loop\n",
                 scan_loop_name(loop_used_for(scan_loop::automatic)));
    print_header(all);
    for (int i = first_file; i < argc; ++i) {
        if (!validate(argv[i], loops)) {
            return 1;
        }
        bench_file(argv[i], all, loops, rounds);
    }
    return 0;
}
