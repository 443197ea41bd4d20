// A stop asked for as Windows programs ask one another: by closing the
// program's windows (taskkill without /F, the Task Scheduler's End). A test
// program of its own, since the stop is a state of the whole process.

#include "tovekscan/command_line.h"
#include "platform/interrupt.h"
#include "platform/path_text.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

namespace {

BOOL CALLBACK CloseWindowOfThisProcess(HWND window, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId())
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// A console program has no window to close: without one it could only be
// killed, in the middle of a repair perhaps.
TEST(TovekscanStop, CloseOfTheProgramsWindowsEndsTheScanBetweenFiles)
{
    TempDir dir;
    WriteFileBytes(dir / "infected.exe", MakeInfectedImage());
    StopOnInterrupt();
    for (int attempt = 0; attempt < 500 && !InterruptRequested(); ++attempt) {
        EnumWindows(CloseWindowOfThisProcess, 0);
        Sleep(10);
    }
    ASSERT_TRUE(InterruptRequested());

    std::ostringstream out;
    std::ostringstream err;
    const int status = RunTovekscan({"--repair", PathForDisplay(dir.Path().native())}, out, err);

    EXPECT_EQ(status, kExitError);
    EXPECT_EQ(out.str().find("Tovek"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("interrupted: the scan is incomplete"), std::string::npos) << err.str();
    EXPECT_EQ(ReadFileBytes(dir / "infected.exe"), MakeInfectedImage());
}

} // namespace
