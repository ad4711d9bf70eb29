/*
 * Checks Z85 encoding against a known vector and the alphabet's edges, and its refusal of lengths
 * that are not a multiple of four. It also checks that bridge keys are 20 Z85 characters and
 * differ between calls.
 */
#include "bridge/z85.h"
#include "bridge/bridge_key.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using velmora::bridge::makeBridgeKey;
using velmora::bridge::z85Encode;

TEST(Z85, EncodesTheReferenceVector) {
    const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // Eight bytes give ten characters, five for every four bytes.
    EXPECT_EQ(z85Encode(bytes), "HelloWorld");
}

TEST(Z85, EncodesTheEdgesOfTheAlphabet) {
    // All-zero and all-one words give the alphabet's ends, and empty input gives empty text.
    EXPECT_EQ(z85Encode(std::vector<std::uint8_t>{0, 0, 0, 0}), "00000");
    EXPECT_EQ(z85Encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
    EXPECT_EQ(z85Encode(std::vector<std::uint8_t>{}), "");
}

TEST(Z85, RefusesALengthThatIsNotAMultipleOfFour) {
    EXPECT_THROW(z85Encode(std::vector<std::uint8_t>{1, 2, 3}), std::invalid_argument);
}

// Twenty characters is what Z85 makes of 16 bytes.
TEST(BridgeKey, IsTwentyZ85CharactersAndNewEachTime) {
    static const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> keys;
    for (int i = 0; i < 50; ++i) {
        const std::string key = makeBridgeKey();
        ASSERT_EQ(key.size(), 20u);
        EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
        keys.insert(key);
    }
    // Fifty keys in the set means no key repeated.
    EXPECT_EQ(keys.size(), 50u);
}
