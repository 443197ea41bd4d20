/*
 * Reopens a checked file through ReopenToChange, keeping the refusal's reason, then maps it as
 * Open does.
 */
#include "platform/mapped_file.h"

bool MappedFile::OpenToChange(const FileToChange& file, FileAccess access)
{
    Close();
    m_error = 0;
    OwnedFile opened;
    int error = 0;
    if (!ReopenToChange(file, access, opened, error)) {
        Fail(error);
        return false;
    }
    return Map(std::move(opened), access);
}
