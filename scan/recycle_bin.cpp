#include "scan/recycle_bin.h"

#include "platform/error_text.h"
#include "platform/file_reopen.h"
#include "platform/file_system_redirection.h"
#include "platform/folder.h"
#include "platform/recycle_bin.h"

InfectedFileDisposal::Outcome RecycleBinDisposal::DisposeUnrepairable(const FileToChange& file, const NativePath&)
{
    Outcome outcome;
    // The shell takes paths as people write them, and no longer than the
    // classic limit: a deeper file stays where it is.
    const NativePath path = UserPathOf(file.path);
    // The shell loads libraries, so it runs in the program's usual view of
    // the file system; a file that view would put another in place of stays
    // where it is, since the shell would recycle that other one.
    if (IsRedirectedPath(file.path))
        return outcome;
    // The shell takes a name: it must still name the file that was checked.
    if (const int error = CheckStillTheFile(file)) {
        outcome.reason = ErrorText(error);
        return outcome;
    }
    const FileSystemRedirectionOn forTheShell;
    if (RecycleFile(path))
        outcome.place = DisposalPlace::RecycleBin;
    return outcome;
}
