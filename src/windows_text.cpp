// SPDX-License-Identifier: MIT
#include "windows_text.h"

namespace {

// Stands in for one undecodable byte at a time: decode_utf8 pairs it with length 1, so decoding
// resumes at the very next byte. A text that ends after E2 82 therefore gives two of them.
constexpr char32_t replacement_character = 0xFFFD;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Surrogates are not filtered out, so a lone one takes the three-byte branch: 0xD800 becomes ED A0
// 80, which decode_utf8 accepts again.
void append_utf8(char32_t value, std::string& out) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The length a sequence starting with `lead` has, and the smallest value it
// may encode (anything below is an overlong form); 0 for an invalid lead.
struct sequence_form {
    std::size_t length;
    char32_t least;
};

// C0 and C1 could only begin overlong forms, and F5 upwards only values above 0x10FFFF. Overlong
// forms behind E0 or F0, and excess values behind F4, pass here and are caught by the range check
// in decode_utf8.
sequence_form form_of(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {3, 0x800};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {4, 0x10000};
    }
    return {0, 0};
}

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// The program name: quotes toggle grouping and are dropped, nothing else is
// special. Returns where the arguments begin.
std::size_t take_program_name(std::string_view line, std::string& name) {
    bool in_quotes = false;
    std::size_t at = 0;
    // An unclosed quote makes the name run to the end of the line; a line that begins with a space
    // gives an empty name.
    for (; at < line.size() && (in_quotes || !is_space_or_tab(line[at])); ++at) {
        if (line[at] == '"') {
            in_quotes = !in_quotes;
        } else {
            name += line[at];
        }
    }
    return at;
}

// One argument starting at `at`, which is not white space; returns where it ends.
std::size_t take_argument(std::string_view line, std::size_t at, command_line_argument& argument) {
    bool in_quotes = false;
    // Captures by reference, so each call sees the current in_quotes.
    const auto inside = [&](std::size_t i) {
        return i < line.size() && (in_quotes || !is_space_or_tab(line[i]));
    };
    while (inside(at)) {
        std::size_t backslashes = 0;
        // The run is counted before anything is stored, because its meaning depends on whether a
        // quote follows.
        for (; at < line.size() && line[at] == '\\'; ++at) {
            ++backslashes;
        }
        if (at == line.size() || line[at] != '"') {
            argument.text.append(backslashes, '\\');
            // The character behind the backslashes may be the space that ends the argument; it
            // must not be taken then.
            if (inside(at)) {
                argument.text += line[at++];
            }
            continue;
        }
        // Three backslashes and a quote store one backslash (3 / 2) and, the count being odd, a
        // literal quote.
        argument.text.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
            argument.text += '"';
        } else if (in_quotes && at + 1 < line.size() && line[at + 1] == '"') {
            argument.text += '"';
            // Steps over the first quote of the pair, and the shared increment below over the
            // second; grouping stays on, so "a""b" gives a"b.
            ++at;
        } else {
            in_quotes = !in_quotes;
            // Set even when nothing is between the quotes, so "" yields an empty argument that
            // counts as quoted. An escaped quote does not set it.
            argument.quoted = true;
        }
        ++at;
    }
    return at;
}

} // namespace

decoded_code_point decode_utf8(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    const sequence_form form = form_of(lead);
    // The size check keeps every text[i] below in range.
    if (form.length == 0 || text.size() < form.length) {
        return {replacement_character, 1};
    }
    // The mask keeps the lead's payload bits: 0x0F for length 3. E2 82 AC builds 0x2, 0x82, then
    // 0x20AC.
    char32_t value = lead & (0x7F >> form.length);
    for (std::size_t i = 1; i < form.length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte)) {
            return {replacement_character, 1};
        }
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < form.least || value > 0x10FFFF) {
        return {replacement_character, 1};
    }
    return {value, form.length};
}

std::size_t append_utf16(char32_t value, char16_t* out) {
    if (value < 0x10000) {
        out[0] = static_cast<char16_t>(value);
        return 1;
    }
    // The remainder fits in 20 bits, ten per unit: 0x1F600 leaves 0xF600, giving D83D DE00.
    value -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 | (value >> 10));
    out[1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
    return 2;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t value = text[i];
        if (is_high_surrogate(value) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(value, out);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    while (!text.empty()) {
        const decoded_code_point decoded = decode_utf8(text);
        char16_t units[2];
        out.append(units, append_utf16(decoded.value, units));
        text.remove_prefix(decoded.length);
    }
    return out;
}

std::vector<command_line_argument> split_command_line(std::string_view command_line) {
    std::vector<command_line_argument> arguments;
    if (command_line.empty()) {
        return arguments;
    }
    // The program name always takes the first entry, even when empty.
    arguments.emplace_back();
    std::size_t at = take_program_name(command_line, arguments.back().text);
    for (;;) {
        // Leaves `at` on a character take_argument can consume, so each round advances.
        while (at < command_line.size() && is_space_or_tab(command_line[at])) {
            ++at;
        }
        if (at == command_line.size()) {
            return arguments;
        }
        arguments.emplace_back();
        at = take_argument(command_line, at, arguments.back());
    }
}

bool is_wildcard_pattern(const command_line_argument& argument) {
    return !argument.quoted && argument.text.find_first_of("*?") != std::string::npos;
}

std::string_view pattern_folder(std::string_view pattern) {
    // The result is a view into `pattern` and must not outlive its text.
    const std::size_t last = pattern.find_last_of("\\/:");
    return last == std::string_view::npos ? std::string_view() : pattern.substr(0, last + 1);
}
