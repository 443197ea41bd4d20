/*
 * Answers both terminal questions on POSIX from the standard error descriptor and TERM.
 */
#include "platform/terminal.h"

#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

bool StandardErrorIsTerminal()
{
    if (::isatty(STDERR_FILENO) == 0)
        return false;
    const char* term = std::getenv("TERM");
    // An unset TERM still counts as a terminal.
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

int StandardErrorWidth()
{
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}
