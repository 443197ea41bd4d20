#include "tovekscan/file_keeping.h"

InfectedFileDisposal::Outcome KeepingDisposal::KeepBeforeRepair(const NativePath& path, const NativePath& relative)
{
    Outcome outcome;
    if (m_backupFolder.empty())
        return outcome;
    KeptFile backup = BackupFile(path, m_backupFolder, relative);
    if (backup.kept)
        outcome.destination = std::move(backup.destination);
    else
        outcome.reason = std::move(backup.reason);
    return outcome;
}

InfectedFileDisposal::Outcome KeepingDisposal::DisposeUnrepairable(const NativePath& path,
                                                                   const NativePath& relative)
{
    Outcome outcome;
    if (m_quarantineFolder.empty())
        return outcome;
    KeptFile moved = MoveToQuarantine(path, m_quarantineFolder, relative);
    if (moved.kept) {
        outcome.place = DisposalPlace::Quarantine;
        outcome.destination = std::move(moved.destination);
    } else {
        outcome.reason = std::move(moved.reason);
    }
    return outcome;
}
