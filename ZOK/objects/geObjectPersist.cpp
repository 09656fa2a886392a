// Saved object records (design in geObjectPersist.h).
#include "ZOK/objects/geObjectPersist.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <type_traits>
#include <map>
#include <memory>
#include <mutex>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crInternGeneration.h"
#include "ZUB/core/crPersistStream.h"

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

ZUB::DebugCategory g_dcObjectPersist(0, "ObjectPersist");

// The smallest object reference on the stream: a null tag.
constexpr uint32_t kMinReferenceBytes = 4;

// A run of plain integer fields moved as one block: the same little-endian
// bytes the stream writes field by field, handed over in one call instead
// of one virtual call per field. Reading takes the whole run in Begin and
// the fields out of it afterwards; writing gathers the fields and hands
// them over in End.
template <uint32_t nBytes> class FieldRun {
public:
    explicit FieldRun(ZUB::IPersistStream* pStream) : m_pStream(pStream), m_bWriting(pStream->IsWriting()) {}

    ZUB::ErrorCategory Begin() { return m_bWriting ? nullptr : m_pStream->PersistBytes(m_Bytes, nBytes); }
    template <typename T> FieldRun& operator()(T& v)
    {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
        using U = std::make_unsigned_t<T>;
        uint8_t* p = m_Bytes + m_nUsed;
        m_nUsed += sizeof(T);
        if (m_bWriting) {
            const U u = static_cast<U>(v);
            for (size_t i = 0; i < sizeof(T); ++i)
                p[i] = static_cast<uint8_t>(u >> (8 * i));
        } else {
            U u = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                u = static_cast<U>(u | (static_cast<U>(p[i]) << (8 * i)));
            v = static_cast<T>(u);
        }
        return *this;
    }
    ZUB::ErrorCategory End()
    {
        assert(m_nUsed == nBytes);
        return m_bWriting ? m_pStream->PersistBytes(m_Bytes, nBytes) : nullptr;
    }

private:
    ZUB::IPersistStream* m_pStream;
    const bool m_bWriting;
    uint32_t m_nUsed = 0;
    uint8_t m_Bytes[nBytes];
};

// The places in the records that read a name. Saved worlds repeat a few
// names at each (the class, the state, empty names) over and over.
enum NameSite : int { kNameOther, kNameClass, kNameState, kNameEntity, kNameSound, kNameParFile, kNameMaterial,
                      kNameSpot, kNameSites };

// The last name read at each place, per thread: a name equal to it is
// taken as it is instead of being interned again. An interned copy stays
// valid until the intern table is freed, which moves the generation on.
struct LastName {
    ZUB::InternedStr m_Name;
    uint32_t m_nLength = 0;
    uint32_t m_nGeneration = 0;
};
thread_local LastName t_LastNames[kNameSites];

ZUB::ErrorCategory ReadName(ZUB::IPersistStream* pStream, ZUB::InternedStr& text, NameSite site)
{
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
    LastName& last = t_LastNames[site];
    const uint32_t nGeneration = ZUB::GetInternGeneration();
    if (last.m_nGeneration == nGeneration && last.m_nLength == n && std::memcmp(last.m_Name.c_str(), sz, n) == 0) {
        text = last.m_Name;
        return nullptr;
    }
    text = ZUB::InternedStr(sz);
    // A name holding a zero byte interns as its text up to that byte; it is
    // not kept, so the next read of those bytes interns them again.
    if (std::strlen(text.c_str()) == n)
        last = {text, n, nGeneration};
    return nullptr;
}

ZUB::ErrorCategory PersistName(ZUB::IPersistStream* pStream, ZUB::InternedStr& text, NameSite site)
{
    if (pStream->IsWriting())
        return PersistInternedString(pStream, text);
    return ReadName(pStream, text, site);
}

void RegisterGameObjectClass() { ZUB::CPersistFactory::Get()->Register(GameObject::kClassTag, &GameObject::CreateForPersist); }

// The factory knows the record type before the program proper starts.
const struct GameObjectClassRegistration {
    GameObjectClassRegistration() { RegisterGameObjectClass(); }
} s_ObjectPersistRegistration;

thread_local ObjectReadScope* t_pReadScope = nullptr;

