// Grass and decoration instances packed into 32-bit words per decoration
// chunk of the terrain.
//
// A word, from the top bit down: x and y within the chunk (8 bits each, in
// 1/256 of 3200 units), the index into the grass-class list (5 bits), the
// scale code s (5 bits: ((s + 1) x 200) >> 5 percent, 100 % is 15), the
// upright flag (set: the instance stands vertical; clear: it leans along the
// terrain) and the angle in 1/32 turns (5 bits). The high 16 bits are the
// position key: two words with equal keys stand at one place.
//
// Packing turns the grass-class objects of an area into words and ends the
// objects, when the decoded word stands close enough to the object (not
// under water, height and axis within the zad.Grass* limits); unpacking
// makes objects of the words again. The renderer draws the words directly,
// under the terrain lock that every change of a chunk's words holds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crRandom.h"

namespace ZOK {

namespace {

// Turns single grass objects into compact words held per terrain chunk, and back into objects. A
// sorted list of class names gives each word its class index, so a change to that list calls for
// the stored words to be translated with it. Packing collects the visible objects of the chunks a
// box touches, encodes each one, decodes the word again and ends the object if the result is near
// enough, then shuffles each chunk. Unpacking empties the chunks and creates an object per word.
// Both directions share one decoder, so the check sees the same position and axis that unpacking
// would later produce.
LuaInt s_GrassPackUnderWater("zad.GrassPackUnderWater", 0);
// World units.
LuaInt s_GrassHeightQuantizationLimit("zad.GrassHeightQuantizationLimit", 10);
// Thousandths of the cosine between the decoded and the object's axis.
LuaInt s_GrassAxisQuantizationLimit("zad.GrassAxisQuantizationLimit", 950);

// The limit follows from the five index bits of a word, which hold 0 to 31.
constexpr size_t kMaxGrassClasses = 32;
// Lies outside 0 to 31, so it can't be taken for a real index; in a translation table it marks a
// class whose words are dropped.
constexpr int kNoGrassClass = 255;

std::vector<ZUB::InternedStr> s_GrassClasses;

// The byte of a coordinate within its chunk: the nearest 1/256 that never
// wraps into the next chunk.
uint32_t PositionByte(int32_t nWithinChunk)
{
    // At 107 units v is 8.56: truncation gives 8, rounding gives 9, and 9 is kept. At 3199 units v
    // is 255.92: rounding gives 256, which the mask turns into 0, so the larger value, 255, keeps
    // the instance at the far edge of its own chunk.
    const float v = static_cast<float>(nWithinChunk) * 256.0f / 3200.0f;
    const uint32_t nDown = static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF;
    const uint32_t nNear = static_cast<uint32_t>(static_cast<int32_t>(v + 0.5f)) & 0xFF;
    return std::max(nDown, nNear);
}

// Rounds toward minus infinity for a positive b, where plain division rounds toward zero. With b =
// 3200, a = -1 gives -1 and a = -3200 also gives -1, so the offset left within the chunk is not
// negative.
int32_t FloorDiv(int32_t a, int32_t b) { return a / b - ((a % b != 0) && (a < 0)); }

// Null while there is no session or no realm; PackGrass then finds no objects and just reorders
// the words already stored.
CMap* CurrentMap()
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return pRealm ? pRealm->GetMap() : nullptr;
}

// Appends every class that may be baked into grass words.
class CGrassInfoBuilder : public IClassEnum {
public:
    // The limit applies in the order of enumeration, before the sort, so with more than 32
    // eligible classes the ones met first are kept.
    void OnClass(const ZUB::InternedStr* pClass) override
    {
        const ObjectClass* pRecord = FindClass(*pClass);
        if (pRecord && (pRecord->m_nClassFlags & cfBakeInGrass) && pRecord->m_pEntity &&
            s_GrassClasses.size() < kMaxGrassClasses)
            s_GrassClasses.push_back(*pClass);
    }
};

} // namespace

// Clears before enumerating because the builder appends, and sorts last so that the same set of
// names gets the same indices whatever order the classes were enumerated in. Words encoded with
// the previous list keep their old indices until TranslateGrassClasses is run on them.
void RebuildGrassClasses()
{
    ClearGrassClasses();
    CGrassInfoBuilder builder;
    StaticEnumClasses(&builder);
    SortGrassClasses();
}

