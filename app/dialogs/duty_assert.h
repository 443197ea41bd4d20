#pragma once

#include "dialog/dialog.h"

// The disclaimer shown before the main window: Agree goes on, Give up ends
// the program with exit code 1.
class CDutyAssert : public CDialog {
public:
    explicit CDutyAssert(HWND owner = nullptr);

protected:
    bool OnCommand(WORD id, WORD code) override;
};
