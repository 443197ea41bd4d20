#pragma once

#include "detect/virus_check.h"
#include "platform/file_identity.h"
#include "platform/folder.h"
#include "platform/path.h"
#include "platform/read_only_file.h"

// The check of one file on disk: detection reads a few windows of the file,
// the repair maps it. `error` receives the system's code (errno, or
// GetLastError on Windows, or one of error_text.h's own) of a failure worth
// reporting, and is left 0 otherwise; a file that is simply not an infected
// executable is Clean without an error.
//
// Detection names the file it read (`identity`, set when the file is found
// infected), and the repair changes that file and nothing else: it opens the
// name again without following a link at its end and refuses, leaving
// everything as it was, whatever is not that file any more.

// Detection through a file already open for reading. Never writes.
CheckOutcome DetectInOpenFile(ReadOnlyFile& file, FileIdentity& identity, int& error);

// Detection: the file is opened for reading only, sharing reading, writing
// and deletion with others, as a running program's file or a read-only one
// allows, and read by offset. Archives and disk images (IsSkippedExtension)
// are not opened.
CheckOutcome DetectFile(const PathChar* path, FileIdentity& identity, int& error);

// The repair pass: opens the file checked for reading and writing, maps it,
// checks it again and repairs it in place. A repair reported as Repaired has
// been flushed to the device. `error` is set when the file cannot be opened
// for writing, is no longer the file checked, or a read, the write or the
// flush fails; the file is then Clean as far as this call goes, and
// unchanged unless the flush failed.
CheckOutcome RepairFile(const FileToChange& file, int& error);

// Detection, and when `repair` the repair of the file found infected.
CheckOutcome ScanFileForVirus(const PathChar* path, bool repair);

// Detection of the file `name` in `folder`, at `path`: opened through the
// folder, as DetectFile opens it by its path.
CheckOutcome DetectFileIn(const OpenFolder& folder, const PathChar* name, const NativePath& path,
                          FileIdentity& identity, int& error);

// The check as the scan engine runs it, so that tests can watch or steer it.
// Detection may run on several threads at once.
class FileCheck {
public:
    virtual CheckOutcome Detect(const NativePath& path, FileIdentity& identity, int& error) = 0;
    // A file a walk met in `folder`; by default checked by its path.
    virtual CheckOutcome DetectIn(const OpenFolder& /*folder*/, const PathChar* /*name*/, const NativePath& path,
                                  FileIdentity& identity, int& error)
    {
        return Detect(path, identity, error);
    }
    virtual CheckOutcome Repair(const FileToChange& file, int& error) = 0;

protected:
    ~FileCheck() = default;
};

// The check of files on disk.
class DiskFileCheck final : public FileCheck {
public:
    CheckOutcome Detect(const NativePath& path, FileIdentity& identity, int& error) override
    {
        return DetectFile(path.c_str(), identity, error);
    }
    CheckOutcome DetectIn(const OpenFolder& folder, const PathChar* name, const NativePath& path,
                          FileIdentity& identity, int& error) override
    {
        return DetectFileIn(folder, name, path, identity, error);
    }
    CheckOutcome Repair(const FileToChange& file, int& error) override { return RepairFile(file, error); }
};
