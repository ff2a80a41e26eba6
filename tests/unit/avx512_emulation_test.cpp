// SPDX-License-Identifier: MIT
// The emulation that the tests build the AVX-512 loop on
// (tests/support/avx512_emulation.h) against the real instructions: each
// intrinsic the loop uses, on the same operands both ways, must give the same
// bytes. The operands: vectors of one byte value each (0x00, 0x80, 0xFF and
// the others where a sign, a saturation or an index wraps), of a distinct
// value in every lane and at random, with masks of every single bit, none,
// all and random. It runs where the processor has what the AVX-512 loop
// needs (VBMI2 and BMI2 among it), and skips elsewhere as the loop's own
// tests do.

#include "scan_loops.h"

#if HANG2WAV_X86_64

#include "avx512_emulation.h"
#include "loop_test.h"
#include "random_source.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// g++ 12 warns about the intentionally undefined inputs inside its own
// AVX-512 intrinsics (fixed in g++ 13), as in src/scan_avx512.cpp.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

namespace emu = avx512_emulation;

#define HANG2WAV_REAL HANG2WAV_TARGET(avx512)

struct operands {
    emu::m512i a;
    emu::m512i b;
    emu::m512i c;
    std::uint64_t k;
};

emu::m512i filled(std::uint8_t byte) {
    emu::m512i v;
    std::memset(v.byte, byte, sizeof v.byte);
    return v;
}

template <typename Lane> emu::m512i each_byte(Lane lane) {
    emu::m512i v;
    for (unsigned i = 0; i < 64; ++i) {
        v.byte[i] = static_cast<std::uint8_t>(lane(i));
    }
    return v;
}

emu::m512i random_vector(random_source& random) {
    return each_byte([&](unsigned) { return random.next(); });
}

std::vector<emu::m512i> edge_vectors(random_source& random) {
    std::vector<emu::m512i> vectors;
    for (const unsigned byte : {0x00U, 0x01U, 0x09U, 0x0AU, 0x30U, 0x3FU, 0x40U, 0x7FU, 0x80U,
                                0x81U, 0xC0U, 0xFEU, 0xFFU}) {
        vectors.push_back(filled(static_cast<std::uint8_t>(byte)));
    }
    vectors.push_back(each_byte([](unsigned i) { return i; }));      // every lane its own index
    vectors.push_back(each_byte([](unsigned i) { return 63 - i; })); // and reversed
    vectors.push_back(each_byte([](unsigned i) { return i + 64; })); // the second of two tables
    vectors.push_back(each_byte([](unsigned i) { return i * 37 + 0x80; }));
    vectors.push_back(
        each_byte([](unsigned i) { return i % 2 == 0 ? 0x00 : 0x80; })); // 0x8000 lanes
    vectors.push_back(
        each_byte([](unsigned i) { return i % 2 == 0 ? 0xFF : 0x7F; })); // 0x7FFF lanes
    vectors.push_back(each_byte([](unsigned i) { return i % 4 == 3 ? 0x80 : 0x00; })); // 0x80000000
    for (int i = 0; i < 4; ++i) {
        vectors.push_back(random_vector(random));
    }
    return vectors;
}

std::vector<std::uint64_t> edge_masks(random_source& random) {
    std::vector<std::uint64_t> masks = {0, ~std::uint64_t{0}, 0x5555555555555555};
    for (unsigned bit = 0; bit < 64; ++bit) {
        masks.push_back(std::uint64_t{1} << bit);
    }
    for (int i = 0; i < 4; ++i) {
        masks.push_back(random.next());
    }
    return masks;
}

// Every pair of edge vectors with every edge mask, then random operands.
std::vector<operands> all_operands() {
    random_source random{27};
    const std::vector<emu::m512i> vectors = edge_vectors(random);
    const std::vector<std::uint64_t> masks = edge_masks(random);
    std::vector<operands> all;
    for (const emu::m512i& a : vectors) {
        for (const emu::m512i& b : vectors) {
            for (const std::uint64_t k : masks) {
                all.push_back({a, b, random_vector(random), k});
            }
        }
    }
    for (int i = 0; i < 10000; ++i) {
        all.push_back(
            {random_vector(random), random_vector(random), random_vector(random), random.next()});
    }
    return all;
}

// ---- the real instruction and the emulated one, side by side ----

HANG2WAV_REAL __m512i real(const emu::m512i& v) {
    return _mm512_loadu_si512(v.byte);
}

template <typename Vector> std::string bytes_of(const Vector& v) {
    std::string text;
    char hex[4];
    for (const std::uint8_t byte : v.byte) {
        std::snprintf(hex, sizeof hex, "%02X ", byte);
        text += hex;
    }
    return text;
}

