// Our reading of an offline Windows's SOFTWARE hive over arbitrary bytes:
// the hive is opened through libhivex as tovekscan --windows-root opens it,
// and every Delphi key is looked up in the view a 32-bit program sees. A
// malformed hive is an ordinary result, a failure with its reason or a key
// that is missing, never a crash or a sanitizer report; a RootDir read is
// never longer than a Windows path can be, and a failure always says why.
//
// libhivex reads files by name: each input is written to one memory file,
// which is named through /proc.

#include "offline/software_hive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool Put(int file, const uint8_t* data, size_t size)
{
    if (::ftruncate(file, 0) != 0)
        return false;
    for (size_t done = 0; done < size;) {
        const ssize_t written = ::pwrite(file, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One file for every input: a descriptor each would run out.
    static const int file = ::memfd_create("hive", MFD_CLOEXEC);
    if (file < 0 || !Put(file, data, size))
        __builtin_trap(); // the harness itself failed
    static const std::string name = "/proc/self/fd/" + std::to_string(file);

    SoftwareHive hive;
    if (!hive.Open(name)) {
        if (hive.Error() == 0)
            __builtin_trap(); // a refusal without its reason
        return 0;
    }
    for (const std::string_view key : kDelphiKeys) {
        std::wstring rootDir;
        switch (hive.ReadRootDir(key, rootDir)) {
        case DelphiKey::WithRootDir:
            if (rootDir.size() * 2 > kMaxRootDirBytes)
                __builtin_trap(); // longer than it may be read
            break;
        case DelphiKey::Unreadable:
            if (hive.Error() == 0)
                __builtin_trap(); // a failure without its reason
            return 0;
        case DelphiKey::Missing:
        case DelphiKey::WithoutRootDir:
        case DelphiKey::RootDirTooLong:
            break;
        }
    }
    const DelphiInstallation found = FindDelphiInstallation(hive);
    if ((found.state == DelphiKey::Missing) != found.key.empty())
        __builtin_trap(); // a key that won without a name, or a name without a key
    return 0;
}
