#pragma once

#include "core/db/database_service.h"
#include "shell/services/database/database_service.h"

namespace velmora::shell {

// The core's database on the desktop: the shell's database service and its streamed transaction,
// called in-process. The core writes through the connection of the own lane, so that the commit
// stamp tells only of the commits of others (the page's statements, other programs).
class ServiceDatabase final : public db::DatabaseService {
public:
    explicit ServiceDatabase(shell::DatabaseService& databases) : databases_(databases) {}

    std::string load(const std::string& url) override;
    nlohmann::json execute(const std::string& db, const std::string& sql, const nlohmann::json& values) override;
    nlohmann::json select(const std::string& db, const std::string& sql, const nlohmann::json& values) override;
    void selectRows(const std::string& db, const std::string& sql, const nlohmann::json& values,
                    const db::RowVisitor& visit) override;
    void close(const std::optional<std::string>& db) override;
    std::optional<db::CommitStamp> commitStamp(const std::string& db) override;
    void runTransaction(const std::string& db, const std::function<void(const db::StatementSink&)>& write) override;
    std::string backupTo(const std::string& db, const std::string& target, const CopyProgress& progress) override;
    void restoreFrom(const std::string& db, const std::string& source, const CopyProgress& progress) override;

private:
    shell::DatabaseService& databases_;
};

}  // namespace velmora::shell
