#pragma once

// The texts of the main window and of the scan run, as the user sees them.
// "\u3000" is the ideographic space that spaces the button captions.

inline constexpr wchar_t kCaptionStart[] = L"\u3000开\u3000始\u3000";
inline constexpr wchar_t kCaptionStop[] = L"\u3000停\u3000止\u3000";
inline constexpr wchar_t kCaptionPause[] = L"\u3000暂\u3000停\u3000";
inline constexpr wchar_t kCaptionContinue[] = L"\u3000继\u3000续\u3000";
inline constexpr wchar_t kCaptionAbout[] = L"\u3000关\u3000于\u3000";

inline constexpr wchar_t kStatusReady[] = L"请 单 击 “开 始” 启 动 扫 描";
inline constexpr wchar_t kStatusScanning[] = L"扫描中..";
inline constexpr wchar_t kStatusPaused[] = L"暂停...";
inline constexpr wchar_t kStatusStopped[] = L"扫描停止";
inline constexpr wchar_t kStatusFinished[] = L"扫描完成";
inline constexpr wchar_t kSummaryCaption[] = L"扫描完成";

inline constexpr wchar_t kColumnName[] = L"\u3000 文\u3000件\u3000名\u3000";
inline constexpr wchar_t kColumnResult[] = L"\u3000处 理 结 果\u3000";
inline constexpr wchar_t kColumnPath[] =
    L"\u3000\u3000\u3000\u3000\u3000文\u3000\u3000\u3000\u3000\u3000件\u3000\u3000\u3000\u3000\u3000路\u3000\u3000\u3000\u3000\u3000径";

inline constexpr wchar_t kResultRepaired[] = L"清除成功";
inline constexpr wchar_t kResultRecycled[] = L"清除失败已删至回收站";
inline constexpr wchar_t kResultNotRemoved[] = L"清除失败";

