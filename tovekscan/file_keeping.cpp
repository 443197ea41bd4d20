#include "tovekscan/file_keeping.h"

#include "platform/error_text.h"
#include "platform/file_reopen.h"
#include "platform/path_text.h"
#include "platform/file_keeping_system.h"
#include "platform/native_paths.h"

#include <vector>

namespace {

using keeping::Folder;
using keeping::Renamed;
using keeping::SourceFile;

constexpr const char* kNamesTaken = "every numbered name is taken";

// What went wrong, for the reason line.
struct Failure {
    int error = 0;     // the system's error code, when `text` is empty
    std::string text;  // a reason no error code describes
    NativePath folder; // the destination folder at fault, if one is
};

std::string Reason(const char* action, const Failure& failure)
{
    std::string reason = action;
    if (!failure.folder.empty())
        reason += " into " + PathForDisplay(failure.folder);
    reason += ": ";
    reason += failure.text.empty() ? ErrorText(failure.error) : failure.text;
    return reason;
}

// The names of `relative`, the folders first and the file last; false for
// a path that leads out of the folder or names no file.
bool SplitNames(const NativePath& relative, std::vector<NativePath>& names, Failure& failure)
{
    failure = {};
    return SplitRelativePath(relative, names, failure.text);
}

KeptFile Refused(const char* action, const Failure& failure)
{
    KeptFile result;
    result.reason = Reason(action, failure);
    return result;
}

KeptFile Kept(const Folder& folder, const NativePath& name)
{
    KeptFile result;
    result.kept = true;
    result.destination = JoinPath(folder.path, name);
    return result;
}

// Makes `path` and its missing parents, like "mkdir -p"; on failure
// `failed` is the folder that could not be made.
int MakeFolders(const NativePath& path, NativePath& failed)
{
    int error = keeping::MakeFolder(path);
    if (keeping::IsMissingParent(error)) {
        const NativePath parent = ParentOf(path);
        if (!parent.empty() && parent != path) {
            error = MakeFolders(parent, failed);
            if (error != 0)
                return error;
            error = keeping::MakeFolder(path);
        }
    }
    if (error != 0)
        failed = path;
    return error;
}

// The folder the file goes to, with the folders of `names` (all but the
// last, the file's own name) made below `path` as needed.
bool OpenDestination(const NativePath& path, const std::vector<NativePath>& names, Folder& folder,
                     Failure& failure)
{
    NativePath failed;
    if (const int error = MakeFolders(path, failed)) {
        failure = {error, {}, failed};
        return false;
    }
    if (const int error = keeping::OpenFolder(path, folder)) {
        failure = {error, {}, path};
        return false;
    }
    for (size_t n = 0; n + 1 < names.size(); ++n) {
        if (const int error = keeping::EnterSubfolder(folder, names[n])) {
            failure = {error, {}, JoinPath(folder.path, names[n])};
            return false;
        }
    }
    return true;
}

bool OpenForCopy(const FileToChange& file, SourceFile& source, Failure& failure)
{
    if (const int error = keeping::OpenSource(file, source)) {
        failure = {error, {}, {}};
        return false;
    }
    return true;
}

// Writes a copy of the open source to a new temporary file in `folder`,
// with the source's times and permissions, and flushes it to the disk.
// Nothing is left behind on failure.
bool WriteTemporaryCopy(const SourceFile& source, const Folder& folder, NativePath& temporary, Failure& failure)
{
    keeping::FileHandle copy;
    for (;;) {
        temporary = TemporaryName();
        const int error = keeping::CreateNewFile(folder, temporary, copy);
        if (error == 0)
            break;
        if (!keeping::IsNameTaken(error)) {
            failure = {error, {}, {}};
            return false;
        }
    }
    int error = keeping::CopyData(source, copy);
    if (error == 0)
        error = keeping::MatchAndFlush(source, copy);
    const int closeError = keeping::CloseFile(copy);
    if (error == 0)
        error = closeError;
    if (error == 0)
        error = keeping::MatchClosedCopy(source, folder, temporary);
    if (error != 0) {
        keeping::RemoveFile(folder, temporary);
        failure = {error, {}, {}};
        return false;
    }
    return true;
}

// Renames `fromName` in `from` to the first free name of `name` in `to`,
// "<name>.1", … without ever replacing an entry; `renamedTo` is the name it
// got. NameTaken when every numbered name is.
Renamed RenameToFreeName(const Folder& from, const NativePath& fromName, const Folder& to, const NativePath& name,
                         NativePath& renamedTo, int& error)
{
    for (unsigned number = 0; number < kNumberedNames; ++number) {
        const NativePath candidate = NumberedName(name, number);
        const Renamed renamed = keeping::RenameNoReplace(from, fromName, to, candidate, error);
        if (renamed == Renamed::Done)
            renamedTo = candidate;
        if (renamed != Renamed::NameTaken)
            return renamed;
    }
    return Renamed::NameTaken;
}

// Gives the temporary file in `folder` the first free name of `name` and
// makes the entry durable. The temporary file is gone afterwards,
// published or removed.
bool PublishCopy(const Folder& folder, const NativePath& temporary, const NativePath& name, NativePath& published,
                 Failure& failure)
{
    int error = 0;
    const Renamed renamed = RenameToFreeName(folder, temporary, folder, name, published, error);
    if (renamed != Renamed::Done) {
        keeping::RemoveFile(folder, temporary);
        failure = renamed == Renamed::NameTaken ? Failure{0, kNamesTaken, {}} : Failure{error, {}, {}};
        return false;
    }
    if (const int syncError = keeping::SyncFolder(folder)) {
        keeping::RemoveFile(folder, published);
        failure = {syncError, {}, {}};
        return false;
    }
    return true;
}

// The copy of an open source, published under a free name in `folder`.
bool CopyIntoFolder(const SourceFile& source, const Folder& folder, const NativePath& name, NativePath& published,
                    Failure& failure)
{
    NativePath temporary;
    return WriteTemporaryCopy(source, folder, temporary, failure) &&
           PublishCopy(folder, temporary, name, published, failure);
}

// Only the regular file that was checked is moved: moving a link would
// leave the file it leads to in place.
bool IsMovable(const FileToChange& file, Failure& failure)
{
    if (const int error = CheckStillTheFile(file)) {
        failure = {error, {}, {}};
        return false;
    }
    return true;
}

// A move across volumes: a copy on the disk first, then the original
// removed, while its name still holds it. When the original stays, so does
// nothing at the destination.
bool CopyThenRemove(const FileToChange& file, const Folder& from, const NativePath& fromName,
                    const Folder& destination, const NativePath& name, NativePath& moved, Failure& failure)
{
    SourceFile input;
    if (!OpenForCopy(file, input, failure) || !CopyIntoFolder(input, destination, name, moved, failure))
        return false;
    keeping::CloseFile(input.handle);
    int error = CheckStillTheFile(file);
    if (error == 0)
        error = keeping::RemoveFile(from, fromName);
    if (error != 0) {
        keeping::RemoveFile(destination, moved);
        keeping::SyncFolder(destination);
        failure = {error, {}, {}};
        return false;
    }
    keeping::SyncSourceFolder(from, fromName);
    return true;
}

} // namespace

