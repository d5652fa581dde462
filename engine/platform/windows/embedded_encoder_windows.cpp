// The built-in encoder is a resource of the program's own executable, of type
// "exefile" and name "xdelta".

#include "engine/platform/embedded_encoder.h"

#include <windows.h>

namespace vandrel {

std::span<const unsigned char> EmbeddedEncoderBytes()
{
    const HMODULE self = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(self, L"XDELTA", L"EXEFILE");
    if (found == nullptr)
        return {};
    const HGLOBAL loaded = LoadResource(self, found);
    const DWORD size = SizeofResource(self, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0)
        return {};
    // Resources stay mapped for the life of the module; nothing to release.
    return {static_cast<const unsigned char*>(bytes), size};
}

} // namespace vandrel
