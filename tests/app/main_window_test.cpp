// The main window hosted in the test process and driven with the messages
// that clicks, keys and drops produce, on real Wine drives with real files.
// Message boxes are modal inside handlers on this thread; a helper thread
// reads and closes them.

#include "app/report_texts.h"
#include "app/resource.h"
#include "app/single_clean_dlg.h"
#include "filecheck/file_check.h"
#include "platform/folder.h"
#include "platform/win_handles.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/utf8.h"
#include "tests/support/wine_drives.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr DWORD kPatienceMs = 20000;

const std::vector<uint8_t> kLibraryBackup = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
const std::vector<uint8_t> kLibraryTampered = {'t', 'a', 'm', 'p', 'e', 'r', 'e', 'd'};

// Sends a message, also to a window of another thread of this process; a
// thread that does not answer gives 0 instead of a hang.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &result);
    return static_cast<LRESULT>(result);
}

std::wstring Text(HWND window)
{
    wchar_t text[2048] = {};
    Ask(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring CountsLine(int scanned, int found)
{
    ScanCounters counters;
    counters.filesScanned = static_cast<uint64_t>(scanned);
    counters.virusesFound = static_cast<uint64_t>(found);
    return FormatScanCounts(counters);
}

// The number of files found infected that the counts line shows.
int FoundOnCountsLine(const std::wstring& line)
{
    int scanned = -1;
    int found = -1;
    return swscanf(line.c_str(), L"扫描%d个文件.发现%d个病毒", &scanned, &found) == 2 ? found : -1;
}

std::wstring SummaryText(int scanned, int found, int repaired, int failed)
{
    wchar_t text[128];
    std::swprintf(text, 128, L"完成！共扫描文件%d个，发现病毒%d个，清除成功%d个，失败%d个。", scanned, found,
                  repaired, failed);
    return text;
}

// What the repair of MakeInfectedImage() leaves on disk, from the check
// itself on a file of its own.
const std::vector<uint8_t>& RepairedImage()
{
    static const std::vector<uint8_t> repaired = [] {
        DriveFolder folder(L'F', L"repaired-reference");
        const std::wstring path = folder / L"reference.exe";
        Put(path, MakeInfectedImage());
        const CheckOutcome outcome = ScanFileForVirus(path.c_str(), true);
        return outcome == CheckOutcome::Repaired ? Content(path) : std::vector<uint8_t>{};
    }();
    return repaired;
}

// The window's file check, steered by the tests: it counts what it does, and
// can make repairs last well beyond the 100 ms Stop waits, or hold a repair
// or the detection of one file until released, so that Stop, Pause and the
// keys that end the window come while one is in progress.
constexpr DWORD kSlowRepairMs = 600;

class SteerableCheck final : public FileCheck {
public:
    SteerableCheck() : m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    CheckOutcome Detect(const NativePath& path, FileIdentity& identity, int& error) override
    {
        // The walk names files in the extended-length form.
        if (!holdDetectionOf.empty() && UserPathOf(path) == holdDetectionOf) {
            detectionHeld = true;
            WaitForSingleObject(m_release.Get(), INFINITE);
        }
        ++detections;
        return DetectFile(path.c_str(), identity, error);
    }
    CheckOutcome Repair(const FileToChange& file, int& error) override
    {
        ++repairsBegun;
        if (holdRepairs)
            WaitForSingleObject(m_release.Get(), INFINITE);
        else if (slowRepairs)
            Sleep(kSlowRepairMs);
        const CheckOutcome outcome = RepairFile(file, error);
        ++repairsEnded;
        return outcome;
    }
    // Lets every held check go on, now and later.
    void Release() { SetEvent(m_release.Get()); }

    std::atomic<int> detections{0};
    std::atomic<int> repairsBegun{0};
    std::atomic<int> repairsEnded{0};
    std::atomic<bool> slowRepairs{false};
    std::atomic<bool> holdRepairs{false};
    std::atomic<bool> detectionHeld{false};
    std::wstring holdDetectionOf; // set before the run starts

private:
    UniqueHandle m_release;
};

// The buttons and the status line as the user sees them.
struct ControlState {
    std::wstring startCaption;
    bool pauseEnabled = false;
    std::wstring pauseCaption;
    std::wstring status;

    bool operator==(const ControlState&) const = default;
};

void PrintTo(const ControlState& state, std::ostream* os)
{
    *os << "{start \"" << ToUtf8(state.startCaption) << "\", pause " << (state.pauseEnabled ? "enabled" : "disabled")
        << " \"" << ToUtf8(state.pauseCaption) << "\", status \"" << ToUtf8(state.status) << "\"}";
}

const std::wstring kStart = L"\u3000开\u3000始\u3000";
const std::wstring kStop = L"\u3000停\u3000止\u3000";
const std::wstring kPause = L"\u3000暂\u3000停\u3000";
const std::wstring kContinue = L"\u3000继\u3000续\u3000";

const ControlState kReady{kStart, false, kPause, L"请 单 击 “开 始” 启 动 扫 描"};
const ControlState kScanning{kStop, true, kPause, L"扫描中.."};
const ControlState kPaused{kStop, true, kContinue, L"暂停..."};
const ControlState kStopped{kStart, false, kPause, L"扫描停止"};
const ControlState kFinished{kStart, false, kPause, L"扫描完成"};

ControlState StateOf(HWND window)
{
    return ControlState{Text(GetDlgItem(window, IDC_BTN_START)),
                        IsWindowEnabled(GetDlgItem(window, IDC_BTN_PAUSE)) != FALSE,
                        Text(GetDlgItem(window, IDC_BTN_PAUSE)), Text(GetDlgItem(window, IDC_STATIC_STATUS))};
}

struct Row {
    std::wstring name;
    std::wstring result;
    std::wstring path;

    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << "{" << ToUtf8(row.name) << " | " << ToUtf8(row.result) << " | " << ToUtf8(row.path) << "}";
}

// What a message box showed, and the main window as it stood meanwhile.
struct SeenBox {
    std::wstring caption;
    std::wstring text;
    bool onWindowThread = false; // shown by the thread that runs the main window
    bool ownerEnabled = true;    // the main window could take input meanwhile
    ControlState controls;
};

// The main window as it stood while the disclaimer was up.
struct SeenDisclaimer {
    bool ownerVisible = true;
    int columns = 0;
    std::wstring status;
};

// On a thread of its own, finds every dialog shown over the main window:
// agrees to the disclaimer, and records every message box and presses its OK
// button.
class BoxCloser {
public:
    explicit BoxCloser(DWORD windowThread) : m_windowThread(windowThread), m_thread([this] { Run(); }) {}
    ~BoxCloser()
    {
        m_stop = true;
        m_thread.join();
    }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

    std::vector<SeenBox> Boxes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_boxes;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_boxes.size();
    }
    std::vector<SeenDisclaimer> Disclaimers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disclaimers;
    }
    // Runs on the closer's thread while a message box is up, before it is
    // closed.
    void OnShown(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onShown = std::move(hook);
    }

private:
    struct Search {
        DWORD windowThread;
        HWND box;
    };

    // A shown dialog owned by a window of the main window's thread.
    static BOOL CALLBACK Visit(HWND window, LPARAM context)
    {
        auto* search = reinterpret_cast<Search*>(context);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        HWND owner = GetWindow(window, GW_OWNER);
        if (std::wstring(className) == L"#32770" && owner != nullptr && IsWindowVisible(window) &&
            GetWindowThreadProcessId(owner, nullptr) == search->windowThread) {
            search->box = window;
            return FALSE;
        }
        return TRUE;
    }

    void Run()
    {
        while (!m_stop) {
            Search search{m_windowThread, nullptr};
            EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
            if (search.box == nullptr) {
                Sleep(5);
                continue;
            }
            const HWND box = search.box;
            const HWND owner = GetWindow(box, GW_OWNER);
            if (HWND agree = GetDlgItem(box, IDC_BTN_AGREE)) {
                SeenDisclaimer seen;
                seen.ownerVisible = IsWindowVisible(owner) != FALSE;
                HWND header = reinterpret_cast<HWND>(Ask(GetDlgItem(owner, IDC_LIST_RESULT), LVM_GETHEADER, 0, 0));
                seen.columns = static_cast<int>(Ask(header, HDM_GETITEMCOUNT, 0, 0));
                seen.status = Text(GetDlgItem(owner, IDC_STATIC_STATUS));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_disclaimers.push_back(seen);
                }
                PostMessageW(agree, BM_CLICK, 0, 0);
            } else {
                SeenBox seen;
                seen.caption = Text(box);
                seen.text = Text(GetDlgItem(box, 0xFFFF));
                seen.onWindowThread = GetWindowThreadProcessId(box, nullptr) == m_windowThread;
                seen.ownerEnabled = IsWindowEnabled(owner) != FALSE;
                seen.controls = StateOf(owner);
                std::function<void()> hook;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    hook = m_onShown;
                }
                if (hook)
                    hook();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_boxes.push_back(seen);
                }
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
            for (int wait = 0; wait < 1000 && IsWindow(box); ++wait)
                Sleep(5);
        }
    }

    DWORD m_windowThread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<SeenBox> m_boxes;
    std::vector<SeenDisclaimer> m_disclaimers;
    std::function<void()> m_onShown;
    std::thread m_thread;
};

