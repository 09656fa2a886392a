// Entity loading: the folder scan, the loading-screen task, the building of
// an entity's states from its file's declarations, inheritance (Link), the
// scripts' moment overrides and the teardown. See geEntity.h.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaTable.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geEntityInternal.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

namespace {

// Has no trailing slash: SoundFileExists adds the "/" between folder and name itself.
constexpr const char* kSoundFolder = "Data/Sounds/Entities";
// Script moment lists are indexed 1..kMaxScriptMoments.
constexpr int kMaxScriptMoments = 1024;
// Moments that may carry a sound (the object keeps as many moment sounds).
constexpr int kMaxSoundMoments = 12;
// Folder nesting the scan follows (links may form cycles).
constexpr int kMaxScanDepth = 32;

// Saturating conversion, because casting a double outside the int32 range is undefined in C++. 3e9
// gives INT32_MAX, -3e9 gives INT32_MIN, NaN gives 0, and values in range lose their fraction
// toward zero: -2.9 becomes -2.
int32_t DoubleToInt32(double f)
{
    // The negated comparison also lets NaN in, since comparisons with NaN are false; f != f then
    // tells it from a value that is too low.
    if (!(f > -2147483648.0))
        return f != f ? 0 : INT32_MIN;
    return f >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(f);
}

// Changes A-Z alone, whatever the locale, and keeps the bytes of other letters. FolderListing and
// FindFile must fold names the same way, or names in the listing would not be found.
std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The resource folder joined with a relative name; the name itself when
// there is no folder.
std::string JoinResource(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty())
        return name;
    // A folder may come with or without its closing separator: "a/" and "a" joined with "b" both
    // give "a/b".
    const char cLast = folder.back();
    return folder + (cLast == '/' || cLast == '\\' ? "" : "/") + name;
}

// A file an entity names (mesh, material, animation), alone and joined to
// the entity's folder, stays inside the game's folders: a refused name is
// logged and the entity gets none.
bool IsUsableResource(const std::string& folder, const std::string& name)
{
    // CheckEnginePath returns zero for an accepted path. Both forms must pass because ResolveFile
    // may hand out either the bare name or the joined one.
    return name.empty() || (!ZUB::CheckEnginePath(std::string_view(name)) &&
                            (folder.empty() || !ZUB::CheckEnginePath(std::string_view(JoinResource(folder, name)))));
}

// The terrain type of a "terrain" surface's name; unknown names are
// reported and give type 0.
uint8_t TerrainTypeOfSurface(const std::string& name, const char* szEntity)
{
    return static_cast<uint8_t>(GetTerrainTypeIndex(name.c_str(), szEntity));
}

// The lower-cased names in a folder, read once per loading (a folder that
// does not exist holds nothing); null when an existing folder cannot be
// listed.
const std::unordered_set<std::string>* FolderListing(const std::string& folder)
{
    EntityRegistry& registry = GetEntityRegistry();
    // The key folds case, so "Data/Ox" and "data/ox" share one listing.
    const std::string key = ToLowerAscii(folder);
    const auto it = registry.m_Folders.find(key);
    // An entry that is not marked as listed remembers an earlier failure; the folder is not tried
    // again during this loading.
    if (it != registry.m_Folders.end())
        return it->second.m_bListed ? &it->second.m_Names : nullptr;
    // The entry is created before the folder is read, so a failure below leaves it unlisted for
    // later calls. References to it and to its names survive further insertions, because an
    // unordered_map does not move its elements when it grows.
    EntityRegistry::Listing& listing = registry.m_Folders[key];
    ZUB::FS::CFSLock lock;
    // A missing folder counts as listed with no names, which lets FindFile answer "no" without
    // asking the file system. The empty folder, from a path without a separator, skips this test
    // and goes to CreateEnum.
    if (!folder.empty() && !ZUB::FS::Exists(folder.c_str())) {
        listing.m_bListed = true;
        return &listing.m_Names;
    }
    ZUB::RCPtr<ZUB::FS::IEnum> pEnum;
    // CreateEnum returns zero on success; otherwise the listing stays unlisted and the function
    // returns null.
    if (!ZUB::FS::CreateEnum(pEnum, folder.c_str())) {
        listing.m_bListed = true;
        for (; pEnum->IsValid(); pEnum->Next())
            listing.m_Names.insert(ToLowerAscii(pEnum->GetName()));
    }
    return listing.m_bListed ? &listing.m_Names : nullptr;
}

// A relative path of plain components ('/' or '\\' between them): no empty,
// "." or ".." component.
bool IsPlainPath(const std::string& path)
{
    size_t nStart = 0;
    // Runs one step past the end so that the last component is closed like the ones before a
    // separator. The zero-length test thereby refuses "", "/a", "a//b" and "a/".
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\')
            continue;
        const size_t nLength = i - nStart;
        if (nLength == 0 || (nLength == 1 && path[nStart] == '.') ||
            (nLength == 2 && path[nStart] == '.' && path[nStart + 1] == '.'))
            return false;
        nStart = i + 1;
    }
    return true;
}

// Whether a file exists: in the listing of its folder when that folder can
// be listed, otherwise as the file system answers.
bool FindFile(const std::string& path)
{
    // Only a plain path can be split into folder and name by its text. Something like "a/../b.xml"
    // is left to the file system.
    if (IsPlainPath(path)) {
        // The last separator of either kind splits the path: "Data\Ox/Body.MESH" gives the folder
        // "Data/Ox" and the name "body.mesh". Without a separator the folder is empty.
        const size_t nSlash = path.find_last_of("/\\");
        std::string folder = nSlash == std::string::npos ? std::string() : path.substr(0, nSlash);
        // One separator style gives one listing key, so "a\b" and "a/b" do not read the same
        // folder twice.
        std::replace(folder.begin(), folder.end(), '\\', '/');
        const std::string name = ToLowerAscii(path.substr(nSlash == std::string::npos ? 0 : nSlash + 1));
        if (const std::unordered_set<std::string>* pNames = FolderListing(folder)) {
            if (pNames->count(name))
                return true;
            // The listing folds ASCII case only: a name with other letters
            // is asked of the file system, which folds more.
            if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
                return false;
        }
    }
    return ZUB::FS::Exists(path.c_str());
}

// Whether a file exists, asked once per path while loading. A file of a
// folder that can be listed is looked up in the folder's listing, so that
// thousands of entities cost a few folder reads; other paths ask the file
// system. Every answer is kept by path for the rest of the loading: many
// entities name the same materials and meshes.
bool FileExists(const std::string& path)
{
    EntityRegistry& registry = GetEntityRegistry();
    const auto it = registry.m_FileExists.find(path);
    if (it != registry.m_FileExists.end())
        return it->second;
    const bool bExists = FindFile(path);
    // Misses are kept as well as hits, so a file created during loading may go unseen. The key is
    // the exact text; another spelling gets its own entry here but still shares the folder
    // listing.
    registry.m_FileExists.emplace(path, bExists);
    return bExists;
}

// Whether "Data/Sounds/Entities/<name>.xml" exists.
bool SoundFileExists(const std::string& name) { return FileExists(std::string(kSoundFolder) + "/" + name + ".xml"); }

