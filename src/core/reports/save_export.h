#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/platform/platform.h"

namespace velmora::reports {

// What became of one save: written, cancelled in the dialog (not saved, no error), or failed
// with the dialog's or the write's message.
struct SaveOutcome {
    bool saved = false;
    std::string fileName;  // the suggested name, which the success notification shows
    std::string error;     // empty unless the save failed
};

// The one road by which every export reaches the disk: the save dialog with the suggested name
// and one file-type filter, then the bytes written to the chosen path (browser mode: a
// download). Never throws; the page shows the notification that the outcome calls for.
SaveOutcome saveExportFile(platform::Platform& platform, const std::string& suggestedName,
                           const platform::Bytes& bytes, const std::string& filterName,
                           const std::string& extension);

// {saved, fileName, error}: error is null unless the save failed.
nlohmann::json toJson(const SaveOutcome& outcome);

}  // namespace velmora::reports
