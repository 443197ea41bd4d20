#pragma once

// The restore on the running Windows, for the window program: the rules of
// delphi/restore_rules.h over the local machine's registry and the system's
// folder listing. Windows builds only.

#include <string>

// Finds the first installed Delphi 4.0 to 7.0 in the local machine's registry
// and moves every sysconst.bak below its "\Lib" folder back over the
// SysConst.dcu beside it. True when at least one backup was moved back.
bool RestoreDelphiLibrary();

// The walk of one library folder and its subfolders. True when at least one
// backup in `dir` or below was moved back.
bool RestoreSysConstBackups(const std::wstring& dir);

// Paths of the walk are kept below this many UTF-16 units, terminator
// included; longer ones are passed over.
constexpr size_t kMaxDelphiPath = 260;
