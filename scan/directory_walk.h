#pragma once

#include "detect/virus_check.h"
#include "platform/directory_listing.h"

#include <string_view>

// Listing patterns of this many UTF-16 units or more are never handed to the
// file system: that folder or file is skipped, like one that cannot be listed.
constexpr size_t kMaxListingPattern = 260;

// The check ProcessFoundFile runs in both passes: ScanFileForVirus. Tests put
// a file's change between the passes here.
using FileCheck = CheckOutcome (*)(const wchar_t* path, bool repair);
extern FileCheck g_fileCheck;

// Walks a folder, a drive root such as C:\, or a single file, depth first,
// checking and counting every file and reporting through g_reportSink.
void ScanDirectory(const wchar_t* path);

// Checks the listing's current file: detects, then repairs or sends it to the
// recycle bin. 1 when the file is infected, 0 otherwise.
int ProcessFoundFile(const DirectoryListing& entry);

// Sends g_currentFile.path to the recycle bin without asking. True when the
// file has left its place.
bool RecycleInfectedFile();

// The pattern that lists `path`: its entries when it is a folder (or when its
// attributes cannot be read), else the path itself.
std::wstring ListingPattern(const wchar_t* path);

// Files in the recycle-bin folder of a drive root are not examined: the last
// eight of the first eleven characters, in upper case, read "RECYCLER".
bool IsInRecycleBinFolder(std::wstring_view path);

// Calls `visit` with the root of every drive from B: to Z: in order, leaving
// out letters without a drive and CD-ROM drives.
void ForEachScannableDrive(void (*visit)(const wchar_t* root));

// The drive run of a full scan: ScanDirectory on every scannable drive.
void ScanAllDrives();
