// The texture source stand-in (see reTextureSource.h): named entries with
// reference counts and no device texture.
#include "ZAD/device/reTextureSource.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZAD {

namespace {

class StandInTextures : public ITextureSource {
public:
    int LoadTexture(int nKind, const char* szName) override
    {
        if (!szName || !*szName)
            return -1;
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The number ends at the first colon, so kind 2 with name "a" gives "2:a" and no other
        // kind and name pair gives the same key.
        const std::string key = std::to_string(nKind) + ":" + szName;
        auto it = m_Index.find(key);
        if (it != m_Index.end()) {
            ++m_Refs[size_t(it->second)];
            return it->second;
        }
        // A handle is an index into m_Refs, which never shrinks, so handles stay valid and are
        // never handed to another name.
        const int n = int(m_Refs.size());
        m_Refs.push_back(1);
        m_Index.emplace(key, n);
        return n;
    }
    void ReleaseTexture(int nHandle) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Unknown handles and counts already at zero are ignored. The entry stays at zero, so
        // loading the name again returns the same handle with a count of 1.
        if (nHandle >= 0 && size_t(nHandle) < m_Refs.size() && m_Refs[size_t(nHandle)] > 0)
            --m_Refs[size_t(nHandle)];
    }
    gfx::Texture* GetD3DTexture(int) override { return nullptr; }
    void GetUVRect(int, float rect[4]) override
    {
        rect[0] = rect[1] = 0.0f;
        rect[2] = rect[3] = 1.0f;
    }

private:
    std::mutex m_Mutex;
    std::map<std::string, int> m_Index;
    std::vector<int> m_Refs;
};

StandInTextures g_StandIn;
ITextureSource* g_pSource = nullptr;

} // namespace

ITextureSource& GetTextureSource() { return g_pSource ? *g_pSource : g_StandIn; }

void SetTextureSource(ITextureSource* pSource) { g_pSource = pSource; }

} // namespace ZAD
