/*
 * Walks a folder tree depth first through WalkFileSystem: subfolders other than the dot entries
 * are walked recursively, and files outside a recycler folder go to ProcessFoundFile, each path
 * shown as it is found.
 */
#include "scan/directory_walk.h"

#include "detect/ascii_case.h"

namespace {

bool IsDots(const NativePath& name)
{
    return name == TOVEK_PATH(".") || name == TOVEK_PATH("..");
}

} // namespace

NativePath ListingPattern(const NativePath& path, WalkFileSystem& files)
{
    NativePath pattern = path;
    // A path known not to be a folder is listed as given.
    if (!files.IsFolderOrUnknown(path))
        return pattern;
    if (!pattern.empty() && pattern.back() == TOVEK_PATH('\\'))
        pattern += TOVEK_PATH("*.*");
    else
        pattern += TOVEK_PATH("\\*.*");
    return pattern;
}

bool IsInRecycleBinFolder(NativePathView path)
{
    constexpr std::string_view kRecycler = "recycler";
    // Example: C:\RECYCLER\S-1\x.exe gives the head C:\RECYCLER, whose last eight characters,
    // RECYCLER, match in any case.
    NativePathView head = path.substr(0, 11);
    if (head.size() > kRecycler.size())
        head = head.substr(head.size() - kRecycler.size());
    return EqualsIgnoringAsciiCase(head, kRecycler);
}

void ScanDirectory(const NativePath& path, WalkFileSystem& files, ScanContext& context)
{
    const NativePath pattern = ListingPattern(path, files);
    if (pattern.size() >= kMaxListingPattern)
        return;
    const std::unique_ptr<WalkFileSystem::Listing> listing = files.List(pattern);
    if (!listing)
        return;

    const size_t folderLength = PatternFolderLength(pattern);
    WalkFileSystem::Entry entry;
    while (listing->Next(entry)) {
        if (!context.control.ContinueScan())
            return;
        FoundFile file;
        file.path.reserve(folderLength + entry.name.size());
        file.path.assign(pattern, 0, folderLength);
        file.path += entry.name;
        file.nameStart = folderLength;
        context.sink.ShowCurrentPath(file.path);

        if (entry.directory) {
            // The . and .. entries are skipped, or the walk would revisit the same folder or climb
            // to its parent forever.
            if (!IsDots(entry.name)) {
                context.sink.ShowScanCounts(context.counters);
                ScanDirectory(file.path, files, context);
            }
            continue;
        }
        if (IsInRecycleBinFolder(file.path))
            continue;
        ProcessFoundFile(file, context);
    }
}
