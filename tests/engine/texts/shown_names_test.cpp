// Names from a patch's header as the window shows them: only their last
// part, and only when nothing in them could disguise the text around them.

#include "engine/texts/shown_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vandrel {
namespace {

// Only the name's last part is shown, and only when it is fit to be shown.
TEST(PlainHeader, ShownNameIsThePrintableBaseName)
{
    struct Case {
        std::string name;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"old.bin", "old.bin"},
        {"旧 版#1.iso", "旧 版#1.iso"},
        {"C:\\iso\\旧 版.iso", "旧 版.iso"},
        {"\\\\server\\share\\old.bin", "old.bin"},
        {"folder/old.bin", "old.bin"},
        {std::string(300, 'd') + "\\" + std::string(200, 'o'), std::string(200, 'o')},
        {"C:\\iso\\", std::nullopt},
        {"", std::nullopt},
        {std::string(256, 'o'), std::nullopt},
        {"old\xe2\x80\xaenib.exe", std::nullopt},  // U+202E right-to-left override
        {"old\t1.bin", std::nullopt},
        {"old\x1b[2J.bin", std::nullopt},
        {"gbk\xbe\xc9", std::nullopt},  // bytes are shown only as UTF-8 here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownPlainSourceName(c.name), c.shown) << c.name;
}

TEST(PrintableName, ShowsOnlyPlainTextOfSaneLength)
{
    struct Case {
        std::string name;
        bool printable;
    };
    const Case cases[] = {
        {"old.bin", true},
        {"旧 版#1.iso", true},
        {"a%b^c!d.iso", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {"tab\there", false},
        {"bell\a", false},
        {"\x1b[31mred", false},
        {"c1\xc2\x85", false},              // U+0085, a C1 control
        {"soft\xc2\xad", false},            // U+00AD soft hyphen
        {"zero\xe2\x80\x8bwidth", false},   // U+200B
        {"rlo\xe2\x80\xaegpj.exe", false},  // U+202E right-to-left override
        {"iso\xe2\x81\xa7late", false},     // U+2067 right-to-left isolate
        {"lrm\xe2\x80\x8e", false},         // U+200E
        {"alm\xd8\x9c", false},             // U+061C arabic letter mark
        {"line\xe2\x80\xa8sep", false},     // U+2028
        {"bom\xef\xbb\xbf", false},         // U+FEFF
        {"tag\xf3\xa0\x80\x81", false},     // U+E0001
        {"gbk\xbe\xc9", false},             // not UTF-8
        {"over\xc0\xaf", false},            // overlong '/'
        {"surrogate\xed\xa0\x80", false},   // U+D800
        {"cut\xe6\x96", false},             // a character cut short
        {"beyond\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"emoji\xf0\x9f\x98\x80", true},
        // Letters and marks that show nothing, or nothing of their own.
        {"\xe3\x85\xa4", false},                // U+3164 Hangul filler
        {"a\xe3\x85\xa4.iso", false},           // ... inside a name
        {"\xe1\x85\x9f\xe1\x85\xa0", false},  // U+115F, U+1160 Hangul choseong and jungseong fillers
        {"\xef\xbe\xa0.iso", false},            // U+FFA0 halfwidth Hangul filler
        {"\xe2\xa0\x80", false},                // U+2800 braille blank
        {"\xcd\x8f", false},                    // U+034F combining grapheme joiner
        {"\xe2\x83\x92", false},                // U+20D2 long vertical line overlay, alone
        {"\xcc\xb8.iso", false},                // U+0338 long solidus overlay at the start
        {"a \xcc\xb8", false},                  // ... after a space
        {"\xe2\x81\xa5x", false},               // U+2065, default ignorable
        {"\xf3\xa0\x84\x80", false},           // U+E0100 variation selector alone
        {"cafe\xcc\x81.iso", true},             // e + U+0301 combining acute
        {"=\xcc\xb8", true},                    // U+0338 on its base: "not equal"
        {"vie\xcc\xa3\xcc\x82t", true},          // e + U+0323 + U+0302: marks stack on one letter
        {"e\xcc\x81 \xcc\x81", false},          // ... but not across a space
        {"\xe2\x9d\xa4\xef\xb8\x8f.iso", true},  // U+2764 + U+FE0F emoji selector
        {"\xea\xb0\x80.iso", true},             // U+AC00, a Hangul syllable
        {"\xe2\xa0\x81", true},                 // U+2801 braille dots-1
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPrintableName(c.name), c.printable) << c.name;
}

TEST(QuotedName, StandsBetweenCornerBrackets)
{
    EXPECT_EQ(QuotedName("old.bin"), "「old.bin」");
    EXPECT_EQ(QuotedName("a\u3000\u3000（已校验）"), "「a\u3000\u3000（已校验）」");
}

} // namespace
} // namespace vandrel
