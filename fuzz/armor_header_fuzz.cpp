// Any bytes, as the start of a patch and as a header: the reader never reads
// past them, and whatever digests it accepts have the exact shape an armored
// encoder writes; a name read from a header without them is fit to show. As a
// text to show, they come out fit to show.
#include "engine/integrity/armor_header.h"
#include "engine/texts/shown_names.h"
#include "engine/texts/shown_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// A header without digests gives at most one name of the original, and what
// is shown of it is one printable name without folders.
void CheckPlainHeader(std::string_view header)
{
    const std::optional<std::string> source = vandrel::ParsePlainHeaderSource(header);
    if (!source)
        return;
    if (source->empty() || *source == "-" || source->find('/') != std::string::npos)
        std::abort();
    if (const std::optional<std::string> shown = vandrel::ShownPlainSourceName(*source)) {
        if (!vandrel::IsPrintableName(*shown) || shown->find_first_of("/\\") != std::string::npos)
            std::abort();
    }
}

void CheckHeader(std::string_view header)
{
    CheckPlainHeader(header);
    const std::optional<vandrel::ArmorDigests> digests = vandrel::ParseArmoredHeader(header);
    if (!digests)
        return;
    if (header.size() > vandrel::kMaxApplicationHeader || digests->targetDigest.size() != 64 ||
        digests->sourceDigest.size() != 64)
        std::abort();
    // Names and digests put back together read the same again.
    const std::string again = vandrel::ArmoredHeader(digests->targetName, digests->targetDigest,
                                                     digests->sourceName, digests->sourceDigest);
    if (vandrel::ParseArmoredHeader(again) != digests)
        std::abort();
    (void)vandrel::IsPrintableName(digests->sourceName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const std::optional<std::string> header = vandrel::ApplicationHeaderOf(std::span(data, size))) {
        if (header->size() > vandrel::kMaxApplicationHeader || header->size() > size)
            std::abort();
        CheckHeader(*header);
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckHeader(text);
    const std::string shown = vandrel::ShowableText(text, 300);
    const auto characters = std::count_if(shown.begin(), shown.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; });
    if (!vandrel::ShowsAsWritten(shown) || characters > 300)
        std::abort();
    return 0;
}
