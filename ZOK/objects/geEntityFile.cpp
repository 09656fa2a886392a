/*
 * Loads an entity's XML description into the declaration structures of an EntityPersist.
 * LoadEntityFile opens the file and hands the reader to the XML parser, which drives
 * OnElementStart and OnElementEnd. Those two keep a small amount of nesting state (inside a state,
 * a mesh description, a lod, or a skipped element), and the target helpers use it to choose which
 * structure receives a value. Start and end calls must therefore arrive in matched, nested order.
 * Attribute text goes through tolerant scanners that keep the defaults for anything missing or
 * malformed, so a bad value does not fail the load.
 */
#include "ZOK/objects/geEntityFile.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ZOK/objects/geEntityInternal.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

namespace {

// Element and attribute names, interned once and compared by pointer.
struct Names {
    ZUB::InternedStr entity{"entity"}, inherit{"inherit"}, state{"state"}, meshDescription{"mesh_description"},
        lod{"lod"}, mesh{"mesh"}, meshRef{"mesh_ref"}, material{"material"}, size{"size"}, sortkey{"sortkey"},
        anim{"anim"}, attach{"attach"}, flags{"flags"}, step{"step"}, surf{"surf"}, bsphere{"bsphere"},
        collisionSphere{"collision_sphere"}, collisionBox{"collision_box"}, box{"box"}, surfHash{"surf_hash"},
        moment{"moment"};
    ZUB::InternedStr path{"path"}, id{"id"}, idx{"idx"}, distance{"distance"}, file{"file"}, ref{"ref"},
        width{"width"}, height{"height"}, value{"value"}, duration{"duration"}, actionMoment{"action_moment"},
        looping{"looping"}, name{"name"}, bone{"bone"}, spotScale{"spot_scale"}, spotPos{"spot_pos"},
        spotAngle{"spot_angle"}, spotRot{"spot_rot"}, noshadow{"noshadow"}, terraindecal{"terraindecal"},
        length{"length"}, vector{"vector"}, type{"type"}, points{"points"}, min{"min"}, max{"max"}, time{"time"};
};

// The table is built on the first call and then shared, so the strings are interned once and later
// lookups are plain member reads.
const Names& N()
{
    static const Names s_Names;
    return s_Names;
}

// The position in this array is the surface type number, for example "road" is 13. Inserting or
// reordering entries would renumber the types for both lookup functions below.
const char* const s_aSurfaceTypeNames[kSurfaceTypeCount] = {
    "terrain", "collision", "build", "clear_road", "height", "gate",  "service", "occluder",
    "selection", "",        "blockpass", "walk",   "sail",   "road", "",        "",
    "",          "",        "",          "",       "",       "",     "",
};

// A fixed set of blanks, so the result does not depend on the current locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// scanf's "%d" at p: optional blanks, a sign and at least one digit. The
// value saturates at the 32-bit range. Null when there is no number.
const char* ScanInt(const char* p, int32_t& nOut)
{
    // strtoll would skip blanks itself, but the digit check below has to look at the first
    // character after them.
    while (IsSpace(*p))
        ++p;
    // The comparison yields 0 or 1, which steps over a single sign. "-7" is accepted, while "+-7"
    // stops at the second sign and is refused.
    const char* pDigits = p + (*p == '+' || *p == '-');
    // The cast is needed because isdigit is undefined for negative char values, which bytes above
    // 127 can be.
    if (!std::isdigit(static_cast<unsigned char>(*pDigits)))
        return nullptr;
    char* pEnd = nullptr;
    const long long n = std::strtoll(p, &pEnd, 10);
    // Clamped in the wider type before narrowing, so "3000000000" gives 2147483647 instead of
    // wrapping to a negative number.
    nOut = n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n));
    return pEnd;
}

