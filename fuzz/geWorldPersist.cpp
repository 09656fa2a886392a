// Reads arbitrary bytes as one persistent record: an object map ('_map',
// with its "MapSlot" records and game objects), scene parameters ('sprm')
// or any other registered plain object. Whatever the bytes, reading must end
// in success or an error category, never in a crash, a leak or an
// allocation sized by a damaged count; a map read back answers its queries
// and deletes the objects it holds.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "ZOK/world/geMap.h"
#include "ZOK/world/geObjectStandIn.h"
#include "ZOK/world/geSceneParams.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

// Game objects the stream made and nobody has deleted yet.
std::set<ZOK::GameObject*> s_Live;

class TrackedObject : public ZOK::GameObject {
public:
    TrackedObject() { s_Live.insert(this); }
    ~TrackedObject() override { s_Live.erase(this); }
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
