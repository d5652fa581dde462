/*
 * Converts file-system path bytes to a QString and back, so that any byte sequence survives the
 * round trip. PathText copies each valid UTF-8 character as text and turns every other byte into
 * one escape unit, kEscapeBase plus that byte. PathBytes re-encodes the text as UTF-8 but turns
 * escape units back into their raw bytes. Bytes below 0x80 are always valid, so escapes only span
 * 0x80 to 0xFF, which is exactly the range PathBytes reverses.
 */
#include "ui/qt/text_conversion.h"

#include <cstddef>

namespace vandrel {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 character that starts at `at`, or 0.
std::size_t ValidCharacterLength(const std::string& bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The bounds test runs first, so a sequence cut short at the end of the string is rejected
    // without reading past it, and its bytes are then escaped one by one. Example: E0 80 80 fails
    // because its second byte is below 0xA0.
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

// Callers pass at most U+10FFFF. Example: U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

QString PathText(const std::string& bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = ValidCharacterLength(bytes, at);
        if (length == 0) {
            // Example: for bytes 61 FF 62, the FF becomes U+DCFF, between 'a' and 'b'.
            text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
        } else {
            text += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length));
            at += length;
        }
    }
    return text;
}

std::string PathBytes(const QString& path)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A well-formed pair is one character above U+FFFF and is re-encoded as four UTF-8 bytes;
        // a lone surrogate outside the escape range falls through to U+FFFD.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, path.at(i + 1).unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            bytes += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, 0xFFFD);  // a stray half of a pair cannot name anything
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

} // namespace vandrel