// Empty when both give the same bytes; otherwise both.
HANG2WAV_REAL std::string compare(const emu::m512i& emulated, __m512i instruction) {
    emu::m512i got;
    _mm512_storeu_si512(got.byte, instruction);
    if (std::memcmp(got.byte, emulated.byte, sizeof got.byte) == 0) {
        return "";
    }
    return "\n  emulated:    " + bytes_of(emulated) + "\n  instruction: " + bytes_of(got);
}
std::string compare(std::uint64_t emulated, std::uint64_t instruction) {
    return emulated == instruction ? ""
                                   : "\n  emulated: " + std::to_string(emulated) +
                                         "\n  instruction: " + std::to_string(instruction);
}

// The comparison of one intrinsic on one set of operands.
using comparison = std::string (*)(const operands&);

// Defines compare_NAME, which gives the intrinsic NAME the operands ARGS,
// written once for both: a, b and c as vectors, k as the mask, byte(a) as a
// vector's first byte and so on.
#define HANG2WAV_COMPARE(name, ...)                                                                \
    HANG2WAV_REAL std::string compare_##name(const operands& o) {                                  \
        using namespace emu_operands;                                                              \
        const auto emulated = [&] {                                                                \
            [[maybe_unused]] const auto& [a, b, c, k] = emulated_operands(o);                      \
            return (emu::name)(__VA_ARGS__);                                                       \
        }();                                                                                       \
        [[maybe_unused]] const auto& [a, b, c, k] = real_operands(o);                              \
        return compare(emulated, name(__VA_ARGS__));                                               \
    }

struct real_set {
    __m512i a;
    __m512i b;
    __m512i c;
    std::uint64_t k;
};
HANG2WAV_REAL real_set real_operands(const operands& o) {
    return {real(o.a), real(o.b), real(o.c), o.k};
}
const operands& emulated_operands(const operands& o) {
    return o;
}

namespace emu_operands {
// The first byte and 16-bit lane, and the first eight bytes as one word, of
// either kind of vector.
HANG2WAV_REAL emu::m512i bytes_in(__m512i v) {
    emu::m512i bytes;
    _mm512_storeu_si512(bytes.byte, v);
    return bytes;
}
char byte(const emu::m512i& v) {
    return static_cast<char>(v.byte[0]);
}
HANG2WAV_REAL char byte(__m512i v) {
    return byte(bytes_in(v));
}
short lane16(const emu::m512i& v) {
    return static_cast<short>(emu::lane_u16(v, 0));
}
HANG2WAV_REAL short lane16(__m512i v) {
    return lane16(bytes_in(v));
}
std::uint64_t word(const emu::m512i& v) {
    std::uint64_t word;
    std::memcpy(&word, v.byte, sizeof word);
    return word;
}
HANG2WAV_REAL std::uint64_t word(__m512i v) {
    return word(bytes_in(v));
}
// The 32-bit part of a mask, as the loop passes one for 16-bit lanes.
constexpr std::uint32_t k32(std::uint64_t k) {
    return static_cast<std::uint32_t>(k);
}
} // namespace emu_operands

HANG2WAV_COMPARE(_mm512_setzero_si512)
HANG2WAV_COMPARE(_mm512_set1_epi8, byte(a))
HANG2WAV_COMPARE(_mm512_set1_epi16, lane16(a))
HANG2WAV_COMPARE(_mm512_and_si512, a, b)
HANG2WAV_COMPARE(_mm512_test_epi8_mask, a, b)
HANG2WAV_COMPARE(_mm512_test_epi16_mask, a, b)
HANG2WAV_COMPARE(_mm512_add_epi8, a, b)
HANG2WAV_COMPARE(_mm512_maskz_add_epi8, k, a, b)
HANG2WAV_COMPARE(_mm512_sub_epi8, a, b)
HANG2WAV_COMPARE(_mm512_cmpeq_epi8_mask, a, b)
HANG2WAV_COMPARE(_mm512_cmplt_epu8_mask, a, b)
HANG2WAV_COMPARE(_mm512_permutexvar_epi8, a, b)
HANG2WAV_COMPARE(_mm512_maskz_permutexvar_epi8, k, a, b)
HANG2WAV_COMPARE(_mm512_maskz_permutex2var_epi8, k, a, b, c)
HANG2WAV_COMPARE(_mm512_maskz_compress_epi8, k, a)
HANG2WAV_COMPARE(_mm512_maddubs_epi16, a, b)
HANG2WAV_COMPARE(_mm512_add_epi16, a, b)
HANG2WAV_COMPARE(_mm512_mullo_epi16, a, b)
HANG2WAV_COMPARE(_mm512_subs_epu16, a, b)
HANG2WAV_COMPARE(_mm512_mask_sub_epi16, c, k32(k), a, b)
HANG2WAV_COMPARE(_mm512_mask_blend_epi16, k32(k), a, b)
HANG2WAV_COMPARE(_pdep_u64, word(a), k)
HANG2WAV_COMPARE(_pext_u64, word(a), k)