// A tree of many small clean files whose scan lasts long enough to be
// paused, stopped and dropped upon. Made once, shared, never changed by a
// scan.
class LargeTree : public ::testing::Environment {
public:
    static const std::wstring& Path()
    {
        if (s_folder == nullptr) {
            s_folder = std::make_unique<DriveFolder>(L'F', L"large-tree");
            for (int folder = 0; folder < 30; ++folder) {
                wchar_t name[32];
                std::swprintf(name, 32, L"\\d%02d", folder);
                const std::wstring dir = s_folder->Path() + name;
                CreateDirectoryW(dir.c_str(), nullptr);
                for (int file = 0; file < 100; ++file) {
                    std::swprintf(name, 32, L"\\f%03d.txt", file);
                    const UniqueHandle created(CreateFileW((dir + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                    DWORD written = 0;
                    WriteFile(created.Get(), "x", 1, &written, nullptr);
                }
            }
        }
        return s_folder->Path();
    }
    void TearDown() override { s_folder.reset(); }

private:
    static inline std::unique_ptr<DriveFolder> s_folder;
};

[[maybe_unused]] ::testing::Environment* const g_largeTree = ::testing::AddGlobalTestEnvironment(new LargeTree);

// Many infected files in one folder: a scan of it repairs for a while.
class InfectedTree {
public:
    InfectedTree(const std::wstring& name, int count) : m_folder(L'F', name), m_count(count)
    {
        const std::vector<uint8_t> image = MakeInfectedImage();
        for (int n = 0; n < count; ++n)
            Put(File(n), image);
    }

    const std::wstring& Path() const { return m_folder.Path(); }
    int Count() const { return m_count; }
    std::wstring File(int n) const
    {
        wchar_t name[16];
        std::swprintf(name, 16, L"v%03d.exe", n);
        return m_folder / name;
    }

    struct Tally {
        int repaired = 0;
        int untouched = 0;
        std::vector<std::wstring> broken; // neither repaired nor as they were
    };
    Tally Examine() const
    {
        Tally tally;
        const std::vector<uint8_t> original = MakeInfectedImage();
        for (int n = 0; n < m_count; ++n) {
            const std::vector<uint8_t> bytes = Content(File(n));
            if (bytes == RepairedImage())
                ++tally.repaired;
            else if (bytes == original)
                ++tally.untouched;
            else
                tally.broken.push_back(File(n));
        }
        return tally;
    }

private:
    DriveFolder m_folder;
    int m_count;
};

// A Delphi installation with a tampered library unit and its backup, and the
// registry key that names it; the key is removed at the end.
class TamperedDelphi {
public:
    explicit TamperedDelphi(const std::wstring& name) : m_root(L'F', name)
    {
        Put(Unit(), kLibraryTampered);
        Put(Backup(), kLibraryBackup);
        m_registered = SetDelphiRootDir(L"5.0", m_root.Path());
    }
    ~TamperedDelphi() { RemoveBorlandKey(); }
    TamperedDelphi(const TamperedDelphi&) = delete;
    TamperedDelphi& operator=(const TamperedDelphi&) = delete;

    bool Registered() const { return m_registered; }
    std::wstring Unit() const { return m_root / L"Lib\\SysConst.dcu"; }
    std::wstring Backup() const { return m_root / L"Lib\\sysconst.bak"; }
    bool Restored() const { return !Exists(Backup()) && Content(Unit()) == kLibraryBackup; }
    bool LeftAlone() const { return Content(Backup()) == kLibraryBackup && Content(Unit()) == kLibraryTampered; }

private:
    DriveFolder m_root;
    bool m_registered = false;
};

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = 0xFF;
        InitCommonControlsEx(&controls);
        RemoveBorlandKey();
    }

    // Several files are in flight at once unless a test says otherwise.
    virtual unsigned CheckThreads() const { return 4; }

    void SetUp() override
    {
        // The disclaimer comes up inside Create.
        m_closer = std::make_unique<BoxCloser>(GetCurrentThreadId());
        m_dialog = std::make_unique<CSingleCleanDlg>(m_check, CheckThreads());
        ASSERT_TRUE(m_dialog->Create());
        m_window = m_dialog->GetSafeHwnd();
    }

    void TearDown() override
    {
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        m_check.Release();
        m_dialog->WaitForScanThreads();
        m_dialog.reset();
        m_closer.reset();
    }

    // Runs this thread's messages as the window's own loop would, until
    // `done` holds or `timeoutMs` has passed; whether `done` held.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kPatienceMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (!IsWindow(m_window) || !IsDialogMessageW(m_window, &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            if (done())
                return true;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)),
                                      QS_ALLINPUT);
        }
    }
    void PumpFor(DWORD ms)
    {
        PumpUntil([] { return false; }, ms);
    }
    // Until `count` boxes have been shown and closed.
    bool WaitForBoxes(size_t count)
    {
        return PumpUntil([&] { return m_closer->Count() >= count; });
    }

    HWND Item(int id) const { return GetDlgItem(m_window, id); }
    std::wstring TextOf(int id) const { return Text(Item(id)); }
    ControlState State() const { return StateOf(m_window); }
    void Click(int id) const { SendMessageW(Item(id), BM_CLICK, 0, 0); }

    // Drops `paths` on the window as the shell does: one HDROP with the wide
    // names one after the other and an empty one at the end. The handler
    // releases it.
    void Drop(const std::vector<std::wstring>& paths) const
    {
        size_t units = 1;
        for (const std::wstring& path : paths)
            units += path.size() + 1;
        HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->pt = POINT{10, 10};
        drop->fWide = TRUE;
        auto* names = reinterpret_cast<wchar_t*>(drop + 1);
        for (const std::wstring& path : paths) {
            std::copy(path.begin(), path.end(), names);
            names += path.size() + 1;
        }
        GlobalUnlock(memory);
        SendMessageW(m_window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    }

    int RowCount() const { return static_cast<int>(SendMessageW(Item(IDC_LIST_RESULT), LVM_GETITEMCOUNT, 0, 0)); }
    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        for (int item = 0; item < RowCount(); ++item)
            rows.push_back(Row{ItemText(item, 0), ItemText(item, 1), ItemText(item, 2)});
        return rows;
    }
    std::wstring ItemText(int item, int column) const
    {
        wchar_t text[4096] = {};
        LVITEMW request{};
        request.iSubItem = column;
        request.pszText = text;
        request.cchTextMax = 4096;
        SendMessageW(Item(IDC_LIST_RESULT), LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                     reinterpret_cast<LPARAM>(&request));
        return text;
    }

    // A key as the user presses it: posted to the control that has the
    // focus, so that it goes through the window's own message loop.
    void PressKey(UINT key)
    {
        const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, 0)) << 16;
        PostMessageW(GetFocus(), WM_KEYDOWN, key, 1 | scan);
        PostMessageW(GetFocus(), WM_KEYUP, key, 1 | scan | (LPARAM{3} << 30));
        PumpFor(20);
    }

    // A click of the mouse, which gives the button the focus as well.
    void ClickWithMouse(int id)
    {
        SendMessageW(Item(id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(Item(id), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        PumpFor(20);
    }

    SteerableCheck m_check;
    std::unique_ptr<CSingleCleanDlg> m_dialog;
    HWND m_window = nullptr;
    std::unique_ptr<BoxCloser> m_closer;
};

// The same behaviour whether files are checked one at a time or several
// at once.
class OnThreads : public MainWindow, public ::testing::WithParamInterface<unsigned> {
protected:
    unsigned CheckThreads() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(CheckThreads, OnThreads, ::testing::Values(1u, 4u),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

TEST_F(MainWindow, OpensIdleWithItsTextsColumnsAndStartFocused)
{
    // The disclaimer came first, over a window without columns or status.
    const std::vector<SeenDisclaimer> disclaimers = m_closer->Disclaimers();
    ASSERT_EQ(disclaimers.size(), 1u);
    EXPECT_FALSE(disclaimers[0].ownerVisible);
    EXPECT_EQ(disclaimers[0].columns, 0);
    EXPECT_EQ(disclaimers[0].status, L"状态");

    EXPECT_EQ(State(), kReady);
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), L"扫描0个文件.发现0个病毒");
    EXPECT_EQ(TextOf(IDC_STATIC_CURPATH), L"");
    EXPECT_EQ(TextOf(IDC_BTN_ABOUT), L"\u3000关\u3000于\u3000");
    EXPECT_EQ(Text(m_window), L"Tovek病毒专杀工具（v1.5）");
    EXPECT_EQ(GetFocus(), Item(IDC_BTN_START));
    EXPECT_EQ(RowCount(), 0);

    const HWND list = Item(IDC_LIST_RESULT);
    EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x21);
    struct Column {
        std::wstring heading;
        int width;
        int format;
    };
    const Column expected[] = {
        {L"\u3000 文\u3000件\u3000名\u3000", 105, LVCFMT_LEFT},
        {L"\u3000处 理 结 果\u3000", 99, LVCFMT_CENTER},
        {L"\u3000\u3000\u3000\u3000\u3000文\u3000\u3000\u3000\u3000\u3000件\u3000\u3000\u3000\u3000\u3000路"
         L"\u3000\u3000\u3000\u3000\u3000径",
         349, LVCFMT_LEFT},
    };
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);
    for (int index = 0; index < 3; ++index) {
        wchar_t heading[128] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = heading;
        column.cchTextMax = 128;
        ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
        EXPECT_EQ(std::wstring(heading), expected[index].heading) << "column " << index;
        EXPECT_EQ(column.cx, expected[index].width) << "column " << index;
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, expected[index].format) << "column " << index;
    }
}

