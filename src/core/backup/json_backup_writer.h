#pragma once

#include <functional>
#include <string>

#include "core/backup/json_backup.h"
#include "core/db/result_row.h"
#include "core/platform/platform.h"

namespace velmora::backup {

// Runs one query and visits its rows in place, in the order the database yields them.
using RowQuery = std::function<void(const std::string& sql, const db::RowVisitor& visit)>;

// Writes the whole data set as the JSON backup document while it is read: table by table, each
// row as it comes from the database, handed to `write` in pieces of about a megabyte, so that
// neither the rows nor the text are ever held whole. Members and columns come in the database's
// order, laid out as nlohmann's dump lays out the same document with an indent of two (ill-formed
// UTF-8 replaced). The schema holds no column of bytes; a value stored as bytes is written as null.
void writeJsonBackup(const BackupSchema& schema, const RowQuery& rows, const std::string& exportedAt,
                     const platform::ByteSink& write);

}  // namespace velmora::backup