// Returns the index of a state name, adding it on first sight. The index is a position in
// m_StateNames and is stored in states, state tables and the "es" script constants, so the list
// must not be reordered. Init registers "idle" and "walk" first, which gives them 0 and 1.
int RegisterStateName(ZUB::InternedStr name)
{
    EntityRegistry& registry = GetEntityRegistry();
    const auto it = registry.m_StateIndex.find(name);
    if (it != registry.m_StateIndex.end())
        return it->second;
    // Once the registry is frozen the list answers.
    const auto itList = std::find(registry.m_StateNames.begin(), registry.m_StateNames.end(), name);
    if (itList != registry.m_StateNames.end())
        return static_cast<int>(itList - registry.m_StateNames.begin());
    const int nIndex = static_cast<int>(registry.m_StateNames.size());
    registry.m_StateNames.push_back(name);
    // List and map must grow together: the map answers while loading, the list once the map has
    // been emptied.
    registry.m_StateIndex[name] = nIndex;
    return nIndex;
}

// Works like RegisterStateName, but returns the bare position without kSpotTypeBase. The base is
// added where the number leaves the registry, as in the "sp" constants.
int RegisterSpotType(ZUB::InternedStr name)
{
    EntityRegistry& registry = GetEntityRegistry();
    const auto it = registry.m_SpotTypes.find(name);
    if (it != registry.m_SpotTypes.end())
        return it->second;
    const int n = static_cast<int>(registry.m_SpotTypeNames.size());
    registry.m_SpotTypeNames.push_back(name);
    registry.m_SpotTypes[name] = n;
    return n;
}

