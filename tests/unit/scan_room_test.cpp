// SPDX-License-Identifier: MIT
// Each loop's scan called directly with every room from none up past several
// steps, on dense, sparse and long-token text: it stores only within its
// room (a guard of sentinel samples past the room stays as it was; under
// AddressSanitizer the text is a buffer of its exact size), stores nothing
// with less room than one step may store, begins each step with room for
// the most a step may store, and stores the text's first samples, stopping
// where a read begins behind the last of them.

#include "loop_test.h"
#include "sample_reader.h"
#include "scan.h"
#include "scan_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using table_rows::PrintTo;

// A text of known samples, with where each token lies.
struct token {
    std::size_t begin; // its sign or first digit
    std::size_t end;   // behind its last digit
};

struct room_text {
    std::vector<char> bytes; // scan_lookbehind bytes of white space, then the samples
    std::vector<std::int16_t> samples;
    std::vector<token> tokens;
};

// Builds a text of `count` tokens: token i is `sample(i)` as `spell(i)`
// writes it, followed by `separator(i)`.
template <typename Sample, typename Spell, typename Separator>
room_text make_text(int count, Sample sample, Spell spell, Separator separator) {
    std::string text(scan_lookbehind, ' ');
    room_text made;
    for (int i = 0; i < count; ++i) {
        made.samples.push_back(sample(i));
        const std::size_t begin = text.size();
        text += spell(i, made.samples.back());
        made.tokens.push_back({begin, text.size()});
        text += separator(i);
    }
    made.bytes.assign(text.begin(), text.end());
    return made;
}

std::string plain_spelling(int, std::int16_t value) {
    return std::to_string(value);
}

struct text_case {
    const char* name;
    room_text (*make)();
};

// Room past 200 samples, whatever the text: 400 tokens.
constexpr int text_tokens = 400;

const text_case text_cases[] = {
    // One digit and one space each: the most samples a step can store.
    {"dense",
     [] {
         return make_text(
             text_tokens, [](int i) { return static_cast<std::int16_t>(1 + i % 9); },
             plain_spelling, [](int) { return " "; });
     }},
    // The same, each block or window beginning one byte later.
    {"dense from a space",
     [] {
         room_text text = make_text(
             text_tokens, [](int i) { return static_cast<std::int16_t>(9 - i % 9); },
             plain_spelling, [](int) { return "\n"; });
         text.bytes.insert(text.bytes.begin() + scan_lookbehind, ' ');
         for (token& t : text.tokens) {
             ++t.begin;
             ++t.end;
         }
         return text;
     }},
    // Runs of 1 to 19 bytes of white space between short samples.
    {"sparse",
     [] {
         return make_text(
             text_tokens, [](int i) { return static_cast<std::int16_t>(i % 3 == 0 ? -i : i); },
             plain_spelling,
             [](int i) {
                 return std::string(static_cast<std::size_t>(1 + i * 7 % 19), " \t\n"[i % 3]);
             });
     }},
    // Five digits, a sign on most: the fewest samples a step stores.
    {"long tokens",
     [] {
         return make_text(
             text_tokens,
             [](int i) {
                 const std::int16_t values[] = {-32768, 32767, 12345, -10000, 20001};
                 return values[i % 5];
             },
             [](int i, std::int16_t value) {
                 std::string spelled = std::to_string(value);
                 if (i % 5 == 2) {
                     spelled.insert(spelled.begin(), '+');
                 }
                 return spelled;
             },
             [](int i) { return i % 2 == 0 ? " " : "\r\n"; });
     }},
};

// A sample none of the texts holds.
constexpr std::int16_t sentinel = 0x5A5A;
// Rooms up to this: from none past several steps of every loop.
constexpr std::size_t largest_room = 200;

