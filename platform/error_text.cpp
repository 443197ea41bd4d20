/*
 * Turns an error code into one line of UTF-8. The tool's own codes get fixed texts, and others get
 * the system's message, with trailing line breaks, spaces and full stops trimmed.
 */
#include "platform/error_text.h"

#if defined(_WIN32)
#include "platform/path_text.h"
#include "platform/win_handles.h"
#else
#include <system_error>
#endif

std::string ErrorText(int error)
{
    switch (error) {
    case kIsALink:
        return "a link: nothing is changed through it";
    case kNotARegularFile:
        return "not a regular file";
    case kNotTheFileChecked:
        return "not the file that was checked: another one took its name";
    default:
        break;
    }
#if defined(_WIN32)
    // The wide form, so that a Chinese Windows's texts reach the UTF-8 output whole.
    LocalMemory<wchar_t*> buffer;
    // Language 0 lets the system choose the language; the call returns 0 when it has no text.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(buffer.Receive()), 0, nullptr);
    // On failure the buffer stays null, and an empty literal with length 0 stands in.
    std::string text = WideToUtf8(std::wstring_view(buffer.Get() != nullptr ? buffer.Get() : L"", length));
#else
    std::string text = std::system_category().message(error);
#endif
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // When nothing remains, the number itself is used, for example "error 1234".
    return text.empty() ? "error " + std::to_string(error) : text;
}
