/*
 * Checks hosted dialogs against their templates and drives them modally from tests. ExpectControls
 * and ExpectCaptionlessBox turn template dialog units into pixels with MapDialogRect and compare
 * the result with the live windows. RunModal shares one global ModalRun with a windowless thread
 * timer: each 50 ms tick looks for a visible dialog on this thread, performs the test's action
 * once inside the modal loop, and later ends the box if it stays open. Because that state is
 * global, only one RunModal can run at a time.
 */
#include "tests/dialogs/hosted_dialog.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

void ExpectControls(HWND dialog, const std::vector<TemplateControl>& expected)
{
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    // A count mismatch stops the comparison, since pairing controls by index would then report
    // every later control wrongly.
    ASSERT_EQ(children.size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        const TemplateControl& control = expected[n];
        HWND child = children[n];
        SCOPED_TRACE(testing::Message() << "control " << n << ", id " << control.id);
        // Only the low words are compared, so the -1 given for an unnamed control matches its
        // 16-bit identifier.
        EXPECT_EQ(LOWORD(::GetDlgCtrlID(child)), LOWORD(control.id));
        wchar_t windowClass[64] = {};
        ::GetClassNameW(child, windowClass, 64);
        // Class names are compared without regard to case, so a template's BUTTON matches Button.
        EXPECT_EQ(_wcsicmp(windowClass, control.windowClass), 0) << "class " << testing::PrintToString(windowClass);
        if (control.text != nullptr) {
            wchar_t text[512] = {};
            ::GetWindowTextW(child, text, 512);
            EXPECT_EQ(std::wstring(text), control.text);
        }
        // A dialog maps a control's corner and its size each on their own,
        // so the size is mapped as a size, not as a far corner.
        RECT place{control.x, control.y, control.width, control.height};
        ::MapDialogRect(dialog, &place);
        RECT actual;
        ::GetWindowRect(child, &actual);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, place.left);
        EXPECT_EQ(actual.top, place.top);
        if (!control.ownSize) {
            EXPECT_EQ(actual.right - actual.left, place.right);
            EXPECT_EQ(actual.bottom - actual.top, place.bottom);
        }
    }
}

void ExpectCaptionlessBox(HWND dialog, int width, int height)
{
    EXPECT_EQ(::GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION, 0) << "a caption";
    RECT size{0, 0, width, height};
    ::MapDialogRect(dialog, &size);
    RECT client;
    ::GetClientRect(dialog, &client);
    // The client rectangle starts at 0,0, so its right and bottom are its width and height.
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
}

namespace {

struct ModalRun {
    const std::function<void(HWND)>* act = nullptr;
    HWND dialog = nullptr;
    DWORD actedAt = 0;
};
ModalRun g_run;

BOOL CALLBACK FindShownDialog(HWND window, LPARAM)
{
    wchar_t windowClass[16] = {};
    ::GetClassNameW(window, windowClass, 16);
    // The first visible dialog-class window of this thread is taken, and FALSE stops the
    // enumeration there.
    if (std::wstring(windowClass) == L"#32770" && ::IsWindowVisible(window)) {
        g_run.dialog = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK OnModalTick(HWND, UINT, UINT_PTR, DWORD now)
{
    // Each tick searches until the dialog is found; after that the action never runs again, and
    // only the time-out is checked.
    if (g_run.dialog == nullptr) {
        ::EnumThreadWindows(::GetCurrentThreadId(), FindShownDialog, 0);
        if (g_run.dialog != nullptr) {
            // now is the tick count, so the 3000 ms limit counts from the action and not from the
            // start of the run.
            g_run.actedAt = now;
            (*g_run.act)(g_run.dialog);
        }
    } else if (now - g_run.actedAt > 3000 && ::IsWindow(g_run.dialog)) {
        ::EndDialog(g_run.dialog, -1);
    }
}

} // namespace

INT_PTR RunModal(CDialog& dialog, const std::function<void(HWND)>& act)
{
    // The action is stored before the timer starts, because the first tick can arrive as soon as
    // DoModal pumps messages.
    g_run = ModalRun{&act, nullptr, 0};
    // A timer with no window: its WM_TIMER is dispatched by the dialog's own modal loop, which is
    // how act runs inside that loop.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, OnModalTick);
    const INT_PTR result = dialog.DoModal();
    ::KillTimer(nullptr, timer);
    // Reset so no later run sees a pointer to this call's act.
    g_run = ModalRun{};
    return result;
}

void PressKey(WPARAM key)
{
    // Sent to the focused control, as real typing would be; lParam holds repeat count 1, and the
    // key-up also sets the previous-state and transition bits.
    HWND focus = ::GetFocus();
    ::PostMessageW(focus, WM_KEYDOWN, key, 0x00000001);
    ::PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

void PumpMessages()
{
    MSG message;
    // Stops at the first empty queue and does not wait for messages that arrive later.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}