enum class Action { DropLargeTree, ClickStart, ClickPause, DropSmallFolder };

struct Step {
    Action action;
    ControlState after;
};

struct ControlCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

class Controls : public MainWindow, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Controls, EveryStepLeavesTheButtonsAndStatusOfItsState)
{
    DriveFolder small(L'F', L"small-drop");
    Put(small / L"one.exe", MakeCleanImage());
    for (const Step& step : GetParam().steps) {
        switch (step.action) {
        case Action::DropLargeTree:
            Drop({LargeTree::Path()});
            break;
        case Action::ClickStart:
            Click(IDC_BTN_START);
            break;
        case Action::ClickPause:
            Click(IDC_BTN_PAUSE);
            break;
        case Action::DropSmallFolder:
            Drop({small.Path()});
            break;
        }
        PumpFor(20);
        ASSERT_EQ(State(), step.after) << "after step " << static_cast<int>(&step - GetParam().steps.data());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Controls,
    ::testing::Values(
        ControlCase{"PauseContinueStop",
                    {{Action::DropLargeTree, kScanning},
                     {Action::ClickPause, kPaused},
                     {Action::ClickPause, kScanning},
                     {Action::ClickStart, kStopped}}},
        // The Pause button must not keep "Continue" for the next run.
        ControlCase{"PauseThenStop",
                    {{Action::DropLargeTree, kScanning},
                     {Action::ClickPause, kPaused},
                     {Action::ClickStart, kStopped},
                     {Action::DropLargeTree, kScanning},
                     {Action::ClickStart, kStopped}}},
        // A drop while scanning stops, also a paused run.
        ControlCase{"DropWhilePaused",
                    {{Action::DropLargeTree, kScanning},
                     {Action::ClickPause, kPaused},
                     {Action::DropSmallFolder, kStopped}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(OnThreads, StartThenStopAtOnceEndsWithCountsThatAgreeWithTheRows)
{
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kScanning);
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kStopped);

    // A thread still finishing its file may add that file's row and counts,
    // and nothing of any later file; each checking thread may end the read
    // it was in.
    const int detections = m_check.detections;
    PumpFor(300);
    EXPECT_LE(m_check.detections, detections + static_cast<int>(CheckThreads()));
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(FoundOnCountsLine(TextOf(IDC_STATIC_COUNTS)), RowCount());
    EXPECT_EQ(m_closer->Count(), 0u);
}

TEST_P(OnThreads, DroppedFolderIsRepairedCountedAndListedInWalkOrder)
{
    DriveFolder folder(L'F', L"mixed-drop");
    const std::wstring repairable = folder / L"a-repairable.exe";
    const std::wstring unrepairable = folder / L"b-unrepairable.exe";
    const std::wstring clean = folder / L"c-clean.exe";
    const std::wstring nested = folder / L"子目录\\病毒.exe";
    Put(repairable, MakeInfectedImage());
    Put(unrepairable, MakeUnrepairableImage());
    Put(clean, MakeCleanImage());
    Put(nested, MakeInfectedImage());
    const std::string unrepairableOnHost = HostPath(unrepairable);

    Drop({folder.Path()});
    ASSERT_TRUE(WaitForBoxes(1));

    const SeenBox summary = m_closer->Boxes().front();
    EXPECT_EQ(summary.caption, L"扫描完成");
    EXPECT_EQ(summary.text, SummaryText(4, 3, 2, 1));
    const std::vector<Row> expected = {
        {L"a-repairable.exe", L"清除成功", repairable},
        {L"b-unrepairable.exe", L"清除失败已删至回收站", unrepairable},
        {L"病毒.exe", L"清除成功", nested},
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), CountsLine(4, 3));
    // Completion leaves the current-path line at the last entry walked.
    EXPECT_EQ(TextOf(IDC_STATIC_CURPATH), nested);
    EXPECT_EQ(State(), kFinished);

    EXPECT_EQ(Content(repairable), RepairedImage());
    EXPECT_EQ(Content(nested), RepairedImage());
    EXPECT_EQ(Content(clean), MakeCleanImage());
    EXPECT_FALSE(Exists(unrepairable));
    const auto trashed = TrashedFileNames();
    EXPECT_TRUE(std::any_of(trashed.begin(), trashed.end(), [&](const std::string& name) {
        return name.rfind("b-unrepairable.exe", 0) == 0 && TrashedFrom(name) == unrepairableOnHost;
    })) << "not in the recycle bin: " << unrepairableOnHost;
}

// A 32-bit program on 64-bit Windows is shown SysWOW64 where System32 is:
// the scan thread must see both as they are on disk, each file once.
TEST_F(MainWindow, DroppedWindowsFolderIsScannedAsItIsOnDiskEachFileOnce)
{
    const SystemFolderProbes probes;
    if (!probes.Planted())
        GTEST_SKIP() << "not a 64-bit Windows";

    Drop({probes.WindowsFolder()});
    ASSERT_TRUE(WaitForBoxes(1));

    std::vector<std::wstring> found;
    for (const Row& row : Rows()) {
        found.push_back(Lowered(row.path));
        EXPECT_EQ(row.result, L"清除成功") << ToUtf8(row.path);
    }
    EXPECT_EQ(found, (std::vector<std::wstring>{Lowered(probes.InSystem32()), Lowered(probes.InSysWow64())}));
    EXPECT_EQ(probes.ContentOnDisk(probes.InSystem32()), RepairedImage());
    EXPECT_EQ(probes.ContentOnDisk(probes.InSysWow64()), RepairedImage());
}

TEST_F(MainWindow, CompletedRunShowsItsSummaryFromTheIdleWindowThatTakesNoInput)
{
    DriveFolder folder(L'F', L"clean-drop");
    Put(folder / L"one.exe", MakeCleanImage());

    Drop({folder / L"one.exe"});
    ASSERT_TRUE(WaitForBoxes(1));

    const SeenBox summary = m_closer->Boxes().front();
    EXPECT_EQ(summary.caption, L"扫描完成");
    EXPECT_EQ(summary.text, L"完成！共扫描文件1个，发现病毒0个，清除成功0个，失败0个。");
    // Idle before the box is up, and the box keeps every click away.
    EXPECT_TRUE(summary.onWindowThread);
    EXPECT_FALSE(summary.ownerEnabled);
    EXPECT_EQ(summary.controls, kFinished);

    EXPECT_TRUE(IsWindowEnabled(m_window));
    EXPECT_EQ(State(), kFinished);
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), CountsLine(1, 0));
    EXPECT_EQ(RowCount(), 0);
}

