// Reading and writing ".gr2" containers (the records are in reGrannyFile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyFile.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

// Reads the whole container from the block through the calling thread's
// reader (one file per thread at a time). szSource names the caller in the
// error lines. Null on failure, with the reason logged.
std::unique_ptr<GrannyFileInfo> ReadGrannyFile(ZUB::IBlock* pBlock, const char* szSource);

// Parses container bytes; false with the reason in error on damaged input.
bool ParseGrannyFile(const uint8_t* pData, size_t nSize, GrannyFileInfo& out, std::string& error);

// The container bytes of a file; what ParseGrannyFile reads back.
void WriteGrannyFile(const GrannyFileInfo& info, std::vector<uint8_t>& out);

} // namespace ZAD
