#pragma once

// Reaching a file found and checked again, to change it (platform/
// file_identity.h): the identity of an open file, and the open that makes
// sure of it. The system's handle types are in view here.

#include "platform/file_identity.h"

#if defined(_WIN32)
#include "platform/win_handles.h"
#else
#include "platform/unique_fd.h"

#include <string>

#include <sys/stat.h>
#endif

#if defined(_WIN32)
using OwnedFile = UniqueHandle;
using NativeFile = void*;
#else
using OwnedFile = UniqueFd;
using NativeFile = int;

inline FileIdentity IdentityOf(const struct stat& info)
{
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}
#endif

// The identity of an open file. False, with the system's code in `error`,
// when the system cannot say.
bool IdentityOfOpenFile(NativeFile file, FileIdentity& identity, int& error);

// Opens the file again for `access`: by its name in the listed folder where
// there is one, else by its path, and never through a link at its last
// name. Reading is shared with others, and writing, and for ReadOnly
// deletion too. Fails without opening anything but a regular file, with
// kIsALink for a link, kNotARegularFile for a folder, a FIFO, a device or a
// socket, kNotTheFileChecked when another file has taken the name, and the
// system's code for the rest.
bool ReopenToChange(const FileToChange& file, FileAccess access, OwnedFile& opened, int& error);

// Whether the name still holds the file, a link not followed, for a change
// that takes a name rather than an open file (a rename, a removal): 0, or
// the code ReopenToChange would fail with. Nothing is opened.
int CheckStillTheFile(const FileToChange& file);

#if !defined(_WIN32)
// Opens `path` for reading, a link followed, without waiting on a FIFO or
// acting on a device: anything but a regular file is refused, before it is
// opened where the name shows it and after where it changed meanwhile
// (kNotARegularFile).
bool OpenRegularFileToRead(const char* path, OwnedFile& file, int& error);

// A name that opens the very file `file` holds open (/proc/self/fd/N), for a
// library that opens files only by name: it then reads the file looked at
// here, whatever has taken its name since. Empty where the system gives no
// such name.
std::string NameOfOpenFile(int file);
#endif
