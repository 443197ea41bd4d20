#pragma once

#include <string>

// The name of this computer as its administrators know it (the NetBIOS name
// on Windows, the host name elsewhere), UTF-8; empty when it cannot be read.
std::string ComputerName();
