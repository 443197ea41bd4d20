#pragma once

#include <windows.h>

// The application: shows the main window modally and ends when it closes.
class CSingleCleanApp {
public:
    // Always false: there is nothing to run once the main window has closed.
    BOOL InitInstance();
};
