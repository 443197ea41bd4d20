#include "scan/drives.h"

#include "platform/drive_type.h"
#include "platform/folder.h"

std::vector<NativePath> DriveRootsBToZ()
{
    std::vector<NativePath> roots;
    for (PathChar letter = TOVEK_PATH('B'); letter <= TOVEK_PATH('Z'); ++letter)
        roots.push_back(NativePath{letter, TOVEK_PATH(':'), TOVEK_PATH('\\')});
    return roots;
}

bool IsScannableDrive(const NativePath& root)
{
    const DriveType type = TypeOfDrive(root);
    return type != DriveType::NoDrive && type != DriveType::CdRom;
}

std::vector<WalkRoot> DriveWalkRoots(bool skipRecycleBins)
{
    std::vector<WalkRoot> roots;
    for (NativePath& shown : DriveRootsBToZ()) {
        WalkRoot& root = roots.emplace_back();
        // SystemPathOf reads `shown` before the next line moves it into the root, so swapping the
        // two lines would convert an emptied path.
        root.path = SystemPathOf(shown);
        root.shown = std::move(shown);
        root.recycleBinsAtTop = skipRecycleBins;
        root.walkWhenReached = IsScannableDrive;
    }
    return roots;
}