TEST_F(MainWindow, EveryDroppedItemIsMadeNormalButOnlyTheLastIsScanned)
{
    DriveFolder folder(L'F', L"two-drop");
    const std::wstring first = folder / L"a.exe";
    const std::wstring second = folder / L"b.exe";
    for (const std::wstring& path : {first, second}) {
        Put(path, MakeInfectedImage());
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    }

    Drop({first, second});
    ASSERT_TRUE(WaitForBoxes(1));

    for (const std::wstring& path : {first, second})
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u)
            << ToUtf8(path);
    EXPECT_EQ(m_closer->Boxes().front().text, SummaryText(1, 1, 1, 0));
    EXPECT_EQ(Rows(), (std::vector<Row>{{L"b.exe", L"清除成功", second}}));
    EXPECT_EQ(Content(first), MakeInfectedImage());
    EXPECT_EQ(Content(second), RepairedImage());
}

// A dropped item is kept whole, however long its path: the deep folder is
// scanned, its file repaired and shown under the path as the user knows it.
TEST_F(MainWindow, DroppedItemOfAnyLengthIsScannedWhole)
{
    DriveFolder folder(L'F', L"long-drop");
    const std::wstring earlier = folder / L"a.exe";
    Put(earlier, MakeInfectedImage());
    ASSERT_TRUE(SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_READONLY));
    std::wstring deep = folder.Path();
    while (deep.size() < 1400)
        deep += L"\\" + std::wstring(100, L'x');
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(L"\\\\?\\" + deep)));
    const std::wstring infected = deep + L"\\v.exe";
    Put(L"\\\\?\\" + infected, MakeInfectedImage());

    Drop({earlier, deep});
    ASSERT_TRUE(WaitForBoxes(1));

    EXPECT_EQ(m_closer->Boxes().front().text, SummaryText(1, 1, 1, 0));
    EXPECT_EQ(Rows(), (std::vector<Row>{{L"v.exe", L"清除成功", infected}}));
    EXPECT_EQ(Content(L"\\\\?\\" + infected), RepairedImage());
    EXPECT_EQ(Content(earlier), MakeInfectedImage()) << "an earlier item took the last one's place";
    EXPECT_EQ(GetFileAttributesW(earlier.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_P(OnThreads, PauseHaltsTheWalkUntilContinue)
{
    Drop({LargeTree::Path()});
    ASSERT_TRUE(PumpUntil([&] { return m_check.detections >= 20; }));
    Click(IDC_BTN_PAUSE);
    PumpFor(100); // the file in hand may still be finished
    const int checked = m_check.detections;
    const std::wstring counts = TextOf(IDC_STATIC_COUNTS);
    const std::wstring path = TextOf(IDC_STATIC_CURPATH);
    EXPECT_NE(path, L"") << "a paused run shows the entry it stopped at";

    PumpFor(400);
    EXPECT_EQ(m_check.detections, checked);
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), counts);
    EXPECT_EQ(TextOf(IDC_STATIC_CURPATH), path);

    Click(IDC_BTN_PAUSE);
    EXPECT_TRUE(PumpUntil([&] { return m_check.detections >= checked + 10 && TextOf(IDC_STATIC_COUNTS) != counts; }));
    Click(IDC_BTN_START);
}

