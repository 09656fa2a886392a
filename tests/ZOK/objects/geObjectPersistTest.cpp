#include "ZOK/objects/geObjectPersist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../world/geTestStreams.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/luaGameObject.h"
#include "geObjectPersistTest.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZOKTest::Bytes;
using ZUB::InternedStr;
using ZUB::Point;

class ObjectPersist : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        WriteEntity("Tower", R"(<entity><state id="idle"><attach name="origin"/><attach name="top" spot_pos="0,0,10"/>
            <attach name="top" spot_pos="0,0,20"/><attach name="top" spot_pos="0,0,30"/></state></entity>)");
        WriteEntity("Mast", R"(<entity><state id="idle"><attach name="top" spot_pos="0,0,5"/>
            <attach name="flag"/><attach name="top" spot_pos="0,0,6"/><attach name="top" spot_pos="0,0,7"/>
            <attach name="top"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Tower", 0, ZOK::FindEntity("Tower"));
        ZOKTest::DefineClass("Rock");
    }

    // Writes the section; each object's record in order, then the list.
    Bytes Write(const std::vector<GameObject*>& objects, ZOK::ObjList* pList = nullptr)
    {
        return ZOKTest::WriteBytes(
            [&](ZUB::IPersistStream* pStream) { return ZOKTest::WriteObjectSection(pStream, objects, pList); });
    }
    ZUB::ErrorCategory Read(const Bytes& bytes, std::vector<GameObject*>& out)
    {
        ZOK::ObjList* pList = nullptr;
        ZUB::ErrorCategory err = ZOKTest::ReadBytes(
            bytes, [&](ZUB::IPersistStream* pStream) { return ZOKTest::ReadObjectSection(pStream, out, &pList); });
        delete pList;
        return err;
    }
    // Reading fails with "Persist Error" and a detail holding szDetail.
    void ExpectRefused(const Bytes& bytes, const char* szDetail, const char* szCase)
    {
        std::vector<GameObject*> objects;
        const ZUB::ErrorCategory err = Read(bytes, objects);
        EXPECT_EQ(err, ZUB::g_szPersistError) << szCase;
        if (err) {
            EXPECT_NE(std::string(ZUB::GetLastErrorText()).find(szDetail), std::string::npos)
                << szCase << ": " << ZUB::GetLastErrorText();
        }
        EXPECT_TRUE(objects.empty());
    }
    // The offset of the first object record's handle in a section of Write.
    size_t HandleOffset(const Bytes& bytes, const char* szClass)
    {
        const std::string needle = std::string("gobj") + szClass;
        for (size_t i = 0; i + 12 < bytes.size(); ++i)
            if (bytes[i] == 'j' && bytes[i + 1] == 'b' && bytes[i + 2] == 'o' && bytes[i + 3] == 'g')
                return i + 4 + 4 + std::strlen(szClass);
        ADD_FAILURE() << "no record";
        return 0;
    }
};

