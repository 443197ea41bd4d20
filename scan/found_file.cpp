/*
 * Takes each file a walk hands over. ProcessFoundFile runs detection on the calling thread and
 * passes the result to ProcessCheckedFile. ProcessCheckedFile counts the file, reports a detection
 * error, or sends an infected file through RepairInfected and adds its result row. RepairInfected
 * first asks the disposal to keep a copy, then repairs, and hands an unrepairable file back to the
 * disposal. Every failure goes through ReportError, which raises the error count before the sink
 * hears of it, and the counts are shown again after each file.
 */
#include "scan/found_file.h"

#include "platform/error_text.h"

namespace {

// Walks back from the end to just past the last separator. For "C:\a\b.exe" it stops at 5, the
// start of "b.exe". A path with no separator gives 0, and one ending in a separator gives its full
// size, an empty name.
size_t NameStartOf(NativePathView path)
{
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1]))
        --start;
    return start;
}

void ReportError(ScanContext& context, const NativePath& path, const std::string& reason)
{
    ++context.counters.errors;
    context.sink.ReportError(path, reason);
}

// Repairs an infected file, or disposes of it when the repair conditions do
// not hold; every way counts as repaired or as failed.
InfectedFile RepairInfected(const FoundFile& file, const FileIdentity& identity, ScanContext& context)
{
    InfectedFile infected;
    infected.path = file.path;
    infected.nameStart = file.nameStart;
    if (!context.repair)
        return infected;

    ScanCounters& counters = context.counters;
    // The path below the scanned root, handed unchanged to both disposal calls.
    const NativePath relative = file.path.substr(file.relativeStart);
    FileToChange change;
    if (file.reachedAt.empty()) {
        change.path = file.path.c_str();
        change.name = file.path.c_str() + file.nameStart;
        // The open folder listing is passed only when the file was reached directly. For a file
        // reached through a link, `folder` stays default and the change goes by the resolved path
        // alone.
        change.folder = file.folder;
    } else {
        // The file itself, never the link the walk came through.
        change.path = file.reachedAt.c_str();
        change.name = file.reachedAt.c_str() + NameStartOf(file.reachedAt);
    }
    change.identity = identity;
    // A non-empty reason ends the work before Repair runs, so the file is counted as failed and
    // left untouched. Otherwise its destination is recorded as the backup.
    const InfectedFileDisposal::Outcome kept = context.disposal.KeepBeforeRepair(change, relative);
    if (!kept.reason.empty()) {
        ++counters.repairFailed;
        ReportError(context, file.path, kept.reason);
        infected.error = kept.reason;
        return infected;
    }
    infected.backup = kept.destination;

    // Filled in by Repair, but read only in the default branch.
    int error = 0;
    switch (context.check.Repair(change, error)) {
    case CheckOutcome::Repaired:
        ++counters.repaired;
        infected.result = InfectedFileResult::Repaired;
        break;
    case CheckOutcome::Unrepairable: {
        ++counters.repairFailed;
        infected.result = InfectedFileResult::Unrepairable;
        const InfectedFileDisposal::Outcome disposed = context.disposal.DisposeUnrepairable(change, relative);
        infected.place = disposed.place;
        if (disposed.place == DisposalPlace::Quarantine) {
            ++counters.moved;
            infected.movedTo = disposed.destination;
        } else if (disposed.place == DisposalPlace::RecycleBin && counters.recycled) {
            ++*counters.recycled;
        }
        // A disposal failure is reported as an error, but repairFailed was already counted above
        // and is not raised again.
        if (!disposed.reason.empty())
            ReportError(context, file.path, disposed.reason);
        break;
    }
    default:
        // The repair could not run: the file stays as it was, in its place.
        // Without an error the file changed since its detection pass and is
        // no longer taken for infected.
        if (error != 0) {
            ++counters.repairFailed;
            infected.error = ErrorText(error);
            ReportError(context, file.path, infected.error);
        }
        break;
    }
    return infected;
}

} // namespace

bool ProcessCheckedFile(const FoundFile& file, const Detection& detected, ScanContext& context)
{
    ++context.counters.filesScanned;
    // A detection error overrides the outcome: such a file is never treated as infected, only
    // reported.
    const bool infected = detected.error == 0 && detected.outcome == CheckOutcome::Infected;
    if (detected.error != 0) {
        ReportError(context, file.path, ErrorText(detected.error));
    } else if (infected) {
        ++context.counters.virusesFound;
        context.sink.AddResultRow(RepairInfected(file, detected.identity, context));
    }
    // Shown after every file, clean, infected or failed, so the displayed counts follow the walk
    // one file at a time.
    context.sink.ShowScanCounts(context.counters);
    return infected;
}

int ProcessFoundFile(const FoundFile& file, ScanContext& context)
{
    Detection detected;
    detected.outcome = context.check.Detect(file.path, detected.identity, detected.error);
    return ProcessCheckedFile(file, detected, context) ? 1 : 0;
}
