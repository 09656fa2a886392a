/*
 * Fills and reads the table that maps a texture handle to a rectangle of a larger image.
 * LoadAtlasIndex feeds an XML index to CAtlasReader, which gets handles for the texture and its
 * image from the loader and stores image and rectangle through Grow. The getters all go through
 * Entry, so a handle without an image yields the full rectangle, -1 or null.
 */
#include "ZAD/textures/reTextureAtlas.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ZAD/textures/reTexture_ll.h"
#include "ZUB/core/crString.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

namespace {

const float kDefaultRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

} // namespace

// An entry made by Grow but never given an image counts as absent, even if its rectangle was read.
const AtlasEntry* TextureAtlasList::Entry(int32_t nHandle) const
{
    if (nHandle < 0 || size_t(nHandle) >= m_Entries.size() || m_Entries[size_t(nHandle)].m_nImage < 0)
        return nullptr;
    return &m_Entries[size_t(nHandle)];
}

const float* TextureAtlasList::GetRect(int32_t nHandle) const
{
    const AtlasEntry* p = Entry(nHandle);
    return p ? p->m_fRect : kDefaultRect;
}

int32_t TextureAtlasList::GetImage(int32_t nHandle) const
{
    const AtlasEntry* p = Entry(nHandle);
    return p ? p->m_nImage : -1;
}

gfx::Texture* TextureAtlasList::GetImageTexture(int32_t nHandle)
{
    const AtlasEntry* p = Entry(nHandle);
    // GetTexture indexes the records unchecked, so the image handle is tested first.
    if (!p || !m_pLoader->IsValid(p->m_nImage))
        return nullptr;
    return m_pLoader->GetTexture(p->m_nImage);
}

// The handle must not be negative. Growing may move the entries, so references from here and
// pointers from GetRect hold only until the next growth.
AtlasEntry& TextureAtlasList::Grow(int32_t nHandle)
{
    if (m_Entries.size() <= size_t(nHandle))
        m_Entries.resize(size_t(nHandle) + 1);
    return m_Entries[size_t(nHandle)];
}

ZUB::ErrorCategory CAtlasReader::OnElementStart(ZUB::IXmlElement* pElement)
{
    const char* szName = pElement->GetName();
    if (std::strcmp(szName, "texture") == 0) {
        // Texture and image names are paths the data names: one leading
        // outside the game's folders is refused (logged) and its entry
        // skipped.
        const char* szTexture = pElement->GetAttribute(ZUB::InternedStr("name"));
        // A missing or refused name resets the handle to -1, so the elements that follow cannot
        // write into the previous texture's entry.
        m_nCurrent = szTexture && !ZUB::CheckEnginePath(szTexture) ? m_pLoader->GetOrCreate(szTexture, m_nKind) : -1;
        if (m_nCurrent >= 0)
            m_pList->Grow(m_nCurrent);
    } else if ((std::strcmp(szName, "normal") == 0 || std::strcmp(szName, "low") == 0) && m_nCurrent >= 0) {
        AtlasEntry& e = m_pList->Grow(m_nCurrent);
        if (const char* szAtlas = pElement->GetAttribute(ZUB::InternedStr("atlas"))) {
            const std::string image = m_Folder + szAtlas;
            if (!ZUB::CheckEnginePath(std::string_view(image)))
                e.m_nImage = m_pLoader->GetOrCreate(image.c_str(), m_nKind);
        }
        // "0,0;0.5,0.25" gives 0, 0, 0.5, 0.25; numbers sscanf cannot read keep their earlier
        // values.
        if (const char* szRemap = pElement->GetAttribute(ZUB::InternedStr("remap")))
            std::sscanf(szRemap, "%f,%f;%f,%f", &e.m_fRect[0], &e.m_fRect[1], &e.m_fRect[2], &e.m_fRect[3]);
    }
    return nullptr;
}

void LoadAtlasIndex(TextureAtlasList& list, const char* szFolder, int32_t nKind)
{
    // The folder must end in a separator, as the file name is simply appended.
    const std::string path = std::string(szFolder) + "index.xml";
    if (!ZUB::FS::Exists(path.c_str()))
        return;
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::FS::Open(pBlock, path.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead))
        return;
    ZUB::RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    CAtlasReader reader(szFolder, &list, list.Loader(), nKind);
    if (ZUB::ErrorCategory error = pParser->Parse(pBlock, &reader)) {
        ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", error);
        const char* szText = pParser->GetErrorString();
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Error parsing xml file: %s (%d : %d) - %s", path.c_str(),
                     pParser->GetErrorLine(), pParser->GetErrorColumn(), szText ? szText : "");
    }
}

} // namespace ZAD
