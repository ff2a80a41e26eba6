// SPDX-License-Identifier: MIT
// The reference reader: each token read character by character, its digits
// kept as text, its value checked against its range at the end, with none of
// the real reader's buffering, fast loops or limits. first_difference words
// where two outcomes part so that a failing test shows it at once.

#include "reference_reader.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Carries the reading from one read_token call to the next. Neither flag is ever cleared, so the
// first failure ends the reading. peek() needs at_end() to be false.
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

// Returns nothing exactly when it sets `failed`. The token ends at the first byte that is not a
// digit, which stays unread: "12-5+7" gives 12, -5 and 7 in three calls.
std::optional<long long> read_token(cursor& in, bool allow_minus, long long low, long long high) {
    // A token that touched the end of the text succeeded but left end_of_input set, so the call
    // after it fails here.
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
    // Set before the digits are judged, so "7" as the last byte gives 7 with this flag alone,
    // while a final "-" or an out-of-range value sets both flags.
    in.end_of_input = in.at_end();
    // Leading zeros don't count towards the length, so "0000032767" is still 32767. More than 12
    // significant digits lie outside both callers' ranges, and stopping there keeps std::stoll
    // from throwing on a very long token.
    const std::size_t first_significant = digits.find_first_not_of('0');
    const std::string significant =
        first_significant == std::string::npos ? "0" : digits.substr(first_significant);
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
    // "8000" with nothing after it fails this test because the token met the end of the text; the
    // rate then stays 0 and no samples are read.
    outcome.rate_good = !in.failed && !in.end_of_input;
    if (outcome.rate_good) {
        outcome.sample_rate = static_cast<std::uint32_t>(*rate);
        while (const auto sample = read_token(in, true, -32768, 32767)) {
            outcome.samples.push_back(static_cast<std::int16_t>(*sample));
        }
    }
    outcome.failed = in.failed;
    outcome.end_of_input = in.end_of_input;
    return outcome;
}

std::string first_difference(const reading_outcome& actual, const reading_outcome& expected) {
    if (actual == expected) {
        return "";
    }
    std::ostringstream out;
    // Giving both ends stops the comparison at the shorter list. If one list is a prefix of the
    // other, the index is the shorter length and the missing side prints as "none".
    const auto [a, e] = std::mismatch(actual.samples.begin(), actual.samples.end(),
                                      expected.samples.begin(), expected.samples.end());
    out << "samples " << actual.samples.size() << " vs " << expected.samples.size();
    if (a != actual.samples.end() || e != expected.samples.end()) {
        const auto index = a - actual.samples.begin();
        out << ", first difference at sample " << index << ": "
            << (a != actual.samples.end() ? std::to_string(*a) : "none") << " vs "
            << (e != expected.samples.end() ? std::to_string(*e) : "none");
    }
    // Streamed rather than joined with std::string's operator+, whose inlined
    // copies g++ 12 wrongly reports under -Wrestrict on 32-bit ARM.
    const auto flags = [&out](const reading_outcome& o) {
        out << "rate_good=" << o.rate_good << " rate=" << o.sample_rate
            << " not_stored=" << o.samples_not_stored << " bad=" << o.bad << " failed=" << o.failed
            << " end_of_input=" << o.end_of_input;
    };
    out << "; ";
    flags(actual);
    out << " vs ";
    flags(expected);
    return out.str();
}
