#include "app/dialogs/duty_assert.h"

#include "app/resource.h"

#include <cstdlib>

CDutyAssert::CDutyAssert(HWND owner) : CDialog(IDD_DUTYASSERT, owner) {}

bool CDutyAssert::OnCommand(WORD id, WORD code)
{
    if (code != BN_CLICKED)
        return false;
    if (id == IDC_BTN_AGREE) {
        EndDialog(IDOK);
        return true;
    }
    if (id == IDC_BTN_GIVEUP) {
        // The run-time's normal exit: process-wide objects are destroyed,
        // the windows are not closed first, nothing else is shown.
        std::exit(1);
    }
    return false;
}
