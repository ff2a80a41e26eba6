// SPDX-License-Identifier: MIT
#pragma once

// The AVX-512 and BMI2 intrinsics that src/scan_avx512.cpp uses, in plain
// C++ that runs on any processor: each one does, element by element, what
// Intel's intrinsics guide defines it to do. Vectors are their bytes in
// memory order, as the instructions see them: a 16- or 32-bit lane is its
// bytes in little-endian order, mask bit i is element i. The tests build the
// AVX-512 loop on these (avx512_emulated.h) and compare each with the real
// instruction where the processor has it (tests/unit/avx512_emulation_test.cpp).
//
// The names are the intrinsics' own, in a namespace of their own, so that
// a file can hold both these and <immintrin.h>'s.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace avx512_emulation {

struct m512i {
    std::uint8_t byte[64];
};
struct m256i {
    std::uint8_t byte[32];
};
using mmask16 = std::uint16_t;
using mmask64 = std::uint64_t;

// ---- lanes ----

template <typename Vector> std::uint32_t lane_bits(const Vector& v, unsigned bytes, unsigned i) {
    std::uint32_t value = 0;
    for (unsigned b = 0; b < bytes; ++b) {
        value |= std::uint32_t{v.byte[bytes * i + b]} << (8 * b);
    }
    return value;
}

