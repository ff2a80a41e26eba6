/*
 * Produces the same kind of outcome by two independent routes, so that two results can be compared
 * field by field. One route walks a cursor over the text and takes one token at a time; the other
 * opens a stdio source, picks the scan loop and hands the stream to the real reader. Both read the
 * rate first and go on to the samples only if the stream is still good after it. A mismatch is
 * then turned into text that names the first differing sample and the flags of both sides.
 */
#include "reference_reader.h"

#include "sample_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#endif

namespace {

struct cursor {
    std::string_view text;
    std::size_t position = 0;
    bool failed = false;
    bool end_of_input = false;

    bool at_end() const { return position == text.size(); }
    char peek() const { return text[position]; }
};

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes one integer and leaves the cursor just after what it consumed. Failure is sticky: once
// `failed` or `end_of_input` is set, a further call fails without moving. A sign with no digits
// after it fails with the sign already consumed, while a '-' that is not allowed stays unread and
// fails for want of digits.
std::optional<long long> read_token(cursor& in, bool allow_minus, long long low, long long high) {
    if (in.failed || in.end_of_input) {
        in.failed = true;
        return std::nullopt;
    }
    while (!in.at_end() && is_white_space(in.peek())) {
        ++in.position;
    }
    if (in.at_end()) {
        in.failed = in.end_of_input = true;
        return std::nullopt;
    }
    bool negative = false;
    if (in.peek() == '+') {
        ++in.position;
    } else if (allow_minus && in.peek() == '-') {
        negative = true;
        ++in.position;
    }
    std::string digits;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
        digits += in.peek();
        ++in.position;
    }
    // Set before the digits are judged, so a number touching the end still succeeds but ends the
    // input: in "8000\n1" the 1 is returned, and the next call fails.
    in.end_of_input = in.at_end();
    // Leading zeros must not count towards the length check: "0000000000000007" is 7, and a run of
    // zeros alone becomes "0".
    const std::size_t first_significant = digits.find_first_not_of('0');
    const std::string significant =
        first_significant == std::string::npos ? "0" : digits.substr(first_significant);
    // Twelve digits always fit a long long, so std::stoll cannot throw. Anything longer is already
    // outside the widest range asked for here, which has ten digits.
    if (digits.empty() || significant.size() > 12) {
        in.failed = true;
        return std::nullopt;
    }
    const long long value = negative ? -std::stoll(significant) : std::stoll(significant);
    if (value < low || value > high) {
        in.failed = true;
        return std::nullopt;
    }
    return value;
}

} // namespace

reading_outcome read_reference(std::string_view bytes) {
    cursor in{bytes};
    reading_outcome outcome;
    const auto rate = read_token(in, false, 0, 4294967295LL);
    // A rate that ends the input is not good even though it was parsed: "8000" alone gives
    // end_of_input without failed, and the rate is left at 0.
    outcome.rate_good = !in.failed && !in.end_of_input;
    if (outcome.rate_good) {
        outcome.sample_rate = static_cast<std::uint32_t>(*rate);
        // Only a failed token ends this loop, so `failed` is always set once samples have been
        // tried, even for well-formed input.
        while (const auto sample = read_token(in, true, -32768, 32767)) {
            outcome.samples.push_back(static_cast<std::int16_t>(*sample));
        }
    }
    outcome.failed = in.failed;
    outcome.end_of_input = in.end_of_input;
    return outcome;
}

namespace {

#if defined(_WIN32)
// Windows has no stdio stream over memory: the bytes go to one temporary
// file, opened once and rewritten only when other bytes come (the tests read
// each input at several buffer sizes), and each stream reads a duplicate of
// its descriptor from the start. Opening files by name is what costs most.
struct memory_file {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("hang2wav-source-" + std::to_string(_getpid()));
    std::FILE* store = _wfopen(path.c_str(), L"w+b");
    std::string bytes;
    // Tells an empty input already in the file from a file nothing has been put in yet; `bytes` is
    // empty in both cases.
    bool written = false;

