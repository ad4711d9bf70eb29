#pragma once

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

    std::size_t size() const { return streams_.size(); }

private:
    std::unordered_map<std::string, std::string_view> streams_;
};

// Percent-decodes a URL path; bytes that do not form valid UTF-8 become U+FFFD.
std::string percentDecodePath(std::string_view path);

// Content type from the key's extension, or from the content's signature where the extension
// says nothing.
std::string contentTypeFor(std::string_view key, std::string_view content);

// Decompresses one brotli stream; nullopt when the stream is corrupt or truncated.
std::optional<std::string> decompress(std::string_view stream);

}  // namespace velmora::assets
