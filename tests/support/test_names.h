// SPDX-License-Identifier: MIT
#pragma once

// Test names made of the names of table rows. GoogleTest takes letters,
// digits and '_' in a name, so every other character becomes '_'.

#include <cctype>
#include <string>
#include <string_view>

inline std::string test_name(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// The name generator of a table whose rows have a `name`.
template <typename TestParamInfo> std::string case_name(const TestParamInfo& info) {
    return test_name(info.param.name);
}