// Grows toward a box from its first point on; z only from points that
// have one.
struct BoxAccumulator {
    // The limits start inverted so that the first Add replaces them. They are 64 bits wide so that
    // a centre plus or minus a radius may leave the int32 range; clamping waits until ToBox.
    int64_t m_Min[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    int64_t m_Max[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    bool m_bAny = false;
    bool m_bZ = false;

    void Add(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
    {
        m_Min[0] = std::min(m_Min[0], x0);
        m_Min[1] = std::min(m_Min[1], y0);
        m_Max[0] = std::max(m_Max[0], x1);
        m_Max[1] = std::max(m_Max[1], y1);
        m_bAny = true;
    }
    // Kept apart from Add because a shape may have no height. One point with z is enough to give
    // the whole box a z range.
    void AddZ(int64_t z0, int64_t z1)
    {
        m_Min[2] = std::min(m_Min[2], z0);
        m_Max[2] = std::max(m_Max[2], z1);
        m_bZ = true;
    }
    void AddPoint(const ZUB::Point& p)
    {
        Add(p.x, p.y, p.x, p.y);
        if (p.HasZ())
            AddZ(p.z, p.z);
    }
    ZUB::Box ToBox() const
    {
        // With nothing added the limits are still inverted, so a zero box at the origin is
        // returned instead.
        if (!m_bAny)
            return ZUB::Box(ZUB::Point(0, 0), ZUB::Point(0, 0));
        // Without any z both corners carry kNoZ, which marks the box as having no height.
        return ZUB::Box(ZUB::Point(ZUB::ClampToInt32(m_Min[0]), ZUB::ClampToInt32(m_Min[1]),
                                   m_bZ ? ZUB::ClampToInt32(m_Min[2]) : ZUB::kNoZ),
                        ZUB::Point(ZUB::ClampToInt32(m_Max[0]), ZUB::ClampToInt32(m_Max[1]),
                                   m_bZ ? ZUB::ClampToInt32(m_Max[2]) : ZUB::kNoZ));
    }
};

// Length of a 2-D vector, so (3, 4) gives 5. The squares are added unsigned: for two coordinates
// of -2^31 the sum is 2^63, which no longer fits int64. The root is clamped, since that length
// exceeds INT32_MAX. The inputs must be small enough for x * x to fit int64, which int32
// coordinates are.
int32_t Length2D(int64_t x, int64_t y)
{
    return ZUB::ClampToInt32(static_cast<int64_t>(ZUB::ISqrt64(static_cast<uint64_t>(x * x) + static_cast<uint64_t>(y * y))));
}

// The largest 2-D distance of a corner of the box from the origin.
int32_t CornerRadius(const ZUB::Box& box)
{
    // The farthest point of a box from the origin is one of its corners, so four combinations
    // suffice. The box (-30, -40) to (10, 20) gives 50, from its first corner. z plays no part.
    const int64_t xs[2] = {box.min.x, box.max.x}, ys[2] = {box.min.y, box.max.y};
    int32_t nRadius = 0;
    for (int64_t x : xs)
        for (int64_t y : ys)
            nRadius = std::max(nRadius, Length2D(x, y));
    return nRadius;
}

// Rotation about a unit axis by an angle, for row vectors (v' = v M).
void AxisRotation(float x, float y, float z, float fRadians, float (&m)[16])
{
    // The axis comes from the file and need not have unit length.
    const float fLength = std::sqrt(x * x + y * y + z * z);
    // A zero axis, or one whose length is NaN or infinite, has no direction. The angle is then set
    // to 0, so c is 1, s and t are 0 and the matrix becomes the identity.
    if (!(fLength > 0.0f) || !std::isfinite(fLength)) {
        x = 1.0f;
        y = z = fRadians = 0.0f;
    } else {
        x /= fLength;
        y /= fLength;
        z /= fLength;
    }
    const float c = std::cos(fRadians), s = std::sin(fRadians), t = 1.0f - c;
    // For the z axis and 90 degrees the first row is (0, 1, 0), so the vector (1, 0, 0) turns into
    // (0, 1, 0). The last row holds the translation, which BuildSpots writes into elements 12 to
    // 14.
    const float r[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                         t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                         t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                         0,                 0,                 0,                 1};
    std::memcpy(m, r, sizeof r);
}

// The surface hash of one type: the triangles (first three points of each
// declaration) with their points sorted by x then y, sorted by their first
// point, as little-endian int32 words.
int32_t SurfaceHash(const std::vector<const EntitySurfaceDecl*>& decls, int nType)
{
    struct Triangle {
        ZUB::Point m_P[3];
    };
    const auto lessXY = [](const ZUB::Point& a, const ZUB::Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    std::vector<Triangle> triangles;
    for (const EntitySurfaceDecl* pDecl : decls) {
        // Other types and declarations with fewer than three points do not enter the hash.
        if (pDecl->m_nType != nType || pDecl->m_Points.size() < 3)
            continue;
        Triangle t{{pDecl->m_Points[0], pDecl->m_Points[1], pDecl->m_Points[2]}};
        // Sorting makes the hash independent of the order in which a triangle's points were
        // written. Points equal in x and y keep their order, as z is not compared.
        std::stable_sort(t.m_P, t.m_P + 3, lessXY);
        triangles.push_back(t);
    }
    // 0 stands for "no surface of this type"; BuildSurfaces relies on it for types that a state
    // lacks.
    if (triangles.empty())
        return 0;
    // Only the first points are compared. Triangles that share it stay in declaration order, so
    // swapping two of those changes the hash.
    std::stable_sort(triangles.begin(), triangles.end(),
                     [&](const Triangle& a, const Triangle& b) { return lessXY(a.m_P[0], b.m_P[0]); });
    std::vector<uint8_t> bytes;
    // 36 bytes per triangle: three points of three coordinates of four bytes.
    bytes.reserve(triangles.size() * 36);
    // Shifting the bytes out fixes their order whatever the machine's own: 0x01020304 is written
    // as 04 03 02 01.
    for (const Triangle& t : triangles)
        for (const ZUB::Point& p : t.m_P)
            for (int32_t v : {p.x, p.y, p.z})
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return static_cast<int32_t>(ZUB::SuperFastHash(bytes.data(), static_cast<int>(bytes.size())));
}

// Stands in when a description id is not found, so BuildState can read from a reference without
// testing for null and gets the default values.
const EntityMeshDesc& EmptyMeshDesc()
{
    static const EntityMeshDesc s_Empty;
    return s_Empty;
}

} // namespace

// Turns one file's declarations into the entity's states and spots.
class EntityBuilder {
public:
    // A builder serves one Build: it keeps references to both objects and moves the states out of
    // the reader.
    EntityBuilder(Entity& entity, EntityPersist& reader) : m_Entity(entity), m_Reader(reader) {}

    void Build();
    // Replaces the state's moments by AnimMoments.<entity>.<state> when the
    // scripts have that table.
    static void ReadScriptMoments(const Entity& entity, Entity::State& state);

private:
    const EntityMeshDesc* FindMeshDesc(const std::string& id) const;
    // nIndex is -1 for the entity's default state, otherwise the position in m_Decls, where own
    // states come before hidden ones.
    void BuildState(Entity::State& state, const EntityStateDecl& decl, int nIndex);
    void BuildComponents(Entity::State& state, const EntityGeometryDecl& mesh, const EntityGeometryDecl& shared);
    // Takes its own copy of the list because it sorts it.
    void BuildSpots(Entity::State& state, std::vector<EntityAttachInfo> spots);
    void BuildSurfaces(Entity::State& state, const EntityStateDecl& decl, const EntityMeshDesc* pMesh);
    std::string ResolveFile(const std::string& name);
    std::string ResolveMaterial(const std::string& name);

    Entity& m_Entity;
    EntityPersist& m_Reader;
    std::vector<EntityStateDecl> m_Decls; // own, then hidden
    // First free element of the entity's m_Spots. States take consecutive ranges from here, so it
    // does not exceed the vector's size.
    size_t m_nNextSpot = 0;
    // Remembers that some state ran out of room, so that Build logs this once per entity and not
    // once per state.
    bool m_bSpotsDropped = false;
};

// The first description with the id wins, compared with case. The pointer leads into the reader's
// vector and holds only while that vector is unchanged.
const EntityMeshDesc* EntityBuilder::FindMeshDesc(const std::string& id) const
{
    for (const EntityMeshDesc& mesh : m_Reader.m_MeshDescs)
        if (mesh.m_Id == id)
            return &mesh;
    return nullptr;
}

// With the folder "Data/Ox", "body.mesh" stays as it is when such a file exists, and otherwise
// becomes "Data/Ox/body.mesh". The joined path is returned without checking that it exists. A
// refused name gives an empty string.
std::string EntityBuilder::ResolveFile(const std::string& name)
{
    if (!IsUsableResource(m_Reader.m_ResourcePath, name))
        return {};
    if (name.empty() || FileExists(name))
        return name;
    return JoinResource(m_Reader.m_ResourcePath, name);
}

std::string EntityBuilder::ResolveMaterial(const std::string& name)
{
    if (!IsUsableResource(m_Reader.m_ResourcePath, name))
        return {};
    if (name.empty() || FileExists(name))
        return name;
    const std::string joined = JoinResource(m_Reader.m_ResourcePath, name);
    // Unlike ResolveFile, the joined path is used only when that file exists; a material found in
    // neither place keeps its bare name.
    return FileExists(joined) ? joined : name;
}

// Takes over the declared states, appends one hidden state per inherit declaration, sizes the
// state and spot vectors once, and then builds the default state and the others in order. The
// reach and the links from inherit levels to hidden states come last, as they read finished
// states. Parents are not looked up here; Link does that once the other entities are loaded.
void EntityBuilder::Build()
{
    Entity& e = m_Entity;
    m_Decls = std::move(m_Reader.m_States);
    // Own states fill the positions 0 to m_nOwnStates - 1 and hidden ones follow. Loops over
    // m_nOwnStates, here and in Link, depend on that order.
    e.m_nOwnStates = static_cast<int>(m_Decls.size());
    e.m_nHiddenStates = static_cast<int>(m_Reader.m_Inherits.size());
    for (size_t i = 0; i < m_Reader.m_Inherits.size(); ++i) {
        EntityStateDecl hidden;
        // Gives "_mesh", "_mesh2" and "_mesh3" for the three possible inherit declarations.
        hidden.m_Name = i == 0 ? "_mesh" : "_mesh" + std::to_string(i + 1);
        hidden.m_MeshRef = m_Reader.m_Inherits[i].m_MeshRef;
        m_Decls.push_back(std::move(hidden));
    }
    // The vector gets its final size here. Inherit levels later keep pointers to its elements, so
    // it must not grow afterwards.
    e.m_States = std::vector<Entity::State>(m_Decls.size());

    size_t nSpots = 0;
    // Counts an upper limit: a state's own spots and those of its description are added up,
    // although a spot that replaces one of the same name needs no further room. Three spots in the
    // description and one replacing spot count as 4 and use 3. Spare elements remain at the end of
    // the vector.
    const auto countSpots = [&](const EntityStateDecl& decl) {
        nSpots += decl.m_Spots.size();
        if (!decl.m_MeshRef.empty())
            if (const EntityMeshDesc* pMesh = FindMeshDesc(decl.m_MeshRef))
                nSpots += pMesh->m_Spots.size();
    };
    countSpots(m_Reader.m_EntityLevel);
    for (const EntityStateDecl& decl : m_Decls)
        countSpots(decl);
    nSpots += static_cast<size_t>(e.m_nOwnStates); // the origins added below
    // The limit holds for the whole entity, not for a single state.
    e.m_Spots.resize(std::min<size_t>(nSpots, kMaxOwnSpots));

    // The sound name is set only when the sound file exists.
    if (SoundFileExists(e.m_Name.c_str()))
        e.m_SoundName = e.m_Name;

    // The default state is built first and so takes the first spot range. When the limit is
    // reached, later states lose their spots, the hidden ones last in line.
    BuildState(*e.m_pDefaultState, m_Reader.m_EntityLevel, -1);
    for (size_t i = 0; i < m_Decls.size(); ++i)
        BuildState(e.m_States[i], m_Decls[i], static_cast<int>(i));
    if (m_bSpotsDropped)
        ZUB_LOG_INFO(g_dcEntity, "Entity '%s' has more than %d spots, the rest are dropped", e.m_Path.c_str(),
                     kMaxOwnSpots);

    EntityRegistry& registry = GetEntityRegistry();
    // Only own states count toward the reach, not the default state or hidden ones.
    for (int i = 0; i < e.m_nOwnStates; ++i) {
        const Entity::State& state = e.m_States[static_cast<size_t>(i)];
        // Farthest distance the sphere can extend from the entity's origin: a centre at length 50
        // with radius 20 gives 70. The sum is taken in 64 bits and clamped below.
        const int64_t nReach = int64_t{state.m_BSphereCenter.Len()} + state.m_nBSphereRadius;
        e.m_nMaxReach = std::max(e.m_nMaxReach, ZUB::ClampToInt32(nReach));
    }
    registry.m_nMaxReach = std::max(registry.m_nMaxReach, e.m_nMaxReach);

    // Level k belongs to the k-th inherit declaration; the reader's limit of kMaxInherits bounds
    // k.
    for (size_t k = 0; k < m_Reader.m_Inherits.size(); ++k) {
        const EntityInheritDecl& inherit = m_Reader.m_Inherits[k];
        Entity::InheritLevel& level = e.m_Levels[k];
        level.m_ParentName = inherit.m_Entity;
        const EntityMeshDesc* pMesh = FindMeshDesc(inherit.m_MeshRef);
        const std::string& id = pMesh ? pMesh->m_Id : EmptyMeshDesc().m_Id;
        // Picks the first state whose name starts with '_' and whose description id matches,
        // ignoring case. Two inherit declarations with the same description therefore share one
        // state, and an own state with such a name can be chosen too.
        for (Entity::State& state : e.m_States)
            if (state.m_Name.c_str()[0] == '_' && strcasecmp(state.m_MeshDescId.c_str(), id.c_str()) == 0) {
                level.m_pMeshState = &state;
                break;
            }
    }
}

void EntityBuilder::BuildState(Entity::State& state, const EntityStateDecl& decl, int nIndex)
{
    // The default state gets neither a name nor an index. Hidden states do, so "_mesh" takes a
    // place among the global state names.
    if (nIndex >= 0) {
        state.m_Name = ZUB::InternedStr(decl.m_Name.c_str());
        state.m_nIndex = RegisterStateName(state.m_Name);
    }
    const bool bRefers = !decl.m_MeshRef.empty();
    // A reference to an unknown id still counts as referring: groups the state does not override
    // then come from the empty description, not from the state.
    const EntityMeshDesc* pFound = bRefers ? FindMeshDesc(decl.m_MeshRef) : nullptr;
    const EntityMeshDesc& mesh = pFound ? *pFound : EmptyMeshDesc();
    if (bRefers)
        state.m_MeshDescId = ZUB::InternedStr(mesh.m_Id.c_str());
    // Each group comes from the state when it overrides it or refers to no
    // description, else from the description.
    const auto pick = [&](uint32_t nBit) -> const EntityGeometryDecl& {
        // If a state refers to "body" and sets only a bounding sphere, the sphere comes from the
        // state, while mesh, box and shadow flag come from "body".
        return bRefers && !(decl.m_nOverrides & nBit) ? static_cast<const EntityGeometryDecl&>(mesh) : decl;
    };
    const EntityGeometryDecl& shared = bRefers ? static_cast<const EntityGeometryDecl&>(mesh) : decl;

    BuildComponents(state, pick(kOverrideMesh), shared);
    // Animation, step, size and timing are taken from the state itself in either case, because a
    // mesh description has no such fields.
    state.m_AnimFile = ResolveFile(decl.m_Anim);
    if (pick(kOverrideNoShadow).m_bNoShadow)
        state.m_nFlags |= kStateNoShadow;
    state.m_nStepLength = decl.m_nStepLength;
    state.m_StepVector = ZUB::Point(decl.m_StepVector[0], decl.m_StepVector[1], decl.m_StepVector[2]);
    const int32_t* pSphere = pick(kOverrideBSphere).m_BSphere;
    state.m_BSphereCenter = ZUB::Point(pSphere[0], pSphere[1], pSphere[2]);
    state.m_nBSphereRadius = pSphere[3];
    const EntityGeometryDecl& boxSource = pick(kOverrideBox);
    state.m_BoxMin = ZUB::Point(boxSource.m_BoxMin[0], boxSource.m_BoxMin[1], boxSource.m_BoxMin[2]);
    state.m_BoxMax = ZUB::Point(boxSource.m_BoxMax[0], boxSource.m_BoxMax[1], boxSource.m_BoxMax[2]);
    state.m_nWidth = decl.m_nWidth;
    state.m_nHeight = decl.m_nHeight;
    state.m_nSortKey = decl.m_nSortKey;
    state.m_bTerrainDecal = decl.m_bTerrainDecal;
    // A decal's radius is half the diagonal of its size, whatever sphere was declared: 60 by 80
    // gives 50. Doubles keep the squares from overflowing. This must come before the box below,
    // which is derived from the radius.
    if (decl.m_bTerrainDecal) {
        const double w = decl.m_nWidth, h = decl.m_nHeight;
        state.m_nBSphereRadius = DoubleToInt32(std::sqrt(w * w + h * h) * 0.5);
    }
    state.m_nAnimDuration = decl.m_nAnimDuration;
    // A state without an animation counts as looping.
    state.m_bLooping = decl.m_bLooping || decl.m_Anim.empty();

    // Without moments the action moment is 0; with moments but no "a" among them it is -1. The
    // first "a" or "A" wins. Script moments read later do not change this value.
    state.m_nActionMoment = decl.m_Moments.empty() ? 0 : -1;
    for (const EntityMomentDecl& moment : decl.m_Moments)
        if (moment.m_Id == "a" || moment.m_Id == "A") {
            state.m_nActionMoment = moment.m_nTime;
            break;
        }

    const int32_t r = state.m_nBSphereRadius;
    // Equal corners mean that no box was given, so one is put around the sphere: centre (10, 20)
    // with radius 5 gives (5, 15) to (15, 25). With a radius of 0 or less the box stays empty.
    if (state.m_BoxMin == state.m_BoxMax && r > 0) {
        const ZUB::Point& c = state.m_BSphereCenter;
        state.m_BoxMin.x = ZUB::ClampToInt32(int64_t{c.x} - r);
        state.m_BoxMin.y = ZUB::ClampToInt32(int64_t{c.y} - r);
        state.m_BoxMax.x = ZUB::ClampToInt32(int64_t{c.x} + r);
        state.m_BoxMax.y = ZUB::ClampToInt32(int64_t{c.y} + r);
        // A centre marked as having no z leaves the z of both corners as declared, since adding a
        // radius to the marker would yield a meaningless height.
        if (c.z != ZUB::kNoZ && r != ZUB::kNoZ) {
            state.m_BoxMin.z = ZUB::ClampToInt32(int64_t{c.z} - r);
            state.m_BoxMax.z = ZUB::ClampToInt32(int64_t{c.z} + r);
        }
    }

    // A referring state starts from the description's spots and lays its own over them. With Head
    // and Hand described and Hand and Tail of its own, it ends up with Head, its own Hand, and
    // Tail.
    std::vector<EntityAttachInfo> spots = bRefers ? mesh.m_Spots : decl.m_Spots;
    if (bRefers && (decl.m_nOverrides & kOverrideAttach)) {
        for (const EntityAttachInfo& own : decl.m_Spots) {
            bool bReplaced = false;
            // Does not stop at the first match, so a name that the description holds twice is
            // replaced twice. Of two own spots with one name the later wins, as it replaces the
            // one just added.
            for (EntityAttachInfo& spot : spots)
                if (spot.m_Name == own.m_Name) {
                    spot = own;
                    bReplaced = true;
                }
            if (!bReplaced)
                spots.push_back(own);
        }
    }
    // Every own state has an origin spot, also one that takes its spots
    // from a description.
    const bool bOwn = nIndex >= 0 && nIndex < m_Entity.m_nOwnStates;
    // The name is compared without case, so a declared "ORIGIN" counts too. Build has already
    // reserved one spot per own state for this.
    if (bOwn && std::none_of(spots.begin(), spots.end(), [](const EntityAttachInfo& a) {
            return strcasecmp(a.m_Name.c_str(), "origin") == 0;
        })) {
        EntityAttachInfo origin;
        origin.m_Name = "Origin";
        spots.push_back(origin);
    }
    BuildSpots(state, std::move(spots));
    BuildSurfaces(state, decl, bRefers ? &mesh : nullptr);

    // Moments from the file carry no sound; only the script table can add one.
    for (const EntityMomentDecl& moment : decl.m_Moments)
        state.m_Moments.push_back({ZUB::InternedStr(moment.m_Id.c_str()), moment.m_nTime, EmptyName()});
    // Runs last because it replaces the moments just copied. Default and hidden states keep what
    // the file says.
    if (bOwn)
        ReadScriptMoments(m_Entity, state);
}

// The main mesh from the group's source, materials and levels of detail from
// the description when the state refers to one.
void EntityBuilder::BuildComponents(Entity::State& state, const EntityGeometryDecl& mesh, const EntityGeometryDecl& shared)
{
    const auto materials = [&](const std::vector<EntityMaterialDecl>& decls) {
        std::vector<Entity::Material> out;
        out.reserve(decls.size());
        for (const EntityMaterialDecl& material : decls)
            out.push_back({ZUB::InternedStr(material.m_Id.c_str()), ResolveMaterial(material.m_File)});
        return out;
    };
    // Sorts a copy, because several states may share the same description. Levels at equal
    // distance keep their file order.
    std::vector<EntityLodDecl> lods = shared.m_Lods;
    std::stable_sort(lods.begin(), lods.end(),
                     [](const EntityLodDecl& a, const EntityLodDecl& b) { return a.m_nDistance < b.m_nDistance; });
    state.m_Components.reserve(lods.size() + 1);
    // Component 0 is the main mesh at distance 0, and the levels follow by rising distance:
    // declared distances 20 and 5 give 0, 5, 20. Its mesh may be the state's own while the
    // materials come from the description.
    state.m_Components.push_back({ResolveFile(mesh.m_Mesh), materials(shared.m_Materials), 0, 0});
    for (const EntityLodDecl& lod : lods)
        state.m_Components.push_back({IsUsableResource(m_Reader.m_ResourcePath, lod.m_Mesh)
                                          ? JoinResource(m_Reader.m_ResourcePath, lod.m_Mesh)
                                          : std::string(),
                                      materials(lod.m_Materials), lod.m_nDistance, lod.m_nIndex});
}

void EntityBuilder::BuildSpots(Entity::State& state, std::vector<EntityAttachInfo> spots)
{
    Entity& e = m_Entity;
    if (spots.empty())
        return;
    // Brings spots of one name together, which Link needs for its ranges; spots with equal names
    // keep their order.
    std::stable_sort(spots.begin(), spots.end(), [](const EntityAttachInfo& a, const EntityAttachInfo& b) {
        return strcasecmp(a.m_Name.c_str(), b.m_Name.c_str()) < 0;
    });
    const size_t nFirst = m_nNextSpot;
    // With 10 elements left and 14 spots, the first 10 in name order are kept. The subtraction
    // cannot wrap, because nFirst does not exceed the vector's size.
    const size_t nCount = std::min(spots.size(), e.m_Spots.size() - nFirst);
    m_bSpotsDropped |= nCount < spots.size();
    for (size_t k = 0; k < nCount; ++k) {
        const EntityAttachInfo& info = spots[k];
        Entity::Spot& spot = e.m_Spots[nFirst + k];
        spot.m_Name = ZUB::InternedStr(info.m_Name.c_str());
        // An invalid name is only logged and the spot is still built. For an empty name, index 0
        // reads the terminating zero, so it is reported as well.
        if (!(info.m_Name[0] >= 'A' && info.m_Name[0] <= 'Z'))
            ZUB_LOG_INFO(g_dcEntity, "Invalid attach name \"%s\" in entity \"%s\" state \"%s\"", info.m_Name.c_str(),
                         e.m_Path.c_str(), state.m_Name.c_str());
        spot.m_Bone = ZUB::InternedStr(ToLowerAscii(info.m_Bone).c_str());
        AxisRotation(info.m_fAxisX, info.m_fAxisY, info.m_fAxisZ,
                     static_cast<float>(info.m_fRotation * 0.017453292519943278), spot.m_Matrix);
        const float fScale = static_cast<float>(info.m_nScale * 0.01);
        // Scales the three rotation rows and leaves the fourth column alone; 150 percent
        // multiplies by 1.5.
        for (int i = 0; i < 12; ++i)
            spot.m_Matrix[i] *= (i % 4 == 3) ? 1.0f : fScale;
        // The position is in hundredths, so 250 becomes 2.5. It is written after the scaling and
        // is therefore not scaled itself.
        spot.m_Matrix[12] = static_cast<float>(info.m_nX * 0.01);
        spot.m_Matrix[13] = static_cast<float>(info.m_nY * 0.01);
        spot.m_Matrix[14] = static_cast<float>(info.m_nZ * 0.01);
        // Only a spot without a bone gets the integer position, angle, rotation and scale; one on
        // a bone has just its matrix filled.
        if (spot.m_Bone.c_str()[0] == '\0') {
            spot.m_Pos = ZUB::Point(info.m_nX, info.m_nY, info.m_nZ);
            spot.m_nAngle = info.m_nAngle;
            // Rotation in minutes of arc, 21600 to the full circle: 90 degrees give 5400, and 450
            // degrees give 27000, reduced to 5400. The value is 64 bits wide because negating
            // INT32_MIN would overflow an int32.
            int64_t nRotation = DoubleToInt32(static_cast<double>(info.m_fRotation) * 60.0);
            // Turning about an axis that points down is the same as turning the other way about
            // one that points up: 90 degrees become -5400 and then 16200.
            if (info.m_fAxisZ < 0.0f)
                nRotation = -nRotation;
            nRotation %= 21600;
            // In C++ the remainder keeps the sign of the dividend, so a negative one is lifted
            // into 0..21599.
            spot.m_nRotation = static_cast<int32_t>(nRotation < 0 ? nRotation + 21600 : nRotation);
            spot.m_nScale = info.m_nScale;
        }
        RegisterSpotType(spot.m_Name);
    }
    if (nCount > 0) {
        // The range is half open: the end is one past the last spot. When no room was left, the
        // state keeps its initial range.
        state.m_nFirstSpot = static_cast<uint16_t>(nFirst);
        state.m_nEndSpot = static_cast<uint16_t>(nFirst + nCount);
        m_nNextSpot += nCount;
    }
}

void EntityBuilder::BuildSurfaces(Entity::State& state, const EntityStateDecl& decl, const EntityMeshDesc* pMesh)
{
    Entity& e = m_Entity;
    // The state's surfaces and those of its description are both used, the state's first; neither
    // replaces the other. The pointers lead into the declarations, which must stay unchanged here.
    std::vector<const EntitySurfaceDecl*> decls;
    for (const EntitySurfaceDecl& surface : decl.m_Surfaces)
        decls.push_back(&surface);
    if (pMesh)
        for (const EntitySurfaceDecl& surface : pMesh->m_Surfaces)
            decls.push_back(&surface);

    BoxAccumulator box;
    for (const EntitySurfaceDecl* pDecl : decls) {
        const int nType = pDecl->m_nType;
        e.m_nSurfaceTypeMask |= 1u << (nType % 32);
        // Only a declaration of exactly three points becomes a surface. One with four still counts
        // in the type mask and enters the hash with its first three points.
        if (pDecl->m_Points.size() != 3)
            continue;
        Entity::Surface surface;
        for (int i = 0; i < 3; ++i) {
            surface.m_Points[i] = pDecl->m_Points[static_cast<size_t>(i)];
            box.AddPoint(surface.m_Points[i]);
        }
        // The meaning of the value depends on the type: a terrain index for terrain, and for
        // block-pass the low eight bits of the number in the name, so "257" gives 1 and text
        // without a number gives 0.
        if (nType == kSurfTerrain)
            surface.m_nValue = TerrainTypeOfSurface(pDecl->m_Name, e.m_Name.c_str());
        else if (nType == kSurfBlockPass)
            surface.m_nValue = static_cast<uint8_t>(std::strtoll(pDecl->m_Name.c_str(), nullptr, 10) & 0xFF);
        state.m_Surfaces[nType].push_back(surface);
    }
    // The mask belongs to the entity and may hold types from states built earlier; for a type this
    // state lacks, SurfaceHash returns 0.
    if (!decls.empty())
        for (int nType = 0; nType < kSurfaceTypeCount; ++nType)
            if (e.m_nSurfaceTypeMask & (1u << nType))
                state.m_SurfaceHashes[nType] = SurfaceHash(decls, nType);

    // Collision shapes are declared only in mesh descriptions, so a state without a reference has
    // none.
    if (pMesh) {
        for (const EntityCollisionSphere& sphere : pMesh->m_CollisionSpheres) {
            state.m_CollisionSpheres.push_back({sphere.m_nX, sphere.m_nY, sphere.m_nZ, sphere.m_nRadius});
            // Widened so that centre plus or minus radius cannot overflow.
            const int64_t r = sphere.m_nRadius;
            box.Add(sphere.m_nX - r, sphere.m_nY - r, sphere.m_nX + r, sphere.m_nY + r);
            // A sphere without z widens the box in x and y only.
            if (sphere.m_nZ != ZUB::kNoZ)
                box.AddZ(sphere.m_nZ - r, sphere.m_nZ + r);
        }
        for (const EntityCollisionBox& collision : pMesh->m_CollisionBoxes) {
            Entity::CollisionBox record;
            std::copy(collision.m_Points, collision.m_Points + 4, record.m_Points);
            state.m_CollisionBoxes.push_back(record);
            const ZUB::Point* p = collision.m_Points;
            // The three bits of nCorner choose the sign of half an edge vector each. Corner 5,
            // binary 101, is the centre plus half the first edge, minus half the second, plus half
            // the third. A centre x of 10 with the single edge (4, 0, 0) gives 8 and 12.
            for (int nCorner = 0; nCorner < 8; ++nCorner) {
                const double s[3] = {nCorner & 1 ? 0.5 : -0.5, nCorner & 2 ? 0.5 : -0.5, nCorner & 4 ? 0.5 : -0.5};
                double v[3];
                for (int axis = 0; axis < 3; ++axis) {
                    const double fCentre = axis == 0 ? p[0].x : (axis == 1 ? p[0].y : p[0].z);
                    v[axis] = fCentre;
                    for (int edge = 0; edge < 3; ++edge) {
                        const ZUB::Point& e3 = p[edge + 1];
                        v[axis] += s[edge] * (axis == 0 ? e3.x : (axis == 1 ? e3.y : e3.z));
                    }
                }
                // Fractions are cut toward zero before the corner enters the box, so -2.5 counts
                // as -2.
                const int32_t x = DoubleToInt32(v[0]), y = DoubleToInt32(v[1]), z = DoubleToInt32(v[2]);
                box.Add(x, y, x, y);
                box.AddZ(z, z);
            }
        }
    }
    // Besides the surfaces, the box and radius also cover the collision spheres and boxes added
    // above.
    state.m_SurfacesBox = box.ToBox();
    state.m_nSurfacesRadius = box.m_bAny ? CornerRadius(state.m_SurfacesBox) : 0;
}

void EntityBuilder::ReadScriptMoments(const Entity& entity, Entity::State& state)
{
    // Without a script state the moments read from the file stay in place.
    if (!g_L)
        return;
    // Held until the function returns, since the script state is shared.
    Platform::CSLock lock(g_LuaLock);
    // Most entities have no entry: two raw lookups answer that.
    lua_State* L = g_L;
    // The saved height lets one lua_settop drop whatever the lookups pushed, whichever way they
    // ended.
    const int nTop = lua_gettop(L);
    lua_pushliteral(L, "AnimMoments");
    // A raw lookup runs no metamethods, so asking for a global that is not set has no side effects
    // in the scripts.
    lua_rawget(L, LUA_GLOBALSINDEX);
    bool bListed = false;
    if (lua_istable(L, -1)) {
        lua_pushstring(L, entity.GetName().c_str());
        lua_rawget(L, -2);
        bListed = lua_istable(L, -1);
    }
    lua_settop(L, nTop);
    if (!bListed)
        return;
    ZUB::RCPtr<CTableEnum> pEntries;
    // The entity has a table but not for this state: the file's moments stay.
    if (OpenTableEnum(pEntries, "AnimMoments.%s.%s", entity.GetName().c_str(), state.m_Name.c_str()))
        return;
    std::vector<Entity::Moment> moments;
    for (; pEntries->IsValid(); pEntries->Next()) {
        const std::string key = pEntries->GetKey();
        const long long nKey = std::strtoll(key.c_str(), nullptr, 10);
        // strtoll returns 0 for text that is not a number, so named keys are skipped without a
        // message.
        if (nKey == 0)
            continue;
        // The limit keeps one stray large key from growing the list to that size.
        if (nKey < 1 || nKey > kMaxScriptMoments) {
            ZUB_LOG_INFO(g_dcEntity, "%s[%s]: moment key %s outside 1..%d ignored", entity.GetName().c_str(),
                         state.m_Name.c_str(), key.c_str(), kMaxScriptMoments);
            continue;
        }
        // The key decides the position, so the order of enumeration does not matter. Keys 1 and 3
        // give three moments, the second with default values.
        if (moments.size() < static_cast<size_t>(nKey))
            moments.resize(static_cast<size_t>(nKey));
        Entity::Moment& moment = moments[static_cast<size_t>(nKey - 1)];
        ZUB::RCPtr<CValueEnum> pValues;
        // An entry whose values cannot be enumerated still keeps its default moment, because the
        // list has already been grown for it.
        if (OpenValueEnumOnTop(pValues))
            continue;
        for (; pValues->IsValid(); pValues->Next()) {
            const std::string name = pValues->GetKey();
            std::string text;
            if (name == "type") {
                pValues->ReadString(text);
                moment.m_Type = ZUB::InternedStr(text.c_str());
            } else if (name == "time") {
                int nTime = 0;
                pValues->ReadInt(nTime);
                moment.m_nTime = nTime;
            } else if (name == "sound") {
                pValues->ReadString(text);
                moment.m_Sound = ZUB::InternedStr(text.c_str());
            }
        }
    }
    int nSounds = 0;
    // Sounds are counted in list order. From the thirteenth on only the sound is removed; the
    // moment keeps its type and time.
    for (Entity::Moment& moment : moments)
        if (moment.m_Sound.c_str()[0] && ++nSounds > kMaxSoundMoments)
            moment.m_Sound = EmptyName();
    if (nSounds > kMaxSoundMoments)
        ZUB_LOG_INFO(g_dcEntity, "%s[%s]: too many moments, increase MAX_SOUND_MOMENTS", entity.GetName().c_str(),
                     state.m_Name.c_str());
    // A list of exactly one moment gets a silent "resABM" at time 0 in front, so the scripted
    // moment becomes the second of two.
    if (moments.size() == 1)
        moments.insert(moments.begin(), {ZUB::InternedStr("resABM"), 0, ZUB::InternedStr("silence")});
    // Replaces the whole list, also by an empty one: an empty script table removes the file's
    // moments.
    state.m_Moments = std::move(moments);
}

// Reads the file and builds the states. If it cannot be read, the fallback file is used, and the
// entity keeps its own name and path but gets the fallback's states. False means that neither
// could be read; the entity then has a blank default state and no others.
bool Entity::Load(const char* szPath)
{
    m_Path = szPath ? szPath : "";
    // Must exist before Build, which writes into it.
    m_pDefaultState.reset(new State);
    // The name is the file name up to its first '.'.
    const char* szFile = ZUB::GetFileName(m_Path.c_str());
    const std::string file = szFile ? szFile : "";
    // "Data/Ox.ent.xml" gives "Ox"; a name without a dot is taken whole.
    m_Name = ZUB::InternedStr(file.substr(0, file.find('.')).c_str());

    EntityPersist reader;
    bool bRead = LoadEntityFile(m_Path.c_str(), reader);
    if (!bRead) {
        ZUB_LOG_INFO(g_dcEntity, "Entity '%s' can not be loaded!", m_Path.c_str());
        // A failed parse may have left declarations behind, so the fallback is read into a fresh
        // reader.
        reader = EntityPersist();
        bRead = LoadEntityFile(EntityManager::kFallbackFile, reader);
    }
    if (bRead)
        EntityBuilder(*this, reader).Build();
    return bRead;
}

// Searches own states only; inherited ones belong to the parent. True means the state was found,
// even if the scripts have no table for it and its moments stay as they were.
bool Entity::ReloadStateMoments(ZUB::InternedStr stateName)
{
    // A name declared twice reads into the later state, the one the state
    // table uses.
    for (int i = m_nOwnStates - 1; i >= 0; --i)
        if (m_States[static_cast<size_t>(i)].m_Name == stateName) {
            EntityBuilder::ReadScriptMoments(*this, m_States[static_cast<size_t>(i)]);
            return true;
        }
    return false;
}

void Entity::Link()
{
    // An entity may be reached through a child first and by the load task afterwards; the work is
    // done once.
    if (m_bLinked)
        return;
    m_bLinked = true;
    // Stays set while parents are linked, which exposes cycles: if A inherits B and B inherits A,
    // linking A links B, and B finds A still linking and drops that level.
    m_bLinking = true;
    m_nTotalStates = m_nOwnStates;

    bool bParentsSingle = true;
    int nLevels = 0;
    for (InheritLevel& level : m_Levels) {
        // Levels are filled from the front, so the first one without a name ends the list.
        if (level.m_ParentName.empty())
            break;
        Entity* pParent = FindEntity(level.m_ParentName.c_str());
        // A parent still linking inherits from this entity: a cycle.
        if (!pParent || pParent->m_bLinking) {
            ZUB_LOG_INFO(g_dcEntity, "Could not load inherit entity: %s\n", level.m_ParentName.c_str());
            // A level that fails also ends the later ones. The usable levels remain 0 to nLevels -
            // 1 without gaps.
            break;
        }
        // The parent must be complete first, because its valid states are read below.
        pParent->Link();
        level.m_pParent = pParent;
        level.m_ParentName.clear();
        bParentsSingle &= pParent->HasOnlyIdle();
        ++nLevels;
    }

    // Skips the state table and the per-state sounds when the entity has one own state, there is
    // an idle state, and its parents have only idle.
    if (!(m_nOwnStates == 1 && GetIdleState() >= 0 && bParentsSingle)) {
        // The table has one entry per global state name: 0 for none, j + 1 for own state j, and
        // -(L + 1) for a state taken from parent level L. It needs the final number of names, so
        // linking must wait until the entities are loaded.
        m_StateTable.assign(static_cast<size_t>(GetStateCount()), 0);
        for (int j = 0; j < m_nOwnStates; ++j)
            m_StateTable[static_cast<size_t>(m_States[static_cast<size_t>(j)].m_nIndex)] = j + 1;
        std::vector<int> parentStates;
        // Only entries still 0 are filled, so own states win over parents and earlier levels over
        // later ones. With own idle (0) and walk (1) and a first parent with idle, walk and attack
        // (2), the table starts 1, 2, -1.
        for (int L = 0; L < nLevels; ++L) {
            m_Levels[L].m_pParent->GetValidStates(parentStates);
            for (int nState : parentStates)
                if (nState < static_cast<int>(m_StateTable.size()) && m_StateTable[static_cast<size_t>(nState)] == 0) {
                    m_StateTable[static_cast<size_t>(nState)] = -(L + 1);
                    ++m_nTotalStates;
                }
        }
        std::vector<int> states;
        GetValidStates(states);
        for (int nState : states) {
            const State* pState = GetState(nState, false);
            if (!pState)
                continue;
            // The name uses this entity also for inherited states: "Ox" and "walk" look for
            // "Ox_walk.xml".
            const std::string sound = std::string(m_Name.c_str()) + "_" + pState->m_Name.c_str();
            if (!SoundFileExists(sound))
                continue;
            // An own state stores its sound itself. An inherited state's record belongs to the
            // parent and may serve other children, so the sound goes into this entity's map.
            if (m_StateTable[static_cast<size_t>(nState)] > 0)
                m_States[static_cast<size_t>(m_StateTable[static_cast<size_t>(nState)] - 1)].m_Sound =
                    ZUB::InternedStr(sound.c_str());
            else
                m_InheritedStateSounds[nState] = ZUB::InternedStr(sound.c_str());
        }
    }

    const auto spotTables = [&](State& state) {
        const int nCount = state.GetSpotCount();
        // A single spot is kept in two plain fields and needs no range list.
        if (nCount == 1) {
            state.m_nSingleSpotType = GetSpotType(m_Spots[state.m_nFirstSpot].m_Name) - kSpotTypeBase;
            state.m_nSingleSpotIndex = state.m_nFirstSpot;
        } else if (nCount > 1) {
            state.m_SpotTypes.clear();
            // Each pass takes one run of equal names, which BuildSpots has placed side by side.
            // Hand, Hand, Head in elements 5 to 7 give the ranges 5..7 and 7..8, the end not
            // included.
            for (int i = state.m_nFirstSpot; i < state.m_nEndSpot;) {
                int nEnd = i + 1;
                while (nEnd < state.m_nEndSpot && m_Spots[static_cast<size_t>(nEnd)].m_Name == m_Spots[static_cast<size_t>(i)].m_Name)
                    ++nEnd;
                state.m_SpotTypes.push_back({GetSpotType(m_Spots[static_cast<size_t>(i)].m_Name) - kSpotTypeBase,
                                             static_cast<uint16_t>(i), static_cast<uint16_t>(nEnd)});
                i = nEnd;
            }
            // The runs come in name order, while the list is ordered by type number.
            std::stable_sort(state.m_SpotTypes.begin(), state.m_SpotTypes.end(),
                             [](const SpotTypeRange& a, const SpotTypeRange& b) { return a.m_nType < b.m_nType; });
        }
    };
    // Spot tables are made for the default state and own states; hidden states get none.
    spotTables(*m_pDefaultState);
    for (int i = 0; i < m_nOwnStates; ++i)
        spotTables(m_States[static_cast<size_t>(i)]);

    for (int i = 0; i < m_nOwnStates; ++i) {
        State& state = m_States[static_cast<size_t>(i)];
        state.m_nOccluderCount = static_cast<int32_t>(state.m_Surfaces[kSurfOccluder].size());
        m_bHasOccluders |= state.m_nOccluderCount > 0;
        m_SurfacesBox.Add(state.m_SurfacesBox);
    }
    EntityRegistry& registry = GetEntityRegistry();
    registry.m_SurfacesBoxUnion.Add(m_SurfacesBox);
    const ZUB::Box& all = registry.m_SurfacesBoxUnion;
    // The largest absolute x and y give the farthest corner: (-300, -10) to (100, 400) yields
    // (300, 400) and a reach of 500. The values are widened first because the absolute value of
    // INT32_MIN does not fit an int32.
    const int64_t nMaxX = std::max(std::abs(int64_t{all.min.x}), std::abs(int64_t{all.max.x}));
    const int64_t nMaxY = std::max(std::abs(int64_t{all.min.y}), std::abs(int64_t{all.max.y}));
    registry.m_nMaxSurfaceReach = std::max(registry.m_nMaxSurfaceReach, Length2D(nMaxX, nMaxY));
    // Any early return added above must clear this too, or children would take the entity for part
    // of a cycle.
    m_bLinking = false;
}

// ---------------------------------------------------------------------------
// The manager

namespace {

// Loads one entity per Step, so the caller regains control between files, and does the work that
// needs the whole set in Done.
class EntityLoadTask : public ZUB::IProgressiveLoad {
public:
    void Init() override { m_Pos = m_List.begin(); }
    bool Step() override
    {
        if (m_Pos != m_List.end()) {
            EntityManager::LoadEntity(m_Pos->first, m_Pos->second.c_str());
            ++m_Pos;
        }
        // Returns true also after the end of the list or when a file failed to load.
        return true;
    }
    bool IsDone() override { return m_Pos == m_List.end(); }
    void Done() override;

    EntityList m_List;
    // Must stay declared after m_List, whose end() initialises it. It points into that list, so it
    // has to be set again whenever the list is assigned or cleared.
    EntityList::const_iterator m_Pos = m_List.end();
};

// One static task serves every loading; Init hands out its address, so the receiver must not
// delete it.
EntityLoadTask& LoadTask()
{
    static EntityLoadTask s_Task;
    return s_Task;
}

// The order matters: the fallback is loaded first, so its state names are known when tables are
// sized; linking comes next; then the names become script constants, and the file caches go last
// because Link still looks up sound files.
void EntityLoadTask::Done()
{
    EntityRegistry& registry = GetEntityRegistry();
    if (!registry.m_pFallback) {
        registry.m_pFallback = new Entity;
        registry.m_pFallback->Load(EntityManager::kFallbackFile);
    }
    for (ZUB::InternedStr name : registry.m_LoadedNames)
        registry.m_Loaded[name]->Link();
    registry.m_pFallback->Link();

    RegisterNameConstants(registry.m_StateNames, "es", 0);
    // From here on RegisterStateName finds names by searching the list.
    registry.m_StateIndex.clear();
    RegisterNameConstants(registry.m_SpotTypeNames, "sp", kSpotTypeBase);
    for (size_t n = 0; n < registry.m_SpotTypeNames.size(); ++n)
        if (strcasecmp(registry.m_SpotTypeNames[n].c_str(), "origin") == 0) {
            registry.m_nOriginSpotType = kSpotTypeBase + static_cast<int>(n);
            break;
        }
    ZUB_LOG_INFO(g_dcEntity, "entities: %d loaded, %d state names, %d spot types", GetEntityCount(), GetStateCount(),
                 GetSpotTypeCount());
    registry.m_FileExists.clear();
    registry.m_Folders.clear();
    m_List.clear();
    // Clearing the list invalidated the old position; with the new one IsDone answers true.
    m_Pos = m_List.end();
}

void ScanFolderAt(EntityList& list, const char* szFolder, int nDepth)
{
    ZUB::RCPtr<ZUB::FS::IEnum> pEnum;
    // A folder that is nested too deeply or cannot be listed is passed over without a message.
    if (nDepth > kMaxScanDepth || ZUB::FS::CreateEnum(pEnum, szFolder))
        return;
    for (; pEnum->IsValid(); pEnum->Next()) {
        const std::string name = pEnum->GetName();
        const std::string path = pEnum->GetPath();
        if (pEnum->GetAttributes() & ZUB::FS::faDirectory) {
            // Names starting with '.' are skipped, which covers "." and ".." and so keeps the scan
            // from circling or climbing.
            if (!name.empty() && name[0] != '.')
                ScanFolderAt(list, path.c_str(), nDepth + 1);
        } else if (name.size() >= 9 && strcasecmp(name.c_str() + name.size() - 8, ".ent.xml") == 0) {
            // "Ox.ENT.XML" is listed as "Ox"; the length test above demands at least one character
            // before the suffix. If two folders hold the same name, the path found later replaces
            // the earlier one.
            list[ZUB::InternedStr(name.substr(0, name.size() - 8).c_str())] = path;
        }
    }
}

} // namespace

void EntityManager::ScanFolder(EntityList& list, const char* szFolder)
{
    // A null or missing folder leaves the list as it is, and several folders can be scanned into
    // one list.
    if (!szFolder || !ZUB::FS::Exists(szFolder))
        return;
    ZUB::FS::CFSLock lock;
    ScanFolderAt(list, szFolder, 0);
}

ZUB::IProgressiveLoad* EntityManager::Init(const EntityList& list)
{
    EntityRegistry& registry = GetEntityRegistry();
    // Only empties the map. The entities are freed by EntityManager::Done, which has to run before
    // a second Init.
    registry.m_Loaded.clear();
    registry.m_LoadedNames.clear();
    registry.m_StateIndex.clear();
    registry.m_StateNames.clear();
    // Registered before any file is read, so that "idle" and "walk" have fixed indexes whatever
    // the entities declare.
    registry.m_nIdleState = RegisterStateName(ZUB::InternedStr("idle"));
    RegisterStateName(ZUB::InternedStr("walk"));
    EntityLoadTask& task = LoadTask();
    task.m_List = list;
    // The position must come from the task's own copy, not from the caller's list.
    task.m_Pos = task.m_List.begin();
    return &task;
}

void EntityManager::LoadEntity(ZUB::InternedStr name, const char* szPath)
{
    EntityRegistry& registry = GetEntityRegistry();
    if (!name.c_str()[0])
        return;
    // The first entity of a name stays and a later one is ignored.
    if (registry.m_Loaded.count(name)) {
        ZUB_LOG_INFO(g_dcEntity, "Entity '%s' meet twice (%s)!", name.c_str(), szPath ? szPath : "");
        return;
    }
    Entity* pEntity = new Entity;
    // The result is not checked: an entity that could not be read is registered all the same, so
    // its name can be found.
    pEntity->Load(szPath);
    // Keeps the loading order, in which Done links the entities.
    registry.m_LoadedNames.push_back(name);
    registry.m_Loaded[name] = pEntity;
}

// Frees the entities and resets the registry for another loading. Pointers to entities handed out
// before become invalid.
void EntityManager::Done()
{
    EntityRegistry& registry = GetEntityRegistry();
    for (auto& entry : registry.m_Loaded)
        delete entry.second;
    registry.m_Loaded.clear();
    delete registry.m_pFallback;
    registry.m_pFallback = nullptr;
    registry.m_StateNames.clear();
    registry.m_StateIndex.clear();
    registry.m_SpotTypes.clear();
    registry.m_SpotTypeNames.clear();
    registry.m_nOriginSpotType = -1;
    registry.m_nMaxReach = 0;
    registry.m_nMaxSurfaceReach = 0;
    registry.m_SurfacesBoxUnion = ZUB::Box(ZUB::Point(0, 0), ZUB::Point(0, 0));
    registry.m_FileExists.clear();
    registry.m_Folders.clear();
    std::lock_guard<std::mutex> lock(registry.m_ReportLock);
    registry.m_Reported.clear();
}

// False when no entity is found or when it has no own state of that name.
bool ReloadEntityStateMoments(ZUB::InternedStr entity, ZUB::InternedStr state)
{
    Entity* pEntity = FindEntity(entity);
    return pEntity && pEntity->ReloadStateMoments(state);
}

// Makes one script constant per name from the prefix, the name with its first letter raised, and
// the position plus nBase: "walk" at position 1 with "es" and 0 becomes esWalk = 1.
void RegisterNameConstants(const std::vector<ZUB::InternedStr>& names, const char* szPrefix, int nBase)
{
    if (!g_L)
        return;
    Platform::CSLock lock(g_LuaLock);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string constant = std::string(szPrefix) + names[i].c_str();
        const size_t nFirst = std::strlen(szPrefix);
        // Only a-z is raised, so "_mesh" becomes "es_mesh".
        if (constant.size() > nFirst && constant[nFirst] >= 'a' && constant[nFirst] <= 'z')
            constant[nFirst] = static_cast<char>(constant[nFirst] - 'a' + 'A');
        SetConstInt(g_L, constant.c_str(), nBase + static_cast<int>(i));
    }
}

} // namespace ZOK