// A set of objects (one without extension, one with sound, channels,
// player and user data, a child on the third "top" spot, a list) saved,
// destroyed, loaded into the same table and saved again gives the same
// bytes.
TEST_F(ObjectPersist, ASetOfObjectsRoundTripsByteForByte)
{
    SetTime(500);
    GameObject* pRock = Make("Rock", Point(1000, 1000, 10));
    GameObject* pTower = Make("Tower", Point(2000, 2000));
    GameObject* pFlag = Make("Rock");
    pTower->Attach(pFlag, 3);
    pTower->SetPlayer(3);
    pTower->SetUserDataEx(5, -7);
    pTower->SetAnim(2, ZOK::GetIdleState(), 0, 50, 80);
    pTower->PlaySound(InternedStr("bell"), InternedStr(), 400);
    pTower->SetSoundLoopPoints(100, 300);
    pTower->SetPos(Point(2500, 2000), 500, 1000);
    pTower->SetColorModifier(0x10203040, 500, 200);
    ZOK::ObjList list;
    list.push_back(pRock->GetHandle());
    list.push_back(pFlag->GetHandle());

    const Bytes first = Write({pRock, pTower}, &list);
    EXPECT_EQ(pRock->GetEx().m_attaches.size(), 0u);
    delete pRock;
    delete pTower;
    std::vector<GameObject*> objects;
    ZOK::ObjList* pList = nullptr;
    ASSERT_EQ(ZOKTest::ReadBytes(first,
                                 [&](ZUB::IPersistStream* p) { return ZOKTest::ReadObjectSection(p, objects, &pList); }),
              nullptr)
        << ZUB::GetLastErrorText();
    ASSERT_EQ(objects.size(), 2u);
    ASSERT_NE(pList, nullptr);
    GameObject* pTower2 = objects[1];
    ASSERT_EQ(pTower2->GetNumAttaches(), 1);
    GameObject* pFlag2 = pTower2->GetAttach(0);
    EXPECT_EQ(pFlag2->GetParent(), pTower2);
    EXPECT_EQ(pFlag2->GetAttachSpot(), 3);
    EXPECT_EQ(pTower2->GetPlayer(), 3);
    EXPECT_EQ(pTower2->GetEx().m_pSoundState->m_nLoopStart, 100);
    EXPECT_EQ(pTower2->GetEx().m_StartColor, pTower2->GetColorModifier()) << "the start colour is defined";
    ZOK::Handle h = (*pList)[1];
    EXPECT_EQ(h.GetObject(), pFlag2) << "handles resolve to the objects read";
    EXPECT_TRUE(ZOK::IsLiveObject(pFlag2));

    const Bytes second = Write(objects, pList);
    EXPECT_EQ(first, second);
    delete pList;
}

TEST_F(ObjectPersist, FieldsAsWritten)
{
    // An object that never needed an extension writes field 11 as false
    // and nothing for field 12: its record ends with false and the colour.
    GameObject* pRock = Make("Rock", Point(1000, 1000, 10));
    const Bytes bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return ZOK::PersistObjectPointer(p, pRock); });
    const std::string state = ZOK::GetStateName(pRock->GetState());
    const size_t nRecord = 4 + (4 + 4) + 4 + 4 + 2 + 12 + 8 + 2 + 4 + (4 + state.size()) + 1 + 4;
    ASSERT_EQ(bytes.size(), nRecord);
    EXPECT_EQ(bytes[nRecord - 5], 0) << "no extension";

    // The sound state's loop start twice; reading keeps the second.
    ZOK::ObjectSoundState s;
    s.m_Name = InternedStr("x");
    s.m_nStart = 5;
    s.m_nLoopStart = 7;
    s.m_nLoopEnd = 9;
    s.m_Type = InternedStr("not saved");
    Bytes sound = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return ZOK::PersistSoundState(p, s); });
    EXPECT_EQ(sound, (Bytes{1, 0, 0, 0, 'x', 5, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}));
    sound[13] = 8;
    ZOK::ObjectSoundState r;
    EXPECT_EQ(ZOKTest::ReadBytes(sound, [&](ZUB::IPersistStream* p) { return ZOK::PersistSoundState(p, r); }), nullptr);
    EXPECT_EQ(r.m_nLoopStart, 8);

    // Channel phases are not saved.
    ZOK::AnimChannel c;
    c.m_nPhase = 77;
    const Bytes channel = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return ZOK::PersistAnimChannel(p, c); });
    EXPECT_EQ(channel.size(), 32u);
    EXPECT_EQ(ZOKTest::ReadBytes(channel, [&](ZUB::IPersistStream* p) { return ZOK::PersistAnimChannel(p, c); }),
              nullptr);
    EXPECT_EQ(c.m_nPhase, 0);
}

// A child on the third "top" spot comes back on the third "top" spot of
// its parent's current entity, wherever that spot lies there.
TEST_F(ObjectPersist, TheNthSpotOfANameStaysTheNth)
{
    GameObject* pTower = Make("Tower", Point(2000, 2000));
    GameObject* pChild = Make("Rock");
    pTower->Attach(pChild, 3);
    const Bytes bytes = Write({pTower});
    delete pTower;
    ZOK::FindClass(InternedStr("Tower"))->m_pEntity = ZOK::FindEntity("Mast");
    std::vector<GameObject*> objects;
    ASSERT_EQ(Read(bytes, objects), nullptr) << ZUB::GetLastErrorText();
    ASSERT_EQ(objects.size(), 1u);
    int nBegin = 0, nEnd = 0;
    ASSERT_TRUE(objects[0]->HasSpot(objects[0]->GetState(), ZOK::GetSpotType(InternedStr("Top")), nBegin, nEnd));
    EXPECT_EQ(objects[0]->GetAttach(0)->GetAttachSpot(), nBegin + 2) << "Mast's third top";
    EXPECT_NE(nBegin + 2, 3) << "at another index than on the tower";
}

