// On Windows there is no hive reader: --windows-root is refused at once,
// before anything is scanned.

#include "tovekscan/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(WindowsRootOnWindows, IsRefusedWithOneLineAndNothingScanned)
{
    std::ostringstream out;
    std::ostringstream err;

    const int status = RunTovekscan({"--json", "--repair", "--windows-root", "C:\\", "--drive", "D=D:\\"}, out, err);

    EXPECT_EQ(status, kExitError);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "tovekscan: --windows-root works on Linux only: start a rescue system, mount the Windows "
                         "drive and run tovekscan there\n");
}