template <typename Vector>
void set_lane_bits(Vector& v, unsigned bytes, unsigned i, std::uint32_t value) {
    for (unsigned b = 0; b < bytes; ++b) {
        v.byte[bytes * i + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
}

inline std::int32_t lane_i8(const m512i& v, unsigned i) {
    return static_cast<std::int8_t>(v.byte[i]);
}
inline std::int32_t lane_i16(const m512i& v, unsigned i) {
    return static_cast<std::int16_t>(lane_bits(v, 2, i));
}
inline std::uint32_t lane_u32(const m512i& v, unsigned i) {
    return lane_bits(v, 4, i);
}
inline void set_lane_16(m512i& v, unsigned i, std::int32_t value) {
    set_lane_bits(v, 2, i, static_cast<std::uint32_t>(value));
}
inline void set_lane_32(m512i& v, unsigned i, std::uint32_t value) {
    set_lane_bits(v, 4, i, value);
}

constexpr bool mask_bit(std::uint64_t k, unsigned i) {
    return ((k >> i) & 1) != 0;
}

// ---- loads, stores and constants ----

// Faults on an address that is not 64-byte aligned, as the instruction does.
inline m512i _mm512_load_si512(const void* p) {
    if (reinterpret_cast<std::uintptr_t>(p) % 64 != 0) {
        std::abort();
    }
    m512i v;
    std::memcpy(v.byte, p, sizeof v.byte);
    return v;
}
inline m512i _mm512_loadu_si512(const void* p) {
    m512i v;
    std::memcpy(v.byte, p, sizeof v.byte);
    return v;
}
inline void _mm256_storeu_si256(m256i* p, m256i a) {
    std::memcpy(p, a.byte, sizeof a.byte);
}
inline m512i _mm512_setzero_si512() {
    return m512i{};
}
inline m512i _mm512_set1_epi8(char a) {
    m512i v;
    std::memset(v.byte, static_cast<unsigned char>(a), sizeof v.byte);
    return v;
}
inline m512i _mm512_set1_epi16(short a) {
    m512i v;
    for (unsigned i = 0; i < 32; ++i) {
        set_lane_16(v, i, a);
    }
    return v;
}
inline m512i _mm512_set1_epi32(int a) {
    m512i v;
    for (unsigned i = 0; i < 16; ++i) {
        set_lane_32(v, i, static_cast<std::uint32_t>(a));
    }
    return v;
}

// ---- byte arithmetic and comparisons ----

inline m512i _mm512_add_epi8(m512i a, m512i b) {
    m512i v;
    for (unsigned i = 0; i < 64; ++i) {
        v.byte[i] = static_cast<std::uint8_t>(a.byte[i] + b.byte[i]);
    }
    return v;
}
inline m512i _mm512_sub_epi8(m512i a, m512i b) {
    m512i v;
    for (unsigned i = 0; i < 64; ++i) {
        v.byte[i] = static_cast<std::uint8_t>(a.byte[i] - b.byte[i]);
    }
    return v;
}
inline mmask64 _mm512_cmpeq_epi8_mask(m512i a, m512i b) {
    mmask64 k = 0;
    for (unsigned i = 0; i < 64; ++i) {
        k |= mmask64{a.byte[i] == b.byte[i]} << i;
    }
    return k;
}
// Unsigned bytes.
inline mmask64 _mm512_cmplt_epu8_mask(m512i a, m512i b) {
    mmask64 k = 0;
    for (unsigned i = 0; i < 64; ++i) {
        k |= mmask64{a.byte[i] < b.byte[i]} << i;
    }
    return k;
}
// Signed bytes.
inline mmask64 _mm512_cmpge_epi8_mask(m512i a, m512i b) {
    mmask64 k = 0;
    for (unsigned i = 0; i < 64; ++i) {
        k |= mmask64{lane_i8(a, i) >= lane_i8(b, i)} << i;
    }
    return k;
}

// ---- byte permutes and compression ----

// Byte i of `a` at the index in byte i of `idx`, of which only the low six bits count.
inline m512i _mm512_permutexvar_epi8(m512i idx, m512i a) {
    m512i v;
    for (unsigned i = 0; i < 64; ++i) {
        v.byte[i] = a.byte[idx.byte[i] & 63];
    }
    return v;
}
// The same for the bytes whose bit of `k` is set; zero for the others.
inline m512i _mm512_maskz_permutexvar_epi8(mmask64 k, m512i idx, m512i a) {
    m512i v = _mm512_permutexvar_epi8(idx, a);
    for (unsigned i = 0; i < 64; ++i) {
        v.byte[i] = mask_bit(k, i) ? v.byte[i] : 0;
    }
    return v;
}
// The bytes whose bit of `k` is set, in order from byte 0; zero after them.
inline m512i _mm512_maskz_compress_epi8(mmask64 k, m512i a) {
    m512i v{};
    unsigned next = 0;
    for (unsigned i = 0; i < 64; ++i) {
        if (mask_bit(k, i)) {
            v.byte[next++] = a.byte[i];
        }
    }
    return v;
}

// ---- multiply-adds ----

// Unsigned bytes of `a` times signed bytes of `b`, adjacent pairs added, to
// 16 bits with signed saturation.
inline m512i _mm512_maddubs_epi16(m512i a, m512i b) {
    m512i v;
    for (unsigned i = 0; i < 32; ++i) {
        const std::int32_t sum =
            a.byte[2 * i] * lane_i8(b, 2 * i) + a.byte[2 * i + 1] * lane_i8(b, 2 * i + 1);
        set_lane_16(v, i, sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
    }
    return v;
}
// Signed 16-bit lanes multiplied, adjacent pairs added, to 32 bits: the one
// sum that does not fit, 2 * 32768 * 32768, wraps to -2^31.
inline m512i _mm512_madd_epi16(m512i a, m512i b) {
    m512i v;
    for (unsigned i = 0; i < 16; ++i) {
        const std::int64_t sum = std::int64_t{lane_i16(a, 2 * i)} * lane_i16(b, 2 * i) +
                                 std::int64_t{lane_i16(a, 2 * i + 1)} * lane_i16(b, 2 * i + 1);
        set_lane_32(v, i, static_cast<std::uint32_t>(sum));
    }
    return v;
}

// ---- 32-bit lanes ----

inline m512i _mm512_add_epi32(m512i a, m512i b) {
    m512i v;
    for (unsigned i = 0; i < 16; ++i) {
        set_lane_32(v, i, lane_u32(a, i) + lane_u32(b, i));
    }
    return v;
}
// a - b where the bit of `k` is set, else the lane of `src`.
inline m512i _mm512_mask_sub_epi32(m512i src, mmask16 k, m512i a, m512i b) {
    m512i v;
    for (unsigned i = 0; i < 16; ++i) {
        set_lane_32(v, i, mask_bit(k, i) ? lane_u32(a, i) - lane_u32(b, i) : lane_u32(src, i));
    }
    return v;
}
// The lane of `b` where the bit of `k` is set, else the lane of `a`.
inline m512i _mm512_mask_blend_epi32(mmask16 k, m512i a, m512i b) {
    m512i v;
    for (unsigned i = 0; i < 16; ++i) {
        set_lane_32(v, i, mask_bit(k, i) ? lane_u32(b, i) : lane_u32(a, i));
    }
    return v;
}
// Unsigned a > b, for the lanes whose bit of `k` is set.
inline mmask16 _mm512_mask_cmpgt_epu32_mask(mmask16 k, m512i a, m512i b) {
    unsigned result = 0;
    for (unsigned i = 0; i < 16; ++i) {
        result |= unsigned{mask_bit(k, i) && lane_u32(a, i) > lane_u32(b, i)} << i;
    }
    return static_cast<mmask16>(result);
}
// Each 32-bit lane's low 16 bits.
inline m256i _mm512_cvtepi32_epi16(m512i a) {
    m256i v;
    for (unsigned i = 0; i < 16; ++i) {
        set_lane_bits(v, 2, i, lane_u32(a, i));
    }
    return v;
}

// ---- BMI2 ----

// The low bits of `a`, one by one, at the set bits of `mask`.
inline std::uint64_t _pdep_u64(std::uint64_t a, std::uint64_t mask) {
    std::uint64_t result = 0;
    unsigned next = 0;
    for (unsigned i = 0; i < 64; ++i) {
        if (mask_bit(mask, i)) {
            result |= std::uint64_t{mask_bit(a, next++)} << i;
        }
    }
    return result;
}
// The bits of `a` at the set bits of `mask`, one by one, from bit 0.
inline std::uint64_t _pext_u64(std::uint64_t a, std::uint64_t mask) {
    std::uint64_t result = 0;
    unsigned next = 0;
    for (unsigned i = 0; i < 64; ++i) {
        if (mask_bit(mask, i)) {
            result |= std::uint64_t{mask_bit(a, i)} << next++;
        }
    }
    return result;
}

} // namespace avx512_emulation