KeptFile BackupFile(const FileToChange& source, const NativePath& folder, const NativePath& relative)
{
    std::vector<NativePath> names;
    Failure failure;
    SourceFile input;
    Folder destination;
    NativePath published;
    if (!SplitNames(relative, names, failure) || !OpenForCopy(source, input, failure) ||
        !OpenDestination(folder, names, destination, failure) ||
        !CopyIntoFolder(input, destination, names.back(), published, failure))
        return Refused("cannot back up", failure);
    return Kept(destination, published);
}

KeptFile MoveToQuarantine(const FileToChange& source, const NativePath& folder, const NativePath& relative)
{
    constexpr const char* kAction = "cannot move";
    std::vector<NativePath> names;
    Failure failure;
    Folder from;
    NativePath fromName;
    Folder destination;
    if (!SplitNames(relative, names, failure) || !IsMovable(source, failure))
        return Refused(kAction, failure);
    if (const int error = keeping::SourcePlace(source, from, fromName))
        return Refused(kAction, {error, {}, {}});
    if (!OpenDestination(folder, names, destination, failure))
        return Refused(kAction, failure);

    // Within one volume the file is renamed and its data never moves.
    NativePath moved;
    int error = 0;
    switch (RenameToFreeName(from, fromName, destination, names.back(), moved, error)) {
    case Renamed::Done:
        // The file is at its new place already; a failed sync cannot undo
        // that, so the outcome stands and the folders are synced best effort.
        keeping::SyncFolder(destination);
        keeping::SyncSourceFolder(from, fromName);
        return Kept(destination, moved);
    case Renamed::NeedsCopy:
        if (!CopyThenRemove(source, from, fromName, destination, names.back(), moved, failure))
            return Refused(kAction, failure);
        return Kept(destination, moved);
    case Renamed::NameTaken:
        return Refused(kAction, {0, kNamesTaken, {}});
    case Renamed::Failed:
        break;
    }
    return Refused(kAction, {error, {}, {}});
}

InfectedFileDisposal::Outcome KeepingDisposal::KeepBeforeRepair(const FileToChange& file, const NativePath& relative)
{
    Outcome outcome;
    if (m_backupFolder.empty())
        return outcome;
    KeptFile backup = BackupFile(file, m_backupFolder, relative);
    if (backup.kept)
        outcome.destination = std::move(backup.destination);
    else
        outcome.reason = std::move(backup.reason);
    return outcome;
}

InfectedFileDisposal::Outcome KeepingDisposal::DisposeUnrepairable(const FileToChange& file,
                                                                   const NativePath& relative)
{
    if (m_recycleBin != nullptr)
        return m_recycleBin->DisposeUnrepairable(file, relative);
    Outcome outcome;
    if (m_quarantineFolder.empty())
        return outcome;
    KeptFile moved = MoveToQuarantine(file, m_quarantineFolder, relative);
    if (moved.kept) {
        outcome.place = DisposalPlace::Quarantine;
        outcome.destination = std::move(moved.destination);
    } else {
        outcome.reason = std::move(moved.reason);
    }
    return outcome;
}
