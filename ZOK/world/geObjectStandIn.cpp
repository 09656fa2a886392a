// STAND-IN for the game object; see geObjectStandIn.h. Delete with it.
#include "ZOK/world/geObjectStandIn.h"

#include <algorithm>
#include <map>
#include <string>

#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"

namespace ZOK {

namespace {

ZUB::IPersistent* CreateObject() { return new GameObject(); }

// The static's constructor does the registering, so no start-up code has to call it.
struct Registration {
    Registration() { ZUB::CPersistFactory::Get()->Register(GameObject::kClassTag, &CreateObject); }
} s_Registration;

std::map<ZUB::InternedStr, uint32_t>& StandInClassFlags()
{
    // Built on the first call, so static initializers elsewhere can use the table whatever their
    // order.
    static std::map<ZUB::InternedStr, uint32_t> s_Flags;
    return s_Flags;
}

CMap* CurrentMap()
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return pRealm ? pRealm->GetMap() : nullptr;
}

} // namespace

GameObject::GameObject() : m_Pos(g_InvalidPos) {}

GameObject::~GameObject()
{
    // Children outlive their parent: their links are cut first, and the emptied list keeps
    // DetachFromMap below from taking them off the map too.
    for (GameObject* pChild : m_Attaches)
        pChild->m_pParent = nullptr;
    m_Attaches.clear();
    if (m_pParent)
        m_pParent->Detach(this);
    DetachFromMap();
    if (CMap* pMap = CurrentMap())
        pMap->DropUnplaced(this);
}

GameObject* GameObject::Create(ZUB::InternedStr className, const ZUB::Point& pos)
{
    if (className == ZUB::InternedStr())
        return nullptr;
    GameObject* pObject = new GameObject();
    pObject->m_ClassName = className;
    auto it = StandInClassFlags().find(className);
    // Copied once: a later SetClassFlags does not reach objects already made. A class without an
    // entry gets 0.
    pObject->m_nClassFlags = it == StandInClassFlags().end() ? 0 : it->second;
    pObject->SetPos(pos);
    return pObject;
}

void GameObject::SetClassFlags(ZUB::InternedStr className, uint32_t nClassFlags)
{
    StandInClassFlags()[className] = nClassFlags;
}

// One routine reads and writes, so the order of the calls is the stored format. Reading fills
// m_Pos directly and files nothing in the map; parent and children are not stored.
ZUB::ErrorCategory GameObject::Persist(ZUB::IPersistStream* pStream)
{
    if (ZUB::ErrorCategory err = ZUB::PersistPoint(pStream, m_Pos))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(m_nFlags))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(m_nClassFlags))
        return err;
    std::string name = m_ClassName.c_str();
    uint32_t nLength = static_cast<uint32_t>(name.size());
    if (ZUB::ErrorCategory err = pStream->PersistUInt32(nLength))
        return err;
    // When reading, nLength now holds the stored length and must pass this check before it sizes
    // the string. When writing, the resize changes nothing.
    if (ZUB::ErrorCategory err = ZUB::CheckPersistCount(pStream, nLength, 1, "class name"))
        return err;
    name.resize(nLength);
    if (ZUB::ErrorCategory err = pStream->PersistBytes(name.data(), nLength))
        return err;
    if (!pStream->IsWriting())
        m_ClassName = ZUB::InternedStr(name.c_str());
    if (ZUB::ErrorCategory err = pStream->PersistInt16(m_slotIndex))
        return err;
    if (ZUB::ErrorCategory err = pStream->PersistInt32(m_nScale))
        return err;
    if (ZUB::ErrorCategory err = ZUB::PersistPoint(pStream, m_Axis))
        return err;
    return pStream->PersistInt32(m_nAngle);
}

void GameObject::SetPos(const ZUB::Point& pos)
{
    // GetPos still returns the old position while AddObject runs.
    if (CMap* pMap = CurrentMap())
        pMap->AddObject(this, pos);
    m_Pos = pos;
}

void GameObject::DetachFromMap()
{
    // Removal comes before the position is reset, so GetPos still tells the map where the object
    // was. Children leave the map too but stay attached.
    if (CMap* pMap = CurrentMap())
        pMap->RemoveObject(this);
    m_Pos = g_InvalidPos;
    for (GameObject* pChild : m_Attaches)
        pChild->DetachFromMap();
}

// The renderer builds render data for a moment at the position; there is
// no renderer behind the stand-in.
void GameObject::PrecacheRender(const ZUB::Point&) {}

void GameObject::Attach(GameObject* pChild)
{
    // Keeps a child in one parent's list at a time. The links must form a tree, because
    // DetachFromMap recurses through them.
    if (pChild->m_pParent)
        pChild->m_pParent->Detach(pChild);
    pChild->m_pParent = this;
    m_Attaches.push_back(pChild);
}

void GameObject::Detach(GameObject* pChild)
{
    auto it = std::find(m_Attaches.begin(), m_Attaches.end(), pChild);
    // An object that is not a child here keeps its link to whatever parent it has.
    if (it == m_Attaches.end())
        return;
    m_Attaches.erase(it);
    pChild->m_pParent = nullptr;
}

int32_t GameObject::GetTime() const
{
    if (!g_pGameSession)
        return 0;
    return (m_nFlags & gofRealTimeAnim) ? g_pGameSession->GetVisualTime() : g_pGameSession->GetGameTime();
}

ZUB::Point GameObject::GetVisualPos(int32_t) const { return m_Pos; }

void GameObject::Done()
{
    // The flag is set after RetireObject, so a repeated call stops here.
    if (m_nFlags & gofWaitingGC)
        return;
    if (CMap* pMap = CurrentMap())
        pMap->RetireObject(this);
    SetFlags(gofWaitingGC);
}

} // namespace ZOK
