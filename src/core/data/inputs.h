#pragma once

// What the repository's writes take besides the described records and their patches: the
// settings, whose absent fields are left alone, and a backup's record.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/data/records.h"

namespace velmora::data {

template <class T>
using PatchField = std::optional<T>;

// The eight settings, each optional, plus any further key the caller writes as text.
struct SettingsPatch {
    PatchField<std::string> companyName;
    PatchField<std::string> currency;
    PatchField<int> fiscalStartMonth;
    PatchField<std::string> logoPath;
    PatchField<std::string> themeMode;
    PatchField<std::string> backupSchedule;
    PatchField<int> backupRetention;
    PatchField<bool> setupComplete;
    std::vector<std::pair<std::string, std::string>> otherKeys;
};

struct BackupRecordInput {
    std::string fileName;
    std::string filePath;
    std::string kind;
    std::int64_t size = 0;
};

}  // namespace velmora::data
