/*
 * Routes clipboard access to an installed implementation, or to a mutex-guarded string in this
 * process when none is installed.
 */
#include "Platform/ptClipboard.h"

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

// Text kept in this process, shared by all threads.
class CLocalClipboard : public IClipboard {
public:
    bool HasText() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bHasText;
    }
    bool SetText(const char* szUtf8) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Null and empty text both clear the flag, which is tested next so that a null pointer
        // never reaches the string.
        m_bHasText = szUtf8 && *szUtf8;
        m_Text = m_bHasText ? szUtf8 : "";
        return true;
    }
    bool GetText(std::string& out) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bHasText)
            return false;
        out = m_Text;
        return true;
    }

private:
    std::mutex m_Mutex;
    std::string m_Text;
    bool m_bHasText = false;
};

CLocalClipboard& LocalClipboard()
{
    static CLocalClipboard s_Clipboard;
    return s_Clipboard;
}

std::atomic<IClipboard*> s_pClipboard{nullptr};

} // namespace

IClipboard& GetClipboard()
{
    // Loaded once, so the test and the use see the same pointer even if another thread replaces it
    // between them.
    IClipboard* p = s_pClipboard.load();
    return p ? *p : LocalClipboard();
}

void SetClipboard(IClipboard* pClipboard)
{
    s_pClipboard.store(pClipboard);
}

} // namespace Platform