// Class records without entity, flags or radius, one per removed class name
// met in a saved game; they live as long as the program.
ObjectClass* RemovedClassStandIn(ZUB::InternedStr name)
{
    static std::map<ZUB::InternedStr, std::unique_ptr<ObjectClass>> s_StandIns;
    static std::mutex s_Lock;
    std::lock_guard<std::mutex> lock(s_Lock);
    std::unique_ptr<ObjectClass>& pRecord = s_StandIns[name];
    if (!pRecord) {
        pRecord = std::make_unique<ObjectClass>();
        pRecord->m_Name = name;
    }
    return pRecord.get();
}

} // namespace

ObjectReadScope::ObjectReadScope() : m_pOuter(t_pReadScope) { t_pReadScope = this; }

ObjectReadScope::~ObjectReadScope() { t_pReadScope = m_pOuter; }

// The parts of the records that reach into the object.
struct ObjectPersist {
    static ZUB::ErrorCategory Handle(ZUB::IPersistStream* pStream, GameObject& o);
    static ZUB::ErrorCategory AttachSpot(ZUB::IPersistStream* pStream, GameObject& o);
    // Takes an object whose spot is gone out of its parent's attach list;
    // its own position and orientation stay as they were read.
    static void DetachInPlace(GameObject& o, ZUB::InternedStr name, int nOffset)
    {
        GameObject* pParent = o.HasExtension() ? o.m_pEx->m_pParent : nullptr;
        if (!pParent)
            return;
        ZUB_LOG_ERROR(g_dcObjectPersist,
                      "a %s on a %s: attach spot %d of \"%s\" is not a spot of the parent; detached in place",
                      o.GetClassName().c_str(), pParent->GetClassName().c_str(), nOffset, name.c_str());
        if (pParent->HasExtension()) {
            std::vector<GameObject*>& siblings = pParent->m_pEx->m_attaches;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), &o), siblings.end());
        }
        o.m_pEx->m_pParent = nullptr;
        o.m_pEx->m_idxAttachSpot = -1;
        o.m_nFlags &= ~kGofBoneAttached;
    }
    // Takes an object about to be deleted out of its parent's attach list,
    // detaches its children where they stand and deletes its path.
    static void Unlink(GameObject& o)
    {
        if (!o.HasExtension())
            return;
        if (GameObject* pParent = o.m_pEx->m_pParent; pParent && pParent->HasExtension()) {
            std::vector<GameObject*>& siblings = pParent->m_pEx->m_attaches;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), &o), siblings.end());
        }
        o.m_pEx->m_pParent = nullptr;
        for (GameObject* pChild : o.m_pEx->m_attaches) {
            pChild->m_pEx->m_pParent = nullptr;
            pChild->m_pEx->m_idxAttachSpot = -1;
            pChild->m_nFlags &= ~kGofBoneAttached;
        }
        o.m_pEx->m_attaches.clear();
        delete o.m_pEx->m_pPath;
        o.m_pEx->m_pPath = nullptr;
    }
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
    return ReadName(pStream, text, kNameOther);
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
    FieldRun<32> run(pStream);
    ZOK_PERSIST(run.Begin());
    run(c.m_nState)(c.m_nFlags)(c.m_nStart)(c.m_nWeight[0])(c.m_nWeight[1])(c.m_tWeight[0])(c.m_tWeight[1]);
    run(c.m_nSpeed[0])(c.m_nSpeed[1])(c.m_tSpeed[0])(c.m_tSpeed[1]);
    ZOK_PERSIST(run.End());
    // The phase is not saved: a loaded channel starts from phase 0.
    if (!pStream->IsWriting())
        c.m_nPhase = 0;
    return nullptr;
}

