#pragma once

#include <cstdint>
#include <optional>

// The counts of one scan. A scan's walk is their only writer; others see
// copies of them (ScanReportSink::ShowScanCounts, ScanRunSync).
struct ScanCounters {
    uint64_t filesScanned = 0; // files handed to the check, skipped extensions included
    uint64_t virusesFound = 0; // files the detection pass found infected
    uint64_t repaired = 0;     // repaired in place
    // Infected files the repair left infected: the repair conditions do not
    // hold, or the repair could not run (the file could not be opened,
    // written, or first kept). With the repair on, virusesFound = repaired +
    // repairFailed, but for a file that changed between the two passes.
    uint64_t repairFailed = 0;
    uint64_t moved = 0;  // unrepairable files moved to a quarantine folder
    uint64_t errors = 0; // paths that could not be scanned, files that could not be repaired or kept
    uint64_t linksSkipped = 0; // links the walk met and did not follow
    // Delphi library units moved back from their backups; set only when
    // libraries were looked for.
    std::optional<uint64_t> librariesRestored;
    // Unrepairable files sent to the recycle bin; set only when they may be.
    std::optional<uint64_t> recycled;

    bool operator==(const ScanCounters&) const = default;
};
