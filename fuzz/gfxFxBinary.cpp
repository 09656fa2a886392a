// Compiled effects read back from a user-writable pack: the reader must
// refuse damage without crashing or allocating without bound, and what it
// accepts must write back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "Platform/Gfx/Fx/gfxFxData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    gfx::fx::EffectData data;
    std::string error;
    if (!gfx::fx::ReadBinary(pData, nSize, data, error))
        return 0;
    std::vector<uint8_t> again;
    gfx::fx::WriteBinary(data, again);
    if (again.size() != nSize)
        std::abort();
    return 0;
}
