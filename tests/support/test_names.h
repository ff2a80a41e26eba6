// SPDX-License-Identifier: MIT
#pragma once

// Test names made of the names of table rows. GoogleTest takes letters,
// digits and '_' in a name, so every other character becomes '_'.

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

inline std::string test_name(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// GoogleTest prints a table row, in a failure and in a test's listed name,
// by its `name`. The rows' types live in each test file's own namespace,
// where GoogleTest looks for a PrintTo: a `using table_rows::PrintTo;` there
// puts this one in its reach.
namespace table_rows {
template <typename Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}
} // namespace table_rows

// The name generator of a table whose rows have a `name`.
template <typename TestParamInfo> std::string case_name(const TestParamInfo& info) {
    return test_name(info.param.name);
}
