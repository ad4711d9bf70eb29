#pragma once

#include "bridge/dispatcher.h"

namespace velmora::shell {

class DatabaseService;
class FileService;
class PathService;

// The bridge operations of the services that need no window: "path.*", "fs.*" and "db.*".
void registerPathService(bridge::CommandTable& table, const PathService& paths);
void registerFileService(bridge::CommandTable& table, const FileService& files);
void registerDatabaseService(bridge::CommandTable& table, DatabaseService& databases);

// Binary payloads travel base64 in JSON.
std::string decodeBase64Arg(const nlohmann::json& args, std::string_view key, std::string_view command);
std::string encodeBase64(std::string_view bytes);

}  // namespace velmora::shell
