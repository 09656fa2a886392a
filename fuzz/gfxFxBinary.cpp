// Compiled effects read back from a user-writable pack: the reader must
// refuse damage without crashing or allocating without bound. What it
// accepts is written again; the reader accepts string tables in any order
// and with unused or repeated strings (every index is still checked), so
// the written form may differ, but it must read back and write to the very
// same bytes. Each input is read as given and once more with a fitting CRC
// trailer, so that damage inside the tables reaches the checks behind the
// CRC.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/Gfx/Fx/gfxFxData.h"

namespace {

void ReadAndWriteBack(const uint8_t* pData, size_t nSize)
{
    gfx::fx::EffectData data;
    std::string error;
    if (!gfx::fx::ReadBinary(pData, nSize, data, error))
        return;
    std::vector<uint8_t> written;
    gfx::fx::WriteBinary(data, written);
    gfx::fx::EffectData reread;
    if (!gfx::fx::ReadBinary(written.data(), written.size(), reread, error))
        std::abort();
    std::vector<uint8_t> again;
    gfx::fx::WriteBinary(reread, again);
    if (again != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    ReadAndWriteBack(pData, nSize);
    if (nSize >= 4) {
        std::vector<uint8_t> fixed(pData, pData + nSize);
        const size_t nBody = nSize - 4;
        const uint32_t nCrc = uint32_t(crc32(0L, fixed.data(), uInt(nBody)));
        for (int i = 0; i < 4; ++i)
            fixed[nBody + i] = uint8_t(nCrc >> (8 * i));
        ReadAndWriteBack(fixed.data(), fixed.size());
    }
    return 0;
}
