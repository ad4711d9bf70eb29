/*
 * Tests the asset table and its streaming reader over brotli-compressed texts. A Fixture
 * compresses plain contents and hands the table views into its own streams. serve is checked for
 * path resolution, fallback to the index page, content types and per-response failures.
 * AssetReader is checked for reads in pieces of any size, peeking and refusing broken streams, and
 * open is checked for pairing the two. Percent decoding of paths and loading from a packed blob
 * complete the cases.
 */
#include "assets/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

namespace {

using velmora::assets::Asset;
using velmora::assets::AssetError;
using velmora::assets::AssetReader;
using velmora::assets::AssetTable;
using velmora::assets::OpenAsset;

// Sizes the buffer to the encoder's worst case plus some slack. BrotliEncoderCompress overwrites
// size with the bytes it actually wrote, and resize then trims the buffer to that length. Quality
// is 5 with the default window.
std::string compress(const std::string& text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// Owns the compressed streams the table points into.
struct Fixture {
    // Compressed bytes by asset key. Tests edit entries here to corrupt them, then build a new
    // table.
    std::map<std::string, std::string> streams;

    explicit Fixture(const std::map<std::string, std::string>& contents) {
        for (const auto& [key, text] : contents) streams[key] = compress(text);
    }
    // The table holds views into streams, so it is only good while the fixture lives and its
    // streams stay unchanged. A table built after an edit sees the edited bytes.
    AssetTable table() const {
        std::unordered_map<std::string, std::string_view> views;
        for (const auto& [key, stream] : streams) views.emplace(key, stream);
        return AssetTable(std::move(views));
    }
};

// Holds an index page, hashed asset names, a plain .html page, a directory index and a name with a
// space. Every text differs, so a body tells which key was served.
const std::map<std::string, std::string> kSite = {
    {"/index.html", "<!doctype html><title>page</title>"},
    {"/assets/index-abc123.js", "console.log(1)"},
    {"/assets/index-abc123.css", "body{}"},
    {"/about.html", "about page"},
    {"/docs/index.html", "docs page"},
    {"/my file.txt", "blank in name"},
};

TEST(AssetTableServe, AnswersEveryPathWithAnAssetOrThePage) {
    const Fixture fixture(kSite);
    const AssetTable table = fixture.table();
    struct Case {
        const char* path;
        const char* servedKey;
    };
    // The root and the empty path give the index page. An extension or a trailing slash may be
    // dropped, a directory gives its index.html, and %20 decodes to a space. Case differences, a
    // bad escape and unknown paths, even under /assets/, all fall back to the index page rather
    // than failing.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index", "/index.html"},
        {"/assets/index-abc123.js", "/assets/index-abc123.js"},
        {"/assets/unknown-000.js", "/index.html"},
        {"/assets/", "/index.html"},
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/my%20file.txt", "/my file.txt"},
        {"/INDEX.HTML", "/index.html"},
        {"/About", "/index.html"},
        {"/%zz", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = table.serve(c.path);
        ASSERT_TRUE(std::holds_alternative<Asset>(answer));
        EXPECT_EQ(std::get<Asset>(answer).body, kSite.at(c.servedKey));
    }
}

// Known extensions decide the type first. A key without one is typed by the content's leading
// bytes, and content matching nothing is application/octet-stream.
TEST(AssetTableServe, ContentTypesFollowExtensionThenSignature) {
    struct Case {
        const char* key;
        std::string content;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "x", "text/html"},
        {"/assets/index-1.js", "x", "text/javascript"},
        {"/assets/index-1.css", "x", "text/css"},
        {"/assets/sql-wasm-1.wasm", "x", "application/wasm"},
        {"/fonts/NotoSansCJKjp-Regular.otf", "x", "application/font-sfnt"},
        {"/page", "<!doctype html><p>", "text/html"},
        {"/engine", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/font", "OTTO....", "application/font-sfnt"},
        {"/blob", "plain bytes", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(velmora::assets::contentTypeFor(c.key, c.content), c.type);
    }
    // serve must report the same type that contentTypeFor gives.
    const Fixture fixture(kSite);
    const auto answer = fixture.table().serve("/assets/index-abc123.js");
    EXPECT_EQ(std::get<Asset>(answer).contentType, "text/javascript");
}

TEST(AssetTableServe, CorruptStreamFailsOnlyThatResponse) {
    Fixture fixture(kSite);
    // Adds one stream that is not brotli and cuts one byte off another. Both must fail while the
    // page still serves, so a bad stream affects only its own response.
    fixture.streams["/assets/broken.js"] = "\x1b\xff\xff\xff not brotli";
    fixture.streams["/assets/index-abc123.css"].pop_back();  // truncated stream
    const AssetTable table = fixture.table();
    EXPECT_TRUE(std::holds_alternative<AssetError>(table.serve("/assets/broken.js")));
    EXPECT_TRUE(std::holds_alternative<AssetError>(table.serve("/assets/index-abc123.css")));
    const auto page = table.serve("/");
    ASSERT_TRUE(std::holds_alternative<Asset>(page));
    EXPECT_EQ(std::get<Asset>(page).body, kSite.at("/index.html"));
}

TEST(AssetTableServe, WithoutAPageUnknownPathsAreNotFound) {
    // Without /index.html there is no fallback. The message shows the key without its leading
    // slash.
    const Fixture fixture(std::map<std::string, std::string>{{"/assets/a.js", "a"}});
    const auto answer = fixture.table().serve("/nothing/here");
    ASSERT_TRUE(std::holds_alternative<AssetError>(answer));
    EXPECT_EQ(std::get<AssetError>(answer).message, "asset not found: nothing/here");
}

// Text that takes several of the compressor's blocks and a window's worth of distance to encode.
std::string longText() {
    // The state advances by a fixed multiply-add from a fixed seed, so the text is the same on
    // every run. Lines mix multibyte UTF-8 with runs of 0 to 39 copies of one letter, and the loop
    // stops once the text reaches 3,000,000 bytes.
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < 3'000'000) {
        state = state * 1103515245 + 12345;
        text += "const 売上" + std::to_string(state >> 8) + " = '" +
                std::string((state >> 4) % 40, 'a' + char(state % 26)) + "';\n";
    }
    return text;
}

// Everything the reader gives, read in pieces of `step` bytes; nullopt when a read failed.
std::optional<std::string> readInSteps(AssetReader& reader, std::size_t step) {
    std::string out;
    // One buffer is reused for every read. Only the first *got bytes of it are appended.
    std::string piece(step, '\0');
    for (int reads = 0; !reader.atEnd(); ++reads) {
        const auto got = reader.read(piece.data(), step);
        // Any failed read makes the whole result nullopt, even after earlier pieces succeeded.
        if (!got) return std::nullopt;
        // Short of the step only at the end of the content.
        EXPECT_TRUE(*got == step || reader.atEnd() || *got == 0) << "read " << reads << " gave " << *got;
        out.append(piece, 0, *got);
    }
    return out;
}

TEST(AssetReader, GivesTheContentInPiecesOfAnySize) {
    // Covers empty content, one byte, a short page and the multi-megabyte text. Steps range from
    // single bytes to more than the whole text.
    const std::string texts[] = {"", "x", "<!doctype html><title>page</title>", longText()};
    for (const auto& text : texts) {
        const std::string stream = compress(text);
        for (const std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(64 * 1024), text.size() + 1}) {
            if (step == 1 && text.size() > 100'000) continue;  // a byte at a time over megabytes proves nothing more
            SCOPED_TRACE(testing::Message() << text.size() << " bytes in steps of " << step);
            AssetReader reader(stream);
            EXPECT_EQ(readInSteps(reader, step), text);
            // Reading after the end gives zero bytes, not a failure.
            char after = 0;
            EXPECT_EQ(reader.read(&after, 1), 0u);
        }
    }
}

TEST(AssetReader, PeekedBytesAreStillRead) {
    const std::string text = longText();
    const std::string stream = compress(text);
    AssetReader reader(stream);
    // Peeks do not consume, so a shorter second peek gives a prefix of the first and the full read
    // still starts at byte 0.
    EXPECT_EQ(reader.peek(16), text.substr(0, 16));
    EXPECT_EQ(reader.peek(4), text.substr(0, 4));
    EXPECT_EQ(readInSteps(reader, 5), text);

    const std::string shortStream = compress("abc");
    AssetReader shortOne(shortStream);
    // Peeking past a three-byte content gives all three bytes. atEnd stays false because they are
    // still unread.
    EXPECT_EQ(shortOne.peek(16), "abc");
    EXPECT_FALSE(shortOne.atEnd());
    EXPECT_EQ(readInSteps(shortOne, 2), "abc");
}

TEST(AssetReader, RefusesBrokenStreams) {
    const std::string text = longText();
    const std::string stream = compress(text);
    // Covers garbage input, a stream one byte short, half a stream, and a whole stream with one
    // extra byte after its end.
    const std::string broken[] = {
        "\x1b\xff\xff\xff not brotli",
        stream.substr(0, stream.size() - 1),
        stream.substr(0, stream.size() / 2),
        stream + "x",
    };
    for (const auto& input : broken) {
        SCOPED_TRACE(input.size());
        AssetReader reader(input);
        EXPECT_EQ(readInSteps(reader, 64 * 1024), std::nullopt);
    }
}

TEST(AssetTableOpen, AnswersAReaderWithTheTypeOfTheServedAsset) {
    Fixture fixture(kSite);
    fixture.streams["/page"] = compress("<!doctype html><p>");
    fixture.streams["/assets/broken.js"] = "\x1b\xff\xff\xff not brotli";
    const AssetTable table = fixture.table();

    // open gives a reader plus the type rather than a decoded body.
    auto script = table.open("/assets/index-abc123.js");
    ASSERT_TRUE(std::holds_alternative<OpenAsset>(script));
    EXPECT_EQ(std::get<OpenAsset>(script).contentType, "text/javascript");
    EXPECT_EQ(readInSteps(std::get<OpenAsset>(script).reader, 3), kSite.at("/assets/index-abc123.js"));

    // Told by its signature, which the reader has then still to give.
    auto page = table.open("/page");
    ASSERT_TRUE(std::holds_alternative<OpenAsset>(page));
    EXPECT_EQ(std::get<OpenAsset>(page).contentType, "text/html");
    EXPECT_EQ(readInSteps(std::get<OpenAsset>(page).reader, 4), "<!doctype html><p>");

    auto fallback = table.open("/somewhere/else");
    ASSERT_TRUE(std::holds_alternative<OpenAsset>(fallback));
    // The fallback reports the key it actually served.
    EXPECT_EQ(std::get<OpenAsset>(fallback).key, "/index.html");

    // A broken stream is told by its reader, or at once where its first bytes had to be read.
    auto broken = table.open("/assets/broken.js");
    ASSERT_TRUE(std::holds_alternative<OpenAsset>(broken));
    EXPECT_EQ(readInSteps(std::get<OpenAsset>(broken).reader, 64), std::nullopt);
    // "/page" has no known extension, so open must decode its first bytes to type it, and a broken
    // stream fails there. "broken.js" is typed by its extension, so its failure shows only when
    // its reader is read.
    fixture.streams["/page"] = "\x1b\xff\xff\xff not brotli";
    EXPECT_TRUE(std::holds_alternative<AssetError>(fixture.table().open("/page")));
}

TEST(PercentDecodePath, DecodesAndReplacesInvalidUtf8) {
    // A space from %20, one multibyte character from three escapes, and the replacement character
    // for a lone invalid byte. A trailing % and the incomplete "%4" stay literal.
    EXPECT_EQ(velmora::assets::percentDecodePath("/a%20b"), "/a b");
    EXPECT_EQ(velmora::assets::percentDecodePath("/%E5%A3%B2"), "/売");
    EXPECT_EQ(velmora::assets::percentDecodePath("/%FF"), "/\xEF\xBF\xBD");
    EXPECT_EQ(velmora::assets::percentDecodePath("/100%"), "/100%");
    EXPECT_EQ(velmora::assets::percentDecodePath("/%4"), "/%4");
}

std::string u32(std::uint32_t v) {
    // Four bytes, least significant first.
    return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

TEST(AssetTableBlob, ReadsPackedEntriesAndRefusesBrokenBlobs) {
    const std::string stream = compress("hello");
    // The blob is built as a four-byte tag and an entry count, then the key length, key, stream
    // length and stream for each entry.
    const std::string blob = "VLMA" + u32(1) + u32(11) + "/index.html" + u32(std::uint32_t(stream.size())) + stream;
    const AssetTable table = AssetTable::fromBlob(blob);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(std::get<Asset>(table.serve("/")).body, "hello");

    // A blob one byte short and a blob with a different tag both throw.
    EXPECT_THROW(AssetTable::fromBlob(blob.substr(0, blob.size() - 1)), std::runtime_error);
    EXPECT_THROW(AssetTable::fromBlob("XXXX" + blob.substr(4)), std::runtime_error);
}

}  // namespace