// Files are read ahead of the one the window shows: a Pause while one of
// them is still being read counts, repairs and reads nothing more (but the
// reads under way) until Continue.
TEST_P(OnThreads, PauseWithFilesInFlightCountsNothingMoreUntilContinue)
{
    m_check.holdDetectionOf = LargeTree::Path() + L"\\d02\\f050.txt";
    Drop({LargeTree::Path()});
    ASSERT_TRUE(PumpUntil([&] { return m_check.detectionHeld.load(); }));
    Click(IDC_BTN_PAUSE);
    EXPECT_EQ(State(), kPaused);
    const std::wstring counts = TextOf(IDC_STATIC_COUNTS);
    const std::wstring path = TextOf(IDC_STATIC_CURPATH);
    const int read = m_check.detections;
    m_check.Release();

    PumpFor(400);
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), counts);
    EXPECT_EQ(TextOf(IDC_STATIC_CURPATH), path);
    EXPECT_LE(m_check.detections, read + static_cast<int>(CheckThreads()));

    Click(IDC_BTN_PAUSE);
    ASSERT_TRUE(WaitForBoxes(1)) << "the run did not go on";
    EXPECT_EQ(m_closer->Boxes().front().text, SummaryText(3000, 0, 0, 0));
}

// Whatever was in flight when Stop came, the window counts and lists the
// files it repaired, and those alone: every other file is as it was.
TEST_P(OnThreads, StopWithFilesInFlightCountsExactlyTheFilesRepaired)
{
    InfectedTree tree(L"stop-in-flight", 60);
    // A file half-way is held in its check, so that the run cannot have ended
    // when Stop comes, however fast the files before it went.
    m_check.holdDetectionOf = tree.File(30);
    Drop({tree.Path()});
    ASSERT_TRUE(PumpUntil([&] { return m_check.detectionHeld.load(); }));
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kStopped);
    // The files in flight end after the Stop; their rows come as they do.
    m_check.Release();
    ASSERT_TRUE(PumpUntil([&] {
        const int ended = m_check.repairsEnded.load();
        return m_check.repairsBegun.load() == ended && RowCount() == ended;
    }));
    PumpFor(300);

    const InfectedTree::Tally tally = tree.Examine();
    EXPECT_TRUE(tally.broken.empty());
    EXPECT_EQ(tally.repaired, m_check.repairsEnded.load());
    EXPECT_EQ(tally.repaired + tally.untouched, tree.Count());
    EXPECT_EQ(RowCount(), tally.repaired);
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), CountsLine(tally.repaired, tally.repaired));
    for (int n = 0; n < RowCount(); ++n)
        EXPECT_EQ(ItemText(n, 2), tree.File(n)) << "rows in walk order";
}

