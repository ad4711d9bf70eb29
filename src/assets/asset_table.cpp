/*
 * Serves the front end's files from a table of brotli streams keyed by URL path. fromBlob splits a
 * packed blob into views of it. open turns a request path into a key through percent-decoding and
 * a fixed list of fallback keys, and returns a reader over the first stream found. The content
 * type comes from the key's extension, or else from the first decoded bytes. AssetReader decodes
 * on demand, and bytes taken by peek stay buffered for read to hand out first, so sniffing the
 * type loses no content.
 */
#include "assets/asset_table.h"

#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace velmora::assets {

namespace {

// Only the final dot in the last path segment counts: "/a.b/c" has no extension and "x.min.css"
// gives ".css". Matching is exact and case-sensitive, so ".PNG" falls through to the signature
// check.
std::optional<std::string_view> contentTypeByExtension(std::string_view key) {
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Kind byExtension[] = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".wasm", "application/wasm"},
        {".otf", "application/font-sfnt"},
        {".ttf", "application/font-sfnt"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    };
    const auto slash = key.rfind('/');
    const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto extension = name.substr(dot);
    for (const auto& kind : byExtension)
        if (kind.extension == extension) return kind.type;
    return std::nullopt;
}

// Long enough for every signature below.
constexpr std::size_t kSignatureBytes = 16;

// Each prefix is compared with the content's leading bytes; substr shortens for short content, so
// a prefix longer than the content never matches. The first match in table order wins, and
// unmatched content gets the generic binary type.
std::string_view contentTypeBySignature(std::string_view content) {
    struct Signature {
        std::string_view prefix;
        std::string_view type;
    };
    static constexpr Signature bySignature[] = {
        {"<!DOCTYPE html", "text/html"},
        {"<!doctype html", "text/html"},
        {"<html", "text/html"},
        {std::string_view("\0asm", 4), "application/wasm"},
        {"OTTO", "application/font-sfnt"},
        {std::string_view("\0\1\0\0", 4), "application/font-sfnt"},
        {"\x89PNG", "image/png"},
    };
    for (const auto& signature : bySignature)
        if (content.substr(0, signature.prefix.size()) == signature.prefix) return signature.type;
    return "application/octet-stream";
}

// Grows the string by one 64 KiB step, lets the reader fill that step, then trims it to the bytes
// produced; a single decode failure discards everything read so far.
std::optional<std::string> readAll(AssetReader& reader) {
    std::string out;
    constexpr std::size_t kStep = 64 * 1024;
    while (!reader.atEnd()) {
        const std::size_t had = out.size();
        out.resize(had + kStep);
        const auto got = reader.read(out.data() + had, kStep);
        if (!got) return std::nullopt;
        out.resize(had + *got);
    }
    return out;
}

}  // namespace

AssetTable::AssetTable(std::unordered_map<std::string, std::string_view> streams) : streams_(std::move(streams)) {}

AssetTable AssetTable::fromBlob(std::string_view blob) {
    std::size_t pos = 0;
    const auto take = [&](std::size_t n) {
        // Written as a subtraction so that a huge n cannot wrap around pos + n; pos never passes
        // the blob's size.
        if (blob.size() - pos < n) throw std::runtime_error("asset blob is truncated");
        const auto part = blob.substr(pos, n);
        pos += n;
        return part;
    };
    const auto takeU32 = [&] {
        const auto bytes = take(4);
        std::uint32_t v = 0;
        // Little-endian: the loop starts from the last byte, so bytes 01 00 00 00 give 1.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[std::size_t(i)]);
        return v;
    };
    // Layout: a 4-byte signature, an entry count, then for each entry a length-prefixed key and a
    // length-prefixed stream.
    if (take(4) != "VLMA") throw std::runtime_error("asset blob has no signature");
    const std::uint32_t count = takeU32();
    std::unordered_map<std::string, std::string_view> streams;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The argument takeU32() runs before take, so the key's length is read before the key
        // itself.
        std::string key(take(takeU32()));
        // The stream is stored as a view into the blob, so the blob must outlive the table. For a
        // duplicate key, emplace keeps the first entry.
        streams.emplace(std::move(key), take(takeU32()));
    }
    return AssetTable(std::move(streams));
}

std::optional<std::string_view> AssetTable::lookup(std::string_view key) const {
    // A std::string is built because the map is keyed by std::string and looked up with that same
    // type.
    const auto it = streams_.find(std::string(key));
    if (it == streams_.end()) return std::nullopt;
    return it->second;
}

