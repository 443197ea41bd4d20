#include "platform/recycle_bin.h"

// No other system has the recycle bin of Windows: files stay where they are.

bool HasRecycleBinFor(const NativePath&)
{
    return false;
}

bool RecycleFile(const NativePath&)
{
    return false;
}
