// A patch set's manifest comes from whoever made the set: the reader must
// refuse anything but the exact form, and what it accepts must be written
// back the same.

#include "engine/sets/set_manifest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vandrel::sets;
    const auto parsed = ParseManifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const SetManifest* manifest = std::get_if<SetManifest>(&parsed)) {
        for (const SetTarget& target : manifest->targets) {
            if (target.making != TargetMaking::Whole && target.original >= manifest->originals.size())
                __builtin_trap();
        }
        const auto again = ParseManifest(ManifestText(*manifest));
        if (!std::holds_alternative<SetManifest>(again) || std::get<SetManifest>(again) != *manifest)
            __builtin_trap();
    }
    return 0;
}
