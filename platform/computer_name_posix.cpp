/*
 * Returns the host name from gethostname, or an empty string on failure.
 */
#include "platform/computer_name.h"

#include <limits.h>
#include <unistd.h>

std::string ComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte stays zero, so the name ends even when truncated.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
