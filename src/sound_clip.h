// SPDX-License-Identifier: MIT
#pragma once

// The clip passed from the reader to the writer: a sample rate and mono
// 16-bit samples, with the count of samples read past what a WAVE file can
// hold, and that limit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The largest clip whose sizes the 32-bit header fields of a WAVE file can
// describe: data size 4294967258, RIFF chunk size 4294967294. The reader
// stores no more samples than this.
inline constexpr std::size_t max_wav_samples = 2147483629;

// Allocates as std::allocator does, but leaves the elements that a vector
// grows by (resize) uninitialised instead of zeroing them: the reader writes
// every sample right after it grows the array, so zeros would only be
// written twice.
template <typename T> struct uninitialised_growth_allocator : std::allocator<T> {
    template <typename U> struct rebind { using other = uninitialised_growth_allocator<U>; };
    uninitialised_growth_allocator() = default;
    template <typename U>
    uninitialised_growth_allocator(const uninitialised_growth_allocator<U>& /*other*/) noexcept {}
    template <typename U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
    template <typename U, typename... Args> void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

using sample_array = std::vector<std::int16_t, uninitialised_growth_allocator<std::int16_t>>;

// One mono 16-bit clip: the record the reader fills and the writer stores.
struct sound_clip {
    std::uint32_t sample_rate = 0;
    sample_array samples;
    // Samples read after `samples` had reached the reader's limit, counted
    // but not stored. A clip with any of them is too long to be written.
    std::uint64_t samples_not_stored = 0;
};

// How many samples were read into `clip`, stored or not.
inline std::uint64_t samples_read(const sound_clip& clip) {
    return clip.samples.size() + clip.samples_not_stored;
}
