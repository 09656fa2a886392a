// Saved object records (design in geObjectPersist.h).
#include "ZOK/objects/geObjectPersist.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <cstring>
#include <memory>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/pathfinding/pfPath.h"

namespace ZOK {

namespace {

// Each persist step returns its error category; the first one ends the
// record.
#define ZOK_PERSIST(expr)                           \
    do {                                            \
        if (ZUB::ErrorCategory err_ = (expr))       \
            return err_;                            \
    } while (0)

ZUB::ErrorCategory Bad(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
ZUB::ErrorCategory Bad(const char* szFormat, ...)
{
    char szText[256];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    return ZUB::SetError(ZUB::g_szPersistError, "game object record: %s", szText);
}

// The smallest object reference on the stream: a null tag.
constexpr uint32_t kMinReferenceBytes = 4;

ZUB::ErrorCategory PersistInt32s(ZUB::IPersistStream* pStream, std::initializer_list<int32_t*> values)
{
    for (int32_t* p : values)
        ZOK_PERSIST(pStream->PersistInt32(*p));
    return nullptr;
}

void RegisterGameObjectClass() { ZUB::CPersistFactory::Get()->Register(GameObject::kClassTag, &GameObject::CreateForPersist); }

// The factory knows the record type before the program proper starts.
const struct GameObjectClassRegistration {
    GameObjectClassRegistration() { RegisterGameObjectClass(); }
} s_Registration;

} // namespace

// The parts of the records that reach into the object.
struct ObjectPersist {
    static ZUB::ErrorCategory Handle(ZUB::IPersistStream* pStream, GameObject& o);
    static ZUB::ErrorCategory AttachSpot(ZUB::IPersistStream* pStream, GameObject& o);
    // Cuts the object's attachment links and takes its path out of it (a
    // path another object already gave up is dropped), so each record and
    // path is deleted once.
    static void CutLinks(GameObject& o, std::set<IPath*>& paths, std::vector<IPath*>& taken)
    {
        if (!o.HasExtension())
            return;
        o.m_pEx->m_attaches.clear();
        o.m_pEx->m_pParent = nullptr;
        if (o.m_pEx->m_pPath && paths.insert(o.m_pEx->m_pPath).second)
            taken.push_back(o.m_pEx->m_pPath);
        o.m_pEx->m_pPath = nullptr;
    }
};

// ---------------------------------------------------------------------------
// Field encodings

ZUB::ErrorCategory PersistString(ZUB::IPersistStream* pStream, char*& szText)
{
    uint32_t n = 0;
    if (pStream->IsWriting()) {
        n = szText ? static_cast<uint32_t>(std::strlen(szText)) : 0;
        ZOK_PERSIST(pStream->PersistUInt32(n));
        return n ? pStream->PersistBytes(szText, n) : nullptr;
    }
    szText = nullptr;
    ZOK_PERSIST(pStream->PersistUInt32(n));
    ZOK_PERSIST(ZUB::CheckPersistCount(pStream, n, 1, "text"));
    std::unique_ptr<char[]> pText(new char[static_cast<size_t>(n) + 1]);
    if (n)
        ZOK_PERSIST(pStream->PersistBytes(pText.get(), n));
    pText[n] = '\0';
    szText = pText.release();
    return nullptr;
}

ZUB::ErrorCategory PersistInternedString(ZUB::IPersistStream* pStream, ZUB::InternedStr& text)
{
    if (pStream->IsWriting()) {
        char* sz = const_cast<char*>(text.c_str());
        return PersistString(pStream, sz);
    }
    // Names are short: read into the stack unless one is not, instead of a
    // heap copy per name of every object.
    uint32_t n = 0;
    ZOK_PERSIST(pStream->PersistUInt32(n));
    ZOK_PERSIST(ZUB::CheckPersistCount(pStream, n, 1, "text"));
    char szShort[256];
    std::unique_ptr<char[]> pLong(n < sizeof szShort ? nullptr : new char[static_cast<size_t>(n) + 1]);
    char* sz = pLong ? pLong.get() : szShort;
    if (n)
        ZOK_PERSIST(pStream->PersistBytes(sz, n));
    sz[n] = '\0';
    text = ZUB::InternedStr(sz);
    return nullptr;
}

ZUB::ErrorCategory PersistObjectPointer(ZUB::IPersistStream* pStream, GameObject*& pObject)
{
    ZUB::IPersistent* p = pObject;
    ZOK_PERSIST(pStream->PersistPointer(p));
    if (!pStream->IsWriting()) {
        pObject = dynamic_cast<GameObject*>(p);
        if (p && !pObject)
            return Bad("a reference to a game object names another kind of record");
    }
    return nullptr;
}

ZUB::ErrorCategory PersistPathPointer(ZUB::IPersistStream* pStream, IPath*& pPath)
{
    ZUB::IPersistent* p = pPath;
    ZOK_PERSIST(pStream->PersistPointer(p));
    if (!pStream->IsWriting()) {
        pPath = dynamic_cast<IPath*>(p);
        if (p && !pPath)
            return Bad("a reference to a path names another kind of record");
    }
    return nullptr;
}

ZUB::ErrorCategory PersistAnimChannel(ZUB::IPersistStream* pStream, AnimChannel& c)
{
    int16_t nFlags = static_cast<int16_t>(c.m_nFlags);
    ZOK_PERSIST(pStream->PersistInt16(c.m_nState));
    ZOK_PERSIST(pStream->PersistInt16(nFlags));
    c.m_nFlags = static_cast<uint16_t>(nFlags);
    ZOK_PERSIST(pStream->PersistInt32(c.m_nStart));
    ZOK_PERSIST(pStream->PersistInt16(c.m_nWeight[0]));
    ZOK_PERSIST(pStream->PersistInt16(c.m_nWeight[1]));
    ZOK_PERSIST(PersistInt32s(pStream, {&c.m_tWeight[0], &c.m_tWeight[1]}));
    ZOK_PERSIST(pStream->PersistInt16(c.m_nSpeed[0]));
    ZOK_PERSIST(pStream->PersistInt16(c.m_nSpeed[1]));
    ZOK_PERSIST(PersistInt32s(pStream, {&c.m_tSpeed[0], &c.m_tSpeed[1]}));
    // The phase is not saved: a loaded channel starts from phase 0.
    if (!pStream->IsWriting())
        c.m_nPhase = 0;
    return nullptr;
}

ZUB::ErrorCategory PersistSoundState(ZUB::IPersistStream* pStream, ObjectSoundState& s)
{
    ZOK_PERSIST(PersistInternedString(pStream, s.m_Name));
    // The loop start goes out twice; reading keeps the second.
    return PersistInt32s(pStream, {&s.m_nStart, &s.m_nLoopStart, &s.m_nLoopStart, &s.m_nLoopEnd});
}

ZUB::ErrorCategory PersistAttachList(ZUB::IPersistStream* pStream, std::vector<GameObject*>& attaches)
{
    uint32_t nCount = static_cast<uint32_t>(attaches.size());
    ZOK_PERSIST(pStream->PersistUInt32(nCount));
    if (pStream->IsWriting()) {
        for (GameObject* pChild : attaches)
            ZOK_PERSIST(PersistObjectPointer(pStream, pChild));
        return nullptr;
    }
    attaches.clear();
    ZOK_PERSIST(ZUB::CheckPersistCount(pStream, nCount, kMinReferenceBytes, "attached objects"));
    attaches.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        GameObject* pChild = nullptr;
        ZOK_PERSIST(PersistObjectPointer(pStream, pChild));
        if (!pChild)
            return Bad("attached object %u is null", i);
        attaches.push_back(pChild);
    }
    return nullptr;
}

ZUB::ErrorCategory PersistAttachSpot(ZUB::IPersistStream* pStream, GameObject& object)
{
    return ObjectPersist::AttachSpot(pStream, object);
}

ZUB::ErrorCategory ObjectPersist::AttachSpot(ZUB::IPersistStream* pStream, GameObject& o)
{
    GameObject* pParent = o.m_pEx->m_pParent;
    const Entity* pEntity = pParent ? pParent->GetEntity() : nullptr;
    ZUB::InternedStr name;
    int16_t nOffset = -1;
    if (pStream->IsWriting()) {
        const int nSpot = o.m_pEx->m_idxAttachSpot;
        int nBegin = 0, nEnd = 0;
        if (nSpot != -1 && pEntity) {
            name = pEntity->GetSpotName(nSpot);
            if (pParent->HasSpot(pParent->GetState(), GetSpotType(name), nBegin, nEnd))
                nOffset = static_cast<int16_t>(nSpot - nBegin);
        }
        if (nOffset == -1)
            name = ZUB::InternedStr();
        ZOK_PERSIST(PersistInternedString(pStream, name));
        return pStream->PersistInt16(nOffset);
    }
    ZOK_PERSIST(PersistInternedString(pStream, name));
    ZOK_PERSIST(pStream->PersistInt16(nOffset));
    if (nOffset == -1) {
        if (o.HasExtension())
            o.m_pEx->m_idxAttachSpot = -1;
        return nullptr;
    }
    if (!pEntity)
        return Bad("an attach spot \"%s\" without a parent entity", name.c_str());
    int nBegin = 0, nEnd = 0;
    const int nType = GetSpotType(name);
    if (nOffset < 0 || nType < 0 || !pParent->HasSpot(pParent->GetState(), nType, nBegin, nEnd) ||
        nBegin + nOffset >= nEnd)
        return Bad("attach spot %d of \"%s\" is not a spot of the parent", nOffset, name.c_str());
    o.m_pEx->m_idxAttachSpot = static_cast<int16_t>(nBegin + nOffset);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The records

ZUB::ErrorCategory ObjectPersist::Handle(ZUB::IPersistStream* pStream, GameObject& o)
{
    if (pStream->IsWriting())
        return PersistHandle(o.m_Handle, pStream);
    int32_t nValue = 0;
    ZOK_PERSIST(pStream->PersistInt32(nValue));
    ZOK::Handle handle(nValue);
    if (handle.IsNone())
        return nullptr;
    HandleManager* pHandles = g_pHandleManager;
    const int32_t nSlot = nValue >> 8;
    if (!pHandles || !pHandles->IsInRange(nSlot))
        return Bad("handle 0x%08x: slot %d is outside the handle table", static_cast<uint32_t>(nValue), nSlot);
    if (pHandles->IsFreeSlot(nSlot))
        return Bad("handle 0x%08x: slot %d is free", static_cast<uint32_t>(nValue), nSlot);
    if (pHandles->GetSlotObject(nSlot))
        return Bad("handle 0x%08x: slot %d is taken by another object", static_cast<uint32_t>(nValue), nSlot);
    pHandles->SetCheckByte(nSlot, static_cast<uint8_t>(nValue));
    pHandles->SetSlotObject(nSlot, &o);
    o.m_Handle = handle;
    return nullptr;
}

ZUB::ErrorCategory GameObject::Persist(ZUB::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting();
    ZOK_PERSIST(pStream->Label("GameObject"));

    ZUB::InternedStr className = GetClassName();
    ZOK_PERSIST(PersistInternedString(pStream, className));
    if (!bWriting) {
        m_pClass = FindClass(className);
        // An object without its class has no entity, radius or flags to
        // take part in the world with.
        if (!m_pClass)
            return Bad("unknown class \"%s\"", className.c_str());
        ChangeEntity(m_pClass->m_pEntity ? m_pClass->m_pEntity->GetName() : ZUB::InternedStr(), false);
    }

    ZOK_PERSIST(ObjectPersist::Handle(pStream, *this));
    ZOK_PERSIST(pStream->PersistUInt32(m_nFlags));
    ZOK_PERSIST(pStream->PersistInt16(m_slotIndex));

    ZUB::Point pos = m_Pos;
    ZOK_PERSIST(ZUB::PersistPoint(pStream, pos));
    if (!bWriting && pos != g_InvalidPos)
        SetPosNow(pos);
    ZOK_PERSIST(ZUB::PersistOrientation(pStream, m_Orientation));
    ZOK_PERSIST(pStream->PersistUInt16(m_nScale));
    uint32_t nUserData = static_cast<uint32_t>(m_nUserData);
    ZOK_PERSIST(pStream->PersistUInt32(nUserData));
    m_nUserData = static_cast<int32_t>(nUserData);

    if (bWriting) {
        char* szState = const_cast<char*>(GetStateName(m_nState));
        ZOK_PERSIST(PersistString(pStream, szState));
    } else {
        char* szState = nullptr;
        ZOK_PERSIST(PersistString(pStream, szState));
        m_nState = static_cast<int16_t>(GetStateIndex(szState));
        delete[] szState;
    }

    bool bHasExtension = HasExtension();
    ZOK_PERSIST(pStream->PersistBool(bHasExtension));
    if (bHasExtension) {
        if (!bWriting)
            MakeExtension();
        ZOK_PERSIST(m_pEx->Persist(pStream, *this));
    }
    if (!bWriting) {
        SetFlags(kGofChangedBits);
        if (m_nFlags & gofAlwaysRenderable)
            GetAlwaysRenderableList().push_back(this);
        m_pRenderObj = nullptr;
        UpdateVisibilityDistance();
    }
    ZOK_PERSIST(pStream->PersistUInt32(m_nColorModifier));
    if (!bWriting && HasExtension())
        m_pEx->m_StartColor = m_nColorModifier;
    return nullptr;
}

ZUB::ErrorCategory GameObjectEx::Persist(ZUB::IPersistStream* pStream, GameObject& owner)
{
    const bool bWriting = pStream->IsWriting();
    ZUB::InternedStr entity = m_pShapeshifterEntity ? m_pShapeshifterEntity->GetName() : ZUB::InternedStr();
    ZOK_PERSIST(PersistInternedString(pStream, entity));
    if (!bWriting && *entity.c_str())
        owner.ChangeEntity(entity, true);

    ZOK_PERSIST(PersistAttachList(pStream, m_attaches));
    ZOK_PERSIST(ZUB::PersistPoint(pStream, m_ptPrevPos));
    ZOK_PERSIST(ZUB::PersistOrientation(pStream, m_PrevOrientation));

    bool bSound = m_pSoundState != nullptr;
    ZOK_PERSIST(pStream->PersistBool(bSound));
    if (bSound) {
        if (!bWriting && !m_pSoundState)
            m_pSoundState = new ObjectSoundState();
        ZOK_PERSIST(PersistSoundState(pStream, *m_pSoundState));
    }
    ZOK_PERSIST(PersistPathPointer(pStream, m_pPath));
    // The object owns its path and deletes it: a path another object or a
    // destination-lock path already took would be deleted twice.
    if (!bWriting && m_pPath && !m_pPath->ClaimOnLoad()) {
        m_pPath = nullptr;
        return Bad("a path is owned twice");
    }
    ZOK_PERSIST(PersistObjectPointer(pStream, m_pParent));
    ZOK_PERSIST(PersistInt32s(pStream, {&m_tBorn, &m_tBornAnim, &m_timePos, &m_timeAngle, &m_timeAxis,
                                        &m_timeColorModifier, &m_timeOpacity, &m_timePosDelta, &m_timeAngleDelta,
                                        &m_timeAxisDelta, &m_timeColorModifierDelta, &m_timeOpacityDelta}));
    ZOK_PERSIST(PersistInternedString(pStream, m_idParFile));
    ZOK_PERSIST(PersistInternedString(pStream, m_idMaterial));
    ZOK_PERSIST(pStream->PersistUInt32(m_color));
    ZOK_PERSIST(PersistAttachSpot(pStream, owner));
    ZOK_PERSIST(pStream->PersistUInt8(m_siModulation));
    ZOK_PERSIST(pStream->PersistUInt8(m_animSpeedModifier));
    ZOK_PERSIST(pStream->PersistInt8(m_VisualClass));
    ZOK_PERSIST(pStream->PersistInt8(m_nPlayer));
    if (!bWriting) {
        if (m_VisualClass < 0 || m_VisualClass > 3)
            return Bad("visual class %d is outside 0..3", m_VisualClass);
        if (m_nPlayer < 0 || m_nPlayer > 7)
            return Bad("player %d is outside 0..7", m_nPlayer);
    }
    ZOK_PERSIST(PersistAnimChannel(pStream, m_BaseChannel));
    bool bChannels = m_pChannels != nullptr;
    ZOK_PERSIST(pStream->PersistBool(bChannels));
    if (bChannels) {
        if (!bWriting && !m_pChannels)
            m_pChannels = new AnimChannel[kAnimChannels - 1];
        for (int i = 0; i < kAnimChannels - 1; ++i)
            ZOK_PERSIST(PersistAnimChannel(pStream, m_pChannels[i]));
    }
    ZOK_PERSIST(pStream->PersistUInt8(m_ChannelMajorMask));
    ZOK_PERSIST(pStream->PersistUInt8(m_ChannelMinorMask));
    for (int32_t& n : m_UserDataEx) {
        uint32_t u = static_cast<uint32_t>(n);
        ZOK_PERSIST(pStream->PersistUInt32(u));
        n = static_cast<int32_t>(u);
    }
    return nullptr;
}

void GameObject::RegisterPersistClass() { RegisterGameObjectClass(); }

// ---------------------------------------------------------------------------
// After a read

ZUB::ErrorCategory CheckReadObjects(const std::vector<ZUB::IPersistent*>& objects)
{
    std::set<const IPath*> paths;
    for (ZUB::IPersistent* p : objects) {
        GameObject* pObject = dynamic_cast<GameObject*>(p);
        if (!pObject)
            continue;
        // An object owns its path: two owners would delete it twice.
        if (const IPath* pPath = pObject->GetPath(); pPath && !paths.insert(pPath).second)
            return Bad("two objects hold the same path");
        for (int i = 0; i < pObject->GetNumAttaches(); ++i) {
            GameObject* pChild = pObject->GetAttach(i);
            if (pChild->GetParent() != pObject)
                return Bad("an attached object names another parent");
        }
        GameObject* pParent = pObject->GetParent();
        if (!pParent)
            continue;
        int nListed = 0;
        for (int i = 0; i < pParent->GetNumAttaches(); ++i)
            nListed += pParent->GetAttach(i) == pObject;
        if (nListed != 1)
            return Bad("an attached object is listed %d times by its parent", nListed);
        // A ring of parents would be walked for ever by every attachment
        // operation; a chain is at most as long as there are objects.
        size_t nSteps = 0;
        for (const GameObject* pUp = pParent; pUp; pUp = pUp->GetParent())
            if (pUp == pObject || ++nSteps > objects.size())
                return Bad("an object is attached under itself");
    }
    return nullptr;
}

void DestroyReadObjects(const std::vector<ZUB::IPersistent*>& objects)
{
    std::vector<GameObject*> read;
    for (ZUB::IPersistent* p : objects)
        if (GameObject* pObject = dynamic_cast<GameObject*>(p))
            read.push_back(pObject);
    std::set<IPath*> paths;
    std::vector<IPath*> taken;
    for (GameObject* pObject : read)
        ObjectPersist::CutLinks(*pObject, paths, taken);
    // The paths go while every object read still exists: a destination-lock
    // path ends the life of its marker, itself one of the objects read.
    for (IPath* pPath : taken)
        delete pPath;
    for (GameObject* pObject : read)
        delete pObject;
}

} // namespace ZOK
