/*
 * Draws the help page's two animated texts as child windows: a column of lines that scrolls and
 * wraps, and lines that cross-fade one into the next. Each view renders its text into Pictures,
 * which are 32-bit top-down DIB sections with their own memory DC. On every paint it composes a
 * frame pixel by pixel and blits it in one piece. A timer per window calls Step, which advances
 * the view's model and invalidates the window. The window procedure reaches the view through the
 * pointer CreateView stores in GWLP_USERDATA. RegisterClasses must run before the views are built,
 * and ApplyDpi renders the frames and layout that painting uses.
 */
#include "ui/win32/help_page_views.h"

#include "ui/core/help/cross_fade.h"
#include "ui/core/help/scroll_layout.h"
#include "ui/win32/layout.h"

#include <algorithm>
#include <utility>

namespace vandrel::win32 {
namespace {

constexpr wchar_t kScrollClass[] = L"VandrelScrollText";
constexpr wchar_t kFadeClass[] = L"VandrelFadeText";
constexpr UINT_PTR kStepTimer = 1;

// Packs a COLORREF into 0x00RRGGBB, the byte order of a 32-bit BI_RGB pixel with blue lowest;
// RGB(1, 2, 3) gives 0x010203.
std::uint32_t Pixel(COLORREF colour)
{
    return static_cast<std::uint32_t>(GetRValue(colour)) << 16 | static_cast<std::uint32_t>(GetGValue(colour)) << 8 |
           GetBValue(colour);
}

// `weight` of 255 parts of `over` on `under`, channel by channel.
std::uint32_t Mix(std::uint32_t under, std::uint32_t over, int weight)
{
    std::uint32_t mixed = 0;
    // Only the three colour bytes are mixed, so the result's alpha is zero and callers OR in
    // 0xFF000000.
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((under >> shift) & 0xFF);
        const int b = static_cast<int>((over >> shift) & 0xFF);
        mixed |= static_cast<std::uint32_t>(MixChannel(a, b, weight)) << shift;
    }
    return mixed;
}

template <class View>
View* ViewOf(HWND window)
{
    // Null until CreateView has stored the pointer, which covers the messages CreateWindowExW
    // sends before it returns; ViewProc checks for that.
    return reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HWND CreateView(const wchar_t* kind, HWND parent, int id, void* view)
{
    const HWND window = CreateWindowExW(0, kind, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                        nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    return window;
}

// The pixel height of the smoothed window font, and the font itself, at `dpi`.
int TextHeight(HDC dc)
{
    // Reports the height of whatever font is selected into `dc`, so the caller selects the font
    // first.
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return metrics.tmHeight;
}

void DrawCentredLine(const Picture& picture, const std::wstring& line, RECT box, COLORREF colour)
{
    SetBkMode(picture.Dc(), TRANSPARENT);
    SetTextColor(picture.Dc(), colour);
    DrawTextW(picture.Dc(), line.c_str(), static_cast<int>(line.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

// GDI leaves the alpha byte of what it draws undefined; the pictures are
// opaque throughout.
void MakeOpaque(const Picture& picture)
{
    // GDI may batch drawing calls; flushing makes the text land in the bits before they are read
    // and altered directly.
    GdiFlush();
    for (int y = 0; y < picture.Height(); ++y)
        for (std::uint32_t* pixel = picture.Row(y); pixel != picture.Row(y) + picture.Width(); ++pixel)
            *pixel |= 0xFF000000u;
}

void PutOnScreen(const Picture& frame, HDC target)
{
    BitBlt(target, 0, 0, frame.Width(), frame.Height(), frame.Dc(), 0, 0, SRCCOPY);
}

// The window procedure of both texts: a frame painted in one piece, a step
// per timer message, presses kept here and ignored.
template <class View>
LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    View* view = ViewOf<View>(window);
    switch (message) {
    case WM_ERASEBKGND:
        // The paint handler covers the whole window from the frame, so skipping the erase avoids a
        // flash of background.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (view)
            view->Paint(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_TIMER:
        if (view && wParam == kStepTimer)
            view->Step();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

// A zero or negative size is raised to 1, so even an empty box gets a one-pixel bitmap.
Picture::Picture(int width, int height) : m_width(std::max(width, 1)), m_height(std::max(height, 1))
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = m_width;
    // A negative height makes the DIB top-down, so the first row in memory is the top of the
    // image.
    info.bmiHeader.biHeight = -m_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<std::uint32_t*>(bits);
    // The DC's own bitmap is kept so that Release can select it back before deleting the DC and
    // the DIB section.
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
}

Picture::~Picture()
{
    Release();
}

Picture::Picture(Picture&& other) noexcept
{
    *this = std::move(other);
}

Picture& Picture::operator=(Picture&& other) noexcept
{
    if (this != &other) {
        // The target's own DC and bitmap are freed first; the exchanges then leave `other` holding
        // null handles, so its destructor frees nothing.
        Release();
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_dc = std::exchange(other.m_dc, nullptr);
        m_bitmap = std::exchange(other.m_bitmap, nullptr);
        m_oldBitmap = std::exchange(other.m_oldBitmap, nullptr);
        m_bits = std::exchange(other.m_bits, nullptr);
    }
    return *this;
}

void Picture::Release() noexcept
{
    if (m_dc) {
        SelectObject(m_dc, m_oldBitmap);
        DeleteDC(m_dc);
    }
    if (m_bitmap)
        DeleteObject(m_bitmap);
    m_dc = nullptr;
    m_bitmap = nullptr;
}

void Picture::Fill(COLORREF colour)
{
    // Alpha is set to opaque here, as MakeOpaque does, so filled areas need no later pass.
    const std::uint32_t pixel = Pixel(colour) | 0xFF000000u;
    for (int y = 0; y < m_height; ++y)
        std::fill(Row(y), Row(y) + m_width, pixel);
}

ScrollTextView::ScrollTextView(HWND parent, int id, std::vector<std::wstring> lines) : m_lines(std::move(lines))
{
    m_window = CreateView(kScrollClass, parent, id, this);
    // The timer runs from creation; Step re-arms it with whichever interval each tick calls for.
    SetTimer(m_window, kStepTimer, ScrollModel::kStepMs, nullptr);
}

void ScrollTextView::ApplyDpi(unsigned dpi)
{
    m_dpi = UsableDpi(dpi);
    Render();
}

void ScrollTextView::Render()
{
    const int width = Scaled(layout::kScrollText.width, m_dpi);
    const int height = Scaled(layout::kScrollText.height, m_dpi);
    FontHandle font(CreateWindowFont(m_dpi, true));

    // The picture's geometry in 96-DPI pixels, as the motion counts them.
    Picture measure(1, 1);
    const HGDIOBJ oldMeasureFont = SelectObject(measure.Dc(), font.Get());
    ScrollLayout geometry;
    // The height is measured at m_dpi; passing kBaseDpi squared over m_dpi as the DPI scales it
    // back to base pixels, the units ScrollLayout and the model work in.
    geometry.textHeight = Scaled(TextHeight(measure.Dc()), layout::kBaseDpi * layout::kBaseDpi / m_dpi);
    SelectObject(measure.Dc(), oldMeasureFont);
    geometry.lineCount = static_cast<int>(m_lines.size());
    geometry.boxHeight = layout::kScrollText.height;
    m_model.setPictureHeight(geometry.pictureHeight());

    m_pictureWidth = width;
    // Drawing sizes are the base-unit geometry scaled up to m_dpi, while the model keeps counting
    // in base units.
    m_pictureHeight = Scaled(geometry.pictureHeight(), m_dpi);
    m_lineTops.clear();
    for (std::size_t index = 0; index < m_lines.size(); ++index)
        m_lineTops.push_back(Scaled(geometry.lineTop(static_cast<int>(index)), m_dpi));
    m_rowPitch = Scaled(geometry.rowPitch(), m_dpi);
    // Emptying the picture makes the next Paint redraw it through DrawPicture, at the new size and
    // font.
    m_picture = Picture();
    m_frame = Picture(width, height);
    InvalidateRect(m_window, nullptr, FALSE);
}

void ScrollTextView::DrawPicture()
{
    // Drawn when first shown: the help page is not on show at start.
    FontHandle font(CreateWindowFont(m_dpi, true));
    const int width = m_pictureWidth;
    m_picture = Picture(width, m_pictureHeight);
    m_picture.Fill(GetSysColor(COLOR_ACTIVEBORDER));
    const HGDIOBJ oldFont = SelectObject(m_picture.Dc(), font.Get());
    for (std::size_t index = 0; index < m_lines.size(); ++index) {
        const int top = m_lineTops[index];
        DrawCentredLine(m_picture, m_lines[index], {0, top, width, top + m_rowPitch}, GetSysColor(COLOR_WINDOWTEXT));
    }
    SelectObject(m_picture.Dc(), oldFont);
    MakeOpaque(m_picture);
}

void ScrollTextView::Paint(HDC target)
{
    // DrawPicture relies on the line tops and picture height that Render set.
    if (!m_picture.Dc())
        DrawPicture();
    const int height = m_frame.Height();
    const int fadeRows = Scaled(ScrollLayout::kFadeRows, m_dpi);
    const std::uint32_t background = Pixel(GetSysColor(COLOR_ACTIVEBORDER)) | 0xFF000000u;
    // The model's offset is in base pixels and is scaled to m_dpi before it indexes rows.
    const int offset = Scaled(m_model.offset(), m_dpi);
    for (int y = 0; y < height; ++y) {
        // The picture wraps: past its bottom, its top follows.
        const std::uint32_t* source = m_picture.Row((offset + y) % m_picture.Height());
        std::uint32_t* row = m_frame.Row(y);
        // This is the distance to the nearer edge: with a height of 100, rows 2 and 97 both give
        // 2, so the top and bottom fade alike.
        const int fromEdge = std::min(y, height - 1 - y);
        if (fromEdge >= fadeRows) {
            std::copy(source, source + m_frame.Width(), row);
            continue;
        }
        // The weight is taken from the distance in base pixels, so the fade profile does not
        // change with DPI.
        const int weight = ScrollModel::FadeWeight(Scaled(fromEdge, layout::kBaseDpi * layout::kBaseDpi / m_dpi));
        for (int x = 0; x < m_frame.Width(); ++x)
            row[x] = Mix(background, source[x], weight) | 0xFF000000u;
    }
    PutOnScreen(m_frame, target);
}

void ScrollTextView::Step()
{
    // tick advances the model; SetTimer on the same id then replaces the running timer, so each
    // interval applies to the next step only.
    const ScrollModel::Tick tick = m_model.tick();
    // A rest at the start position holds the next step back.
    SetTimer(m_window, kStepTimer, tick == ScrollModel::Tick::Rest ? ScrollModel::kRestMs : ScrollModel::kStepMs,
             nullptr);
    InvalidateRect(m_window, nullptr, FALSE);
}


// m_model is built from m_lines after the move, which holds only if m_lines is declared before
// m_model, since members initialise in declaration order.
FadeTextView::FadeTextView(HWND parent, int id, std::vector<std::wstring> lines)
    : m_lines(std::move(lines)), m_model(static_cast<int>(m_lines.size()))
{
    m_window = CreateView(kFadeClass, parent, id, this);
    SetTimer(m_window, kStepTimer, FadeModel::kStepMs, nullptr);
}

void FadeTextView::ApplyDpi(unsigned dpi)
{
    m_dpi = UsableDpi(dpi);
    Render();
}

void FadeTextView::Render()
{
    const int width = Scaled(layout::kFadeText.width, m_dpi);
    const int height = Scaled(layout::kFadeText.height, m_dpi);
    FontHandle font(CreateWindowFont(m_dpi, true));
    // Transparent: the page's own background lies behind each line.
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    m_linePictures.clear();
    // Each line gets its own picture the full size of the box, so Paint can blend any two of them
    // pixel for pixel with the frame.
    for (const std::wstring& line : m_lines) {
        Picture picture(width, height);
        picture.Fill(background);
        const HGDIOBJ oldFont = SelectObject(picture.Dc(), font.Get());
        DrawCentredLine(picture, line, {0, 0, width, height}, GetSysColor(COLOR_WINDOWTEXT));
        SelectObject(picture.Dc(), oldFont);
        MakeOpaque(picture);
        m_linePictures.push_back(std::move(picture));
    }
    m_frame = Picture(width, height);
    InvalidateRect(m_window, nullptr, FALSE);
}

void FadeTextView::Step()
{
    m_model.tick();
    InvalidateRect(m_window, nullptr, FALSE);
}

void FadeTextView::Paint(HDC target)
{
    const std::uint32_t background = Pixel(GetSysColor(COLOR_BTNFACE)) | 0xFF000000u;
    // A line index outside the pictures, such as one below zero, yields null and is drawn as plain
    // background.
    const auto rowOf = [this](int line, int y) -> const std::uint32_t* {
        if (line < 0 || line >= static_cast<int>(m_linePictures.size()))
            return nullptr;
        return m_linePictures[static_cast<std::size_t>(line)].Row(y);
    };
    for (int y = 0; y < m_frame.Height(); ++y) {
        const std::uint32_t* previous = rowOf(m_model.previousLine(), y);
        const std::uint32_t* current = rowOf(m_model.currentLine(), y);
        std::uint32_t* row = m_frame.Row(y);
        for (int x = 0; x < m_frame.Width(); ++x) {
            const std::uint32_t under = previous ? previous[x] : background;
            const std::uint32_t over = current ? current[x] : background;
            row[x] = Mix(under, over, m_model.weight()) | 0xFF000000u;
        }
    }
    PutOnScreen(m_frame, target);
}


// Each view creates its child window in its constructor, so the page window must exist and the
// classes must be registered first.
HelpPageViews::HelpPageViews(HWND page, int scrollId, int fadeId, std::vector<std::wstring> helpLines,
                             std::vector<std::wstring> creditLines)
    : m_scroll(page, scrollId, std::move(helpLines)), m_fade(page, fadeId, std::move(creditLines))
{
}

void HelpPageViews::RegisterClasses(HINSTANCE instance)
{
    for (auto [name, proc] : {std::pair{kScrollClass, &ViewProc<ScrollTextView>}, std::pair{kFadeClass, &ViewProc<FadeTextView>}}) {
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.lpfnWndProc = proc;
        kind.hInstance = instance;
        kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        kind.lpszClassName = name;
        RegisterClassExW(&kind);
    }
}

void HelpPageViews::ApplyDpi(unsigned dpi)
{
    m_scroll.ApplyDpi(dpi);
    m_fade.ApplyDpi(dpi);
}

void HelpPageViews::Place(unsigned dpi)
{
    for (auto [window, rect] : {std::pair{m_scroll.Handle(), layout::kScrollText}, std::pair{m_fade.Handle(), layout::kFadeText}}) {
        const LayoutRect scaled = Scaled(rect, UsableDpi(dpi));
        SetWindowPos(window, nullptr, scaled.left, scaled.top, scaled.width, scaled.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool HelpPageViews::Owns(HWND window) const
{
    return window == m_scroll.Handle() || window == m_fade.Handle();
}

} // namespace vandrel::win32
