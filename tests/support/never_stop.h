#pragma once

#include "scan/found_file.h"

// A scan control that lets the scan run to its end.
class NeverStop final : public ScanControl {
public:
    bool ContinueScan() override { return true; }
};
