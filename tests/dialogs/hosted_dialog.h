#pragma once

// Helpers for tests that host the program's dialogs inside the test process.

#include "dialog/dialog.h"

#include <windows.h>

#include <functional>
#include <vector>

// A control as the template places it, in dialog units.
struct TemplateControl {
    int id; // -1 for an unnamed control
    const wchar_t* windowClass;
    const wchar_t* text; // nullptr: not compared (a picture)
    int x, y, width, height;
    bool ownSize = false; // a picture that takes its bitmap's size from its corner
};

// Expects the dialog's children, in the order they were created (which is
// the tab order), to be `expected`: identifier, class, text and place.
void ExpectControls(HWND dialog, const std::vector<TemplateControl>& expected);

// Expects a captionless box whose client area is `width` x `height` dialog
// units.
void ExpectCaptionlessBox(HWND dialog, int width, int height);

// Runs `dialog` modally; once it shows, `act` is done on it, from inside its
// own dialog loop. A dialog still open three seconds later is ended with -1.
// Returns the dialog's result.
INT_PTR RunModal(CDialog& dialog, const std::function<void(HWND)>& act);

// A key pressed on the control that has the focus, as the dialog loop gets
// it.
void PressKey(WPARAM key);

// Processes the messages waiting for this thread.
void PumpMessages();
