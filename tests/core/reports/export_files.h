#pragma once

// Export files handed to outside readers: the Python reader beside this file (zipfile + sheet
// XML for workbooks, the csv module for CSV) and poppler's command-line tools for PDFs.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/platform/platform.h"
#include "core/reports/xlsx_writer.h"

namespace velmora::reports::testing {

// A file in a fresh temporary folder, removed with it.
class TempFile {
public:
    TempFile(const platform::Bytes& bytes, const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-export-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("temporary folder");
        dir_ = pattern;
        path_ = dir_ / name;
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

// The command's standard output; throws when it exits with a failure.
inline std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
    const int status = pclose(pipe.release());
    if (status != 0) throw std::runtime_error(command + " failed with " + std::to_string(status));
    return output;
}

inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What the independent reader finds in an .xlsx or .csv file.
inline nlohmann::json readExportFile(const std::string& kind, const std::string& path) {
    return nlohmann::json::parse(runCommand("/usr/bin/python3 " VELMORA_EXPORT_READER " " + kind + " '" + path + "'"));
}
inline nlohmann::json readExport(const std::string& kind, const platform::Bytes& bytes) {
    const TempFile file(bytes, "export." + kind);
    return readExportFile(kind, file.path());
}
inline nlohmann::json readExport(const std::string& kind, const WorkbookFile& book) {
    return readExportFile(kind, book.path().string());
}

// The sheet of that name from readExport.
inline const nlohmann::json& sheetNamed(const nlohmann::json& book, const std::string& name) {
    for (const auto& sheet : book["sheets"]) {
        if (sheet["name"] == name) return sheet;
    }
    throw std::runtime_error("no sheet " + name);
}

}  // namespace velmora::reports::testing
