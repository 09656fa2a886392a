// The shader cache's driver-binary entries from outside (the per-user
// shader pack is written by the user's machine and read back). Even inputs
// get their trailing digest recomputed, so that the fuzzer's changes reach
// the records behind it; odd ones are read as they are. An entry that is
// taken is written back to the same bytes and reads back to the same
// programs.
#include <cstdint>
#include <string>
#include <vector>

#include "ZAD/shaders/reShaderCache.h"
#include "ZUB/core/crMd5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::string entry(reinterpret_cast<const char*>(pData), nSize);
    if (nSize >= 32 && nSize % 2 == 0) {
        ZUB::MD5Hash md5;
        md5.Update(entry.data(), entry.size() - 32);
        md5.Final();
        entry.replace(entry.size() - 32, 32, md5.GetHexDigest());
    }
    gfx::fx::ProgramBinaries programs;
    if (!ZAD::DecodeDriverBinaries(entry, programs)) {
        if (!programs.empty())
            __builtin_trap(); // a refused entry hands nothing on
        return 0;
    }
    const std::vector<uint8_t> bytes = ZAD::EncodeDriverBinaries(programs);
    if (std::string(bytes.begin(), bytes.end()) != entry)
        __builtin_trap(); // one encoding per entry
    gfx::fx::ProgramBinaries again;
    if (!ZAD::DecodeDriverBinaries(entry, again) || again.size() != programs.size())
        __builtin_trap();
    for (size_t i = 0; i < again.size(); ++i)
        if (again[i].m_Name != programs[i].m_Name || again[i].m_Binary.m_nFormat != programs[i].m_Binary.m_nFormat ||
            again[i].m_Binary.m_Bytes != programs[i].m_Binary.m_Bytes)
            __builtin_trap();
    return 0;
}