TEST_F(ObjectPersist, TextsAndCountsAreBoundedByTheBytesLeft)
{
    Bytes text = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'};
    char* sz = nullptr;
    EXPECT_EQ(ZOKTest::ReadBytes(text, [&](ZUB::IPersistStream* p) { return ZOK::PersistString(p, sz); }),
              ZUB::g_szPersistError);
    EXPECT_EQ(sz, nullptr);
    text[0] = 2;
    text[1] = text[2] = text[3] = 0;
    EXPECT_EQ(ZOKTest::ReadBytes(text, [&](ZUB::IPersistStream* p) { return ZOK::PersistString(p, sz); }), nullptr);
    EXPECT_STREQ(sz, "ab");
    delete[] sz;

    // Interned names shorter and longer than what is read on the stack; cut
    // one byte short they are refused.
    for (size_t nLength : {size_t(0), size_t(2), size_t(255), size_t(256), size_t(1000)}) {
        std::string name;
        for (size_t i = 0; i < nLength; ++i)
            name += static_cast<char>('a' + i % 26);
        Bytes named = {static_cast<uint8_t>(nLength), static_cast<uint8_t>(nLength >> 8), 0, 0};
        named.insert(named.end(), name.begin(), name.end());
        InternedStr read("x");
        EXPECT_EQ(ZOKTest::ReadBytes(named, [&](ZUB::IPersistStream* p) { return ZOK::PersistInternedString(p, read); }),
                  nullptr) << nLength;
        EXPECT_EQ(std::string(read.c_str()), name) << nLength;
        if (nLength) {
            named.pop_back();
            EXPECT_EQ(ZOKTest::ReadBytes(named, [&](ZUB::IPersistStream* p) { return ZOK::PersistInternedString(p, read); }),
                      ZUB::g_szPersistError) << nLength;
        }
    }

    std::vector<GameObject*> attaches;
    const Bytes count = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'v', 'n', 'i'};
    EXPECT_EQ(ZOKTest::ReadBytes(count, [&](ZUB::IPersistStream* p) { return ZOK::PersistAttachList(p, attaches); }),
              ZUB::g_szPersistError);
    EXPECT_TRUE(attaches.empty());
}

// Names read one after another come back as written, also when one has
// the length of the name before it or repeats it, and a name holding a
// zero byte reads as its text up to that byte.
TEST_F(ObjectPersist, NamesReadInARowComeBackAsWritten)
{
    const struct {
        std::string bytes;
        const char* szExpected;
    } cases[] = {{"ab", "ab"}, {"cd", "cd"}, {"cd", "cd"}, {"ab", "ab"}, {std::string("a\0", 2), "a"},
                 {"a", "a"},   {"ab", "ab"}, {"", ""},     {"b", "b"},   {"a", "a"},
                 {std::string("a\0b", 3), "a"}, {std::string("a\0b", 3), "a"}};
    for (const auto& c : cases) {
        Bytes named = {static_cast<uint8_t>(c.bytes.size()), 0, 0, 0};
        named.insert(named.end(), c.bytes.begin(), c.bytes.end());
        InternedStr read("x");
        const auto readName = [&](ZUB::IPersistStream* p) { return ZOK::PersistInternedString(p, read); };
        EXPECT_EQ(ZOKTest::ReadBytes(named, readName), nullptr);
        EXPECT_EQ(read, InternedStr(c.szExpected)) << c.szExpected;
    }
}