// Pause takes effect between files: a Pause while the last file is repaired
// lets the run complete; the window is then idle in every respect, and the
// next run starts running.
struct LastFileCase {
    const char* name;
    bool dropFolder; // the last file of a dropped folder, or a dropped file
};

void PrintTo(const LastFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class PauseDuringLastFile : public MainWindow, public ::testing::WithParamInterface<LastFileCase> {};

TEST_P(PauseDuringLastFile, RunCompletesIdleAndTheNextStartRuns)
{
    DriveFolder folder(L'F', L"last-file");
    Put(folder / L"a.exe", MakeCleanImage());
    Put(folder / L"z.exe", MakeInfectedImage());
    m_check.holdRepairs = true;

    Drop({GetParam().dropFolder ? folder.Path() : folder / L"z.exe"});
    ASSERT_TRUE(PumpUntil([&] { return m_check.repairsBegun.load() == 1; }));
    Click(IDC_BTN_PAUSE);
    EXPECT_EQ(State(), kPaused);
    m_check.Release();
    ASSERT_TRUE(WaitForBoxes(1)) << "the run did not complete";
    EXPECT_EQ(m_closer->Boxes().front().controls, kFinished);
    EXPECT_EQ(m_closer->Boxes().front().text, SummaryText(GetParam().dropFolder ? 2 : 1, 1, 1, 0));
    EXPECT_EQ(State(), kFinished);

    const int checked = m_check.detections;
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kScanning);
    EXPECT_TRUE(PumpUntil([&] { return m_check.detections > checked; })) << "the next run began paused";
    Click(IDC_BTN_START);
}

