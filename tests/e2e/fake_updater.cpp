// Stands in for the maker's updater, copied beside the program under test
// as kzupdate.exe. Appends its command line to kzupdate.log beside itself;
// while kzupdate.hold exists beside it, it does not answer before
// kzupdate.go appears (a minute at most); then it exits with the number in
// kzupdate.exit, 0 without one.

#include "tests/e2e/beside_files.h"

#include <cstdlib>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    AppendLine(FileBeside(L"kzupdate.log"), GetCommandLineW());
    if (FileExists(FileBeside(L"kzupdate.hold"))) {
        const std::wstring go = FileBeside(L"kzupdate.go");
        for (int waited = 0; waited < 60000 && !FileExists(go); waited += 20)
            Sleep(20);
    }
    return std::atoi(ReadSmallFile(FileBeside(L"kzupdate.exit")).c_str());
}