// Saved games are shared files: every value that names something outside
// the record is checked, and a failed read leaves nothing behind.
TEST_F(ObjectPersist, UntrustedRecordsAreRefused)
{
    GameObject* pTower = Make("Tower", Point(2000, 2000));
    GameObject* pChild = Make("Rock");
    pTower->Attach(pChild, 1);
    pTower->SetPlayer(1);
    const Bytes good = Write({pTower});
    const ZOK::Handle towerHandle = pTower->GetHandle();
    delete pTower;
    const size_t nHandle = HandleOffset(good, "Tower");
    auto Patched = [&](size_t nAt, uint32_t n) {
        Bytes bytes = good;
        ZOKTest::PutU32(bytes, nAt, n);
        return bytes;
    };

    // The class name.
    Bytes unknown = good;
    unknown[nHandle - 5] = 'X';
    ExpectRefused(unknown, "unknown class \"Xower\"", "unknown class");

    // The handle: outside the table, on a free list, taken.
    ExpectRefused(Patched(nHandle, 0x7FFFFF00u), "outside the handle table", "slot outside");
    const int32_t nFreeSlot = 200; // never allocated in this test
    ExpectRefused(Patched(nHandle, static_cast<uint32_t>(nFreeSlot << 8)), "is free", "free slot");
    {
        // The same record twice: the second finds its slot taken by the
        // first.
        Bytes twice = good;
        twice.erase(twice.end() - 4, twice.end()); // the list's null reference
        const size_t nTable =
            ZOKTest::WriteBytes([](ZUB::IPersistStream* p) { return ZOK::g_pHandleManager->Persist(p); }).size();
        ZOKTest::PutU32(twice, nTable, 2);
        twice.insert(twice.end(), good.begin() + nTable + 4, good.end());
        ExpectRefused(twice, "taken by another object", "taken slot");
        EXPECT_EQ(ZOK::Handle(towerHandle).GetObject(), nullptr) << "the failed read gave its slots back";
    }

    // Player and visual class: the last record is the tower's, its child
    // nested before; from its end: colour 4, user data 32, masks 2,
    // channels flag 1, base channel 32, then the player and visual class.
    const size_t nEnd = good.size() - 4; // before the list's null reference
    Bytes player = good;
    player[nEnd - 72] = 9;
    ExpectRefused(player, "player 9 is outside 0..7", "player");
    Bytes visual = good;
    visual[nEnd - 73] = 4;
    ExpectRefused(visual, "visual class 4 is outside 0..3", "visual class");
}

TEST_F(ObjectPersist, AttachSpotsAndReferencesAreChecked)
{
    GameObject* pTower = Make("Tower", Point(2000, 2000));
    GameObject* pChild = Make("Rock");
    GameObject* pLoose = Make("Rock");
    pLoose->MakeExtension();
    pTower->Attach(pChild, 1);
    struct SpotCase {
        const char* m_szName;
        int16_t m_nOffset;
        GameObject* m_pObject;
        int m_nExpected; // -1 also for a spot that cannot be resolved: the object loses it, the read goes on
    };
    const SpotCase aCases[] = {{"", -1, pChild, -1},     {"Top", 0, pChild, 1},     {"Top", 2, pChild, 3},
                               {"Top", 3, pChild, -1},   {"Top", -2, pChild, -1},   {"Nope", 0, pChild, -1},
                               {"Origin", 0, pChild, 0}, {"Top", 0, pLoose, -1},    {"", 5, pChild, 4},
                               {"Top", -1, pChild, -1}};
    for (const SpotCase& c : aCases) {
        Bytes bytes = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) {
            char* sz = const_cast<char*>(c.m_szName);
            ZUB::ErrorCategory err = ZOK::PersistString(p, sz);
            int16_t n = c.m_nOffset;
            return err ? err : p->PersistInt16(n);
        });
        const ZUB::ErrorCategory err =
            ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return ZOK::PersistAttachSpot(p, *c.m_pObject); });
        EXPECT_EQ(err, nullptr) << c.m_szName << " " << c.m_nOffset;
        EXPECT_EQ(c.m_pObject->GetAttachSpot(), c.m_nExpected) << c.m_szName << " " << c.m_nOffset;
    }

    // A reference that names another kind of record.
    ZOK::ObjList list;
    const Bytes other = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) {
        ZUB::IPersistent* pList = &list;
        return p->PersistPointer(pList);
    });
    GameObject* pRead = nullptr;
    std::vector<ZUB::IPersistent*> made;
    EXPECT_EQ(ZOKTest::ReadBytes(other,
                                 [&](ZUB::IPersistStream* p) {
                                     ZUB::ErrorCategory err = ZOK::PersistObjectPointer(p, pRead);
                                     made = dynamic_cast<ZUB::CStreamPSRead*>(p)->GetPlainObjects();
                                     return err;
                                 }),
              ZUB::g_szPersistError);
    EXPECT_EQ(pRead, nullptr);
    for (ZUB::IPersistent* p : made)
        delete p;
}