void ClearGrassClasses() { s_GrassClasses.clear(); }

// Refuses a full list and a duplicate. A new name goes to the end, which leaves the existing
// indices valid until the next sort.
bool AddGrassClass(ZUB::InternedStr name)
{
    if (s_GrassClasses.size() >= kMaxGrassClasses ||
        std::find(s_GrassClasses.begin(), s_GrassClasses.end(), name) != s_GrassClasses.end())
        return false;
    s_GrassClasses.push_back(name);
    return true;
}

// Compares the text of the names rather than their interned pointers. Sorting can change the index
// of any class, and with it the meaning of stored words.
void SortGrassClasses()
{
    std::sort(s_GrassClasses.begin(), s_GrassClasses.end(),
              [](const ZUB::InternedStr& a, const ZUB::InternedStr& b) { return std::strcmp(a, b) < 0; });
}

const std::vector<ZUB::InternedStr>& GetGrassClasses() { return s_GrassClasses; }

int GetGrassClassIndex(ZUB::InternedStr name)
{
    auto it = std::find(s_GrassClasses.begin(), s_GrassClasses.end(), name);
    return it == s_GrassClasses.end() ? kNoGrassClass : static_cast<int>(it - s_GrassClasses.begin());
}

// An index outside the list gives an empty name, which can happen when a word was encoded with a
// longer list.
ZUB::InternedStr GetGrassClassName(int nIndex)
{
    return nIndex >= 0 && static_cast<size_t>(nIndex) < s_GrassClasses.size() ? s_GrassClasses[nIndex]
                                                                                : ZUB::InternedStr();
}

// The table is indexed by the old class index and holds the new one. With the table {2, 255}, a
// word of class 0 becomes class 2, while words of class 1 (marked 255) and of class 5 (past the
// table's end) are removed.
void TranslateGrassClasses(std::vector<uint32_t>& words, const std::vector<uint8_t>& table)
{
    std::erase_if(words, [&table](uint32_t& nWord) {
        const uint32_t nOld = (nWord >> 11) & 31;
        if (nOld >= table.size() || table[nOld] == kNoGrassClass)
            return true;
        // The mask keeps a larger table value from spilling into the position key just above the
        // index bits.
        nWord = (nWord & ~(31u << 11)) | (static_cast<uint32_t>(table[nOld] & 31) << 11);
        return false;
    });
}

// Returns 0 for a class that is not in the list, with the chunk coordinates already set. A word
// whose fields all come out as zero reads the same to PackGrass, which leaves that object as it
// is.
uint32_t Terrain::EncodeGrassInstance(const GrassInstance& instance, int& nChunkX, int& nChunkY) const
{
    // Floor division puts a position just below zero into chunk -1 instead of chunk 0; PackGrass
    // then rejects it by its range test.
    nChunkX = FloorDiv(instance.m_Pos.x, kChunkSize);
    nChunkY = FloorDiv(instance.m_Pos.y, kChunkSize);
    const int nClass = GetGrassClassIndex(instance.m_ClassName);
    if (nClass == kNoGrassClass)
        return 0;
    const uint32_t nX = PositionByte(instance.m_Pos.x - nChunkX * kChunkSize);
    const uint32_t nY = PositionByte(instance.m_Pos.y - nChunkY * kChunkSize);
    // Rounds to the nearest step and clamps to the five bits. 100 percent gives 3300 / 200 - 1 =
    // 15, which decodes to exactly 100; 250 percent gives 39 and is held at 31, which is 200
    // percent.
    const uint32_t nScale = static_cast<uint32_t>(std::clamp((instance.m_nScale * 32 + 100) / 200 - 1, 0, 31));
    // Upright unless the instance's up direction leans along the terrain
    // more than it stands.
    ZUB::Point axis = instance.m_Axis;
    // A rotation needs a direction, so an axis without one, whether its z is zero or unset, is
    // taken as the vertical.
    if (axis.x == 0 && axis.y == 0 && (axis.z == 0 || axis.z == ZUB::kNoZ))
        axis = ZUB::Point(0, 0, 4096);
    const ZUB::Point up = ZUB::RotateAroundAxisDeg(ZUB::Point(0, 0, 4096), axis, instance.m_nAngle);
    const float ux = up.x / 4096.0f, uy = up.y / 4096.0f, uz = up.z / 4096.0f;
    const ZUB::Vec3F n = GetNormalAt(instance.m_Pos);
    // Compares the up direction's projection on the terrain normal with its projection on the
    // vertical. A tie counts as upright, so an instance on level ground gets the flag set.
    const uint32_t nUpright = n.x * ux + n.y * uy + n.z * uz > uz ? 0 : 1;
    // The remainder of a negative angle is negative in C++, so -90 is brought to 270 before it is
    // coded.
    int nAngle = instance.m_nAngle % 360;
    if (nAngle < 0)
        nAngle += 360;
    // 355 degrees rounds to step 32, and the final remainder makes it step 0. Without it the value
    // would set bit 5, the upright flag.
    const uint32_t nAngleCode = static_cast<uint32_t>(static_cast<int>(nAngle / 360.0f * 32.0f + 0.5f)) % 32;
    return (nX << 24) | (nY << 16) | (static_cast<uint32_t>(nClass) << 11) | (nScale << 6) | (nUpright << 5) |
           nAngleCode;
}

