/*
 * Wraps a report-view list control held by its window handle, which Attach sets and every method
 * needs. Most methods send one list-view message, packing their arguments into the structure or
 * parameters that message takes. HeadingWidth also borrows the header control's device context and
 * font to measure text as the header draws it.
 */
#include "dialog/list_view.h"

#include "platform/win_handles.h"

#include <commctrl.h>

#include <cwchar>

void CListView::SetExtendedStyle(DWORD style) const
{
    ::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style));
}

// LVCF_SUBITEM with iSubItem set to the position makes the column's subitem number equal its place
// at insertion, which is the number SetItemText later takes as `column`.
void CListView::InsertColumn(int index, const wchar_t* heading, int format, int width) const
{
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(heading);
    column.iSubItem = index;
    ::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void CListView::SetColumnWidth(int index, int width) const
{
    ::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), MAKELPARAM(width, 0));
}

int CListView::HeadingWidth(const wchar_t* heading) const
{
    // The header is a separate child window; its DC and font, not the list's, decide how wide a
    // heading is drawn.
    HWND header = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0));
    const WindowDC dc(header);
    if (dc.Get() == nullptr)
        return 0;
    const SelectedObject font(dc.Get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(header, WM_GETFONT, 0, 0)));
    SIZE text{};
    ::GetTextExtentPoint32W(dc.Get(), heading, static_cast<int>(std::wcslen(heading)), &text);
    // The header keeps this margin on each side of an item's text.
    const auto margin = static_cast<int>(::SendMessageW(header, HDM_GETBITMAPMARGIN, 0, 0));
    // Example: a heading 60 pixels wide in a header with a margin of 6 needs 60 + 2 × 6 = 72.
    return text.cx + 2 * margin;
}

int CListView::ClientWidth() const
{
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // GetClientRect always puts left at 0, so right is the width.
    return client.right;
}

int CListView::InsertItem(int index, const wchar_t* text) const
{
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text);
    // LVM_INSERTITEMW gives the index the item landed at, or -1 when it failed.
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void CListView::SetItemText(int item, int column, const wchar_t* text) const
{
    LVITEMW subItem{};
    // LVM_SETITEMTEXTW reads only iSubItem and pszText; column 0 replaces the item's own text.
    subItem.iSubItem = column;
    subItem.pszText = const_cast<wchar_t*>(text);
    ::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&subItem));
}

int CListView::GetItemCount() const
{
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

void CListView::DeleteAllItems() const
{
    ::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
}

void CListView::SetRedraw(bool redraw) const
{
    ::SendMessageW(m_hWnd, WM_SETREDRAW, redraw ? TRUE : FALSE, 0);
    if (redraw)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}
