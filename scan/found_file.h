#pragma once

#include "detect/virus_check.h"
#include "filecheck/file_check.h"
#include "platform/file_identity.h"
#include "platform/path.h"
#include "scan/scan_counters.h"
#include "scan/scan_report_sink.h"

#include <cstddef>
#include <string>

// Asked by a walk between two entries and before each file is counted:
// waits while the scan is paused; false once it should stop. Never asked
// inside a repair, a copy or a move.
class ScanControl {
public:
    virtual bool ContinueScan() = 0;
    // Asked by the threads that check files, before each file, from any
    // thread at once: waits while the scan is paused, so that a paused scan
    // reads nothing; false once it should stop. By default checks go on.
    virtual bool ContinueChecking() { return true; }

protected:
    ~ScanControl() = default;
};

// Where an infected file goes besides its repair: the copy kept before a
// repair, and the place of a file that cannot be repaired.
class InfectedFileDisposal {
public:
    struct Outcome {
        DisposalPlace place = DisposalPlace::InPlace;
        NativePath destination; // the copy kept, or the file's new path in quarantine
        std::string reason;     // a failure to report; the file is then untouched
    };

    // Both act on the file that was checked and on nothing else: a link or
    // another file in its place is a reason, and is left alone.

    // Runs before the repair; a reason stops the repair, so that no file is
    // changed without its way back. Keeps nothing by default.
    virtual Outcome KeepBeforeRepair(const FileToChange& /*file*/, const NativePath& /*relative*/) { return {}; }
    // For a file whose repair conditions do not hold.
    virtual Outcome DisposeUnrepairable(const FileToChange& file, const NativePath& relative) = 0;

protected:
    ~InfectedFileDisposal() = default;
};

// Leaves unrepairable files where they are.
class LeaveInPlace final : public InfectedFileDisposal {
public:
    Outcome DisposeUnrepairable(const FileToChange&, const NativePath&) override { return {}; }
};

// Everything a walk works with, handed to it rather than found in globals.
struct ScanContext {
    ScanControl& control;
    ScanReportSink& sink;
    ScanCounters& counters;
    FileCheck& check;
    InfectedFileDisposal& disposal;
    bool repair = true; // false: detection only, nothing is ever written
};

// One file reached by a walk, as the system calls take its path.
struct FoundFile {
    NativePath path;
    size_t nameStart = 0;     // where its own name begins
    size_t relativeStart = 0; // where its path below the scanned root begins
    ListedFolder folder;      // where the walk holds the folder listing it open
    // Where a change reaches the file when the walk came to it through a
    // link: its own path, links resolved. Empty otherwise.
    NativePath reachedAt{};
};

// What the detection pass found in one file.
struct Detection {
    CheckOutcome outcome = CheckOutcome::Clean;
    int error = 0;             // the failure it met, which makes the file unchecked
    FileIdentity identity{};   // the file read, when it is infected
};

// The decision for one file whose detection pass has run: counts it, and an
// infected one is repaired, or when that cannot be, disposed of; the file's
// row and the counts are reported. True when the file is infected.
bool ProcessCheckedFile(const FoundFile& file, const Detection& detected, ScanContext& context);

// Detects `file` on this thread, then decides as ProcessCheckedFile. 1 when
// the file is infected, 0 otherwise.
int ProcessFoundFile(const FoundFile& file, ScanContext& context);
