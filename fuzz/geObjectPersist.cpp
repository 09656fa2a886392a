// Reads arbitrary bytes as a saved object section: the handle table, a
// count of object references ('gobj' records with their extensions, attach
// lists and parents, or back references), then one object list ('objs'),
// into a fresh read of the table and the object records. Only game objects,
// object lists and plain paths are made from the bytes (every other record
// type the factory knows is refused here), so what is read is what the
// object records' own checks let through. Whatever the bytes, reading ends
// in success or an error, never in a crash, a leak or an allocation sized
// by a damaged count. A section that loads is written again, destroyed,
// read back and written once more: both writings must be the same bytes.
//
// The objects' world: entity "Tower" (spots origin and three tops),
// classes "Tower", "Rock" and "ParSystem", a handle table of 256 async and
// 256 sync slots (the object tests' world), no realm. The seeds are written by the object
// persistence tests (VELLORA_OBJECT_SEEDS=<folder>).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "../tests/ZOK/objects/geObjectPersistTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

void DefineClass(const char* szName, ZOK::Entity* pEntity)
{
    ZOK::ObjectClass* pClass = ZOK::GetOrCreateClass(ZUB::InternedStr(szName));
    pClass->m_nDefaultEnumFlags = 0x1;
    pClass->m_nFadeDistanceMin = pClass->m_nFadeDistanceMax = pClass->m_nFadeDistanceRange = -1;
    pClass->m_pEntity = pEntity;
    ZOK::g_ObjectClasses[pClass->m_Name] = pClass;
}

struct World {
    World()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "object-fuzz-XXXXXX").string();
        m_Root = mkdtemp(pattern.data());
        std::filesystem::create_directories(m_Root + "/Ents");
        std::ofstream(m_Root + "/Ents/Tower.ent.xml")
            << R"(<entity><state id="idle"><attach name="origin"/><attach name="top" spot_pos="0,0,10"/>)"
               R"(<attach name="top" spot_pos="0,0,20"/><attach name="top" spot_pos="0,0,30"/></state></entity>)";
        // The folder is the file system's root; the working folder stays, so
        // that the fuzzer's relative corpus paths keep working.
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::RCPtr<ZUB::ITransFS> pRoot;
        ZUB::CreateNativeFS(pNative);
        ZUB::CreateTransFS(pRoot, (m_Root + "/").c_str(), pNative);
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pRoot.Get()));
        ZOK::SetConsoleSink([](const char*, bool) {});
        ZOK::CreateLuaStateWithHeap(8);
        ZOK::EntityList list;
        list[ZUB::InternedStr("Tower")] = "Ents/Tower.ent.xml";
        ZUB::IProgressiveLoad* pLoad = ZOK::EntityManager::Init(list);
        pLoad->Init();
        while (!pLoad->IsDone())
            pLoad->Step();
        pLoad->Done();
        DefineClass("Tower", ZOK::FindEntity("Tower"));
        DefineClass("Rock", nullptr);
        DefineClass("ParSystem", nullptr);
        // The class records and the entity go before their tables are
        // destroyed at exit, so the leak checker reports only what a read
        // leaves.
        std::atexit([] {
            ZOK::ClearClasses();
            ZOK::EntityManager::Done();
        });
        if (ZOK::HandleManager::Create(256, 512))
            std::abort();
        using ZUB::MakePersistTag;
        for (uint32_t nTag : {MakePersistTag("_map"), MakePersistTag("city"), MakePersistTag("dipl"),
                              MakePersistTag("dlpf"), MakePersistTag("dlpt"), MakePersistTag("pfst"),
                              MakePersistTag("ptfr"), MakePersistTag("slpf"), MakePersistTag("slpt"),
                              MakePersistTag("sprm"), MakePersistTag("trgr")})
            ZUB::CPersistFactory::Get()->Register(nTag, []() -> ZUB::IPersistent* { return nullptr; });
    }
    std::string m_Root;
};

// Reads the bytes; on success the objects, the list and every record made.
bool Read(const Bytes& bytes, std::vector<ZOK::GameObject*>& objects, ZOK::ObjList*& pList,
          std::vector<ZUB::IPersistent*>& plain)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 256);
    pBlock->SetSize(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty())
        pBlock->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    if (ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, pStream))
        std::abort();
    return ZOKTest::ReadObjectSection(pStream.Get(), objects, &pList, &plain) == nullptr;
}

Bytes Write(const std::vector<ZOK::GameObject*>& objects, ZOK::ObjList* pList)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 256);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        if (ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream) ||
            ZOKTest::WriteObjectSection(pStream.Get(), objects, pList))
            std::abort();
    }
    Bytes bytes(pBlock->GetSize());
    if (!bytes.empty())
        pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static World s_World;
    if (nSize > 0xFFFFFFFFu)
        return 0;
    std::vector<ZOK::GameObject*> objects;
    ZOK::ObjList* pList = nullptr;
    std::vector<ZUB::IPersistent*> plain;
    if (!Read(Bytes(pData, pData + nSize), objects, pList, plain))
        return 0;
    const Bytes first = Write(objects, pList);
    ZOKTest::DestroySection(plain);
    if (!Read(first, objects, pList, plain))
        std::abort();
    const Bytes second = Write(objects, pList);
    ZOKTest::DestroySection(plain);
    if (first != second)
        std::abort();
    return 0;
}
