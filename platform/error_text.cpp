#include "platform/error_text.h"

#if defined(_WIN32)
#include "platform/path_text.h"

#include <windows.h>
#else
#include <system_error>
#endif

std::string ErrorText(int error)
{
#if defined(_WIN32)
    // The wide form, so that a Chinese Windows's texts reach the UTF-8 output whole.
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr)
        LocalFree(buffer);
    std::string text = WideToUtf8(wide);
#else
    std::string text = std::system_category().message(error);
#endif
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}