INSTANTIATE_TEST_SUITE_P(Items, PauseDuringLastFile,
                         ::testing::Values(LastFileCase{"DroppedFile", false}, LastFileCase{"LastFileOfAFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, DropWhileScanningStopsAndNextStartScansItWithoutTheLibraryStep)
{
    TamperedDelphi delphi(L"delphi-drop");
    ASSERT_TRUE(delphi.Registered());
    DriveFolder dropped(L'F', L"dropped-while-scanning");
    const std::wstring infected = dropped / L"v.exe";
    Put(infected, MakeInfectedImage());

    Drop({LargeTree::Path()});
    ASSERT_EQ(State(), kScanning);
    Drop({dropped.Path()});
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(Content(infected), MakeInfectedImage()) << "the drop that stops also scanned";

    Click(IDC_BTN_START);
    ASSERT_TRUE(WaitForBoxes(1));

    const std::vector<SeenBox> boxes = m_closer->Boxes();
    ASSERT_EQ(boxes.size(), 1u) << "a box besides the summary, the library notice?";
    EXPECT_EQ(boxes[0].text, SummaryText(1, 1, 1, 0));
    EXPECT_EQ(Rows(), (std::vector<Row>{{L"v.exe", L"清除成功", infected}}));
    EXPECT_EQ(Content(infected), RepairedImage());
    EXPECT_TRUE(delphi.LeftAlone());
}

TEST_F(MainWindow, LibraryStepRunsOnAFullStartOnlyAndItsNoticeComesBeforeTheWalk)
{
    TamperedDelphi delphi(L"delphi-full");
    ASSERT_TRUE(delphi.Registered());
    DriveFolder folder(L'F', L"clean-before-full");
    Put(folder / L"one.exe", MakeCleanImage());

    Drop({folder / L"one.exe"});
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_TRUE(delphi.LeftAlone()) << "a drop ran the library step";

    // The completed drop leaves drop mode: Start covers the drives again.
    bool restoredWhileShown = false;
    int checkedWhileShown = -1;
    const int checkedBefore = m_check.detections;
    m_closer->OnShown([&] {
        restoredWhileShown = delphi.Restored();
        Sleep(150); // a walk running meanwhile would check files
        checkedWhileShown = m_check.detections - checkedBefore;
    });
    Click(IDC_BTN_START);
    m_closer->OnShown({});

    const std::vector<SeenBox> boxes = m_closer->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, L"Tovek专杀");
    EXPECT_EQ(boxes[1].text, L"发现本机Delphi程序文件被篡改！专杀已修复此文件。点击“确定”进行全盘文件扫描。");
    EXPECT_TRUE(boxes[1].onWindowThread);
    EXPECT_FALSE(boxes[1].ownerEnabled);
    EXPECT_TRUE(restoredWhileShown);
    EXPECT_EQ(checkedWhileShown, 0);

    EXPECT_EQ(State(), kScanning);
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kStopped);
    EXPECT_TRUE(delphi.Restored());
}

TEST_P(OnThreads, StopWaitsAtMostItsTimeAndLetsTheRepairInProgressEnd)
{
    InfectedTree tree(L"stop-tree", 10);
    m_check.slowRepairs = true;
    Drop({tree.Path()});
    ASSERT_TRUE(PumpUntil([&] { return m_check.repairsBegun > 0; }));

    const ULONGLONG before = GetTickCount64();
    Click(IDC_BTN_START);
    EXPECT_LT(GetTickCount64() - before, 400u) << "Stop waited for the repair";
    EXPECT_EQ(State(), kStopped);

    m_dialog->WaitForScanThreads();
    EXPECT_EQ(m_check.repairsBegun, 1) << "the run went on after Stop";
    EXPECT_EQ(m_check.repairsEnded, 1) << "the thread was ended inside a repair";
    const InfectedTree::Tally tally = tree.Examine();
    EXPECT_EQ(tally.repaired, 1);
    EXPECT_EQ(tally.untouched, tree.Count() - 1);
}

// The file a stopped run was repairing is repaired all the same: its row and
// its count come once the thread is done, as long as no new run has started.
TEST_P(OnThreads, FileRepairedAfterStopGetsItsRowAndItsCount)
{
    InfectedTree tree(L"late-row-tree", 10);
    m_check.holdRepairs = true;
    Drop({tree.Path()});
    ASSERT_TRUE(PumpUntil([&] { return m_check.repairsBegun > 0; }));
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(RowCount(), 0);

    m_check.Release();
    ASSERT_TRUE(PumpUntil([&] { return RowCount() == 1; })) << "the repaired file has no row";
    PumpFor(100);
    EXPECT_EQ(Rows(), (std::vector<Row>{{L"v000.exe", L"清除成功", tree.File(0)}}));
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), CountsLine(1, 1));
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(m_closer->Count(), 0u);
    EXPECT_EQ(m_check.repairsEnded, 1);
    EXPECT_EQ(tree.Examine().repaired, 1);
}

