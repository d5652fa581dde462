/*
 * Checks that the credits are exactly two non-blank lines, each no wider than the 89-pixel fading
 * box when drawn in the help font.
 */
#include "ui/qt/help/help_lines.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "help_test_support.h"

namespace vandrel {
namespace {

TEST(CreditLines, TwoLinesThatFitTheFadingBox) {
  const QStringList credits = CreditLines();
  ASSERT_EQ(credits.size(), 2);
  const QFontMetricsF metrics(test::HelpFont());
  for (const QString& line : credits) {
    EXPECT_FALSE(line.trimmed().isEmpty());
    EXPECT_LE(metrics.horizontalAdvance(line), 89.0) << qPrintable(line);
  }
}

}  // namespace
}  // namespace vandrel
