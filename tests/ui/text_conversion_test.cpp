// Paths keep every byte on their way through a field and back.

#include "ui/qt/text_conversion.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <random>

namespace vandrel {
namespace {

TEST(PathText, ValidNamesReadAsTheirCharacters)
{
    EXPECT_EQ(PathText("/srv/新建 文件夹/a b.iso"), QStringLiteral("/srv/新建 文件夹/a b.iso"));
    EXPECT_EQ(PathText("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(PathBytes(QStringLiteral("/srv/新建 文件夹/a b.iso")), "/srv/新建 文件夹/a b.iso");
}

TEST(PathText, EveryByteStringComesBackUnchanged)
{
    const std::string cases[] = {
        "old\xff\xfe.iso",          // not UTF-8 at all
        "\xb4\xed\xce\xf3.iso",     // a GBK name
        "\xc0\xaf",                 // an overlong slash
        "\xed\xa0\x80",             // an encoded surrogate
        "\xf4\x90\x80\x80",         // above U+10FFFF
        "cut \xe6\x96",             // a character cut short
        "\xe6\x96\xb0\x80",         // a stray continuation byte
    };
    for (const std::string& bytes : cases)
        EXPECT_EQ(PathBytes(PathText(bytes)), bytes);

    std::mt19937 random(5);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes(random() % 24, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
        ASSERT_EQ(PathBytes(PathText(bytes)), bytes) << round;
    }
}

TEST(PathText, AFieldHoldsTheEscapedBytes)
{
    QLineEdit field;
    field.setText(PathText("/tmp/old\xff.iso"));
    EXPECT_EQ(PathBytes(field.text()), "/tmp/old\xff.iso");
}

} // namespace
} // namespace vandrel
