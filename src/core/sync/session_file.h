#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::sync {

inline constexpr std::string_view SESSION_FILE_NAME = "auth-session.json";
inline constexpr std::string_view SESSION_DIR_NAME = "session";
// A session holds a few tokens, far less than this; a larger file is no session.
inline constexpr std::uint64_t MAX_SESSION_FILE_BYTES = 1 << 20;

// Where the session text is kept when it is not a file of the configuration folder (browser
// mode keeps it in the page session's memory files). A failing read counts as an empty store.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual std::optional<std::string> read() = 0;
    virtual void write(const std::string& text) = 0;
};

// The cloud client's storage: one JSON object in "session/auth-session.json" of the
// configuration folder, member name = storage key, member value = the text stored under it.
// The folder is owner-only (0700) and the file is replaced atomically (a temporary file in
// the same folder, flushed, then renamed over it) with owner-only permissions (0600), so a
// crash leaves the old file or the new one, never a mix. A missing, unreadable or damaged
// file reads as an empty store. The store keeps one in-memory copy once loaded.
class SessionFile {
public:
    // With a storage, the text goes there instead of the file.
    explicit SessionFile(std::string configDir, std::shared_ptr<SessionStorage> storage = nullptr);

    std::string path() const;
    std::optional<std::string> getItem(const std::string& name);
    // Write failures are thrown (std::runtime_error) and leave the file as it was.
    void setItem(const std::string& name, const std::string& value);
    void removeItem(const std::string& name);
    // Replaces the file by an empty object, forgetting the copy; failures are ignored.
    void clear();

    // Runs between writing the temporary file and renaming it (tests stop a write there).
    std::function<void()> beforeRename;

private:
    void load();
    void write();
    void change(const std::function<void(nlohmann::json&)>& edit);
    std::string ensureDir() const;

    const std::string configDir_;
    const std::shared_ptr<SessionStorage> storage_;
    std::optional<nlohmann::json> copy_;
};

}  // namespace velmora::sync
