#pragma once

// Generated images for tests that compare the detection core with the
// reference rules: random knobs, and byte, dword and length changes where the
// rules are fragile. Deterministic for a seed on every platform.

#include "tests/support/pe_builder.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A fixed generator, so a failing iteration is reproduced by its number on
// every platform (the standard distributions differ between libraries).
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}

    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(Next() % bound); }
    bool Percent(uint32_t chance) { return Below(100) < chance; }

    template <typename T>
    T Pick(std::initializer_list<T> values)
    {
        return values.begin()[Below(static_cast<uint32_t>(values.size()))];
    }

private:
    uint64_t m_state;
};

StringRecordSpec RandomStringRecord(Random& random);
TableEntrySpec RandomEntry(Random& random);
ImageSpec RandomSpec(Random& random);
// Offsets worth disturbing: the fields and structures every rule reads.
std::vector<std::pair<uint32_t, uint32_t>> InterestingRanges(const BuiltImage& image);
uint32_t InterestingOffset(Random& random, const BuiltImage& image);
// Changes up to three bytes or dwords and may cut the file short; returns
// what it did, for failure messages.
std::string Mutate(Random& random, const BuiltImage& image, std::vector<uint8_t>& bytes);
