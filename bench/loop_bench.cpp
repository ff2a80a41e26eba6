// SPDX-License-Identifier: MIT
// Times each reading loop of the library on sample files, side by side in one
// process, two ways:
//   - in memory: the loop's scan function alone, called as read_samples calls
//     it, over the whole file held in memory, into an array that is already
//     there; the few tokens it leaves to the plain loop are read here by a
//     plain token reader of this file. The loop's own speed, in GB/s.
//   - through the library, as the converter reads: open_sample_file, the loop
//     set on the stream, read_sample_rate, read_samples into a fresh clip;
//     the file's reads, the plain loop and the growth of the clip included.
// For every file given, each loop this processor runs (and the emulated
// AVX-512 loop of the tests, which is not timed) first reads the file
// once through the library and must give exactly what the reference reader
// gives, and in memory the same samples; then the loops read it in turns
// (A B C A B C ...), each way in every round. Prints, per file and loop, the
// medians over the rounds and, against the widest loop that runs here (the
// one the converter picks) and the plain loop, the median of the per-round
// speed ratios.
//
//   loop_bench [-r ROUNDS] FILE...     (ROUNDS: timed reads per loop, default 7)

#include "loop_list.h"
#include "reader_harness.h"
#include "reference_reader.h"
#include "sample_reader.h"
#include "scan_loops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The loop that `automatic` takes here: the widest one this processor runs.
scan_loop widest_loop() {
    return loop_to_run(scan_loop::automatic).loop;
}

bool read_whole_file(const std::string& name, std::string& text) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = std::move(bytes).str();
    return static_cast<bool>(file);
}

// ---- in memory ----

// The file's text with the bytes before it that a scan may read.
struct text_in_memory {
    std::vector<char> bytes;
    const char* begin() const { return bytes.data() + scan_lookbehind; }
    const char* end() const { return bytes.data() + bytes.size(); }
};

text_in_memory hold(const std::string& text) {
    text_in_memory held;
    held.bytes.assign(scan_lookbehind, '\0');
    held.bytes.insert(held.bytes.end(), text.begin(), text.end());
    return held;
}

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads one token from `next` as the plain loop does: white space, a sign, the
// digits; false when it gives no sample, which ends the reading.
bool read_plain_token(const char*& next, const char* end, std::int16_t& sample) {
    while (next != end && is_space(*next)) {
        ++next;
    }
    const bool negative = next != end && *next == '-';
    if (next != end && (*next == '-' || *next == '+')) {
        ++next;
    }
    long magnitude = 0;
    const char* first_digit = next;
    while (next != end && *next >= '0' && *next <= '9') {
        magnitude = std::min(magnitude * 10 + (*next - '0'), 1L << 20);
        ++next;
    }
    if (next == first_digit || magnitude > (negative ? 32768 : 32767)) {
        return false;
    }
    sample = static_cast<std::int16_t>(negative ? -magnitude : magnitude);
    return true;
}

// Moves past the rate: white space, a plus, digits.
void skip_rate(const char*& next, const char* end) {
    while (next != end && is_space(*next)) {
        ++next;
    }
    next += next != end && *next == '+';
    while (next != end && *next >= '0' && *next <= '9') {
        ++next;
    }
}

// Reads the samples after the rate with `scan` as read_samples does, into
// `out`, which has room for all of them and more; gives the number stored.
std::size_t read_in_memory(const text_in_memory& text, scan_function scan,
                           std::vector<std::int16_t>& out) {
    const char* next = text.begin();
    const char* const end = text.end();
    skip_rate(next, end);
    std::size_t count = 0;
    const auto plain = [&] { return read_plain_token(next, end, out[count]) && (++count, true); };
    while (static_cast<std::size_t>(end - next) >= scan_block_size) {
        const scan_result step = scan(next, end, out.data() + count, out.size() - count);
        next = step.next;
        count += step.written;
        bool more = true;
        switch (step.stop) {
        case scan_stop::need_input:
            break;
        case scan_stop::need_room:
            // As read_samples: the plain loop only once the room runs out.
            more = out.size() - count >= scan_block_samples || plain();
            break;
        case scan_stop::plain_token:
            more = plain();
            break;
        case scan_stop::plain_block:
            do {
                more = plain();
            } while (more && next < step.plain_end);
            break;
        }
        if (!more) {
            return count;
        }
    }
    while (plain()) {
    }
    return count;
}

// ---- through the library ----

