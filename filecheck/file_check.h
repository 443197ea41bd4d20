#pragma once

#include "detect/virus_check.h"
#include "platform/folder.h"
#include "platform/path.h"
#include "platform/read_only_file.h"

// The check of one file on disk: detection reads a few windows of the file,
// the repair maps it. `error` receives the system's code (errno, or
// GetLastError on Windows) of a failure worth reporting, and is left 0
// otherwise; a file that is simply not an infected executable is Clean
// without an error.

// Detection through a file already open for reading. Never writes.
CheckOutcome DetectInOpenFile(ReadOnlyFile& file, int& error);

// Detection: the file is opened for reading only, sharing reading, writing
// and deletion with others, as a running program's file or a read-only one
// allows, and read by offset. Archives and disk images (IsSkippedExtension)
// are not opened.
CheckOutcome DetectFile(const PathChar* path, int& error);

// The repair pass: opens the file for reading and writing, maps it, checks it
// again and repairs it in place. A repair reported as Repaired has been
// flushed to the device. `error` is set when the file cannot be opened for
// writing, or a read, the write or the flush fails; the file is then Clean
// as far as this call goes, and unchanged unless the flush failed.
CheckOutcome RepairFile(const PathChar* path, int& error);

// The two passes by one name: RepairFile when `repair`, else DetectFile.
CheckOutcome ScanFileForVirus(const PathChar* path, bool repair);

// Detection of the file `name` in `folder`, at `path`: opened through the
// folder, as DetectFile opens it by its path.
CheckOutcome DetectFileIn(const OpenFolder& folder, const PathChar* name, const NativePath& path, int& error);

// The check as the scan engine runs it, so that tests can watch or steer it.
// Detection may run on several threads at once.
class FileCheck {
public:
    virtual CheckOutcome Detect(const NativePath& path, int& error) = 0;
    // A file a walk met in `folder`; by default checked by its path.
    virtual CheckOutcome DetectIn(const OpenFolder& /*folder*/, const PathChar* /*name*/, const NativePath& path,
                                  int& error)
    {
        return Detect(path, error);
    }
    virtual CheckOutcome Repair(const NativePath& path, int& error) = 0;

protected:
    ~FileCheck() = default;
};

// The check of files on disk.
class DiskFileCheck final : public FileCheck {
public:
    CheckOutcome Detect(const NativePath& path, int& error) override { return DetectFile(path.c_str(), error); }
    CheckOutcome DetectIn(const OpenFolder& folder, const PathChar* name, const NativePath& path, int& error) override
    {
        return DetectFileIn(folder, name, path, error);
    }
    CheckOutcome Repair(const NativePath& path, int& error) override { return RepairFile(path.c_str(), error); }
};