TEST_P(OnThreads, StoppedThreadStillInItsFileEndsItAndOnlyThenTheNextRunStarts)
{
    InfectedTree tree(L"held-stop-tree", 40);
    m_check.holdRepairs = true;
    Drop({tree.Path()});
    ASSERT_TRUE(PumpUntil([&] { return m_check.repairsBegun > 0; }));
    // The held repair outlasts the wait of Stop; Start comes at once.
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kStopped);
    const int checked = m_check.detections;
    Click(IDC_BTN_START);
    EXPECT_EQ(State(), kScanning);
    PumpFor(200);
    EXPECT_EQ(m_check.detections, checked) << "the new run started beside the stopped one";
    EXPECT_EQ(Content(tree.File(0)), MakeInfectedImage());

    // Released, the stopped thread repairs the file it had reached; its row
    // belongs to the list the new run cleared.
    m_check.holdRepairs = false;
    m_check.Release();
    ASSERT_TRUE(WaitForBoxes(1)) << "the new run never started";
    const int found = tree.Count() - 1;
    EXPECT_EQ(m_closer->Boxes().front().text, SummaryText(tree.Count(), found, found, 0));
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(static_cast<int>(rows.size()), found);
    EXPECT_EQ(rows.front().path, tree.File(1));
    EXPECT_EQ(TextOf(IDC_STATIC_COUNTS), CountsLine(tree.Count(), found));
    EXPECT_EQ(tree.Examine().repaired, tree.Count());
}

// Enter clicks the push button that has the focus, however the focus came
// there; the key goes through the window's own message loop.
enum class FocusBy { StartUp, Tab, Click, FinishedScan };

struct EnterCase {
    const char* name;
    FocusBy focusBy;
    int button;
};

void PrintTo(const EnterCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnterOnFocusedButton : public MainWindow, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterOnFocusedButton, ClicksThatButton)
{
    const EnterCase& c = GetParam();
    DriveFolder folder(L'F', L"enter-drop");
    Put(folder / L"one.exe", MakeCleanImage());
    // Pause is enabled only while scanning.
    const bool scanning = c.button == IDC_BTN_PAUSE;
    if (scanning)
        Drop({LargeTree::Path()});

    switch (c.focusBy) {
    case FocusBy::StartUp:
        break;
    case FocusBy::Tab:
        for (int presses = 0; GetFocus() != Item(c.button) && presses < 5; ++presses)
            PressKey(VK_TAB);
        break;
    case FocusBy::Click:
        // A click gives the button the focus: About's box is closed again, a
        // scan started by Start is stopped by a second click.
        ClickWithMouse(c.button);
        if (c.button == IDC_BTN_START)
            ClickWithMouse(c.button);
        break;
    case FocusBy::FinishedScan:
        Drop({folder / L"one.exe"});
        ASSERT_TRUE(WaitForBoxes(1));
        SetFocus(Item(IDC_BTN_START));
        break;
    }
    ASSERT_EQ(GetFocus(), Item(c.button));
    const size_t boxes = m_closer->Count();
    const ControlState before = State();

    PressKey(VK_RETURN);
    ASSERT_TRUE(IsWindow(m_window)) << "Enter ended the window";
    switch (c.button) {
    case IDC_BTN_START:
        EXPECT_EQ(State(), kScanning) << "from " << ToUtf8(before.status);
        Click(IDC_BTN_START);
        break;
    case IDC_BTN_PAUSE:
        EXPECT_EQ(State(), kPaused);
        Click(IDC_BTN_START);
        break;
    case IDC_BTN_ABOUT:
        EXPECT_TRUE(WaitForBoxes(boxes + 1)) << "no About box";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, EnterOnFocusedButton,
    ::testing::Values(EnterCase{"StartAtStartUp", FocusBy::StartUp, IDC_BTN_START},
                      EnterCase{"StartAfterAFinishedScan", FocusBy::FinishedScan, IDC_BTN_START},
                      EnterCase{"StartByClick", FocusBy::Click, IDC_BTN_START},
                      EnterCase{"PauseByTab", FocusBy::Tab, IDC_BTN_PAUSE},
                      EnterCase{"AboutByTab", FocusBy::Tab, IDC_BTN_ABOUT},
                      EnterCase{"AboutByClick", FocusBy::Click, IDC_BTN_ABOUT}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndingKey {
    const char* name;
    UINT key;
    int focus; // the control that has the focus when the key is pressed
};

void PrintTo(const EndingKey& k, std::ostream* os)
{
    *os << k.name;
}

class KeyWhileScanning : public MainWindow, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(KeyWhileScanning, EndsTheDialogAtOnceAndTheRepairInProgressStillEnds)
{
    InfectedTree tree(L"key-tree", 10);
    m_check.slowRepairs = true;
    Drop({tree.Path()});
    ASSERT_TRUE(PumpUntil([&] { return m_check.repairsBegun > 0; }));

    SetFocus(Item(GetParam().focus));
    PostMessageW(GetFocus(), WM_KEYDOWN, GetParam().key, 1);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(m_window); }, 2000)) << "the dialog did not end";
    EXPECT_EQ(m_check.repairsEnded, 0) << "the dialog waited for the repair";

    // Told to stop, the thread finishes the file in hand and no other.
    PumpFor(kSlowRepairMs + 100);
    EXPECT_EQ(m_check.repairsBegun, 1) << "the scan went on after the dialog ended";
    m_dialog->WaitForScanThreads();
    EXPECT_EQ(m_check.repairsEnded, 1) << "the application may end before the repair does";
    const InfectedTree::Tally tally = tree.Examine();
    EXPECT_EQ(tally.repaired, 1);
    EXPECT_EQ(tally.untouched, tree.Count() - 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyWhileScanning,
                         ::testing::Values(EndingKey{"EscapeOnStart", VK_ESCAPE, IDC_BTN_START},
                                           EndingKey{"EscapeOnList", VK_ESCAPE, IDC_LIST_RESULT},
                                           EndingKey{"EnterOnList", VK_RETURN, IDC_LIST_RESULT}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