// scanf's "%f": a finite number only (an infinite or undefined rotation
// would reach integer conversions).
const char* ScanFloat(const char* p, float& fOut)
{
    while (IsSpace(*p))
        ++p;
    char* pEnd = nullptr;
    const float f = std::strtof(p, &pEnd);
    // An unmoved end pointer means no number was found. The finite test refuses "inf" and "nan" as
    // well as overflow such as "1e999", and fOut is left alone in each case.
    if (pEnd == p || !std::isfinite(f))
        return nullptr;
    fOut = f;
    return pEnd;
}

// scanf's "%v,%v,...": up to nCount values separated by single commas.
template <typename T>
int ReadList(const char* szText, T* pOut, int nCount, const char* (*scan)(const char*, T&))
{
    // Returns how many values were stored. Reading stops at the first problem and later slots keep
    // what the caller put there, so callers fill the array with defaults first. "5,x,7" with three
    // slots stores 5, returns 1 and leaves the other two alone.
    const char* p = szText ? szText : "";
    for (int i = 0; i < nCount; ++i) {
        if (i > 0) {
            // The comma must follow the number directly, while blanks after it are skipped by the
            // scanner: "1, 2" gives two values, "1 ,2" gives one.
            if (*p != ',')
                return i;
            ++p;
        }
        // Scanned into a temporary so that a failed scan cannot disturb pOut[i].
        T value{};
        p = scan(p, value);
        if (!p)
            return i;
        pOut[i] = value;
    }
    return nCount;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters pass
// through untouched.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Present and not empty.
const char* NonEmpty(ZUB::IXmlElement* pElement, ZUB::InternedStr name)
{
    const char* sz = pElement->GetAttribute(name);
    return sz && *sz ? sz : nullptr;
}

} // namespace

ZUB::InternedStr GetSurfaceTypeName(int nType)
{
    // Interned on first use and kept, so repeated calls return the same strings without another
    // lookup by text.
    static const struct Table {
        ZUB::InternedStr m_Names[kSurfaceTypeCount];
        Table()
        {
            for (int i = 0; i < kSurfaceTypeCount; ++i)
                m_Names[i] = ZUB::InternedStr(s_aSurfaceTypeNames[i]);
        }
    } s_Table;
    // A number outside the table gives a default-constructed string, so callers need no range
    // check of their own.
    return nType >= 0 && nType < kSurfaceTypeCount ? s_Table.m_Names[nType] : ZUB::InternedStr();
}

// Case-insensitive search that returns the lowest matching index. On failure nOut is not written,
// and a null name is treated as an empty one.
bool FindSurfaceType(const char* szName, int& nOut)
{
    for (int i = 0; i < kSurfaceTypeCount; ++i)
        if (strcasecmp(s_aSurfaceTypeNames[i], szName ? szName : "") == 0) {
            nOut = i;
            return true;
        }
    return false;
}

int ReadIntList(const char* szText, int32_t* pOut, int nCount) { return ReadList(szText, pOut, nCount, ScanInt); }

int ReadFloatList(const char* szText, float* pOut, int nCount) { return ReadList(szText, pOut, nCount, ScanFloat); }

