// SPDX-License-Identifier: MIT
// Writes one benchmark corpus to standard output, from a fixed seed, so that
// every run of bench/run.sh times the same bytes.
//
//   make_corpus uniform N    N uniform random 16-bit samples, one per line
//   make_corpus small N      N values in -300..300, single spaces, some signs glued on
//   make_corpus crlf N       N uniform random samples, CR LF line ends
//   make_corpus digits N     N single digits, single spaces
//   make_corpus long-token N one sample of N digits (leading zeros, value 7), then 1 2 3
//   make_corpus spaces N     the samples 1 and 2 with N spaces between them
//   make_corpus leading-zero N N uniform random samples, one per line, every
//                            80th written with six digits ("012345", "-000042"),
//                            which only the token-at-a-time loop reads

#include "random_source.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct output {
    std::string chunk;
    void put(const char* text) { chunk += text; }
    void put(char c) { chunk += c; }
    void put_number(long value) {
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%ld", value);
        chunk.append(digits, static_cast<std::size_t>(length));
    }
    void flush_if_full() {
        if (chunk.size() >= (1U << 20)) {
            flush();
        }
    }
    void flush() {
        std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        chunk.clear();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s uniform|small|crlf|digits|long-token|spaces|leading-zero COUNT\n",
                     argv[0]);
        return 1;
    }
    const std::string kind = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    random_source random{20240611};
    output out;
    out.put("8000\n");
    if (kind == "uniform" || kind == "crlf") {
        const char* line_end = kind == "crlf" ? "\r\n" : "\n";
        for (long i = 0; i < count; ++i) {
            out.put_number(static_cast<long>(random.below(65536)) - 32768);
            out.put(line_end);
            out.flush_if_full();
        }
    } else if (kind == "leading-zero") {
        for (long i = 0; i < count; ++i) {
            const long value = static_cast<long>(random.below(65536)) - 32768;
            if (i % 80 == 79) {
                char digits[24];
                const int length = std::snprintf(digits, sizeof digits, "%s%06ld",
                                                 value < 0 ? "-" : "", value < 0 ? -value : value);
                out.chunk.append(digits, static_cast<std::size_t>(length));
            } else {
                out.put_number(value);
            }
            out.put('\n');
            out.flush_if_full();
        }
    } else if (kind == "small") {
        for (long i = 0; i < count; ++i) {
            const long value = static_cast<long>(random.below(601)) - 300;
            if (i != 0) {
                // A quarter of the negative values and one in sixteen of the
                // others follow the previous value with no space ("12-5", "3+7").
                const std::uint32_t roll = random.below(16);
                if (value < 0 ? roll >= 4 : roll != 0) {
                    out.put(' ');
                } else if (value >= 0) {
                    out.put('+');
                }
            }
            out.put_number(value);
            out.flush_if_full();
        }
        out.put('\n');
    } else if (kind == "digits") {
        for (long i = 0; i < count; ++i) {
            out.put(static_cast<char>('0' + random.below(10)));
            out.put(' ');
            out.flush_if_full();
        }
    } else if (kind == "long-token") {
        for (long i = 0; i + 1 < count; ++i) {
            out.put('0');
            out.flush_if_full();
        }
        out.put("7\n1 2 3\n");
    } else if (kind == "spaces") {
        out.put('1');
        for (long i = 0; i < count; ++i) {
            out.put(' ');
            out.flush_if_full();
        }
        out.put("2\n");
    } else {
        std::fprintf(stderr, "unknown corpus kind: %s\n", kind.c_str());
        return 1;
    }
    out.flush();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