// Seconds for one read of the file on `loop`, from opening it to the last
// sample stored; sets `used` to the loop that read it.
double timed_read(const std::string& name, scan_loop loop, sound_clip& clip, scan_loop& used) {
    const auto start = std::chrono::steady_clock::now();
    input_stream in = open_sample_file(name);
    in.loop = loop;
    clip = sound_clip();
    read_sample_rate(in, clip);
    read_samples(in, clip);
    const auto stop = std::chrono::steady_clock::now();
    used = in.loop_used->loop;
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
bool validate(const std::string& name, const std::string& text,
              const std::vector<tested_loop>& loops) {
    const reading_outcome expected = read_reference(text);
    for (const tested_loop& loop : loops) {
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

void print_header() {
    std::printf("%-12s %6s %8s %-8s %11s %9s %12s %9s %9s %9s\n", "corpus", "MB", "samples", "loop",
                "memory GB/s", "x widest", "library MB/s", "best MB/s", "x widest", "x plain");
}

// The speeds of one loop, one per round, each way.
struct loop_speeds {
    scan_loop loop;
    scan_function scan;
    std::vector<double> memory;  // GB/s
    std::vector<double> library; // MB/s
};

std::string two_decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The median over the rounds of `mine` / `theirs`, or nothing to print.
std::string ratio(const std::vector<double>& mine, const std::vector<double>& theirs) {
    if (mine.empty() || theirs.empty()) {
        return "-";
    }
    std::vector<double> ratios;
    for (std::size_t round = 0; round < mine.size(); ++round) {
        ratios.push_back(mine[round] / theirs[round]);
    }
    return two_decimals(median(ratios));
}

const loop_speeds& speeds_of(const std::vector<loop_speeds>& all, scan_loop loop) {
    return *std::find_if(all.begin(), all.end(),
                         [&](const loop_speeds& s) { return s.loop == loop; });
}

void print_rows(const std::string& name, double megabytes, std::size_t samples,
                const std::vector<loop_speeds>& all) {
    const loop_speeds& widest = speeds_of(all, widest_loop());
    const loop_speeds& plain = speeds_of(all, scan_loop::plain);
    for (const loop_speeds& s : all) {
        const std::string memory = s.memory.empty() ? "-" : two_decimals(median(s.memory));
        std::printf("%-12s %6.0f %8zu %-8s %11s %9s %12.0f %9.0f %9s %9s\n",
                    corpus_name(name).c_str(), megabytes, samples, scan_loop_name(s.loop),
                    memory.c_str(), ratio(s.memory, widest.memory).c_str(), median(s.library),
                    *std::max_element(s.library.begin(), s.library.end()),
                    ratio(s.library, widest.library).c_str(),
                    ratio(s.library, plain.library).c_str());
    }
    std::fflush(stdout);
}

// Times the loops in turns, each way, and prints one row per loop.
bool bench_file(const std::string& name, const std::vector<tested_loop>& loops, int rounds) {
    std::string text;
    if (!read_whole_file(name, text)) {
        std::fprintf(stderr, "loop_bench: cannot read %s\n", name.c_str());
        return false;
    }
    if (!validate(name, text, loops)) {
        return false;
    }
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    const text_in_memory held = hold(text);
    text = std::string();
    sound_clip clip;
    scan_loop used = scan_loop::automatic;
    timed_read(name, scan_loop::plain, clip, used);
    const sample_array expected = clip.samples;
    // Room past the samples, as read_samples gives a scan at least.
    constexpr std::size_t scan_room = 8192;
    std::vector<std::int16_t> out(expected.size() + scan_room, 1);
    std::vector<loop_speeds> all;
    for (const tested_loop& loop : loops) {
        const scan_function scan = scan_of(loop);
        if (scan != nullptr && (read_in_memory(held, scan, out) != expected.size() ||
                                !std::equal(expected.begin(), expected.end(), out.begin()))) {
            std::fprintf(stderr, "loop_bench: the %s loop reads %s in memory wrong\n",
                         scan_loop_name(loop), name.c_str());
            return false;
        }
        // A test loop, the emulated AVX-512 one, is checked but not timed:
        // its speed is the emulation's.
        if (loop.build == nullptr) {
            all.push_back({loop.loop, scan, {}, {}});
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (loop_speeds& s : all) {
            if (s.scan != nullptr) {
                const auto start = std::chrono::steady_clock::now();
                read_in_memory(held, s.scan, out);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                s.memory.push_back(megabytes / 1e3 / took.count());
            }
            s.library.push_back(megabytes / timed_read(name, s.loop, clip, used));
            if (used != s.loop) {
                std::fprintf(stderr, "loop_bench: asked for the %s loop, read with %s\n",
                             scan_loop_name(s.loop), scan_loop_name(used));
                return false;
            }
        }
    }
    print_rows(name, megabytes, expected.size(), all);
    return true;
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
    const std::vector<tested_loop> loops = loops_run_here_but_automatic();
    std::fprintf(stderr, "loop_bench: automatic reads with the %s loop\n",
                 scan_loop_name(loop_used_for(scan_loop::automatic)));
    print_header();
    for (int i = first_file; i < argc; ++i) {
        if (!bench_file(argv[i], loops, rounds)) {
            return 1;
        }
    }
    return 0;
}