std::variant<OpenAsset, AssetError> AssetTable::open(std::string_view requestPath) const {
    // At most one trailing slash is dropped. For example, "/" becomes empty and then "index.html".
    if (!requestPath.empty() && requestPath.back() == '/') requestPath.remove_suffix(1);
    std::string path = percentDecodePath(requestPath);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // Order matters: the exact key comes first, then its page and directory forms, and the root
    // page last. An unknown path therefore gets the root page whenever one is stored.
    const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                   "/index.html"};
    for (const auto& key : candidates) {
        const auto stream = lookup(key);
        if (!stream) continue;
        AssetReader reader(*stream);
        // Nothing is decoded here unless the content's own first bytes tell its type.
        auto type = contentTypeByExtension(key);
        // Sniffing decodes at most kSignatureBytes bytes. They stay in the reader's buffer and are
        // still handed out by read.
        if (!type) {
            const auto head = reader.peek(kSignatureBytes);
            if (!head) return AssetError{"asset is corrupt: " + key};
            type = contentTypeBySignature(*head);
        }
        return OpenAsset{std::move(reader), std::string(*type), key};
    }
    return AssetError{"asset not found: " + path};
}

std::variant<Asset, AssetError> AssetTable::serve(std::string_view requestPath) const {
    auto answer = open(requestPath);
    if (auto* error = std::get_if<AssetError>(&answer)) return std::move(*error);
    auto& opened = std::get<OpenAsset>(answer);
    auto body = readAll(opened.reader);
    // A stream that opened but breaks during the full decode is reported by its key, not by the
    // request path.
    if (!body) return AssetError{"asset is corrupt: " + opened.key};
    return Asset{std::move(*body), std::move(opened.contentType)};
}

std::string percentDecodePath(std::string_view path) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it; "%4" at the end stays as literal
        // text.
        if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            // For example, "%41" gives 4 * 16 + 1 = 65.
            bytes += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
            i += 2;
        } else {
            bytes += path[i];
        }
    }
    // The UTF-8 repair comes after decoding, because escapes such as "%FF" can form invalid
    // sequences.
    return toValidUtf8(bytes);
}

std::string contentTypeFor(std::string_view key, std::string_view content) {
    return std::string(contentTypeByExtension(key).value_or(contentTypeBySignature(content)));
}

AssetReader::AssetReader(std::string_view stream)
    : decoder_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance),
      next_(reinterpret_cast<const std::uint8_t*>(stream.data())),
      available_(stream.size()) {
    // A null instance from BrotliDecoderCreateInstance is reported as failed allocation.
    if (!decoder_) throw std::bad_alloc();
}

// Calls the decoder until size bytes are produced or the stream ends. availableOut counts down, so
// with size 100 and 40 bytes left unfilled, produced is 60.
std::optional<std::size_t> AssetReader::decode(char* out, std::size_t size) {
    std::size_t produced = 0;
    while (produced < size && !finished_) {
        std::size_t availableOut = size - produced;
        auto nextOut = reinterpret_cast<std::uint8_t*>(out + produced);
        const auto result =
            BrotliDecoderDecompressStream(decoder_.get(), &available_, &next_, &availableOut, &nextOut, nullptr);
        produced = size - availableOut;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The stream ended while input remained, so the extra bytes make it corrupt.
                if (available_ != 0) return std::nullopt;  // trailing garbage
                finished_ = true;
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            // The whole stream was given to the constructor, so a need for more input means it was
            // cut short.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: the whole stream was given
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
    return produced;
}

std::optional<std::size_t> AssetReader::read(char* out, std::size_t size) {
    // Bytes left by peek go out first, so the order of the content is kept; only the rest is
    // decoded fresh.
    const std::size_t fromPeeked = std::min(size, peeked_.size());
    std::copy_n(peeked_.data(), fromPeeked, out);
    peeked_.erase(0, fromPeeked);
    const auto decoded = decode(out + fromPeeked, size - fromPeeked);
    if (!decoded) return std::nullopt;
    return fromPeeked + *decoded;
}

std::optional<std::string_view> AssetReader::peek(std::size_t size) {
    // Only the missing part is decoded. For example, after 10 bytes were peeked, peek(16) decodes
    // 6 more. Near the end of the content the view can be shorter than size.
    if (peeked_.size() < size) {
        const std::size_t had = peeked_.size();
        peeked_.resize(size);
        const auto decoded = decode(peeked_.data() + had, size - had);
        if (!decoded) return std::nullopt;
        peeked_.resize(had + *decoded);
    }
    return std::string_view(peeked_).substr(0, size);
}

}  // namespace velmora::assets
