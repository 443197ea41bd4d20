#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Asks the maker's updater program whether a newer version exists, on a
// thread of its own, and tells the main window.

// Exit codes of the updater.
constexpr DWORD kUpdatePending = 100;   // the About button blinks until About is opened
constexpr DWORD kUpdateOpenPage = 101; // the download page opens at once

// Posted to the main window by the update-check thread when the updater
// answered kUpdatePending.
constexpr UINT WM_UPDATE_PENDING = WM_APP + 32;

// The blink timer of the main window.
constexpr UINT_PTR UPDATE_TIMER_ID = 1;
constexpr UINT kBlinkPeriodMs = 500;

// The updater's command line for the program at `modulePath`: the fixed
// prefix "kzupdate.exe R51738604 v1.5 " and the program's file name with its
// extension. False when the name does not fit the 260-unit buffer of the
// command line: it is never cut to another name.
bool BuildUpdaterCommandLine(const wchar_t* modulePath, std::wstring& commandLine);

// The updater beside the program at `modulePath`; false when the path has no
// folder part.
bool UpdaterProgramPath(const wchar_t* modulePath, std::wstring& programPath);

// Starts the updater in the program's own folder and waits for it without a
// time limit: its exit code, or none when it could not be started. Its
// command line begins "kzupdate.exe" all the same.
std::optional<DWORD> RunUpdater();

// The thread started at the end of the main window's initialisation; `window`
// is the main window's handle. Never waited for.
DWORD WINAPI UpdateCheckThreadProc(void* window);

// Opens the maker's download page with the shell.
void OpenDownloadPage();

// Paints `bitmap` stretched over `rect` of `dc`; nothing when either is missing.
void DrawButtonFrame(HBITMAP bitmap, const RECT& rect, HDC dc);
