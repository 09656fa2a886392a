// Reads arbitrary bytes as one persistent record: an object map ('_map',
// with its "MapSlot" records and game objects), scene parameters ('sprm')
// or any other registered plain object. Whatever the bytes, reading must end
// in success or an error category, never in a crash, a leak or an
// allocation sized by a damaged count; a map read back answers its queries
// and deletes the objects it holds.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geSceneParams.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

// Game objects the stream made and nobody has deleted yet.
std::set<ZOK::GameObject*> s_Live;

// The map's records nest object records. Until the objects' own record is
// read here, these objects read a small one of their own: position, flags,
// class flags, class name, map slot index, scale, axis and angle; only the
// position is kept.
class TrackedObject : public ZOK::GameObject {
public:
    TrackedObject() { s_Live.insert(this); }
    ~TrackedObject() override { s_Live.erase(this); }

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override
    {
        ZUB::Point pos, axis;
        uint32_t nFlags = 0, nClassFlags = 0, nLength = 0;
        int16_t nSlot = 0;
        int32_t nScale = 0, nAngle = 0;
        std::string name;
        ZUB::ErrorCategory err = ZUB::PersistPoint(pStream, pos);
        if (!err)
            err = pStream->PersistUInt32(nFlags);
        if (!err)
            err = pStream->PersistUInt32(nClassFlags);
        if (!err)
            err = pStream->PersistUInt32(nLength);
        if (!err)
            err = ZUB::CheckPersistCount(pStream, nLength, 1, "class name");
        if (!err) {
            name.resize(nLength);
            err = pStream->PersistBytes(name.data(), nLength);
        }
        if (!err)
            err = pStream->PersistInt16(nSlot);
        if (!err)
            err = pStream->PersistInt32(nScale);
        if (!err)
            err = ZUB::PersistPoint(pStream, axis);
        if (!err)
            err = pStream->PersistInt32(nAngle);
        if (!err && pos != ZOK::g_InvalidPos)
            SetPosNow(pos);
        return err;
    }
};

// One map per input: a second map could only share the first one's objects.
int s_nMaps = 0;

ZUB::IPersistent* CreateTracked() { return new TrackedObject(); }
ZUB::IPersistent* CreateFirstMap() { return s_nMaps++ == 0 ? new ZOK::CMap() : nullptr; }

// Replaces the classes' own creators once every static registration ran.
void Register()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    ZUB::CPersistFactory::Get()->Register(ZOK::GameObject::kClassTag, &CreateTracked);
    ZUB::CPersistFactory::Get()->Register(ZOK::CMap::kClassTag, &CreateFirstMap);
    s_bDone = true;
}

void Exercise(ZOK::CMap* pMap)
{
    ZOK::CMap::ObjectVector out;
    pMap->CollectAll(out, 0, 0xFFFFFFFFu);
    pMap->CollectGlobal(out, 0, 0xFFFFFFFFu);
    pMap->CollectUnplaced(out, 0, 0xFFFFFFFFu);
    pMap->CollectCircle(ZUB::Point(800, 800), 2000, out, 0x8, 0);
    pMap->CollectLine(ZUB::Point(-100, 50), ZUB::Point(100000, 70), 1, out, 0, 0xFFFFFFFFu);
    for (ZOK::GameObject* pObject : out)
        pMap->GetObjectMask(pObject);
    ZUB::Box box;
    pMap->TakeObjectsDirtyBox(box);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 0xFFFFFFFFu)
        return 0;
    static ZOK::SceneParams s_Linked(ZOK::SceneParams::kBlank);
    Register();
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(pData), static_cast<uint32_t>(nSize)))
        return 0;
    ZUB::RCPtr<ZUB::IReadStream> pRead;
    if (ZUB::CreateReadBlockStream(pRead, pBlock))
        return 0;
    ZUB::RCPtr<ZUB::CStreamPSRead> pStream = new ZUB::CStreamPSRead(pRead);
    s_nMaps = 0;
    ZUB::IPersistent* pTop = nullptr;
    const ZUB::ErrorCategory err = pStream->PersistPointer(pTop);

    // Sorted before anything is deleted: the map deletes what it holds.
    ZOK::CMap* pMap = nullptr;
    std::vector<ZUB::IPersistent*> others;
    std::vector<ZOK::GameObject*> objects;
    for (ZUB::IPersistent* p : pStream->GetPlainObjects()) {
        if (auto* pAsMap = dynamic_cast<ZOK::CMap*>(p))
            pMap = pAsMap;
        else if (auto* pObject = dynamic_cast<ZOK::GameObject*>(p))
            objects.push_back(pObject);
        else
            others.push_back(p);
    }
    if (!err && pMap && pTop == pMap)
        Exercise(pMap);
    if (!err)
        if (auto* pScene = dynamic_cast<ZOK::SceneParams*>(pTop)) {
            float props[ZOK::kReverbParameterCount];
            pScene->GetReverbProperties(1000, props);
        }
    delete pMap;
    for (ZOK::GameObject* pObject : objects)
        if (s_Live.count(pObject))
            delete pObject;
    for (ZUB::IPersistent* p : others)
        delete p;
    return 0;
}