ZUB::ErrorCategory PersistSoundState(ZUB::IPersistStream* pStream, ObjectSoundState& s)
{
    ZOK_PERSIST(PersistName(pStream, s.m_Name, kNameSound));
    // The loop start goes out twice; reading keeps the second.
    FieldRun<16> run(pStream);
    ZOK_PERSIST(run.Begin());
    run(s.m_nStart)(s.m_nLoopStart)(s.m_nLoopStart)(s.m_nLoopEnd);
    return run.End();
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

namespace {

// The begin of the spots named name in the parent's current state, or -1
// when the parent has no entity or its state no spot of that name: the
// base the record's number counts from, the same when writing and reading.
int SpotBase(const GameObject& parent, ZUB::InternedStr name)
{
    const int nType = *name.c_str() ? GetSpotType(name) : -1;
    int nBegin = -1, nEnd = -1;
    if (nType < 0 || !parent.HasSpot(parent.GetState(), nType, nBegin, nEnd))
        return -1;
    return nBegin;
}

} // namespace

ZUB::ErrorCategory ObjectPersist::AttachSpot(ZUB::IPersistStream* pStream, GameObject& o)
{
    // The spot goes out as its name and its distance from the first spot of
    // that name in the parent's current state (-1 when the state has none).
    // Reading adds the same base again, so every index comes back as it
    // was, also a spot of another state of the parent or one the entity
    // lacks (named ""). Only "" with -1 means no spot: a spot whose distance
    // is -1 keeps its name.
    GameObject* pParent = o.m_pEx->m_pParent;
    const Entity* pEntity = pParent ? pParent->GetEntity() : nullptr;
    ZUB::InternedStr name;
    int16_t nOffset = -1;
    if (pStream->IsWriting()) {
        const int nSpot = o.m_pEx->m_idxAttachSpot;
        if (nSpot != -1 && pParent) {
            if (pEntity)
                name = pEntity->GetSpotName(nSpot);
            const int nDistance = nSpot - SpotBase(*pParent, name);
            // The one index no record can carry: a missing spot at distance
            // -1 (index -2); it is saved as no spot, as the engine treats it.
            if (nDistance >= INT16_MIN && nDistance <= INT16_MAX && !(nDistance == -1 && !*name.c_str()))
                nOffset = static_cast<int16_t>(nDistance);
            else
                name = ZUB::InternedStr();
        }
        ZOK_PERSIST(PersistInternedString(pStream, name));
        return pStream->PersistInt16(nOffset);
    }
    ZOK_PERSIST(ReadName(pStream, name, kNameSpot));
    ZOK_PERSIST(pStream->PersistInt16(nOffset));
    if (nOffset == -1 && !*name.c_str()) {
        o.m_pEx->m_idxAttachSpot = -1;
        return nullptr;
    }
    const int nSpot = pParent ? SpotBase(*pParent, name) + nOffset : -1;
    // A spot that was missing when saved stays the index it was; a named one
    // must still carry its name on the parent's entity.
    const bool bFits = nSpot >= INT16_MIN && nSpot <= INT16_MAX && nSpot != -1;
    if (pParent && bFits && (!*name.c_str() || (pEntity && pEntity->GetSpotName(nSpot) == name))) {
        o.m_pEx->m_idxAttachSpot = static_cast<int16_t>(nSpot);
        return nullptr;
    }
    // The parent's entity changed since the save (or the record is damaged):
    // the object is detached where it is once the whole world is read.
    o.m_pEx->m_idxAttachSpot = -1;
    o.m_nFlags &= ~kGofBoneAttached;
    if (ObjectReadScope* pScope = t_pReadScope)
        pScope->m_Unresolved.push_back({&o, name, nOffset});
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
    ZOK_PERSIST(PersistName(pStream, className, kNameClass));
    if (!bWriting) {
        m_pClass = FindClass(className);
        // A class the game no longer has (a mod or patch removed it): the
        // record is read through on a bare stand-in of that name, and the
        // object is taken out once the whole world is read.
        if (!m_pClass) {
            ObjectReadScope* pScope = t_pReadScope;
            if (!pScope || !*className.c_str())
                return Bad("unknown class \"%s\"", className.c_str());
            m_pClass = RemovedClassStandIn(className);
            pScope->m_Removed.push_back(this);
        }
        ChangeEntity(m_pClass->m_pEntity ? m_pClass->m_pEntity->GetName() : ZUB::InternedStr(), false);
    }

    ZOK_PERSIST(ObjectPersist::Handle(pStream, *this));
    // Flags, slot, position, orientation, scale and user data: one run.
    uint32_t nFlags = m_nFlags;
    int16_t nSlotIndex = m_slotIndex;
    ZUB::Point pos = m_Pos;
    ZUB::Orientation orientation = m_Orientation;
    uint16_t nScale = m_nScale;
    int32_t nUserData = m_nUserData;
    FieldRun<32> run(pStream);
    ZOK_PERSIST(run.Begin());
    run(nFlags)(nSlotIndex)(pos.x)(pos.y)(pos.z)(orientation.x)(orientation.y)(orientation.z)(orientation.angle);
    run(nScale)(nUserData);
    ZOK_PERSIST(run.End());
    if (!bWriting) {
        m_nFlags = nFlags;
        m_slotIndex = nSlotIndex;
        if (pos != g_InvalidPos)
            SetPosNow(pos);
        m_Orientation = orientation;
        m_nScale = nScale;
        m_nUserData = nUserData;
    }

    if (bWriting) {
        char* szState = const_cast<char*>(GetStateName(m_nState));
        ZOK_PERSIST(PersistString(pStream, szState));
    } else {
        // The same bytes as PersistString, read without a heap copy: the
        // state's index comes from its interned name.
        ZUB::InternedStr state;
        ZOK_PERSIST(ReadName(pStream, state, kNameState));
        m_nState = static_cast<int16_t>(GetStateIndex(state.c_str()));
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
        if ((m_nFlags & gofAlwaysRenderable) && !IsCheckingSavedGame())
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
    ZOK_PERSIST(PersistName(pStream, entity, kNameEntity));
    if (!bWriting && *entity.c_str())
        owner.ChangeEntity(entity, true);

    ZOK_PERSIST(PersistAttachList(pStream, m_attaches));
    FieldRun<20> prev(pStream);
    ZOK_PERSIST(prev.Begin());
    prev(m_ptPrevPos.x)(m_ptPrevPos.y)(m_ptPrevPos.z);
    prev(m_PrevOrientation.x)(m_PrevOrientation.y)(m_PrevOrientation.z)(m_PrevOrientation.angle);
    ZOK_PERSIST(prev.End());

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
    FieldRun<48> times(pStream);
    ZOK_PERSIST(times.Begin());
    times(m_tBorn)(m_tBornAnim)(m_timePos)(m_timeAngle)(m_timeAxis)(m_timeColorModifier)(m_timeOpacity);
    times(m_timePosDelta)(m_timeAngleDelta)(m_timeAxisDelta)(m_timeColorModifierDelta)(m_timeOpacityDelta);
    ZOK_PERSIST(times.End());
    ZOK_PERSIST(PersistName(pStream, m_idParFile, kNameParFile));
    ZOK_PERSIST(PersistName(pStream, m_idMaterial, kNameMaterial));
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
    FieldRun<2 + sizeof m_UserDataEx> tail(pStream);
    ZOK_PERSIST(tail.Begin());
    tail(m_ChannelMajorMask)(m_ChannelMinorMask);
    for (int32_t& n : m_UserDataEx)
        tail(n);
    return tail.End();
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

void FinishReadObjects(ObjectReadScope& scope, ZUB::CStreamPSRead* pReader)
{
    for (const ObjectReadScope::UnresolvedSpot& spot : scope.m_Unresolved)
        ObjectPersist::DetachInPlace(*spot.m_pObject, spot.m_Name, spot.m_nOffset);
    scope.m_Unresolved.clear();
    if (scope.m_Removed.empty())
        return;
    // Objects of removed classes go as a deleted object goes: out of the
    // map, off their parent, their children left where they stand, their
    // path with them, their handle freed (object lists then hold a stale
    // handle); the script state finds null where they were.
    std::vector<CMap*> maps;
    for (ZUB::IPersistent* p : pReader->GetPlainObjects())
        if (auto* pMap = dynamic_cast<CMap*>(p))
            maps.push_back(pMap);
    std::map<ZUB::InternedStr, int> counts;
    for (GameObject* pObject : scope.m_Removed) {
        ++counts[pObject->GetClassName()];
        for (CMap* pMap : maps) {
            pMap->RemoveObject(pObject);
            pMap->DropUnplaced(pObject);
        }
        ObjectPersist::Unlink(*pObject);
        pReader->ForgetPlainObject(pObject);
        delete pObject;
    }
    scope.m_Removed.clear();
    for (const auto& [name, nCount] : counts)
        ZUB_LOG_ERROR(g_dcObjectPersist, "the class \"%s\" no longer exists: %d object%s skipped", name.c_str(),
                      nCount, nCount == 1 ? "" : "s");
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
