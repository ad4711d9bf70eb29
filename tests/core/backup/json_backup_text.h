#pragma once

#include <string>

#include "core/backup/backups.h"

namespace velmora::backup::testing {

// The JSON backup document of the data as it stands, gathered whole.
inline std::string jsonBackupText(Backups& backups) {
    std::string text;
    backups.writeJsonBackup([&text](std::string_view piece) { text += piece; });
    return text;
}

// Restores from a copy of the text, which the restore writes into while it runs.
inline void restoreJsonText(Backups& backups, std::string text) { backups.restoreJsonBackup(text); }

}  // namespace velmora::backup::testing