// Parses "x,y[,z];x,y[,z];..." and replaces the previous contents of out. "1,2;3,4,5" gives (1, 2,
// kNoZ) and (3, 4, 5). A null text gives an empty list.
void ReadPointList(const char* szText, std::vector<ZUB::Point>& out)
{
    out.clear();
    const char* p = szText ? szText : "";
    while (*p) {
        const char* pEnd = std::strchr(p, ';');
        const size_t nLength = pEnd ? static_cast<size_t>(pEnd - p) : std::strlen(p);
        // The entry is copied so that the scanner sees a terminated string and cannot run on into
        // the next point.
        const std::string entry(p, nLength);
        // Steps past the semicolon only if there was one; otherwise p lands on the terminator and
        // the loop ends.
        p += nLength + (pEnd ? 1 : 0);
        // Blank entries are dropped, so a trailing semicolon adds no extra point.
        if (entry.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        // These defaults stay for coordinates that cannot be read. A non-blank entry still
        // produces a point, so "7" becomes (7, 0, kNoZ).
        int32_t xyz[3] = {0, 0, ZUB::kNoZ};
        const size_t nFirstComma = entry.find(',');
        // A second comma is what marks a z coordinate; with fewer, kNoZ stays in place.
        const bool bHasZ = nFirstComma != std::string::npos && entry.find(',', nFirstComma + 1) != std::string::npos;
        ReadIntList(entry.c_str(), xyz, bHasZ ? 3 : 2);
        out.emplace_back(xyz[0], xyz[1], xyz[2]);
    }
}

// Values read outside a state element belong to the entity as a whole. The reference points into
// m_States, so it must not be held across the opening of another state.
EntityStateDecl& EntityPersist::StateTarget()
{
    return m_bInState && !m_States.empty() ? m_States.back() : m_EntityLevel;
}

// Null means no mesh description is open, and callers use that to fall back to the state or the
// entity level. The pointer is invalidated when another description is added.
EntityMeshDesc* EntityPersist::MeshTarget()
{
    return m_bInMeshDesc && !m_MeshDescs.empty() ? &m_MeshDescs.back() : nullptr;
}

// An open mesh description takes priority and records no override. Otherwise the bit is set on the
// state or entity level, marking that it supplies this kind of geometry itself. Because asking for
// the target already sets the bit, call this only when there is a value to store.
EntityGeometryDecl& EntityPersist::GeometryTarget(uint32_t nOverride)
{
    if (EntityMeshDesc* pMesh = MeshTarget())
        return *pMesh;
    EntityStateDecl& state = StateTarget();
    state.m_nOverrides |= nOverride;
    return state;
}

void EntityPersist::ReadAttach(ZUB::IXmlElement* pElement)
{
    const Names& n = N();
    EntityAttachInfo info;
    if (const char* sz = pElement->GetAttribute(n.bone))
        info.m_Bone = sz;
    if (const char* sz = pElement->GetAttribute(n.name)) {
        info.m_Name = sz;
        // Normalises the name to one capital followed by lower case, so "LEFT_Hand" becomes
        // "Left_hand".
        for (char& c : info.m_Name)
            c = AsciiLower(c);
        if (!info.m_Name.empty())
            info.m_Name[0] = AsciiUpper(info.m_Name[0]);
    }
    if (const char* sz = pElement->GetAttribute(n.spotScale)) {
        // A decimal point selects a factor, anything else is taken as a percentage: "1.25" and
        // "125" both give 125.
        if (std::strchr(sz, '.')) {
            const double fPercent = std::round(std::strtod(sz, nullptr) * 100.0);
            // Written as a negated comparison so that NaN also ends up as 0, along with negative
            // values. The upper limit is checked before the cast, since converting an out-of-range
            // double to int is undefined.
            info.m_nScale = !(fPercent > 0.0) ? 0 : (fPercent >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(fPercent));
        } else {
            int32_t nScale = 0;
            ScanInt(sz, nScale);
            info.m_nScale = nScale;
        }
    }
    if (const char* sz = pElement->GetAttribute(n.spotPos)) {
        // Starts from the defaults in info, so a short list such as "10,20" leaves z as it was.
        // The rotation below works the same way.
        int32_t xyz[3] = {info.m_nX, info.m_nY, info.m_nZ};
        ReadIntList(sz, xyz, 3);
        info.m_nX = xyz[0];
        info.m_nY = xyz[1];
        info.m_nZ = xyz[2];
    }
    if (const char* sz = pElement->GetAttribute(n.spotAngle))
        ReadIntList(sz, &info.m_nAngle, 1);
    if (const char* sz = pElement->GetAttribute(n.spotRot)) {
        float rot[4] = {info.m_fAxisX, info.m_fAxisY, info.m_fAxisZ, info.m_fRotation};
        ReadFloatList(sz, rot, 4);
        info.m_fAxisX = rot[0];
        info.m_fAxisY = rot[1];
        info.m_fAxisZ = rot[2];
        info.m_fRotation = rot[3];
    }
    GeometryTarget(kOverrideAttach).m_Spots.push_back(std::move(info));
}

// Only fills m_Surface. The surface is added to its target when the element closes, in
// OnElementEnd.
void EntityPersist::ReadSurfaceStart(ZUB::IXmlElement* pElement)
{
    const Names& n = N();
    if (const char* szType = NonEmpty(pElement, n.type)) {
        // Type names that are not in the table are treated as block-pass surfaces.
        int nType = kSurfBlockPass;
        if (!FindSurfaceType(szType, nType))
            nType = kSurfBlockPass;
        m_Surface.m_nType = nType;
        if (const char* szPoints = NonEmpty(pElement, n.points))
            ReadPointList(szPoints, m_Surface.m_Points);
    }
    m_Surface.m_Name = pElement->GetAttributeString(n.name);
}

// Dispatches on the element name. Returning null reports success to the parser, and no branch
// returns an error. Unknown elements match no branch and are passed over, but their children are
// still handled.
ZUB::ErrorCategory EntityPersist::OnElementStart(ZUB::IXmlElement* pElement)
{
    const Names& n = N();
    // Inside a skipped element only the depth is tracked. A state without an id sets it to 1, a
    // child raises it to 2, the child's end lowers it to 1 and the state's own end brings it back
    // to 0.
    if (m_nSkipDepth > 0) {
        ++m_nSkipDepth;
        return nullptr;
    }
    const ZUB::InternedStr name = pElement->GetNameID();
    if (name == n.entity) {
        m_ResourcePath = pElement->GetAttributeString(n.path);
    } else if (name == n.inherit) {
        if (m_Inherits.size() >= kMaxInherits) {
            ZUB_LOG_INFO(g_dcEntity, "More than %d inherit elements, \"%s\" ignored", kMaxInherits,
                         pElement->GetAttributeString(n.entity).c_str());
            return nullptr;
        }
        m_Inherits.push_back({pElement->GetAttributeString(n.entity), pElement->GetAttributeString(n.meshRef)});
    } else if (name == n.state) {
        const char* szId = NonEmpty(pElement, n.id);
        if (!szId) {
            // Without an id the whole subtree is skipped; otherwise its children would be written
            // to the entity level.
            m_nSkipDepth = 1;
            return nullptr;
        }
        m_States.emplace_back();
        m_States.back().m_Name = szId;
        // State names start in lower case, so "Idle" is stored as "idle". Indexing the first
        // character is valid because szId is known not to be empty.
        m_States.back().m_Name[0] = AsciiLower(szId[0]);
        m_bInState = true;
    } else if (name == n.meshDescription) {
        const char* szId = NonEmpty(pElement, n.id);
        if (!szId) {
            m_nSkipDepth = 1;
            return nullptr;
        }
        m_MeshDescs.emplace_back();
        m_MeshDescs.back().m_Id = szId;
        m_bInMeshDesc = true;
    } else if (name == n.lod) {
        EntityLodDecl lod;
        lod.m_nIndex = pElement->GetAttributeInt(n.idx);
        lod.m_nDistance = pElement->GetAttributeInt(n.distance);
        if (EntityMeshDesc* pMesh = MeshTarget())
            pMesh->m_Lods.push_back(std::move(lod));
        else
            StateTarget().m_Lods.push_back(std::move(lod));
        // Set for lods of mesh descriptions and of states alike, which is why the branches below
        // also check for an open mesh description.
        m_bInLod = true;
    } else if (name == n.mesh) {
        const std::string file = pElement->GetAttributeString(n.file);
        if (EntityMeshDesc* pMesh = MeshTarget()) {
            // The empty check guards back(), because the lod flag alone does not prove that this
            // description owns a lod.
            if (m_bInLod && !pMesh->m_Lods.empty())
                pMesh->m_Lods.back().m_Mesh = file;
            else
                pMesh->m_Mesh = file;
        } else {
            // Outside a mesh description the lod is not considered; the file becomes the mesh of
            // the state or entity, and a later one replaces it.
            EntityStateDecl& state = StateTarget();
            state.m_Mesh = file;
            state.m_nOverrides |= kOverrideMesh;
        }
    } else if (name == n.meshRef) {
        StateTarget().m_MeshRef = pElement->GetAttributeString(n.ref);
    } else if (name == n.material) {
        EntityMaterialDecl material{pElement->GetAttributeString(n.id), pElement->GetAttributeString(n.file)};
        EntityMeshDesc* pMesh = MeshTarget();
        // Inside a lod of a mesh description the material belongs to that lod. In all other cases
        // it goes to the general geometry target.
        if (pMesh && m_bInLod && !pMesh->m_Lods.empty())
            pMesh->m_Lods.back().m_Materials.push_back(std::move(material));
        else
            GeometryTarget(kOverrideMaterial).m_Materials.push_back(std::move(material));
    } else if (name == n.size) {
        // Size and sort key belong to states and the entity level. Inside a mesh description they
        // are ignored, so they cannot leak into the enclosing level.
        if (!m_bInMeshDesc) {
            EntityStateDecl& state = StateTarget();
            state.m_nWidth = pElement->GetAttributeInt(n.width);
            state.m_nHeight = pElement->GetAttributeInt(n.height);
        }
    } else if (name == n.sortkey) {
        if (!m_bInMeshDesc)
            StateTarget().m_nSortKey = pElement->GetAttributeInt(n.value);
    } else if (name == n.anim) {
        EntityStateDecl& state = StateTarget();
        if (const char* szFile = pElement->GetAttribute(n.file))
            state.m_Anim = szFile;
        state.m_nAnimDuration = pElement->GetAttributeInt(n.duration);
        state.m_nActionMoment = pElement->GetAttributeInt(n.actionMoment);
        state.m_bLooping = pElement->GetAttributeInt(n.looping) != 0;
    } else if (name == n.attach) {
        ReadAttach(pElement);
    } else if (name == n.flags) {
        // Flags can only be switched on here: any value other than 1 leaves the current setting,
        // and no override bit is recorded.
        if (pElement->GetAttributeInt(n.noshadow) == 1)
            GeometryTarget(kOverrideNoShadow).m_bNoShadow = true;
        if (pElement->GetAttributeInt(n.terraindecal) == 1 && !m_bInMeshDesc)
            StateTarget().m_bTerrainDecal = true;
    } else if (name == n.step) {
        EntityStateDecl& state = StateTarget();
        // A length of zero keeps the step length already in place.
        if (const int nLength = pElement->GetAttributeInt(n.length))
            state.m_nStepLength = nLength;
        if (const char* szVector = NonEmpty(pElement, n.vector))
            ReadIntList(szVector, state.m_StepVector, 3);
    } else if (name == n.surf) {
        ReadSurfaceStart(pElement);
    } else if (name == n.bsphere) {
        // The target is requested only when the attribute exists, so an element without a value
        // does not mark the sphere as overridden.
        if (const char* szValue = pElement->GetAttribute(n.value))
            ReadIntList(szValue, GeometryTarget(kOverrideBSphere).m_BSphere, 4);
    } else if (name == n.collisionSphere) {
        const char* szValue = pElement->GetAttribute(n.value);
        // Collision spheres and boxes are kept only by mesh descriptions; elsewhere they are
        // ignored.
        if (EntityMeshDesc* pMesh = MeshTarget(); pMesh && szValue) {
            EntityCollisionSphere sphere;
            // Preset from the sphere's own defaults, which remain for values missing from the
            // list.
            int32_t v[4] = {sphere.m_nX, sphere.m_nY, sphere.m_nZ, sphere.m_nRadius};
            ReadIntList(szValue, v, 4);
            pMesh->m_CollisionSpheres.push_back({v[0], v[1], v[2], v[3]});
        }
    } else if (name == n.collisionBox) {
        const char* szValue = pElement->GetAttribute(n.value);
        if (EntityMeshDesc* pMesh = MeshTarget(); pMesh && szValue) {
            // Four corners of x, y, z in one flat list. The preset matters for short input:
            // "1,2,3,4,5" gives (1, 2, 3), (4, 5, kNoZ) and two corners at (0, 0, kNoZ).
            int32_t v[12];
            for (int i = 0; i < 4; ++i) {
                v[i * 3] = 0;
                v[i * 3 + 1] = 0;
                v[i * 3 + 2] = ZUB::kNoZ;
            }
            ReadIntList(szValue, v, 12);
            EntityCollisionBox box;
            for (int i = 0; i < 4; ++i)
                box.m_Points[i] = ZUB::Point(v[i * 3], v[i * 3 + 1], v[i * 3 + 2]);
            pMesh->m_CollisionBoxes.push_back(box);
        }
    } else if (name == n.box) {
        const char* szMin = pElement->GetAttribute(n.min);
        const char* szMax = pElement->GetAttribute(n.max);
        // Either corner may be given alone, and the other keeps its value. With neither, no
        // override bit is set.
        if (szMin || szMax) {
            EntityGeometryDecl& target = GeometryTarget(kOverrideBox);
            if (szMin)
                ReadIntList(szMin, target.m_BoxMin, 3);
            if (szMax)
                ReadIntList(szMax, target.m_BoxMax, 3);
        }
    } else if (name == n.surfHash) {
        const std::string type = pElement->GetAttributeString(n.type);
        // Road hashes are left out. Unknown type names share the block-pass slot, so the last such
        // value read wins.
        if (strcasecmp(type.c_str(), "road") != 0) {
            int nType = kSurfBlockPass;
            if (!FindSurfaceType(type.c_str(), nType))
                nType = kSurfBlockPass;
            GeometryTarget(kOverrideSurfaceHash).m_SurfaceHashes[nType] = pElement->GetAttributeInt(n.value);
        }
    } else if (name == n.moment) {
        StateTarget().m_Moments.push_back({pElement->GetAttributeString(n.id), pElement->GetAttributeInt(n.time)});
    }
    return nullptr;
}

ZUB::ErrorCategory EntityPersist::OnElementEnd(ZUB::IXmlElement* pElement)
{
    const Names& n = N();
    // The end of a skipped element returns here before the flags below, so it cannot close a state
    // or description that was opened around it.
    if (m_nSkipDepth > 0) {
        --m_nSkipDepth;
        return nullptr;
    }
    const ZUB::InternedStr name = pElement->GetNameID();
    if (name == n.state)
        m_bInState = false;
    else if (name == n.meshDescription)
        m_bInMeshDesc = false;
    else if (name == n.lod)
        m_bInLod = false;
    else if (name == n.surf)
        GeometryTarget(kOverrideSurface).m_Surfaces.push_back(m_Surface);
    return nullptr;
}

// Returns false for a null or empty path, a file that cannot be opened, or a parse error; the last
// two are logged. The reader is not cleared here, so whatever it held before the call, or took in
// before a parse error, stays in it. Use a fresh reader for each file and discard it on failure.
bool LoadEntityFile(const char* szPath, EntityPersist& reader)
{
    if (!szPath || !*szPath)
        return false;
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err = ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead)) {
        // Prefers the detailed error text and falls back to the category when there is none.
        ZUB_LOG_INFO(g_dcEntity, "Entity file %s: %s", szPath, ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : err);
        return false;
    }
    ZUB::RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    if (ZUB::ErrorCategory err = pParser->Parse(pFile, &reader)) {
        const char* szMessage = pParser->GetErrorString();
        ZUB_LOG_INFO(g_dcEntity, "Error parsing xml file: %s (%d : %d) - %s", szPath, pParser->GetErrorLine(),
                     pParser->GetErrorColumn(), szMessage ? szMessage : err);
        return false;
    }
    return true;
}

} // namespace ZOK
