#pragma once

#include <windows.h>

// A report-view list control of a dialog.
class CListView {
public:
    void Attach(HWND control) { m_hWnd = control; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    void SetExtendedStyle(DWORD style) const;
    // `format` is LVCFMT_LEFT, LVCFMT_CENTER or LVCFMT_RIGHT.
    void InsertColumn(int index, const wchar_t* heading, int format, int width) const;
    void SetColumnWidth(int index, int width) const;
    // The width a column needs to show `heading` whole, in the header's
    // font, with the header's margins on both sides.
    int HeadingWidth(const wchar_t* heading) const;
    // The width of the list's client area, where the columns are.
    int ClientWidth() const;
    // Inserts an item at `index` with the text of column 0; returns its index.
    int InsertItem(int index, const wchar_t* text) const;
    void SetItemText(int item, int column, const wchar_t* text) const;
    int GetItemCount() const;
    void DeleteAllItems() const;
    // Turns drawing off while many changes are made, and on again, with the
    // whole list drawn anew.
    void SetRedraw(bool redraw) const;

private:
    HWND m_hWnd = nullptr;
};
