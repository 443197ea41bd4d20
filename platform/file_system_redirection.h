#pragma once

#include "platform/path.h"

// A 32-bit program on 64-bit Windows has some of its file-system calls
// redirected: C:\Windows\System32 lists and opens C:\Windows\SysWOW64, so a
// scan would never see the real System32 and would see SysWOW64 twice. The
// scan's own threads turn this off while they list, open and repair files,
// to see the folders as they are on disk. It is a setting of the thread, and
// a library loaded while it is off would be the 64-bit one, so code that may
// load a library (the shell's recycle bin, message boxes, other programs)
// turns it back on for its span.
//
// On 32-bit Windows, in a 64-bit build and on other systems there is no
// redirection, and both do nothing.

// Turns the redirection off on this thread for the object's life.
class FileSystemRedirectionOff {
public:
    FileSystemRedirectionOff();
    ~FileSystemRedirectionOff();
    FileSystemRedirectionOff(const FileSystemRedirectionOff&) = delete;
    FileSystemRedirectionOff& operator=(const FileSystemRedirectionOff&) = delete;

private:
    // Kept by the Windows implementation alone.
    friend class FileSystemRedirectionOn;
    [[maybe_unused]] void* m_previous = nullptr;
    [[maybe_unused]] bool m_off = false;
    [[maybe_unused]] FileSystemRedirectionOff* m_outer = nullptr;
};

// Inside a FileSystemRedirectionOff of this thread, turns the redirection
// back on for the object's life.
class FileSystemRedirectionOn {
public:
    FileSystemRedirectionOn();
    ~FileSystemRedirectionOn();
    FileSystemRedirectionOn(const FileSystemRedirectionOn&) = delete;
    FileSystemRedirectionOn& operator=(const FileSystemRedirectionOn&) = delete;

private:
    [[maybe_unused]] FileSystemRedirectionOff* m_off = nullptr;
};

// Whether this program, with the redirection on, would reach another file
// than `path` names on disk: a path in the system folder (or another
// redirected place) of a 32-bit program on 64-bit Windows. Plain and
// extended-length ("\\?\C:\...") forms are both understood.
bool IsRedirectedPath(NativePathView path);
