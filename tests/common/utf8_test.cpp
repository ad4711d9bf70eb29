/*
 * Checks the UTF-8 helpers against fixed tables: validation and repair of byte strings, cutting
 * text at a UTF-16 unit count without splitting a character, and writing UTF-16 as UTF-8 with a
 * length function that agrees with that writing. Each row is traced by its name or by its text and
 * count, so a failing row can be told apart.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::string input;
    bool valid;
    std::string repaired;
};

// The UTF-8 bytes of U+FFFD, the replacement character that repair writes.
const std::string kFffd = "\xEF\xBF\xBD";

// Repair writes one replacement per maximal invalid subpart: a truncated lead with its one
// continuation becomes a single replacement, while each byte of an overlong or surrogate form gets
// its own.
TEST(Utf8, ValidatesAndRepairsByMaximalSubpart) {
    const Case cases[] = {
        {"ascii", "abc", true, "abc"},
        {"japanese", "売上", true, "売上"},
        {"four byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", false, "a" + kFffd + "z"},
        {"invalid lead", "\xFF", false, kFffd},
        {"overlong two byte", "\xC0\xAF", false, kFffd + kFffd},
        {"overlong three byte", "\xE0\x80\xAF", false, kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
        {"truncated three byte", "\xE6\x97", false, kFffd},
        {"truncated then ascii",
         "\xE6\x97"
         "A",
         false, kFffd + "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velmora::isValidUtf8(c.input), c.valid);
        EXPECT_EQ(velmora::toValidUtf8(c.input), c.repaired);
    }
}

}  // namespace

TEST(Utf8, CutsAtAWholeCharacterWithinTheUtf16Units) {
    const std::string face = "\xF0\x9F\x98\x80";  // outside the BMP: two units
    const struct {
        std::string text;
        std::size_t units;
        std::string prefix;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"帽子です", 2, "帽子"},
        {"a" + face + "b", 2, "a"},  // the pair does not fit after "a"
        {"a" + face + "b", 3, "a" + face},
        {face, 1, ""},
        {"", 0, ""},
    };
    for (const auto& [text, units, prefix] : cases) {
        EXPECT_EQ(velmora::utf16Prefix(text, units), prefix) << text << " " << units;
        // Whatever the cut, the prefix never measures more UTF-16 units than were asked for.
        EXPECT_LE(velmora::utf16Length(velmora::utf16Prefix(text, units)), units);
    }
}

TEST(Utf8, WritesUtf16AsUtf8OfTheLengthItCounts) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {"empty", u"", ""},
        {"ascii", u"{\"id\":1}", "{\"id\":1}"},
        {"two byte", u"\u00e9\u07ff", "\xC3\xA9\xDF\xBF"},
        {"three byte", u"売上\uffff", "売上\xEF\xBF\xBF"},
        {"pair", u"a\U0001F600b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"lone high at the end", u"a\xD83D", "a" + fffd},
        {"lone high before text", u"\xD83Dz", fffd + "z"},
        {"lone low", u"\xDE00", fffd},
        {"low before high", u"\xDE00\xD83D", fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velmora::toUtf8(c.text), c.utf8);
        // utf8Length must predict the exact size toUtf8 writes, including three bytes for each
        // lone surrogate it replaces.
        EXPECT_EQ(velmora::utf8Length(c.text), c.utf8.size());
    }
}
