/*
 * Carries out file operations after FileScope has checked and resolved each path. Every operation
 * resolves through the scope first and then acts on the resolved path. Error texts built by fail
 * name the path as the caller gave it.
 */
#include "shell/services/file_service.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "core/platform/platform.h"
#include "core/platform/regular_file.h"

namespace velmora::shell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view what, const std::string& path, const std::string& cause) {
    throw std::runtime_error(std::string(what) + " " + path + ": " + cause);
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string systemError() { return std::strerror(errno); }

}  // namespace

using Access = FileScope::Access;

std::string FileService::readFile(const std::string& path, std::uint64_t maxBytes) const {
    return platform::readRegularFile(scope_.check(path, Access::Read), maxBytes, path);
}

void FileService::writeFile(const std::string& path, std::string_view bytes) const {
    // The producer hands the whole view over in one piece, so both kinds of write go through the
    // same checks and cleanup.
    writeFileFrom(path, [bytes](const platform::ByteSink& write) { write(bytes); });
}

void FileService::writeFileFrom(const std::string& path, const platform::ByteProducer& produce) const {
    const fs::path resolved = scope_.check(path, Access::Write);
    std::ofstream out(resolved, std::ios::binary | std::ios::trunc);
    if (!out) fail("failed to write file", path, systemError());
    try {
        produce([&](std::string_view piece) {
            if (!out.write(piece.data(), std::streamsize(piece.size())))
                fail("failed to write file", path, systemError());
        });
        // Closing flushes the stream, so a write error still held in its buffer only shows up
        // here.
        out.close();
        if (!out) fail("failed to write file", path, systemError());
    } catch (...) {
        out.close();
        std::error_code ignored;
        // The file was already truncated on open, so a failure leaves no file at all, even where
        // one existed before.
        fs::remove(resolved, ignored);
        throw;
    }
}

void FileService::copyFile(const std::string& from, const std::string& to) const {
    const fs::path source = scope_.check(from, Access::Read);
    const fs::path target = scope_.check(to, Access::Write);
    std::error_code error;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (error) fail("failed to copy file", from + " to " + to, error.message());
}

void FileService::makeDir(const std::string& path, bool recursive) const {
    const fs::path resolved = scope_.check(path, Access::Write);
    std::error_code error;
    if (recursive) {
        fs::create_directories(resolved, error);
    } else if (!fs::create_directory(resolved, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) fail("failed to create folder", path, error.message());
}

void FileService::remove(const std::string& path) const {
    // A link is removed itself: its target may be any file the scope reaches, the database too.
    const fs::path resolved = scope_.checkEntry(path, Access::Write);
    std::error_code error;
    // fs::remove returns false without an error when nothing is there; that case is reported as a
    // missing file.
    if (!fs::remove(resolved, error) && !error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) fail("failed to remove", path, error.message());
}

FileMetadata FileService::stat(const std::string& path) const {
    const fs::path resolved = scope_.check(path, Access::Read);
    struct ::stat info {};
    if (::stat(resolved.c_str(), &info) != 0) fail("failed to read metadata of", path, systemError());
    // Seconds and nanoseconds become milliseconds: 2 s and 500000000 ns give 2500.
    return {std::uint64_t(info.st_size), S_ISREG(info.st_mode), S_ISDIR(info.st_mode),
            std::int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000};
}

}  // namespace velmora::shell
