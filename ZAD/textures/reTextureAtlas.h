// Texture atlases: a texture folder's "index.xml" declares textures as
// rectangles of larger atlas images. The texture manager reads such indexes
// into two lists indexed by texture handle: the main list (textures that
// exist only inside an atlas of the current texture set) and the fallback
// list (small stand-ins for textures that are streamed or still loading).
//
// Index format: <texture name="..."> starts an entry (its record is got or
// made with the folder's load kind); a following <normal> or <low> element
// names the atlas image (relative to the folder) and the rectangle "remap"
// as "u0,v0;u1,v1". The later of the two wins; both before any <texture>
// are ignored, as are other elements.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZUB/core/crXml.h"

namespace ZAD {

class CTextureLowLevel;

struct AtlasEntry {
    int32_t m_nImage = -1; // atlas image handle, -1: no entry
    float m_fRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

class TextureAtlasList {
public:
    explicit TextureAtlasList(CTextureLowLevel* pLoader) : m_pLoader(pLoader) {}

    void Clear() { m_Entries.clear(); }
    // The entry's rectangle, or the shared (0, 0, 1, 1) for no entry.
    const float* GetRect(int32_t nHandle) const;
    // The entry's atlas image handle, -1 for no entry.
    int32_t GetImage(int32_t nHandle) const;
    // The texture of the entry's atlas image (loaded whole on demand); null
    // without an entry or while an asynchronous image is not ready.
    gfx::Texture* GetImageTexture(int32_t nHandle);
    // The entry of the handle, growing the list with empty entries.
    AtlasEntry& Grow(int32_t nHandle);
    size_t Size() const { return m_Entries.size(); }
    CTextureLowLevel* Loader() const { return m_pLoader; }

private:
    const AtlasEntry* Entry(int32_t nHandle) const;

    std::vector<AtlasEntry> m_Entries;
    CTextureLowLevel* m_pLoader;
};

class CAtlasReader : public ZUB::IXmlReader {
public:
    CAtlasReader(const char* szFolder, TextureAtlasList* pList, CTextureLowLevel* pLoader, int32_t nKind)
        : m_Folder(szFolder), m_pList(pList), m_pLoader(pLoader), m_nKind(nKind)
    {
    }
    virtual ~CAtlasReader() = default;
    ZUB::ErrorCategory OnElementStart(ZUB::IXmlElement* pElement) override;
    ZUB::ErrorCategory OnElementEnd(ZUB::IXmlElement*) override { return nullptr; }

private:
    int32_t m_nCurrent = -1; // handle of the current entry
    std::string m_Folder;
    TextureAtlasList* m_pList;
    CTextureLowLevel* m_pLoader;
    int32_t m_nKind;
};

// Reads folder + "index.xml" into the list when the file exists. A parse
// error is logged in two lines; the entries read before it stay.
void LoadAtlasIndex(TextureAtlasList& list, const char* szFolder, int32_t nKind);

} // namespace ZAD
