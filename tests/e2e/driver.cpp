// Drives the shipped window program as a user would: agrees to the
// disclaimer, waits for the main window, clicks Start, answers the library notice, waits for the summary, reads the
// window's texts and result rows, saves screenshots and closes the program.
// Prints what it read as UTF-8 lines: "status: ...", "notice: ...",
// "summary: ...", "row: name|result|path". Exit status 0 when every step
// happened in time.
//
//     driver.exe SHOTS_FOLDER

#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kMainCaption[] = L"Tovek病毒专杀工具（v1.5）";
const wchar_t kNoticeCaption[] = L"Tovek专杀";
const wchar_t kSummaryCaption[] = L"扫描完成";
constexpr int kStatusLine = 1010;
constexpr int kCountsLine = 1011;
constexpr int kStartButton = 1003;
constexpr int kResultList = 1007;
constexpr int kAgreeButton = 1012;
constexpr int kAboutButton = 1005;
constexpr int kAboutOkButton = 1018;

void Print(const char* label, const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    std::printf("%s: %s\n", label, utf8.c_str());
    std::fflush(stdout);
}

HWND WaitForWindow(const wchar_t* caption, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (HWND window = FindWindowW(L"#32770", caption))
            return window;
        Sleep(50);
    }
    return nullptr;
}

struct DialogSearch {
    int controlId;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<DialogSearch*>(context);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) == L"#32770" && IsWindowVisible(window) &&
        GetDlgItem(window, search->controlId) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A captionless dialog (the disclaimer, the About box), known by one of its
// controls.
HWND WaitForDialogWith(int controlId, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        DialogSearch search{controlId, nullptr};
        EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        Sleep(50);
    }
    return nullptr;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

// Writes what the screen shows of `window` (and of `also`, when given) as a
// 24-bit BMP file.
void SaveScreenshot(HWND window, HWND also, const std::wstring& path)
{
    RECT area;
    GetWindowRect(window, &area);
    if (also != nullptr) {
        RECT other;
        GetWindowRect(also, &other);
        UnionRect(&area, &area, &other);
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    SelectObject(memory, previous);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(stride * static_cast<DWORD>(height));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    if (FILE* out = _wfopen(path.c_str(), L"wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(pixels.data(), 1, pixels.size(), out);
        std::fclose(out);
    }
}

// Item texts of another process's list view, through memory of that process.
std::vector<std::wstring> ReadRows(HWND list)
{
    std::vector<std::wstring> rows;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr)
        return rows;
    constexpr int kChars = 520;
    auto* remote = static_cast<BYTE*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        std::wstring row;
        for (int column = 0; column < 3; ++column) {
            LVITEMW request{};
            request.iSubItem = column;
            request.cchTextMax = kChars;
            request.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
            WriteProcessMemory(process, remote, &request, sizeof request, nullptr);
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote));
            wchar_t text[kChars] = {};
            ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text - sizeof(wchar_t), nullptr);
            row += (column == 0 ? L"" : L"|") + std::wstring(text);
        }
        rows.push_back(row);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return rows;
}

int Fail(const char* what)
{
    std::printf("driver: %s\n", what);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY); // "\n" line ends for the script that reads them
    if (argc != 2)
        return Fail("usage: driver.exe SHOTS_FOLDER");
    const std::wstring shots = argv[1];

    HWND disclaimer = WaitForDialogWith(kAgreeButton, 30000);
    if (disclaimer == nullptr)
        return Fail("no disclaimer");
    Sleep(500);
    SaveScreenshot(disclaimer, nullptr, shots + L"\\disclaimer.bmp");
    PostMessageW(GetDlgItem(disclaimer, kAgreeButton), BM_CLICK, 0, 0);

    HWND main = WaitForWindow(kMainCaption, 30000);
    if (main == nullptr)
        return Fail("no main window");
    Sleep(700); // let it paint
    Print("status", TextOf(GetDlgItem(main, kStatusLine)));
    Print("counts", TextOf(GetDlgItem(main, kCountsLine)));
    SaveScreenshot(main, nullptr, shots + L"\\idle.bmp");

    PostMessageW(GetDlgItem(main, kStartButton), BM_CLICK, 0, 0);
    HWND notice = WaitForWindow(kNoticeCaption, 30000);
    if (notice == nullptr)
        return Fail("no library notice");
    Print("notice", TextOf(GetDlgItem(notice, 0xFFFF)));
    PostMessageW(notice, WM_COMMAND, IDOK, 0);

    HWND summary = WaitForWindow(kSummaryCaption, 240000);
    if (summary == nullptr)
        return Fail("no summary");
    Sleep(500);
    Print("summary", TextOf(GetDlgItem(summary, 0xFFFF)));
    SaveScreenshot(main, summary, shots + L"\\summary.bmp");
    PostMessageW(summary, WM_COMMAND, IDOK, 0);
    Sleep(500);

    Print("status", TextOf(GetDlgItem(main, kStatusLine)));
    Print("counts", TextOf(GetDlgItem(main, kCountsLine)));
    for (const std::wstring& row : ReadRows(GetDlgItem(main, kResultList)))
        Print("row", row);
    SaveScreenshot(main, nullptr, shots + L"\\finished.bmp");

    PostMessageW(GetDlgItem(main, kAboutButton), BM_CLICK, 0, 0);
    HWND about = WaitForDialogWith(kAboutOkButton, 30000);
    if (about == nullptr)
        return Fail("no About box");
    Sleep(500);
    SaveScreenshot(about, nullptr, shots + L"\\about.bmp");
    PostMessageW(GetDlgItem(about, kAboutOkButton), BM_CLICK, 0, 0);
    Sleep(300);

    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    PostMessageW(main, WM_CLOSE, 0, 0);
    const bool ended = process != nullptr && WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    if (process != nullptr)
        CloseHandle(process);
    return ended ? 0 : Fail("the program did not end after its window was closed");
}
