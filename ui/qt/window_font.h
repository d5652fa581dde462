#pragma once
// The window's fonts: a sans-serif face that shows Chinese, at the pixel
// height of the classic 8-point dialog font (height -11).

#include <QFont>

namespace vandrel {

inline constexpr int kFontPixelSize = 11;

inline QFont WindowFont()
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixelSize);
    return font;
}

// The labels name a font of their own; here it is the same face.
inline QFont LabelFont()
{
    return WindowFont();
}

} // namespace vandrel
