#include "platform/file_system_redirection.h"

// No system here redirects a program's file-system calls.

FileSystemRedirectionOff::FileSystemRedirectionOff() = default;
FileSystemRedirectionOff::~FileSystemRedirectionOff() = default;
FileSystemRedirectionOn::FileSystemRedirectionOn() = default;
FileSystemRedirectionOn::~FileSystemRedirectionOn() = default;

bool IsRedirectedPath(NativePathView)
{
    return false;
}