// The position returned has x and y relative to the chunk but z as the terrain height at the world
// position, so callers must add the chunk's origin to x and y alone.
GrassInstance Terrain::DecodeGrassInstance(uint32_t nWord, int nChunkX, int nChunkY) const
{
    GrassInstance out;
    // One step is 12.5 units and the fraction is cut off: byte 9 gives 112.
    const int x = static_cast<int>((nWord >> 24) * 3200 / 256);
    const int y = static_cast<int>(((nWord >> 16) & 0xFF) * 3200 / 256);
    const ZUB::Point world(nChunkX * kChunkSize + x, nChunkY * kChunkSize + y);
    out.m_Pos = ZUB::Point(x, y, GetHeightAt(world));
    out.m_nClassIndex = static_cast<int>((nWord >> 11) & 31);
    out.m_ClassName = GetGrassClassName(out.m_nClassIndex);
    out.m_nScale = static_cast<int>((((nWord >> 6) & 31) + 1) * 200 >> 5);
    // One step is 11.25 degrees, cut to whole degrees: code 1 gives 11, code 8 gives 90.
    const int nAngle0 = static_cast<int>(static_cast<float>(nWord & 31) * 0.03125f * 360.0f);
    ZUB::Point axis0(0, 0, 4096);
    if (!((nWord >> 5) & 1)) {
        const ZUB::Vec3F n = GetNormalAt(world);
        axis0 = ZUB::Point(static_cast<int32_t>(n.x * 4096.0f), static_cast<int32_t>(n.y * 4096.0f),
                           static_cast<int32_t>(n.z * 4096.0f));
    }
    // A half turn about the bisector of the vertical and the axis carries
    // the vertical onto the axis.
    ZUB::Point bisector(axis0.x / 2, axis0.y / 2, (4096 + axis0.z) / 2);
    // The halves cancel when the normal points straight down; the vertical then stands in, so the
    // half turn still has an axis.
    if (bisector.x == 0 && bisector.y == 0 && bisector.z == 0)
        bisector = ZUB::Point(0, 0, 4096);
    int32_t nArcMin = 0;
    // The extra 10800 arc minutes make up for the half turn about the bisector. For an upright
    // instance both turns are about the vertical, so code 8 sums to 90 + 180 + 180 = 450 degrees,
    // which the next line reduces to 90.
    ZUB::ComposeRotations(ZUB::Point(0, 0, 4096), nAngle0 * 60 + 10800, bisector, 10800, out.m_Axis, nArcMin);
    out.m_nAngle = ((nArcMin / 60) % 360 + 360) % 360;
    return out;
}

// Ignores a chunk outside the terrain. Takes the terrain lock itself, for the one append.
void Terrain::AddGrassInstance(uint32_t nWord, int nChunkX, int nChunkY)
{
    if (nChunkX < 0 || nChunkY < 0 || nChunkX >= m_ChunksX || nChunkY >= m_ChunksY)
        return;
    Platform::CSLock lock(g_TerrainLock);
    m_Chunks[nChunkX + static_cast<size_t>(nChunkY) * m_ChunksX].push_back(nWord);
    QueueDirtyCell(nChunkX, nChunkY);
}

