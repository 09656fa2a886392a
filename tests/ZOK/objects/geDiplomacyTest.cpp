/*
 * Checks the table of relations between eight players, the masks derived from it and its saved
 * form. Setting a relation affects the first player's masks only, and each player is one bit in
 * the top byte of a mask. The persistence test saves a record through a stream, loads it back as a
 * new object and saves that again to compare the bytes. It ends with a block that is too short,
 * which must leave a new record at its defaults.
 */
#include "ZOK/objects/geDiplomacy.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

using ZOK::Diplomacy;

TEST(Diplomacy, RelationsAndMasks)
{
    std::unique_ptr<Diplomacy> d(ZOK::CreateDiplomacy());
    EXPECT_EQ(d->GetMaxPlayers(), 8);
    EXPECT_EQ(d->GetRelation(3, 5), 0);
    EXPECT_EQ(d->GetNeutrals(3), 0xFF000000u);
    EXPECT_EQ(d->GetEnemies(3), 0u);

    // Player 1 is bit 24 + 1, or 0x02000000. The value 1 sets it among the enemies and clears it
    // from the neutrals, leaving 0xFD000000.
    d->SetRelation(0, 1, 1);
    EXPECT_EQ(d->GetEnemies(0), 0x02000000u);
    EXPECT_EQ(d->GetNeutrals(0), 0xFD000000u);
    EXPECT_EQ(d->GetEnemies(1), 0u) << "one direction only";
    EXPECT_EQ(d->GetNeutrals(1), 0xFF000000u);

    d->SetRelation(2, 3, 2);
    EXPECT_EQ(d->GetRelation(2, 3), 2);
    EXPECT_EQ(d->GetNeutrals(2), 0xF7000000u) << "other values leave the neutrals";
    EXPECT_EQ(d->GetEnemies(2), 0u) << "and do not make enemies";

    EXPECT_EQ(d->PlayerMask(7), 0x80000000u);
    // The shift of 24 + player wraps at 32 bits: player 8 gives 32, which lands on bit 0, and
    // player -1 gives bit 23.
    EXPECT_EQ(d->PlayerMask(8), 0x1u);
    EXPECT_EQ(d->PlayerMask(-1), 0x00800000u);
    EXPECT_EQ(d->GetAllPlayersMask(), 0xFF000000u);
}

// Writes the record as the realm does (an object record) into a block.
ZUB::RCPtr<ZUB::IBlock> Save(Diplomacy& d)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    EXPECT_EQ(ZUB::CreateMemBlock(pBlock, 256), nullptr);
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream), nullptr);
    ZUB::IPersistent* pObject = &d;
    EXPECT_EQ(pStream->PersistPointer(pObject), nullptr);
    return pBlock;
}

std::vector<uint8_t> Bytes(ZUB::IBlock* pBlock)
{
    std::vector<uint8_t> bytes(pBlock->GetSize());
    EXPECT_EQ(pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    return bytes;
}

TEST(Diplomacy, PersistsByteForByte)
{
    Diplomacy d;
    d.SetRelation(0, 1, 1);
    d.SetRelation(7, 6, -3);
    ZUB::RCPtr<ZUB::IBlock> pSaved = Save(d);
    const std::vector<uint8_t> bytes = Bytes(pSaved.Get());
    // A tag of 4 bytes, then 8 enemy masks, 8 neutral masks and 64 relations of 4 bytes each: 324
    // in all.
    ASSERT_EQ(bytes.size(), 4u + (8 + 8 + 64) * 4);
    EXPECT_EQ(bytes[3], 'd') << "the tag 'dipl', most significant byte first in the number";
    // The first enemy mask, little-endian, right after the tag.
    EXPECT_EQ(bytes[7], 0x02);

    ZUB::RCPtr<ZUB::IPersistStream> pRead;
    ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistRead, pSaved, pRead), nullptr);
    ZUB::IPersistent* pObject = nullptr;
    ASSERT_EQ(pRead->PersistPointer(pObject), nullptr);
    // The stream created the object, and the test has to delete it.
    std::unique_ptr<ZUB::IPersistent> pLoaded(pObject);
    ASSERT_NE(dynamic_cast<Diplomacy*>(pObject), nullptr) << "made by the persistence factory";
    EXPECT_EQ(Bytes(Save(*static_cast<Diplomacy*>(pObject)).Get()), bytes);
    EXPECT_EQ(static_cast<Diplomacy*>(pObject)->GetRelation(7, 6), -3);

    // A stream that ends early fails and leaves the record as it was.
    ZUB::RCPtr<ZUB::IBlock> pShort;
    ASSERT_EQ(ZUB::CreateMemBlock(pShort, 256), nullptr);
    // 44 bytes hold 11 of the 80 values needed. The tag is skipped because Persist is called
    // directly, and the data begins with player 0's enemy mask 0x02000000, so a partly applied
    // load would show up in GetEnemies(0).
    ASSERT_EQ(pShort->SetSize(4 + 40), nullptr);
    ASSERT_EQ(pShort->Write(0, bytes.data() + 4, 40), nullptr);
    ZUB::RCPtr<ZUB::IPersistStream> pShortRead;
    ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistRead, pShort, pShortRead), nullptr);
    Diplomacy fresh;
    EXPECT_NE(fresh.Persist(pShortRead.Get()), nullptr);
    EXPECT_EQ(fresh.GetEnemies(0), 0u);
    EXPECT_EQ(fresh.GetNeutrals(0), 0xFF000000u);
}

} // namespace
