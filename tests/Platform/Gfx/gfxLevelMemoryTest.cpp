// A texture's memory levels read as zero when they are made, whatever the
// memory held before: levels take fresh zeroed memory (pages nobody touched
// cost nothing), so a level made where a written one was freed must not
// show the old bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tests/Platform/Gfx/gfxTestUtil.h"

namespace {

using namespace gfx;

// Writes fill into every byte of every level when bWrite, else checks each
// level reads as zero; the count of levels seen.
uint32_t VisitLevels(Texture& t, bool bWrite, uint8_t fill)
{
    uint32_t nLevels = 0;
    for (uint32_t i = 0; i < t.LevelCount(); ++i) {
        LockedRect lr;
        EXPECT_EQ(t.Lock(i, lr, nullptr, 0), Result::Ok);
        const uint32_t w = std::max<uint32_t>(1, t.GetDesc().m_nWidth >> i);
        const uint32_t h = std::max<uint32_t>(1, t.GetDesc().m_nHeight >> i);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* pRow = static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * size_t(lr.m_nPitch);
            if (bWrite) {
                std::memset(pRow, fill, size_t(w) * 4);
                continue;
            }
            for (uint32_t x = 0; x < w * 4; ++x)
                if (pRow[x] != 0) {
                    ADD_FAILURE() << "level " << i << " byte " << x << " of row " << y << " is " << int(pRow[x]);
                    t.Unlock(i);
                    return nLevels;
                }
        }
        EXPECT_EQ(t.Unlock(i), Result::Ok);
        ++nLevels;
    }
    return nLevels;
}

TEST(LevelMemory, NewLevelsReadAsZeroEvenWhereWrittenLevelsWereFreed)
{
    auto d = gfxtest::MakeNullDevice();
    ASSERT_TRUE(d);
    // Small levels come from the heap, large ones from fresh pages; each
    // size is made, filled, freed and made again.
    for (const uint32_t nSize : {16u, 256u, 2048u}) {
        for (const Pool pool : {Pool::SystemMem, Pool::Managed}) {
            Ref<Texture> t;
            ASSERT_EQ(d->CreateTexture(nSize, nSize / 2, 0, 0, Format::A8R8G8B8, pool, t), Result::Ok);
            EXPECT_EQ(VisitLevels(*t, false, 0), t->LevelCount()) << nSize;
            VisitLevels(*t, true, 0xA5);
            t.Reset();
            ASSERT_EQ(d->CreateTexture(nSize, nSize / 2, 0, 0, Format::A8R8G8B8, pool, t), Result::Ok);
            EXPECT_EQ(VisitLevels(*t, false, 0), t->LevelCount()) << nSize << " made again";
        }
    }
}

} // namespace
