#include "core/reports/save_export.h"

#include <exception>
#include <iostream>

namespace velmora::reports {

SaveOutcome saveExportFile(platform::Platform& platform, const std::string& suggestedName,
                           const platform::Bytes& bytes, const std::string& filterName,
                           const std::string& extension) {
    SaveOutcome outcome{.saved = false, .fileName = suggestedName, .error = {}};
    try {
        platform::SaveDialogOptions options;
        options.defaultPath = suggestedName;
        options.filters.push_back({filterName, {extension}});
        outcome.saved = platform.saveFileWithDialog(options, bytes);
    } catch (const std::exception& error) {
        std::cerr << "file save failed: " << error.what() << '\n';
        outcome.error = error.what();
        if (outcome.error.empty()) outcome.error = "unknown error";
    }
    return outcome;
}

nlohmann::json toJson(const SaveOutcome& outcome) {
    return {{"saved", outcome.saved},
            {"fileName", outcome.fileName},
            {"error", outcome.error.empty() ? nlohmann::json() : nlohmann::json(outcome.error)}};
}

}  // namespace velmora::reports
