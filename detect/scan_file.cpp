/*
 * Maps the file and runs CheckImageBytes on its bytes through RunGuarded, passing arguments and
 * result in a GuardedCheck. A failed open, a RunGuarded failure, or a repair that cannot be
 * flushed all give Clean.
 */
#include "detect/scan_file.h"

#include "platform/fault_guard.h"

namespace {

// Carries the check's arguments in, and its outcome out, through the single pointer RunGuarded
// hands to RunCheck.
struct GuardedCheck {
    uint8_t* base;
    uint32_t size;
    bool repair;
    CheckOutcome outcome;
};

void RunCheck(void* context)
{
    auto* check = static_cast<GuardedCheck*>(context);
    check->outcome = CheckImageBytes(check->base, check->size, check->repair);
}

} // namespace

CheckOutcome CheckFile(const PathChar* path, bool repair, FileAccess access)
{
    if (path == nullptr || IsSkippedExtension(path))
        return CheckOutcome::Clean;
    // A repair writes into the mapped bytes, so it needs a writable mapping.
    if (repair && access != FileAccess::ReadWrite)
        return CheckOutcome::Clean;

    MappedFile file;
    if (!file.Open(path, access))
        return CheckOutcome::Clean;

    GuardedCheck check{file.Data(), file.Size(), repair, CheckOutcome::Clean};
    if (!RunGuarded(file.Data(), file.Size(), RunCheck, &check))
        return CheckOutcome::Clean;
    // Repaired is reported only once the patched bytes are flushed.
    if (check.outcome == CheckOutcome::Repaired && !file.Flush())
        return CheckOutcome::Clean;
    return check.outcome;
}

CheckOutcome ScanFileForVirus(const PathChar* path, bool repair)
{
    return CheckFile(path, repair, FileAccess::ReadWrite);
}