    ~memory_file() {
        if (store != nullptr) {
            std::fclose(store);
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    memory_file() = default;
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    // Replaces the file's contents with `text` and remembers a copy for the next comparison.
    // `store` must not be null. After a failure `written` is false, so the next request writes
    // again rather than reusing a partial file.
    bool hold(std::string_view text) {
        const int fd = _fileno(store);
        written = _chsize_s(fd, 0) == 0 && _lseeki64(fd, 0, SEEK_SET) == 0;
        for (std::size_t done = 0; written && done < text.size();) {
            // _write takes an unsigned count but returns an int, so each piece is kept to 1 GiB,
            // which both can hold.
            const auto chunk =
                static_cast<unsigned>(std::min<std::size_t>(text.size() - done, 1 << 30));
            const int wrote = _write(fd, text.data() + done, chunk);
            written = wrote > 0;
            done += written ? static_cast<std::size_t>(wrote) : 0;
        }
        bytes = written ? text : std::string_view();
        return written;
    }
};

std::FILE* open_memory_source(std::string_view bytes) {
    static memory_file file;
    if (file.store == nullptr || ((!file.written || file.bytes != bytes) && !file.hold(bytes))) {
        return nullptr;
    }
    const int fd = _fileno(file.store);
    // A duplicated descriptor shares its file position with the original, so rewinding one rewinds
    // both. For the same reason two of these sources must not be read at the same time.
    const int copy = _lseeki64(fd, 0, SEEK_SET) == 0 ? _dup(fd) : -1;
    std::FILE* source = copy >= 0 ? _fdopen(copy, "rb") : nullptr;
    // Until _fdopen succeeds no stream owns the duplicate, so it has to be closed here.
    if (source == nullptr && copy >= 0) {
        _close(copy);
    }
    return source;
}
#else
// fmemopen (POSIX) refuses a zero-sized buffer, so an empty input reads from /dev/null.
std::FILE* open_memory_source(std::string_view bytes) {
    // The cast is sound because mode "r" never writes to the buffer. The stream reads the caller's
    // bytes in place, so they must outlive it.
    return bytes.empty() ? std::fopen("/dev/null", "r")
                         : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
}
#endif

reading_outcome read_all(input_stream& in, std::size_t storage_limit = max_wav_samples) {
    sound_clip clip;
    reading_outcome outcome;
    read_sample_rate(in, clip);
    outcome.rate_good = good(in);
    if (outcome.rate_good) {
        outcome.sample_rate = clip.sample_rate;
        read_samples(in, clip, storage_limit);
    }
    outcome.samples = std::move(clip.samples);
    outcome.samples_not_stored = clip.samples_not_stored;
    outcome.bad = in.bad;
    outcome.failed = in.failed;
    outcome.end_of_input = in.end_of_input;
    return outcome;
}

} // namespace

reading_outcome read_with_stream(std::string_view bytes, std::size_t buffer_size, scan_loop loop,
                                 std::size_t storage_limit) {
    // The reader turns stdio's buffering off, which makes glibc take a memory
    // stream one byte per call; a buffer of its own gives the same bytes to
    // every read, many times faster.
    char stdio_buffer[4096];
    input_stream in = open_sample_stream(open_memory_source(bytes), buffer_size);
    if (in.file) {
        // Has to come after the stream is opened, which sets its own buffering, and before the
        // first read. The array is declared ahead of `in` and so outlives it.
        std::setvbuf(in.file.get(), stdio_buffer, _IOFBF, sizeof stdio_buffer);
    }
    in.loop = loop;
    return read_all(in, storage_limit);
}

reading_outcome read_with_file(const std::string& path, std::size_t buffer_size, scan_loop loop,
                               std::size_t storage_limit) {
    input_stream in = open_sample_file(path, buffer_size);
    in.loop = loop;
    return read_all(in, storage_limit);
}

reading_outcome read_with_source(std::FILE* file, std::size_t buffer_size, scan_loop loop) {
    input_stream in = open_sample_stream(file, buffer_size);
    in.loop = loop;
    return read_all(in);
}

std::string describe(const reading_outcome& outcome) {
    std::ostringstream out;
    out << "rate_good=" << outcome.rate_good << " rate=" << outcome.sample_rate << " samples=[";
    for (std::size_t i = 0; i < outcome.samples.size(); ++i) {
        out << (i == 0 ? "" : " ") << outcome.samples[i];
    }
    out << "] not_stored=" << outcome.samples_not_stored << " bad=" << outcome.bad
        << " failed=" << outcome.failed << " end_of_input=" << outcome.end_of_input;
    return out.str();
}

std::string first_difference(const reading_outcome& actual, const reading_outcome& expected) {
    if (actual == expected) {
        return "";
    }
    std::ostringstream out;
    // Stops at the end of the shorter list: {1, 2} against {1, 2, 3} gives index 2, reported as
    // "none vs 3". If both iterators reach their ends, the samples agree and only the flags below
    // differ.
    const auto [a, e] = std::mismatch(actual.samples.begin(), actual.samples.end(),
                                      expected.samples.begin(), expected.samples.end());
    out << "samples " << actual.samples.size() << " vs " << expected.samples.size();
    if (a != actual.samples.end() || e != expected.samples.end()) {
        const auto index = a - actual.samples.begin();
        out << ", first difference at sample " << index << ": "
            << (a != actual.samples.end() ? std::to_string(*a) : "none") << " vs "
            << (e != expected.samples.end() ? std::to_string(*e) : "none");
    }
    const auto flags = [](const reading_outcome& o) {
        return "rate_good=" + std::to_string(o.rate_good) +
               " rate=" + std::to_string(o.sample_rate) +
               " not_stored=" + std::to_string(o.samples_not_stored) +
               " bad=" + std::to_string(o.bad) + " failed=" + std::to_string(o.failed) +
               " end_of_input=" + std::to_string(o.end_of_input);
    };
    out << "; " << flags(actual) << " vs " << flags(expected);
    return out.str();
}
