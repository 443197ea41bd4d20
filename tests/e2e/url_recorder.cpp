// Stands in for the web browser: registered as the shell's handler of http
// addresses, it appends the address it was given to url.log beside itself,
// exactly as it arrived (the whole command line when it got anything but
// one argument).

#include "tests/e2e/beside_files.h"

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    int count = 0;
    const LocalMemory<LPWSTR*> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    AppendLine(FileBeside(L"url.log"),
               arguments.Get() != nullptr && count == 2 ? arguments.Get()[1] : GetCommandLineW());
    return 0;
}
