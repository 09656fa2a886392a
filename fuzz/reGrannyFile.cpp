// ".gr2" containers from outside: the reader checks every count, size and
// index against the file and the records against each other. An accepted
// file is written back, which must give the same bytes, and read once more
// through a block and the calling thread's reader.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyReader.h"
#include "ZUB/fs/fsBlockStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pInput, size_t nSize)
{
    // Odd inputs keep their header; even ones get the size field set to
    // their length, so that inputs cut or grown by the fuzzer reach the
    // sections behind the header.
    std::vector<uint8_t> input(pInput, pInput + nSize);
    if (nSize >= 12 && nSize % 2 == 0)
        for (int i = 0; i < 4; ++i)
            input[8 + size_t(i)] = uint8_t(nSize >> (8 * i));
    const uint8_t* pData = input.data();
    ZAD::GrannyFileInfo info;
    std::string error;
    if (!ZAD::ParseGrannyFile(pData, nSize, info, error)) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    std::vector<uint8_t> bytes;
    ZAD::WriteGrannyFile(info, bytes);
    if (bytes.size() != nSize || !std::equal(bytes.begin(), bytes.end(), pData))
        std::abort(); // the layout has one encoding of each file
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size())))
        return 0;
    if (!ZAD::ReadGrannyFile(pBlock.Get(), "fuzz"))
        std::abort();
    return 0;
}
