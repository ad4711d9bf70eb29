/*
 * Checks base64 encoding and decoding with padding against known pairs in both directions. It also
 * checks that '+' and '/' appear for high bytes, and that decoding gives nullopt for text that is
 * not strictly padded base64.
 */
#include "bridge/base64.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using velmora::bridge::base64Decode;
using velmora::bridge::base64Encode;

namespace {

// Copies each character of the text as one byte.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
    const struct {
        std::string_view bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(bytesOf(c.bytes)), c.text) << c.bytes;
        EXPECT_EQ(base64Decode(c.text), bytesOf(c.bytes)) << c.text;
    }
}

TEST(Base64, UsesBothEndsOfTheAlphabetForHighBytes) {
    // Bytes chosen to hit the last two alphabet characters, and one lone 0xFF byte needing two
    // padding characters.
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xFF}), "AAAA/w==");
}

TEST(Base64, DecodesHighBytesAndRefusesWhatIsNotPaddedBase64) {
    EXPECT_EQ(base64Decode("+/+/"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
    EXPECT_EQ(base64Decode("AAAA/w=="), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xFF}));
    // All of these must give nullopt: missing padding, too little padding, foreign characters, a
    // space inside, data after padding, padding only, the '-' character and a trailing newline.
    for (const std::string_view text :
         {"Zg", "Zm9", "Zg=", "not base64!", "Zm9v Zg==", "Zg==Zm9v", "Z===", "====", "Zm9-", "Zm9vYmE\n"})
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
}
