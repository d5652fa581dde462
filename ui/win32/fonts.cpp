#include "ui/win32/fonts.h"

#include "ui/win32/layout.h"

#include <array>

namespace vandrel::win32 {
namespace {

// True when the font mapper gives `face` itself for a Chinese font of that
// name, not a stand-in: cheaper than walking every installed font.
bool FaceInstalled(HDC dc, const wchar_t* face)
{
    LOGFONTW wanted{};
    wanted.lfHeight = -11;
    wanted.lfCharSet = GB2312_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&wanted);
    const HGDIOBJ old = SelectObject(dc, font);
    wchar_t given[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, given);
    SelectObject(dc, old);
    DeleteObject(font);
    return lstrcmpiW(given, face) == 0;
}

std::wstring FindChineseFace()
{
    // Windows' own faces first, then the free one that Linux desktops carry.
    constexpr std::array<const wchar_t*, 6> candidates = {
        L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei", L"Noto Sans CJK SC", L"SimHei"};
    HDC dc = GetDC(nullptr);
    std::wstring face;
    for (const wchar_t* candidate : candidates) {
        if (FaceInstalled(dc, candidate)) {
            face = candidate;
            break;
        }
    }
    ReleaseDC(nullptr, dc);
    if (face.empty()) {
        LOGFONTW gui{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
        face = gui.lfFaceName;
    }
    return face;
}

} // namespace

const std::wstring& ChineseFaceName()
{
    static const std::wstring face = FindChineseFace();
    return face;
}

HFONT CreateWindowFont(unsigned dpi, bool smooth)
{
    return CreateFontW(Scaled(layout::kFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, smooth ? ANTIALIASED_QUALITY : DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, ChineseFaceName().c_str());
}

} // namespace vandrel::win32
