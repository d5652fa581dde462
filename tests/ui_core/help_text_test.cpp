/*
 * Checks the help box's text. HelpText() must give 62 lines with no tabs. It opens with four
 * non-blank banner lines that start at the left edge, carrying the version, the author and the
 * warranty and licence notice. The encoder's usage lines must match exactly, blanks included, and
 * two continuation lines must end in a single backslash. A final credit line is indented by 45
 * blanks, and CreditText() must give two non-blank lines.
 */
#include "ui/core/help/help_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

// number counts from 1, so the line's index in HelpText() is number - 1.
struct Line {
  int number;          // from 1
  int leadingBlanks;
  const char* text;
};

// The encoder's usage text, with each line's count of leading blanks as a
// second, independent check on the runs of blanks.
const Line kUsage[] = {
    {5, 0, "usage: xdelta3 [command/options] [input [output]]"},
    {6, 0, "make patch:"},
    {7, 0, ""},
    {8, 2, "  xdelta3.exe -e -s old_file new_file delta_file"},
    {9, 0, ""},
    {10, 0, "apply patch:"},
    {11, 0, ""},
    {12, 2, "  xdelta3.exe -d -s old_file delta_file decoded_new_file"},
    {13, 0, ""},
    {14, 0, "special command names:"},
    {15, 4, "    config      prints xdelta3 configuration"},
    {16, 4, "    decode      decompress the input"},
    {17, 4, "    encode      compress the input"},
    {18, 4, "    test        run the builtin tests"},
    {19, 0, "special commands for VCDIFF inputs:"},
    {20, 4, "    printdelta  print information about the entire delta"},
    {21, 4, "    printhdr    print information about the first window"},
    {22, 4, "    printhdrs   print information about all windows"},
    {23, 4, "    recode      encode with new application/secondary settings"},
    {24, 4, "    merge       merge VCDIFF inputs (see below)"},
    {25, 0, "merge patches:"},
    {26, 0, ""},
    {27, 2, "  xdelta3 merge -m 1.vcdiff -m 2.vcdiff 3.vcdiff merged.vcdiff"},
    {28, 0, ""},
    {29, 0, "standard options:"},
    {30, 3, "   -0 .. -9     compression level"},
    {31, 3, "   -c           use stdout"},
    {32, 3, "   -d           decompress"},
    {33, 3, "   -e           compress"},
    {34, 3, "   -f           force (overwrite, ignore trailing garbage)"},
    {35, 3, "   -h           show help"},
    {36, 3, "   -q           be quiet"},
    {37, 3, "   -v           be verbose (max 2)"},
    {38, 3, "   -V           show version"},
    {39, 0, "memory options:"},
    {40, 3, "   -B bytes     source window size"},
    {41, 3, "   -W bytes     input window size"},
    {42, 3, "   -P size      compression duplicates window"},
    {43, 3, "   -I size      instruction buffer size (0 = unlimited)"},
    {44, 0, "compression options:"},
    {45, 3, "   -s source    source file to copy from (if any)"},
    {46, 3, "   -S [djw|fgk] enable/disable secondary compression"},
    {47, 3, "   -N           disable small string-matching compression"},
    {48, 3, "   -D           disable external decompression (encode/decode)"},
    {49, 3, "   -R           disable external recompression (decode)"},
    {50, 3, "   -n           disable checksum (encode/decode)"},
    {51, 3, "   -C           soft config (encode, undocumented)"},
    {52, 3, "   -A [apphead] disable/provide application header (encode)"},
    {53, 3, "   -J           disable output (check/compute only)"},
    {54, 3, "   -T           use alternate code table (test)"},
    {55, 3, "   -m           arguments for \"merge\""},
    {56, 0, "the XDELTA environment variable may contain extra args:"},
    {57, 3, "   XDELTA=\"-s source-x.y.tar.gz\" \\"},
    {58, 3, "   tar --use-compress-program=xdelta3 \\"},
    {59, 7, "       -cf target-x.z.tar.gz.vcdiff target-x.y"},
    {60, 0, ""},
    {61, 0, ""},
};

// Only spaces count, not tabs. A line of blanks gives its full length, and an empty line gives 0.
int LeadingBlanks(std::string_view s) {
  const std::size_t n = s.find_first_not_of(' ');
  return static_cast<int>(n == std::string_view::npos ? s.size() : n);
}

// A line of only blanks, or an empty one, gives an empty string. Otherwise the first and last
// non-blank characters bound the copy, so "  ab " gives "ab".
std::string Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

TEST(HelpText, HasSixtyTwoLinesWithoutTabs) {
  const auto lines = HelpText();
  // ASSERT stops the test before any later index past the end could be read.
  ASSERT_EQ(lines.size(), 62u);
  for (const std::string_view line : lines) EXPECT_EQ(line.find('\t'), std::string_view::npos) << line;
}

TEST(HelpText, UsageLinesKeepEveryBlank) {
  const auto lines = HelpText();
  ASSERT_EQ(lines.size(), 62u);
  for (const Line& expected : kUsage) {
    SCOPED_TRACE(expected.number);
    const std::string_view line = lines[expected.number - 1];
    EXPECT_EQ(line, expected.text);
    // Checked apart from the text, so a wrong indent shows as a count and not only as a string
    // mismatch.
    EXPECT_EQ(LeadingBlanks(line), expected.leadingBlanks);
  }
}

TEST(HelpText, ContinuationLinesEndInOneBackslash) {
  const auto lines = HelpText();
  ASSERT_EQ(lines.size(), 62u);
  for (const int number : {57, 58}) {
    const std::string_view line = lines[number - 1];
    // One blank, then one backslash, and not a doubled backslash.
    EXPECT_TRUE(line.ends_with(" \\")) << number;
    EXPECT_FALSE(line.ends_with("\\\\")) << number;
  }
}

TEST(HelpText, BannerNamesVersionAndAuthorWithoutWarranty) {
  const auto lines = HelpText();
  ASSERT_EQ(lines.size(), 62u);
  EXPECT_NE(lines[0].find("3.0z"), std::string_view::npos);
  EXPECT_NE(lines[0].find("Joshua MacDonald"), std::string_view::npos);
  const std::string notice = std::string(lines[1]) + ' ' + std::string(lines[2]) + ' ' + std::string(lines[3]);
  EXPECT_NE(notice.find("warranty"), std::string::npos);
  EXPECT_NE(notice.find("licence"), std::string::npos);
  // The whole banner starts at the left edge and has no blank line.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(Trimmed(lines[i]).empty()) << i + 1;
    EXPECT_EQ(LeadingBlanks(lines[i]), 0) << i + 1;
  }
}

TEST(HelpText, CreditLineIsLedByFortyFiveBlanks) {
  ASSERT_EQ(HelpText().size(), 62u);
  // Index 61 is the 62nd and last line.
  const std::string_view credit = HelpText()[61];
  EXPECT_EQ(LeadingBlanks(credit), 45);
  EXPECT_FALSE(Trimmed(credit).empty());
}

TEST(CreditText, TwoLinesWithText) {
  const auto credits = CreditText();
  ASSERT_EQ(credits.size(), 2u);
  for (const std::string_view line : credits) EXPECT_FALSE(Trimmed(line).empty()) << line;
}

}  // namespace
}  // namespace vandrel