// What is wrong with the scan of `text` with `room`; empty when nothing is.
std::string check_room(scan_function scan, const room_text& text, std::size_t room,
                       std::size_t& written) {
    // Sentinel samples past the room, as many as the text holds and a step
    // more: a scan that does not stop at its room writes into them only.
    std::vector<std::int16_t> out(room + text.samples.size() + scan_block_samples, sentinel);
    const char* const begin = text.bytes.data() + scan_lookbehind;
    const char* const limit = text.bytes.data() + text.bytes.size();
    const scan_result r = scan(begin, limit, out.data(), room);
    written = r.written;
    if (!std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(),
                     [](std::int16_t s) { return s == sentinel; })) {
        return "stored past its room";
    }
    if (r.written > room) {
        return "counted " + std::to_string(r.written) + " samples stored";
    }
    if (r.stop != scan_stop::need_room && r.stop != scan_stop::need_input) {
        return "stopped for the plain loop on text a scan takes";
    }
    if (room < scan_block_samples && (r.written != 0 || r.stop != scan_stop::need_room)) {
        return "stored " + std::to_string(r.written) +
               " samples with less room than a step may store";
    }
    if (room >= scan_block_samples && r.written == 0) {
        return "stored nothing with room for a step";
    }
    if (!std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.written),
                    text.samples.begin())) {
        return "stored other samples than the text's first " + std::to_string(r.written);
    }
    if (r.next < begin || r.next > limit) {
        return "its next read begins outside the text";
    }
    const auto at = static_cast<std::size_t>(r.next - text.bytes.data());
    const auto taken = std::count_if(text.tokens.begin(), text.tokens.end(),
                                     [&](const token& t) { return t.end <= at; });
    const bool inside = std::any_of(text.tokens.begin(), text.tokens.end(),
                                    [&](const token& t) { return t.begin < at && at < t.end; });
    if (inside || static_cast<std::size_t>(taken) != r.written) {
        return "its next read begins at byte " + std::to_string(at - scan_lookbehind) +
               ", not behind its last sample";
    }
    return "";
}

// Every loop with a scan of its own: `plain` has none.
std::vector<tested_loop> scanning_loops() {
    std::vector<tested_loop> loops = loops_run_here_but_automatic();
    std::erase(loops, tested_loop(scan_loop::plain));
    return loops;
}

using ScanRoomTest = LoopCaseTest<text_case>;

TEST_P(ScanRoomTest, StoresOnlyWithinEveryRoom) {
    const scan_function scan = scan_of(loop());
    ASSERT_NE(scan, nullptr);
    const room_text text = test_case().make();
    ASSERT_EQ(text.samples.size(), text.tokens.size());
    ASSERT_TRUE(std::find(text.samples.begin(), text.samples.end(), sentinel) ==
                text.samples.end());
    std::vector<std::string> problems(largest_room + 1);
    std::vector<std::size_t> written(largest_room + 1);
    for (std::size_t room = 0; room <= largest_room; ++room) {
        problems[room] = check_room(scan, text, room, written[room]);
    }
    // A scan with less room takes fewer of the same steps, so the samples
    // of the steps before its last are the most a scan with less room
    // stores short of its own: its last step began with the room past them.
    for (std::size_t room = 0; room <= largest_room; ++room) {
        std::size_t before_last = 0;
        for (const std::size_t w : written) {
            if (w < written[room]) {
                before_last = std::max(before_last, w);
            }
        }
        if (problems[room].empty() && written[room] > 0 &&
            room - before_last < scan_block_samples) {
            problems[room] = "its last step began with room for " +
                             std::to_string(room - before_last) + " samples";
        }
    }
    int wrong = 0;
    std::string shown;
    for (std::size_t room = 0; room <= largest_room; ++room) {
        if (!problems[room].empty() && ++wrong <= 5) {
            shown += "\n  room " + std::to_string(room) + ": " + problems[room];
        }
    }
    EXPECT_EQ(wrong, 0) << wrong << " of " << largest_room + 1 << " rooms; the first:" << shown;
}

INSTANTIATE_TEST_SUITE_P(Loops, ScanRoomTest,
                         testing::Combine(testing::ValuesIn(text_cases),
                                          testing::ValuesIn(scanning_loops())),
                         loop_case_name<text_case>);

} // namespace