// Hands out a copy made under the lock, so the caller can read it without holding the lock. The
// output is emptied even when the chunk is out of range.
bool Terrain::GetChunkGrass(int nChunkX, int nChunkY, std::vector<uint32_t>& out) const
{
    out.clear();
    if (nChunkX < 0 || nChunkY < 0 || nChunkX >= m_ChunksX || nChunkY >= m_ChunksY)
        return false;
    Platform::CSLock lock(g_TerrainLock);
    out = m_Chunks[nChunkX + static_cast<size_t>(nChunkY) * m_ChunksX];
    return true;
}

bool Terrain::SetChunkGrass(int nChunkX, int nChunkY, std::vector<uint32_t> words)
{
    if (nChunkX < 0 || nChunkY < 0 || nChunkX >= m_ChunksX || nChunkY >= m_ChunksY)
        return false;
    Platform::CSLock lock(g_TerrainLock);
    m_Chunks[nChunkX + static_cast<size_t>(nChunkY) * m_ChunksX] = std::move(words);
    QueueDirtyCell(nChunkX, nChunkY);
    return true;
}

// Tests the decoded instance, not the original, since that is what will be drawn. Scale, turn and
// horizontal shift are not compared, so rounding in them doesn't hold an object back.
bool Terrain::PassesGrassPackCheck(const GrassInstance& decoded, int nChunkX, int nChunkY, const ZUB::Point& objectPos,
                                   const ZUB::Point& objectAxis) const
{
    const ZUB::Point world(nChunkX * kChunkSize + decoded.m_Pos.x, nChunkY * kChunkSize + decoded.m_Pos.y);
    if (s_GrassPackUnderWater.m_nValue == 0 && IsUnderWater(world))
        return false;
    // A difference equal to the limit still passes: with the default of 10, 10 units are accepted
    // and 11 are not.
    if (std::fabs(static_cast<float>(objectPos.z - decoded.m_Pos.z)) * 0.01f >
        static_cast<float>(s_GrassHeightQuantizationLimit.m_nValue) * 0.01f)
        return false;
    // Both axes are in units of 4096, so dividing by 4096 squared gives the cosine. The default
    // limit of 0.95 allows about 18 degrees between them.
    const float fDot = (static_cast<float>(decoded.m_Axis.x) * objectAxis.x +
                        static_cast<float>(decoded.m_Axis.y) * objectAxis.y +
                        static_cast<float>(decoded.m_Axis.z) * objectAxis.z) /
                       (4096.0f * 4096.0f);
    return fDot >= static_cast<float>(s_GrassAxisQuantizationLimit.m_nValue) * 0.001f;
}

// Gives a half-open range of chunks cut to the terrain. With chunks of 3200 units, x from 3300 to
// 6400 gives 1 and 3, so chunks 1 and 2 are taken. A box beyond the terrain's far edge gives an
// empty range.
void Terrain::ChunkRange(const ZUB::Box& box, int& x0, int& y0, int& x1, int& y1) const
{
    x0 = std::max(0, box.min.x / kChunkSize);
    y0 = std::max(0, box.min.y / kChunkSize);
    x1 = std::min(m_ChunksX, box.max.x / kChunkSize + 1);
    y1 = std::min(m_ChunksY, box.max.y / kChunkSize + 1);
}

