/*
 * Keeps a JSON object of string members either in a SessionStorage or in a file of the
 * configuration folder. load() reads it lazily once into copy_. setItem() and removeItem() go
 * through change(), which edits the copy, writes it whole and restores the copy when the write
 * throws. write() builds a temporary file, flushes it, renames it over the target and then flushes
 * the folder. clear() writes an empty object and forgets the copy.
 */
#include "core/sync/session_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/file_descriptor.h"
#include "core/platform/regular_file.h"

namespace velmora::sync {

namespace {

namespace fs = std::filesystem;
using platform::FileDescriptor;

// errno is read when the message is built, so this must follow the failing system call directly.
[[noreturn]] void failWith(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // Partial writes go on from the offset. For 300 bytes where the first call takes 200, the
        // next call sends the last 100; EINTR retries the same call.
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failWith("cannot write the session file");
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

SessionFile::SessionFile(std::string configDir, std::shared_ptr<SessionStorage> storage)
    : configDir_(std::move(configDir)), storage_(std::move(storage)) {}

std::string SessionFile::path() const { return (fs::path(configDir_) / SESSION_DIR_NAME / SESSION_FILE_NAME).string(); }

std::string SessionFile::ensureDir() const {
    const auto dir = fs::path(configDir_) / SESSION_DIR_NAME;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) throw std::runtime_error("cannot create the session folder: " + error.message());
    // The folder's mode is replaced by owner-only, whatever it was created or left with.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
    return dir.string();
}

void SessionFile::load() {
    if (copy_) return;
    // copy_ is set before any read, so every early return below leaves an empty store and later
    // calls skip loading.
    copy_ = nlohmann::json::object();
    std::string text;
    if (storage_) {
        try {
            text = storage_->read().value_or("");
        } catch (const std::exception&) {
            return;
        }
    } else {
        try {
            ensureDir();
        } catch (const std::exception&) {
            return;  // unreadable counts as empty; the next write reports the problem
        }
        // Anything but a readable regular file of a sensible size (a pipe put in its place must
        // not hold the core up) counts as no session; the next write replaces it.
        try {
            text = platform::readRegularFile(path(), MAX_SESSION_FILE_BYTES, path());
        } catch (const std::exception&) {
            return;
        }
    }
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) {
        // Only text members are the client's; anything else is dropped.
        for (const auto& [name, value] : parsed.items())
            if (value.is_string()) (*copy_)[name] = value;
    }
}

void SessionFile::write() {
    if (storage_) return storage_->write(copy_->dump());
    const auto dir = ensureDir();
    const std::string target = path();
    const std::string temp = (fs::path(dir) / (std::string(SESSION_FILE_NAME) + ".tmp")).string();
    ::unlink(temp.c_str());
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) failWith("cannot create the session file");
    try {
        // Owner-only whatever the umask says.
        if (::fchmod(fd.get(), 0600) != 0) failWith("cannot protect the session file");
        writeAll(fd.get(), copy_->dump());
        // Flushed before the rename, so the data is on disk before the target name points at it.
        if (::fsync(fd.get()) != 0) failWith("cannot flush the session file");
        if (!fd.close()) failWith("cannot close the session file");
        if (beforeRename) beforeRename();
        if (::rename(temp.c_str(), target.c_str()) != 0) failWith("cannot replace the session file");
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename is durable once the folder is flushed.
    FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

std::optional<std::string> SessionFile::getItem(const std::string& name) {
    load();
    const auto member = copy_->find(name);
    if (member == copy_->end()) return std::nullopt;
    // load() and setItem() store only strings, so get<std::string> holds for every member.
    return member->get<std::string>();
}

void SessionFile::setItem(const std::string& name, const std::string& value) {
    change([&](nlohmann::json& store) { store[name] = value; });
}

void SessionFile::removeItem(const std::string& name) {
    change([&](nlohmann::json& store) { store.erase(name); });
}

void SessionFile::change(const std::function<void(nlohmann::json&)>& edit) {
    load();
    auto previous = *copy_;
    edit(*copy_);
    try {
        write();
    } catch (...) {
        copy_ = std::move(previous);  // the copy stays what the file holds
        throw;
    }
}

void SessionFile::clear() {
    copy_ = nlohmann::json::object();
    try {
        write();
    } catch (const std::exception&) {
    }
    // Forgetting the copy makes the next call load again from the file or storage, so it reads
    // whatever the write left there.
    copy_.reset();
}

}  // namespace velmora::sync
