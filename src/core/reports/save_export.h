#pragma once

#include <string>
#include <string_view>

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

// The suggested name made safe to offer as a file name: ill-formed UTF-8 replaced by U+FFFD,
// path separators, control characters and the characters that file systems refuse
// (: * ? " < > |) each replaced by "_", and a name longer than file systems take (255 bytes)
// cut at a character boundary before its extension, which it keeps.
std::string safeFileName(std::string_view name);

// The one road by which every export reaches the disk: the save dialog with the suggested name
// (made safe) and one file-type filter, then the bytes written to the chosen path as `produce`
// hands them over (browser mode: a download). Never throws; the page shows the notification
// that the outcome calls for.
SaveOutcome saveExportFile(platform::Platform& platform, const std::string& suggestedName,
                           const platform::ByteProducer& produce, const std::string& filterName,
                           const std::string& extension);

// {saved, fileName, error}: error is null unless the save failed.
nlohmann::json toJson(const SaveOutcome& outcome);

}  // namespace velmora::reports
