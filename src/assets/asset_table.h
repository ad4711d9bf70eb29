#pragma once

#include <brotli/decode.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace velmora::assets {

struct Asset {
    std::string body;  // decompressed content, served unchanged
    std::string contentType;
};

struct AssetError {
    std::string message;
};

// Decompresses one brotli stream as it is read, so that an asset's first bytes go out before its
// last are decoded and no whole copy of it is made.
class AssetReader {
public:
    explicit AssetReader(std::string_view stream);

    // Up to `size` further bytes of the content into `out`, fewer only at its end (0 once it has
    // ended); nullopt when the stream is corrupt, truncated or followed by other bytes.
    std::optional<std::size_t> read(char* out, std::size_t size);

    // The next bytes of the content, up to `size`, left to be read as well; nullopt as read.
    std::optional<std::string_view> peek(std::size_t size);

    bool atEnd() const { return peeked_.empty() && finished_; }

private:
    std::optional<std::size_t> decode(char* out, std::size_t size);

    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder_;
    const std::uint8_t* next_;
    std::size_t available_;
    bool finished_ = false;
    std::string peeked_;
};

// An asset answered as a reader over its content.
struct OpenAsset {
    AssetReader reader;
    std::string contentType;
    std::string key;  // the asset's key in the table
};

// The embedded front end: a fixed map from URL path ("/index.html", "/assets/…") to one brotli
// stream per asset. The streams are views into storage that outlives the table (the program's
// read-only data); nothing is decompressed ahead of a request and nothing is cached.
class AssetTable {
public:
    explicit AssetTable(std::unordered_map<std::string, std::string_view> streams);

    // Parses the blob made by the build's packer; throws std::runtime_error when it is malformed.
    static AssetTable fromBlob(std::string_view blob);

    // The stored stream of exactly this key.
    std::optional<std::string_view> lookup(std::string_view key) const;

    // Answers the URL path of a request: the asset it names, else the page.
    std::variant<Asset, AssetError> serve(std::string_view requestPath) const;

    // As `serve`, with the content left to be read from the answer.
    std::variant<OpenAsset, AssetError> open(std::string_view requestPath) const;

    std::size_t size() const { return streams_.size(); }

private:
    std::unordered_map<std::string, std::string_view> streams_;
};

// Percent-decodes a URL path; bytes that do not form valid UTF-8 become U+FFFD.
std::string percentDecodePath(std::string_view path);

// Content type from the key's extension, or from the content's signature where the extension
// says nothing.
std::string contentTypeFor(std::string_view key, std::string_view content);

}  // namespace velmora::assets