// The ternary logic, whose function is an immediate: the loop's OR of three
// (0xFE), and functions that tell each operand's place in the index apart
// (0xF0 a, 0xCC b, 0xAA c, 0x80 and 0x01 the ends of the table, 0xD8 a
// select, 0x96 the three-way XOR). The emulated name is in parentheses:
// clang's intrinsic is a macro.
template <int function> HANG2WAV_REAL std::string compare_ternarylogic(const operands& o) {
    const std::string difference =
        compare((emu::_mm512_ternarylogic_epi64)(o.a, o.b, o.c, function),
                _mm512_ternarylogic_epi64(real(o.a), real(o.b), real(o.c), function));
    return difference.empty() ? "" : "\n  function " + std::to_string(function) + ":" + difference;
}
HANG2WAV_REAL std::string compare__mm512_ternarylogic_epi64(const operands& o) {
    return compare_ternarylogic<0xFE>(o) + compare_ternarylogic<0xF0>(o) +
           compare_ternarylogic<0xCC>(o) + compare_ternarylogic<0xAA>(o) +
           compare_ternarylogic<0x80>(o) + compare_ternarylogic<0x01>(o) +
           compare_ternarylogic<0xD8>(o) + compare_ternarylogic<0x96>(o);
}

// The loads, from the bytes of `a`, and the store, of `a`.
HANG2WAV_REAL std::string compare_loads_and_store(const operands& o) {
    alignas(64) std::uint8_t bytes[64];
    std::memcpy(bytes, o.a.byte, sizeof bytes);
    emu::m512i emulated;
    emu::m512i instruction;
    emu::_mm512_storeu_si512(emulated.byte, o.a);
    _mm512_storeu_si512(instruction.byte, real(o.a));
    return compare(emu::_mm512_load_si512(bytes), _mm512_load_si512(bytes)) +
           compare(emu::_mm512_loadu_si512(o.a.byte), _mm512_loadu_si512(o.a.byte)) +
           compare(emulated, _mm512_loadu_si512(instruction.byte));
}

struct intrinsic_case {
    const char* name;
    comparison compare;
};

void PrintTo(const intrinsic_case& c, std::ostream* out) {
    *out << c.name;
}

#define HANG2WAV_CASE(name)                                                                        \
    { #name, compare_##name }
const intrinsic_case intrinsic_cases[] = {
    HANG2WAV_CASE(_mm512_setzero_si512),
    HANG2WAV_CASE(_mm512_set1_epi8),
    HANG2WAV_CASE(_mm512_set1_epi16),
    HANG2WAV_CASE(_mm512_and_si512),
    HANG2WAV_CASE(_mm512_ternarylogic_epi64),
    HANG2WAV_CASE(_mm512_test_epi8_mask),
    HANG2WAV_CASE(_mm512_test_epi16_mask),
    HANG2WAV_CASE(_mm512_add_epi8),
    HANG2WAV_CASE(_mm512_maskz_add_epi8),
    HANG2WAV_CASE(_mm512_sub_epi8),
    HANG2WAV_CASE(_mm512_cmpeq_epi8_mask),
    HANG2WAV_CASE(_mm512_cmplt_epu8_mask),
    HANG2WAV_CASE(_mm512_permutexvar_epi8),
    HANG2WAV_CASE(_mm512_maskz_permutexvar_epi8),
    HANG2WAV_CASE(_mm512_maskz_permutex2var_epi8),
    HANG2WAV_CASE(_mm512_maskz_compress_epi8),
    HANG2WAV_CASE(_mm512_maddubs_epi16),
    HANG2WAV_CASE(_mm512_add_epi16),
    HANG2WAV_CASE(_mm512_mullo_epi16),
    HANG2WAV_CASE(_mm512_subs_epu16),
    HANG2WAV_CASE(_mm512_mask_sub_epi16),
    HANG2WAV_CASE(_mm512_mask_blend_epi16),
    HANG2WAV_CASE(_pdep_u64),
    HANG2WAV_CASE(_pext_u64),
    HANG2WAV_CASE(loads_and_store),
};
#undef HANG2WAV_CASE

// Registered only where the AVX-512 loop runs: elsewhere its instructions do not.
class Avx512EmulationTest : public testing::TestWithParam<intrinsic_case> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Avx512EmulationTest);

TEST_P(Avx512EmulationTest, GivesTheBytesOfTheRealInstruction) {
    static const std::vector<operands> all = all_operands();
    int differing = 0;
    for (const operands& o : all) {
        const std::string difference = GetParam().compare(o);
        if (!difference.empty() && ++differing <= 3) {
            ADD_FAILURE() << GetParam().name << " differs on a = " << bytes_of(o.a)
                          << "\n  b = " << bytes_of(o.b) << "\n  c = " << bytes_of(o.c)
                          << "\n  k = " << o.k << difference;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << all.size() << " sets of operands";
}

INSTANTIATE_TEST_SUITE_P(Intrinsics, Avx512EmulationTest,
                         testing::ValuesIn(cases_where_runs(scan_loop::avx512, intrinsic_cases)),
                         [](const testing::TestParamInfo<intrinsic_case>& info) {
                             return std::string(info.param.name[0] == '_' ? info.param.name + 1
                                                                          : info.param.name);
                         });

} // namespace

#endif