// Attach chains nest records; a crafted chain deeper than the stream's
// cap is refused, and everything read is destroyed once.
TEST_F(ObjectPersist, DeepAttachChainsAreCappedAndRingsRefused)
{
    ASSERT_EQ(ZOK::HandleManager::Create(512, 1024), nullptr); // room for the chain
    std::vector<GameObject*> chain = {Make("Tower", Point(2000, 2000))};
    for (int i = 0; i < 300; ++i) {
        chain.push_back(Make("Tower"));
        chain[chain.size() - 2]->Attach(chain.back(), 1);
    }
    const Bytes deep = Write({chain.front()});
    delete chain.front();
    ExpectRefused(deep, "nested more than", "deep chain");

    // Links are checked after the read: a tower whose parent is its own
    // child. Its path and parent follow the child's record as two null
    // references; the parent becomes a back reference to the child.
    GameObject* pTower = Make("Tower", Point(2000, 2000));
    GameObject* pChild = Make("Rock");
    pTower->Attach(pChild, 1);
    Bytes ring = Write({pTower});
    delete pTower;
    const Bytes twoNulls = {'a', 'v', 'n', 'i', 'a', 'v', 'n', 'i'};
    auto it = std::search(ring.begin(), ring.end(), twoNulls.begin(), twoNulls.end());
    ASSERT_NE(it, ring.end());
    const size_t nAt = static_cast<size_t>(it - ring.begin()) + 4;
    ring.erase(ring.begin() + nAt, ring.begin() + nAt + 4);
    const Bytes backReference = {'a', 'c', 's', 'e', 1, 0, 0, 0};
    ring.insert(ring.begin() + nAt, backReference.begin(), backReference.end());
    ExpectRefused(ring, "listed 0 times", "parent ring");
}

// Seeds of the fuzz target (fuzz/geObjectPersist.cpp, the same world):
// written to VELLORA_OBJECT_SEEDS when set; each must read back.
TEST_F(ObjectPersist, FuzzSeeds)
{
    ZOKTest::DefineClass("ParSystem");
    GameObject* pRock = Make("Rock", Point(1000, 1000, 10));
    GameObject* pTower = Make("Tower", Point(2000, 2000));
    GameObject* pFlag = Make("Rock");
    pTower->Attach(pFlag, 2);
    pTower->SetAnim(2, ZOK::GetIdleState(), 0, 50, 80);
    pTower->PlaySound(InternedStr("bell"), InternedStr(), 400);
    GameObject* pSmoke = ZOK::PlaceParticleObject(nullptr, InternedStr("fx/smoke"));
    ZOK::ObjList list;
    list.push_back(pRock->GetHandle());
    list.push_back(pFlag->GetHandle());
    const std::pair<const char*, Bytes> aSeeds[] = {
        {"rock", Write({pRock})},
        {"tower_with_child_and_list", Write({pRock, pTower, pFlag}, &list)},
        {"particles", Write({pSmoke})},
    };
    delete pRock;
    delete pTower;
    delete pSmoke;
    const char* szFolder = std::getenv("VELLORA_OBJECT_SEEDS");
    for (const auto& [szName, bytes] : aSeeds) {
        std::vector<GameObject*> objects;
        ZOK::ObjList* pList = nullptr;
        std::vector<ZUB::IPersistent*> plain;
        EXPECT_EQ(ZOKTest::ReadBytes(bytes,
                                     [&](ZUB::IPersistStream* p) {
                                         return ZOKTest::ReadObjectSection(p, objects, &pList, &plain);
                                     }),
                  nullptr)
            << szName;
        ZOKTest::DestroySection(plain);
        if (szFolder)
            std::ofstream(std::filesystem::path(szFolder) / szName, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace
