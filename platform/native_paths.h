#pragma once

// Paths of this system as names: joined, split, and how one lies in another.
// The one place a path is put together.

#include "platform/path.h"

#include <string>
#include <vector>

// Splits `relative` into its names, the folders first and the file last.
// False, with `reason`, when it is empty, absolute, ends in a separator or
// has a ".." component; on Windows also when it holds a ':', which would
// name a drive or an alternate data stream.
bool SplitRelativePath(const NativePath& relative, std::vector<NativePath>& names, std::string& reason);

// `name` for `number` 0, then "<name>.1", "<name>.2", …
NativePath NumberedName(const NativePath& name, unsigned number);

// How many numbered names are tried before giving up: enough for any real
// folder, few enough that a full one cannot keep the scan busy.
constexpr unsigned kNumberedNames = 10000;

// A name for a temporary file in the destination folder, different on every
// call within a process: the caller creates it exclusively and retries.
NativePath TemporaryName();

// The folder holding `path`: empty for a bare name. A root keeps its
// separator ("/", "\", "C:\"): without it, it would name another folder.
NativePath ParentOf(const NativePath& path);

// "<first>" + separator + "<second>", without doubling a separator.
NativePath JoinPath(NativePathView first, NativePathView second);

// Where the last name of `path` starts: after its last separator, or after
// a drive's colon on Windows.
size_t NameStartOf(NativePathView path);

// Whether `path` is `folder` or lies below it, compared as written: both
// with their links resolved (RealPathOf) where links matter.
bool IsInsideFolder(NativePathView path, NativePathView folder);
