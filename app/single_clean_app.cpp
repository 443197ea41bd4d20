#include "app/single_clean_app.h"

#include "app/single_clean_dlg.h"

#include <commctrl.h>

BOOL CSingleCleanApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = 0xFF; // the Windows 95 set of control classes
    ::InitCommonControlsEx(&controls);

    CSingleCleanDlg dialog;
    dialog.DoModal();
    // A scan thread told to stop finishes the file in hand before the
    // process may end: a repair is never cut off half-way.
    dialog.WaitForScanThreads();
    return FALSE;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    CSingleCleanApp app;
    app.InitInstance();
    return 0;
}
