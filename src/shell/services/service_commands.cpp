/*
 * Wires the path, file and database services into the bridge command table, translating between
 * JSON arguments and service calls. Each handler reads its arguments through the bridge helpers,
 * naming its own command so argument errors identify it, then calls the service and reshapes the
 * result as JSON. File contents cross as base64 in both directions. The registered lambdas capture
 * the services by reference, so each service must outlive every use of the table.
 */
#include "shell/services/service_commands.h"

#include "bridge/arguments.h"
#include "shell/services/database/database_service.h"
#include "shell/services/file_service.h"
#include "shell/services/path_service.h"

#include <QByteArray>

#include <limits>

namespace velmora::shell {

using bridge::arrayArg;
using bridge::boolArg;
using bridge::optionalStringArg;
using bridge::stringArg;
using nlohmann::json;

// AbortOnBase64DecodingErrors makes malformed text fail the check below instead of yielding
// partial bytes, so bad input becomes an ArgumentError naming the key.
std::string decodeBase64Arg(const json& args, std::string_view key, std::string_view command) {
    const std::string text = stringArg(args, key, command);
    auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw bridge::ArgumentError(key, command, "expected base64 text");
    return decoded.decoded.toStdString();
}

std::string encodeBase64(std::string_view bytes) {
    // The size is cast because QByteArray takes a signed qsizetype length.
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

void registerPathService(bridge::CommandTable& table, const PathService& paths) {
    // The folder string is read through the captured reference each time the command runs.
    table.add("path.appConfigDir", [&paths](const json&) -> json { return paths.configDir(); });
    table.add("path.resourceDir", [&paths](const json&) -> json { return paths.resourceDir(); });
    table.add("path.join", [](const json& args) -> json {
        std::vector<std::string> parts;
        // Every element must be a string, so one number anywhere, as in ["a", 1], rejects the
        // whole call before anything is joined.
        for (const json& part : arrayArg(args, "paths", "path.join")) {
            if (!part.is_string()) throw bridge::ArgumentError("paths", "path.join", "expected an array of strings");
            parts.push_back(part.get<std::string>());
        }
        return PathService::join(parts);
    });
}

void registerFileService(bridge::CommandTable& table, const FileService& files) {
    table.add("fs.readFile", [&files](const json& args) -> json {
        // The page's own reads keep no size limit of their own; the kind of file is still checked.
        return encodeBase64(
            files.readFile(stringArg(args, "path", "fs.readFile"), std::numeric_limits<std::uint64_t>::max()));
    });
    table.add("fs.writeFile", [&files](const json& args) -> json {
        const std::string path = stringArg(args, "path", "fs.writeFile");
        // The data is decoded while the arguments are evaluated, before writeFile runs, so bad
        // base64 leaves the file untouched.
        files.writeFile(path, decodeBase64Arg(args, "data", "fs.writeFile"));
        return nullptr;
    });
    table.add("fs.copyFile", [&files](const json& args) -> json {
        files.copyFile(stringArg(args, "from", "fs.copyFile"), stringArg(args, "to", "fs.copyFile"));
        return nullptr;
    });
    table.add("fs.mkdir", [&files](const json& args) -> json {
        files.makeDir(stringArg(args, "path", "fs.mkdir"), boolArg(args, "recursive", "fs.mkdir", true));
        return nullptr;
    });
    table.add("fs.remove", [&files](const json& args) -> json {
        files.remove(stringArg(args, "path", "fs.remove"));
        return nullptr;
    });
    table.add("fs.stat", [&files](const json& args) -> json {
        const FileMetadata metadata = files.stat(stringArg(args, "path", "fs.stat"));
        // Only modifiedMs is renamed, to mtime; the other fields keep their names.
        return {{"size", metadata.size},
                {"isFile", metadata.isFile},
                {"isDirectory", metadata.isDirectory},
                {"mtime", metadata.modifiedMs}};
    });
}

namespace {

// A missing or null values field means no bound parameters and is answered with a shared static
// empty array, so the returned reference stays valid. Any other value goes through arrayArg's
// check.
const json& valuesArg(const json& args, std::string_view command) {
    static const json none = json::array();
    // contains is tested before indexing because operator[] on a const json requires the key to
    // exist.
    if (!args.is_object() || !args.contains("values") || args["values"].is_null()) return none;
    return arrayArg(args, "values", command);
}

}  // namespace

void registerDatabaseService(bridge::CommandTable& table, DatabaseService& databases) {
    table.add("db.load",
              [&databases](const json& args) -> json { return databases.load(stringArg(args, "db", "db.load")); });
    table.add("db.execute", [&databases](const json& args) -> json {
        const ExecResult result = databases.execute(
            stringArg(args, "db", "db.execute"), stringArg(args, "query", "db.execute"), valuesArg(args, "db.execute"));
        // Only the two counters from ExecResult are returned to the page.
        return {{"rowsAffected", result.rowsAffected}, {"lastInsertId", result.lastInsertId}};
    });
    table.add("db.select", [&databases](const json& args) -> json {
        return databases.select(stringArg(args, "db", "db.select"), stringArg(args, "query", "db.select"),
                                valuesArg(args, "db.select"));
    });
    table.add("db.close", [&databases](const json& args) -> json {
        // An absent db is passed on as no name, the same call the exit handler makes to close
        // every database.
        databases.close(optionalStringArg(args, "db", "db.close"));
        // Resolves with true rather than null, unlike the fs commands.
        return true;
    });
}

}  // namespace velmora::shell
