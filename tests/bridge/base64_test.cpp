#include "bridge/base64.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using velmora::bridge::base64Encode;

namespace {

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
    for (const auto& c : cases) EXPECT_EQ(base64Encode(bytesOf(c.bytes)), c.text) << c.bytes;
}

TEST(Base64, UsesBothEndsOfTheAlphabetForHighBytes) {
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xFF}), "AAAA/w==");
}
