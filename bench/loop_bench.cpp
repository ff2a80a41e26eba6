// Times each reading loop of the library on sample files, side by side in one
// process. For every file given, each path this processor runs first reads
// the file once and must give exactly what the reference reader gives; then
// the paths read it in turns (A B C A B C ...), each read through the
// library's own calls as the converter makes them: open_sample_file, the
// path set on the stream, read_sample_rate, read_samples into a fresh clip.
// Prints, per file and path, the median and best MB/s over the rounds and,
// against each other path, the median of the per-round speed ratios.
//
//   loop_bench [-r ROUNDS] FILE...     (ROUNDS: timed reads per path, default 7)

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

// The paths that force one loop each; automatic is always one of them.
std::vector<read_path> loop_paths() {
    std::vector<read_path> paths;
    for (const read_path path : all_read_paths) {
        if (path != read_path::automatic) {
            paths.push_back(path);
        }
    }
    return paths;
}

bool read_whole_file(const std::string& name, std::string& text) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = std::move(bytes).str();
    return static_cast<bool>(file);
}

// Seconds for one read of the file on `path`, from opening it to the last sample stored.
double timed_read(const std::string& name, read_path path, std::size_t& samples) {
    const auto start = std::chrono::steady_clock::now();
    input_stream in = open_sample_file(name);
    in.path = path;
    sound_clip clip;
    read_sample_rate(in, clip);
    read_samples(in, clip);
    const auto stop = std::chrono::steady_clock::now();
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

// Every path this processor runs gives the reference reader's outcome.
bool validate(const std::string& name, const std::vector<read_path>& paths) {
    std::string text;
    if (!read_whole_file(name, text)) {
        std::fprintf(stderr, "loop_bench: cannot read %s\n", name.c_str());
        return false;
    }
    const reading_outcome expected = read_reference(text);
    text = std::string();
    for (const read_path path : paths) {
        const std::string difference =
            first_difference(read_with_file(name, default_read_buffer_size, path), expected);
        if (!difference.empty()) {
            std::fprintf(stderr, "loop_bench: the %s path reads %s wrong: %s\n",
                         read_path_name(path), name.c_str(), difference.c_str());
            return false;
        }
    }
    return true;
}

void print_header(const std::vector<read_path>& all) {
    std::printf("%-10s %6s %8s %-8s %11s %9s", "corpus", "MB", "samples", "path", "median MB/s",
                "best MB/s");
    for (const read_path other : all) {
        std::printf(" %9s", (std::string("x ") + read_path_name(other)).c_str());
    }
    std::printf("\n");
}

// Times the paths in turns and prints one row per path.
void bench_file(const std::string& name, const std::vector<read_path>& all,
                const std::vector<read_path>& paths, int rounds) {
    std::vector<std::vector<double>> speeds(paths.size());
    std::size_t samples = 0;
    std::uintmax_t size = 0;
    {
        std::ifstream file(name, std::ios::binary | std::ios::ate);
        size = static_cast<std::uintmax_t>(file.tellg());
    }
    const double megabytes = static_cast<double>(size) / 1e6;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < paths.size(); ++p) {
            speeds[p].push_back(megabytes / timed_read(name, paths[p], samples));
        }
    }
    for (std::size_t p = 0; p < paths.size(); ++p) {
        std::printf("%-10s %6.0f %8zu %-8s %11.0f %9.0f", corpus_name(name).c_str(), megabytes,
                    samples, read_path_name(paths[p]), median(speeds[p]),
                    *std::max_element(speeds[p].begin(), speeds[p].end()));
        for (const read_path other : all) {
            const auto q = std::find(paths.begin(), paths.end(), other);
            if (q == paths.end()) {
                std::printf(" %9s", "-");
                continue;
            }
            const std::vector<double>& theirs = speeds[static_cast<std::size_t>(q - paths.begin())];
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
    const std::vector<read_path> all = loop_paths();
    std::vector<read_path> paths;
    std::copy_if(all.begin(), all.end(), std::back_inserter(paths), read_path_available);
    print_header(all);
    for (int i = first_file; i < argc; ++i) {
        if (!validate(argv[i], paths)) {
            return 1;
        }
        bench_file(argv[i], all, paths, rounds);
    }
    return 0;
}