void Terrain::PackGrass(const ZUB::Box& box)
{
    int x0, y0, x1, y1;
    ChunkRange(box, x0, y0, x1, y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    std::vector<GameObject*> objects;
    // Collects over the full area of the chunks, not just the box. Gathering into a list first
    // also means that ending objects below can't disturb a walk of the map.
    if (CMap* pMap = CurrentMap())
        pMap->CollectBox(ZUB::Box(ZUB::Point(x0 * kChunkSize, y0 * kChunkSize), ZUB::Point(x1 * kChunkSize, y1 * kChunkSize)),
                         objects, efVisible, 0xFFFFFFFFu);
    for (GameObject* pObject : objects) {
        if (!(pObject->GetClassFlags() & cfBakeInGrass) || (pObject->GetFlags() & gofEditorCursorObj))
            continue;
        GrassInstance instance;
        instance.m_Pos = pObject->GetVisualPos(pObject->GetTime());
        if (instance.m_Pos.z == ZUB::kNoZ)
            instance.m_Pos.z = GetHeightAt(instance.m_Pos);
        instance.m_ClassName = pObject->GetClassName();
        instance.m_nScale = pObject->GetWorldScale();
        instance.m_Axis = pObject->GetAxis();
        instance.m_nAngle = pObject->GetAngleDeg();
        int cx, cy;
        const uint32_t nWord = EncodeGrassInstance(instance, cx, cy);
        // The chunk comes from the visual position, which may lie outside the range that was
        // collected; such objects are left alone.
        if (!nWord || cx < x0 || cy < y0 || cx >= x1 || cy >= y1)
            continue;
        if (!PassesGrassPackCheck(DecodeGrassInstance(nWord, cx, cy), cx, cy, instance.m_Pos, instance.m_Axis))
            continue;
        // The word is stored before the object is ended, and this call takes the terrain lock on
        // its own, ahead of the longer hold below.
        AddGrassInstance(nWord, cx, cy);
        pObject->Done();
    }
    Platform::CSLock lock(g_TerrainLock);
    for (int cx = x0; cx < x1; ++cx)
        for (int cy = y0; cy < y1; ++cy) {
            std::vector<uint32_t>& words = m_Chunks[cx + static_cast<size_t>(cy) * m_ChunksX];
            if (g_bEditorActive) {
                // New words were appended behind the older ones and a stable sort keeps that order
                // among equal keys, so unique retains the older word at each place. Unique
                // compares neighbours, hence the sort.
                std::stable_sort(words.begin(), words.end(), [](uint32_t a, uint32_t b) { return (a >> 16) < (b >> 16); });
                words.erase(std::unique(words.begin(), words.end(),
                                        [](uint32_t a, uint32_t b) { return (a >> 16) == (b >> 16); }),
                            words.end());
            }
            // A Fisher-Yates shuffle: each word swaps with one at a random index from 0 to i,
            // itself included. It also undoes the order by position that the sort above leaves
            // behind.
            for (size_t i = 1; i < words.size(); ++i) {
                const size_t j = static_cast<size_t>(ZUB::RandomBelow(static_cast<int32_t>(i + 1))) % (i + 1);
                std::swap(words[i], words[j]);
            }
            QueueDirtyCell(cx, cy);
        }
}

// Works on whole chunks, so words outside the box but in a chunk it touches become objects too.
// The lock is held from the first chunk to the last.
void Terrain::UnpackGrass(const ZUB::Box& box)
{
    int x0, y0, x1, y1;
    ChunkRange(box, x0, y0, x1, y1);
    Platform::CSLock lock(g_TerrainLock);
    for (int cx = x0; cx < x1; ++cx)
        for (int cy = y0; cy < y1; ++cy) {
            std::vector<uint32_t> words;
            // Swapping with an empty list takes the words out of the chunk before any object is
            // created, so an instance is not held as a word and an object at once when the lock is
            // released.
            words.swap(m_Chunks[cx + static_cast<size_t>(cy) * m_ChunksX]);
            for (uint32_t nWord : words) {
                const GrassInstance instance = DecodeGrassInstance(nWord, cx, cy);
                const ZUB::Point pos(cx * kChunkSize + instance.m_Pos.x, cy * kChunkSize + instance.m_Pos.y,
                                     instance.m_Pos.z);
                GameObject* pObject = GameObject::Create(instance.m_ClassName, pos);
                if (!pObject)
                    continue;
                const int32_t nTime = pObject->GetTime();
                pObject->SetScale(instance.m_nScale);
                pObject->SetAxis(instance.m_Axis.x, instance.m_Axis.y, instance.m_Axis.z, nTime, 0);
                // The instance holds whole degrees while this call, like the rotation code above,
                // takes arc minutes.
                pObject->SetAngle(instance.m_nAngle * 60, nTime, 0);
                pObject->SetFlags(gofPermanent);
            }
            QueueDirtyCell(cx, cy);
        }
}

} // namespace ZOK
