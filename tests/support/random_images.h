#pragma once

// Generated images for tests that compare the detection core with the
// reference rules: random knobs, and byte, dword and length changes where the
// rules are fragile. Deterministic for a seed on every platform.

#include "tests/support/pe_builder.h"
#include "tests/support/split_mix.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A failing iteration is reproduced by its number.
class Random : public SplitMix64 {
public:
    using SplitMix64::SplitMix64;

    uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(Next() % bound); }
    bool Percent(uint32_t chance) { return Below(100) < chance; }

    template <typename T>
    T Pick(std::initializer_list<T> values)
    {
        return values.begin()[Below(static_cast<uint32_t>(values.size()))];
    }
};

StringRecordLayout RandomStringRecord(Random& random);
TableEntryLayout RandomEntry(Random& random);
ImageLayout RandomLayout(Random& random);
// Offsets worth disturbing: the fields and structures every rule reads.
std::vector<std::pair<uint32_t, uint32_t>> InterestingRanges(const BuiltImage& image);
uint32_t InterestingOffset(Random& random, const BuiltImage& image);
// Changes up to three bytes or dwords and may cut the file short; returns
// what it did, for failure messages.
std::string Mutate(Random& random, const BuiltImage& image, std::vector<uint8_t>& bytes);
