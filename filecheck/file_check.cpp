/*
 * Checks one file on disk for infection and repairs it. DetectFile and DetectFileIn open the file
 * for reading, then hand it to DetectInOpenFile, which runs the offset-based check and turns a
 * read error into Clean with `error` set. RepairFile maps the file for writing and runs the
 * repairing check inside RunGuarded, so a fault while touching the mapping becomes an error
 * instead of a crash. ScanFileForVirus chains the two, repairing only after an Infected detection
 * and using the identity recorded then.
 */
#include "filecheck/file_check.h"

#include "detect/paged_check.h"
#include "platform/fault_guard.h"
#include "platform/mapped_file.h"

namespace {

// Carries the mapping and the result through RunGuarded, whose callback receives only a void
// pointer.
struct GuardedCheck {
    uint8_t* base;
    uint32_t size;
    CheckOutcome outcome;
};

void RunRepair(void* context)
{
    auto* check = static_cast<GuardedCheck*>(context);
    check->outcome = CheckImageBytes(check->base, check->size, true);
}

} // namespace

CheckOutcome DetectInOpenFile(ReadOnlyFile& file, FileIdentity& identity, int& error)
{
    const CheckOutcome outcome = DetectInFile(file);
    // Asked only of the few files found infected: it costs a system call
    // on Windows.
    if (outcome == CheckOutcome::Infected)
        file.Identity(identity);
    error = file.Error();
    // A read error means the check saw only part of the file, so its verdict is dropped.
    return error != 0 ? CheckOutcome::Clean : outcome;
}

CheckOutcome DetectFile(const PathChar* path, FileIdentity& identity, int& error)
{
    error = 0;
    // Skipped extensions are Clean with no error, unlike files that fail to open.
    if (path == nullptr || IsSkippedExtension(path))
        return CheckOutcome::Clean;
    ReadOnlyFile file;
    if (!file.Open(path)) {
        error = file.Error();
        return CheckOutcome::Clean;
    }
    return DetectInOpenFile(file, identity, error);
}

CheckOutcome DetectFileIn(const OpenFolder& folder, const PathChar* name, const NativePath& path,
                          FileIdentity& identity, int& error)
{
    error = 0;
    if (IsSkippedExtension(path))
        return CheckOutcome::Clean;
    ReadOnlyFile file;
    if (!folder.OpenFile(file, name, path)) {
        error = file.Error();
        return CheckOutcome::Clean;
    }
    return DetectInOpenFile(file, identity, error);
}

CheckOutcome RepairFile(const FileToChange& change, int& error)
{
    error = 0;
    if (change.path == nullptr || IsSkippedExtension(change.path))
        return CheckOutcome::Clean;
    MappedFile file;
    if (!file.OpenToChange(change, FileAccess::ReadWrite)) {
        error = file.Error();
        return CheckOutcome::Clean;
    }
    GuardedCheck check{file.Data(), file.Size(), CheckOutcome::Clean};
    // RunGuarded reports a fault on the mapped bytes by returning false.
    if (!RunGuarded(file.Data(), file.Size(), RunRepair, &check)) {
        error = ReadFaultError();
        return CheckOutcome::Clean;
    }
    // Only a Repaired outcome wrote to the mapping, so only it needs flushing.
    if (check.outcome == CheckOutcome::Repaired && !file.Flush()) {
        error = file.Error();
        return CheckOutcome::Clean;
    }
    return check.outcome;
}

CheckOutcome ScanFileForVirus(const PathChar* path, bool repair)
{
    int error = 0;
    FileIdentity identity;
    const CheckOutcome detected = DetectFile(path, identity, error);
    // Identity is filled only for an Infected file, which is the only case that reaches the
    // repair.
    if (!repair || detected != CheckOutcome::Infected)
        return detected;
    return RepairFile(FileAtPath(path, identity), error);
}
