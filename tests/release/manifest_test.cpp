// What each shipped program declares to Windows in its manifest, read from
// the built file as the loader reads it: the resource itself, and the
// activation context the system makes of it.

#include "tests/support/utf8.h"
#include "tests/support/wine_drives.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// The Windows versions both programs are made for, as supportedOS entries
// name them.
const GUID kWindowsVista = {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}};
const GUID kWindows7 = {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}};
const GUID kWindows8 = {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}};
const GUID kWindows81 = {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}};
const GUID kWindows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};

const wchar_t kSettings2005[] = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const wchar_t kSettings2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

struct ManifestCase {
    const char* name;
    std::string hostPath;
    bool window; // the window program: common controls 6 and DPI awareness
};

void PrintTo(const ManifestCase& param, std::ostream* out)
{
    *out << param.name;
}

struct ActivationContextDeleter {
    void operator()(HANDLE context) const { ::ReleaseActCtx(context); }
};
using ActivationContext = std::unique_ptr<std::remove_pointer_t<HANDLE>, ActivationContextDeleter>;

// The activation context the loader makes of the program's manifest
// (resource 1 of type RT_MANIFEST); null, with the last error, when it
// refuses it.
ActivationContext ContextOf(const std::wstring& program)
{
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = ::CreateActCtxW(&request);
    return ActivationContext(context == INVALID_HANDLE_VALUE ? nullptr : context);
}

// The text of the program's manifest resource.
std::string ManifestText(const std::wstring& program)
{
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> module(
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE),
        &FreeLibrary);
    if (module == nullptr)
        return {};
    HRSRC found = ::FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    HGLOBAL loaded = found != nullptr ? ::LoadResource(module.get(), found) : nullptr;
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr)
        return {};
    return std::string(static_cast<const char*>(data), ::SizeofResource(module.get(), found));
}

// The supportedOS entries of a context. Windows 10 1903 added a field to
// each element, so the element's size is read off the answer's length.
std::vector<GUID> SupportedSystems(HANDLE context)
{
    std::vector<BYTE> answer(4096);
    SIZE_T length = 0;
    if (!::QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, answer.data(),
                        answer.size(), &length) ||
        length < sizeof(DWORD))
        return {};
    DWORD count = 0;
    std::memcpy(&count, answer.data(), sizeof count);
    // Elements of 20 bytes right after the count, or of 32 (with the
    // 64-bit field) at the next multiple of 8.
    size_t start = 0;
    size_t stride = 0;
    if (length == 4 + size_t{20} * count) {
        start = 4;
        stride = 20;
    } else if (length == 8 + size_t{32} * count) {
        start = 8;
        stride = 32;
    } else {
        return {};
    }
    std::vector<GUID> systems;
    for (DWORD n = 0; n < count; ++n) {
        const BYTE* element = answer.data() + start + n * stride;
        GUID id;
        DWORD type = 0;
        std::memcpy(&id, element, sizeof id);
        std::memcpy(&type, element + sizeof id, sizeof type);
        if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
            systems.push_back(id);
    }
    return systems;
}

// A setting of the application's windowsSettings; empty when it has none.
std::wstring WindowsSetting(HANDLE context, const wchar_t* space, const wchar_t* name)
{
    wchar_t value[256] = {};
    SIZE_T written = 0;
    if (!::QueryActCtxSettingsW(0, context, space, name, value, 256, &written))
        return {};
    return value;
}

class ShippedManifest : public testing::TestWithParam<ManifestCase> {
protected:
    std::wstring Program() const { return PathOfHostFile(GetParam().hostPath); }
};

TEST_P(ShippedManifest, IsAResourceTheLoaderTakes)
{
    const std::string text = ManifestText(Program());
    ASSERT_FALSE(text.empty()) << "no manifest resource";
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(ContextOf(Program()), nullptr) << "refused, error " << ::GetLastError();
}

// Without a requested level, Windows would let a 32-bit program's writes
// that its user may not make go to a private copy in VirtualStore; a UI
// access request would need a signed program in a safe folder.
TEST_P(ShippedManifest, RunsAsTheUserWhoStartsItWithoutFileVirtualisation)
{
    const ActivationContext context = ContextOf(Program());
    ASSERT_NE(context, nullptr);
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    SIZE_T length = 0;
    ASSERT_TRUE(::QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext, &level,
                               sizeof level, &length));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);
}

TEST_P(ShippedManifest, NamesEveryWindowsFromVistaToEleven)
{
    const ActivationContext context = ContextOf(Program());
    ASSERT_NE(context, nullptr);
    const std::vector<GUID> systems = SupportedSystems(context.get());
    const GUID expected[] = {kWindowsVista, kWindows7, kWindows8, kWindows81, kWindows10};
    ASSERT_EQ(systems.size(), std::size(expected));
    for (size_t n = 0; n < systems.size(); ++n)
        EXPECT_TRUE(::IsEqualGUID(systems[n], expected[n])) << "entry " << n;
}

// The window program draws itself at each screen's scale; the scanner has
// no window and declares nothing of the kind.
TEST_P(ShippedManifest, DeclaresPerMonitorAwarenessWithTheSystemWideFallbackForTheWindowOnly)
{
    const ActivationContext context = ContextOf(Program());
    ASSERT_NE(context, nullptr);
    std::wstring awareness = WindowsSetting(context.get(), kSettings2016, L"dpiAwareness");
    awareness.erase(std::remove_if(awareness.begin(), awareness.end(), [](wchar_t c) { return std::iswspace(c); }),
                    awareness.end());
    const std::wstring aware = WindowsSetting(context.get(), kSettings2005, L"dpiAware");
    if (GetParam().window) {
        EXPECT_EQ(awareness, L"PerMonitorV2,PerMonitor");
        EXPECT_EQ(aware, L"true/pm");
    } else {
        EXPECT_EQ(awareness, L"");
        EXPECT_EQ(aware, L"");
    }
}

// With its manifest's context active, the window program gets version 6 of
// the common controls, the side-by-side one of its own architecture; a
// dependency for another architecture is refused as a whole.
TEST_P(ShippedManifest, BindsTheCommonControlsOfItsOwnArchitectureForTheWindowOnly)
{
    const ActivationContext context = ContextOf(Program());
    ASSERT_NE(context, nullptr);
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(::ActivateActCtx(context.get(), &cookie));
    HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(controls, path, MAX_PATH);
    ::DeactivateActCtx(0, cookie);
    std::wstring lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    const bool sideBySide = lower.find(L"\\winsxs\\") != std::wstring::npos &&
                            lower.find(L"microsoft.windows.common-controls") != std::wstring::npos;
    EXPECT_EQ(sideBySide, GetParam().window) << ToUtf8(lower);
    if (controls != nullptr)
        ::FreeLibrary(controls);
}

INSTANTIATE_TEST_SUITE_P(Programs, ShippedManifest,
                         testing::Values(ManifestCase{"WindowProgram", TOVEK_SINGLECLEAN_EXE, true},
                                         ManifestCase{"Scanner", TOVEK_TOVEKSCAN_EXE, false}),
                         [](const testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

} // namespace
