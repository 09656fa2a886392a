#include "ZAD/mesh/reGrannyReader.h"

namespace ZAD {

// The container format is not written yet: every file is refused.
std::unique_ptr<GrannyFileInfo> ReadGrannyFile(ZUB::IBlock*, const char*)
{
    return nullptr;
}

bool ParseGrannyFile(const uint8_t*, size_t, GrannyFileInfo&, std::string& error)
{
    error = "unsupported container";
    return false;
}

void WriteGrannyFile(const GrannyFileInfo&, std::vector<uint8_t>& out)
{
    out.clear();
}

} // namespace ZAD
