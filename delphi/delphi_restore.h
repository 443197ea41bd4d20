#pragma once

// The restore on the running Windows, for the window program: the rules of
// delphi/restore_rules.h over the local machine's registry and the system's
// folder listing. Windows builds only.

#include "delphi/restore_rules.h"
#include "scan/scan_report_sink.h"

#include <string>

// Finds the first installed Delphi 4.0 to 7.0 in the local machine's registry
// and moves every sysconst.bak below its "\Lib" folder back over the
// SysConst.dcu beside it. Each unit restored is reported to `report`, as
// the scanners report it. True when at least one backup was moved back.
bool RestoreDelphiLibrary(ScanReportSink* report = nullptr);

// The walk of one library folder and its subfolders. True when at least one
// backup in `dir` or below was moved back.
bool RestoreSysConstBackups(const std::wstring& dir, ScanReportSink* report = nullptr);

// Paths of the walk are kept below this many UTF-16 units, terminator
// included; longer ones are passed over.
constexpr size_t kMaxDelphiPath = 260;

// The running system's registry in the view of a 32-bit program, where
// Delphi 4 to 7, 32-bit programs, wrote their keys: a 64-bit build asks for
// that view, and a 32-bit build has it anyway.
class LocalMachineRegistry final : public DelphiRegistry {
public:
    enum class Query {
        // The window program's: RootDir read into 160 bytes; a longer value
        // reads as no RootDir.
        WindowProgram,
        // The whole value, up to the longest path Windows takes.
        WholeValue,
    };
    explicit LocalMachineRegistry(Query query) : m_query(query) {}
    DelphiKey ReadRootDir(std::string_view key, std::wstring& rootDir) override;

private:
    Query m_query;
};
