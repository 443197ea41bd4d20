#pragma once

#include "platform/path.h"
#include "scan/scan_counters.h"

#include <cstddef>
#include <string>
#include <string_view>

// What became of one infected file.
enum class InfectedFileResult {
    Infected,     // found and not repaired: the repair is off, or it could not run (see `error`)
    Repaired,     // repaired in place
    Unrepairable, // the repair conditions do not hold: unchanged, wherever the disposal put it
};

// Where an infected file that was not repaired ended up.
enum class DisposalPlace {
    InPlace,    // where it was found
    RecycleBin, // in the recycle bin of its drive
    Quarantine, // moved to `movedTo`
};

struct InfectedFile {
    NativePath path;
    size_t nameStart = 0; // where the file's own name begins in `path`
    InfectedFileResult result = InfectedFileResult::Infected;
    DisposalPlace place = DisposalPlace::InPlace;
    NativePath backup;  // the copy kept before the repair, if one was made
    NativePath movedTo; // the file's new path, when it went to quarantine
    std::string error;  // why the repair could not run or complete; empty when nothing failed

    NativePathView Name() const { return NativePathView(path).substr(nameStart); }
};

// What became of one tampered Delphi library unit (SysConst.dcu).
enum class LibraryResult {
    Restored,     // its backup was moved back over it
    WouldRestore, // the repair is off: its backup is there to be moved back
    Failed,       // it could not be restored, or its library not reached: see `reason`
};

struct LibraryRestore {
    NativePath library; // the unit; the library folder when the unit could not be reached
    LibraryResult result = LibraryResult::Failed;
    NativePath from;    // the backup moved, or to be moved, over the unit
    NativePath backup;  // the copy of the replaced unit, if one was kept
    std::string reason; // why it failed: one line, UTF-8
};

// Where a scan reports what it meets: the window program's list and lines,
// or the command-line scanner's output. Called on the thread of the walk.
class ScanReportSink {
public:
    virtual ~ScanReportSink() = default;

    // The walk has reached `path`: an entry of a folder, or a path named.
    virtual void ShowCurrentPath(NativePathView /*path*/) {}
    // The counters changed.
    virtual void ShowScanCounts(const ScanCounters& /*counters*/) {}
    // One infected file and what became of it, in the order of the walk.
    virtual void AddResultRow(const InfectedFile& file) = 0;
    // One Delphi library unit looked at before the walk.
    virtual void ReportLibrary(const LibraryRestore& /*library*/) {}
    // A path that could not be scanned, or a file that could not be repaired
    // or kept. `reason` is one line of UTF-8.
    virtual void ReportError(NativePathView /*path*/, std::string_view /*reason*/) {}
    // The scan has ended.
    virtual void ReportSummary(const ScanCounters& /*counters*/) {}
};
