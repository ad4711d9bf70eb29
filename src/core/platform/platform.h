#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

using Bytes = std::vector<std::uint8_t>;

// A file's bytes handed over in pieces: the producer calls the sink with each piece in order,
// so that a large file is never held whole.
using ByteSink = std::function<void(std::string_view piece)>;
using ByteProducer = std::function<void(const ByteSink& write)>;

// A producer of bytes held whole, in one piece; they must outlive it.
ByteProducer wholeBytes(const Bytes& bytes);
// Every piece the producer hands over, joined.
Bytes gatherBytes(const ByteProducer& produce);

// A file refused before its content was taken: no regular file (a folder, a device, a pipe), or
// larger than the reader's limit. The text is the user's message.
class FileRefusedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view NOT_A_REGULAR_FILE_ERROR = "通常のファイルではないため読み込めません";
// "ファイルが大きすぎます（<limit>MBまで）", or in KB for a limit that is no whole number of MB.
std::string fileTooLargeError(std::uint64_t maxBytes);

// A file's bytes decoded as UTF-8 (see Platform::readTextFile) without a second copy of a large
// file: bytes that are valid UTF-8, as they nearly always are, are read in place; others are
// replaced by their repaired copy. Neither copied nor moved, since the text points into it.
class TextFile {
public:
    explicit TextFile(Bytes bytes);
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    std::string_view text() const { return text_; }
    // The same bytes, for a reader that writes into them.
    std::span<char> writableText() { return {const_cast<char*>(text_.data()), text_.size()}; }

private:
    Bytes bytes_;
    std::string repaired_;
    std::string_view text_;
};

struct DialogFilter {
    std::string name;                     // label shown in the dialog
    std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
    bool multiple = false;
    std::vector<DialogFilter> filters;
};

struct SaveDialogOptions {
    std::optional<std::string> defaultPath;  // suggested file name
    std::vector<DialogFilter> filters;
};

struct MakeDirOptions {
    bool recursive = true;
};

struct FileStat {
    std::uint64_t size = 0;  // bytes
};

// Files, folders, dialogs, application folders and restart, as the core reaches them. The
// desktop program serves them from the shell's services; browser mode from memory. Failures
// are thrown as std::runtime_error with the service's text unchanged.
class Platform {
public:
    virtual ~Platform() = default;

    virtual std::string joinPath(const std::vector<std::string>& parts) = 0;
    virtual std::string getAppConfigDir() = 0;
    // The program's resource folder joined with a relative path ("fonts/…").
    virtual std::string resolveResourcePath(const std::string& relativePath) = 0;
    // The resource's path on this machine's disk, for libraries that open files by name (the
    // PDF font engine). The desktop's resource paths are such paths already.
    virtual std::string resourceFileOnDisk(const std::string& relativePath) {
        return resolveResourcePath(relativePath);
    }
    // Creates or replaces the file.
    virtual void writeBinaryFile(const std::string& path, const Bytes& bytes) = 0;
    // Creates or replaces the file with the pieces `produce` hands over. This default gathers
    // them and writes the whole; a platform over a real disk writes each piece as it comes.
    virtual void writeFileFrom(const std::string& path, const ByteProducer& produce);
    // The bytes of a regular file of at most `maxBytes` bytes. Anything else is refused with a
    // FileRefusedError, without waiting for a writer (a pipe) and without taking more than
    // `maxBytes` + 1 bytes (a file that grows, a device that never ends).
    virtual Bytes readBinaryFile(const std::string& path, std::uint64_t maxBytes) = 0;
    // The target is created or replaced; its folder must exist.
    virtual void copyFileTo(const std::string& source, const std::string& target) = 0;
    virtual void makeDir(const std::string& path, const MakeDirOptions& options) = 0;
    virtual void removeFile(const std::string& path) = 0;
    virtual FileStat statFile(const std::string& path) = 0;
    // Where the path really leads: absolute, with every ".", ".." and link resolved, also when
    // the file does not exist; none when it cannot be resolved.
    virtual std::optional<std::string> realPath(const std::string& path) = 0;
    // The chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> openFileDialog(const OpenDialogOptions& options) = 0;
    // True when the bytes were handed over, false when the user cancelled (then `produce` is
    // not called).
    virtual bool saveFileWithDialog(const SaveDialogOptions& options, const ByteProducer& produce) = 0;
    virtual void relaunchApp() = 0;
    // Hands a file the program has just saved (a backup) to the user as well. Browser mode offers
    // it as a download, since its own copy goes with the page; the desktop's file is on disk.
    virtual void offerSavedFile(const std::string& /*path*/) {}

    // The text as UTF-8 without a byte-order mark.
    void writeTextFile(const std::string& path, std::string_view text);
    // The file decoded as UTF-8: a leading byte-order mark is dropped and ill-formed bytes
    // become U+FFFD.
    std::string readTextFile(const std::string& path, std::uint64_t maxBytes);
};

}  // namespace velmora::platform
