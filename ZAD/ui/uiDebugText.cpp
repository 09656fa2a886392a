// Debug text objects and their interface renderer (design notes in
// uiDebugText.h).
#include "ZAD/ui/uiDebugText.h"

#include <cstring>
#include <string>

#include "ZAD/ui/uiFontFace.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZUB/core/crString.h"

namespace ZAD {

namespace {

// Keeps multi-line debug texts and turns them into interface text commands during a rebuild. The
// setters store state, Show enters the object in the set of the one shared renderer, and that
// renderer's Render calls Draw on each entry before emptying the set.
TextDrawRenderer* s_pRenderer = nullptr;

} // namespace

CDrawText::CDrawText()
{
    std::string desc;
    ZUB::FormatString(desc, "%s,%d", kFontFace, kFontHeight);
    desc += ",bold";
    m_nFont = CreateFontFace(desc.c_str());
    // The renderer's destructor nulls this pointer, so an object constructed after that makes and
    // registers a new renderer.
    if (!s_pRenderer) {
        s_pRenderer = new TextDrawRenderer();
        UIL::RegisterRenderer(-1, s_pRenderer);
    }
}

CDrawText::~CDrawText() { delete[] m_pText; }

void CDrawText::SetText(const char* szText)
{
    if (!szText || !*szText) {
        // Emptying keeps the buffer for later texts and requests a rebuild only if there was text
        // to remove.
        if (m_pText && *m_pText) {
            *m_pText = 0;
            UIL::Invalidate();
        }
        return;
    }
    if (m_pText && std::strcmp(m_pText, szText) == 0)
        return;
    const size_t nLength = std::strlen(szText);
    if (!m_pText || size_t(m_nCapacity) < nLength + 1) {
        delete[] m_pText;
        // The slack avoids reallocating for small growth: a first text of 5 characters gets 105
        // bytes, so later ones of up to 104 characters fit with their terminator.
        m_nCapacity = int(nLength + 100);
        m_pText = new char[size_t(m_nCapacity)];
    }
    std::memcpy(m_pText, szText, nLength + 1);
    UIL::Invalidate();
}

void CDrawText::SetPosition(float x, float y)
{
    m_fX = x;
    m_fY = y;
}

void CDrawText::Show()
{
    if (s_pRenderer)
        s_pRenderer->Insert(this);
}

int CDrawText::GetLineHeight()
{
    Platform::CSLock lock(UIL::Lock());
    IFontFace* pFace = GetFontFace(m_nFont);
    if (!pFace)
        return 0;
    ZUB::Box box;
    pFace->MeasureText(box, "", nullptr);
    return std::max(0, box.max.y - box.min.y);
}

int CDrawText::GetWidth()
{
    if (!m_pText || !*m_pText)
        return 0;
    Platform::CSLock lock(UIL::Lock());
    IFontFace* pFace = GetFontFace(m_nFont);
    if (!pFace)
        return 0;
    ZUB::Box box;
    pFace->MeasureText(box, m_pText, nullptr);
    return std::max(0, box.max.x - box.min.x);
}

void CDrawText::Draw()
{
    if (!m_bEnabled || !m_pText || !*m_pText)
        return;
    const int nLineHeight = GetLineHeight();
    const int x0 = int(m_fX);
    int y = int(m_fY);
    ZUB::Box screen;
    UIL::GetSafeArea(&screen);
    UIL::SetClipRect(ZUB::Box(ZUB::Point(0, 0), ZUB::Point(screen.max.x, screen.max.y)));
    const char* p = m_pText;
    // Each pass draws one line. With y at 1 and a line height of 12, two lines land at 1 and 13; a
    // trailing newline adds a last, empty line.
    for (;;) {
        const char* pEnd = std::strchr(p, '\n');
        const std::string line(p, pEnd ? size_t(pEnd - p) : std::strlen(p));
        ZUB::Box box;
        {
            Platform::CSLock lock(UIL::Lock());
            UIL::MeasureText(box, line.c_str(), m_nFont, nullptr);
        }
        box.min.x += x0;
        box.max.x += x0;
        box.min.y += y;
        box.max.y += y;
        UIL::DrawTextEffect(line.c_str(), box, m_nFont, 0xFFFFFFFF, UIL::kTextShadow, 0xFF000000, 1, 1, 1);
        y += nLineHeight;
        if (!pEnd)
            break;
        p = pEnd + 1;
    }
}

TextDrawRenderer::~TextDrawRenderer()
{
    {
        Platform::CSLock lock(m_Lock);
        m_Shown.clear();
    }
    if (s_pRenderer == this)
        s_pRenderer = nullptr;
}

void TextDrawRenderer::Render()
{
    Platform::CSLock lock(m_Lock);
    // A disabled or empty object draws nothing but still leaves the set, so it too needs another
    // Show.
    for (CDrawText* p : m_Shown)
        p->Draw();
    m_Shown.clear();
}

void TextDrawRenderer::Insert(CDrawText* pText)
{
    Platform::CSLock lock(m_Lock);
    // The set holds an object once however often it is shown, and does not own it: the pointer
    // must stay valid until Render clears it.
    m_Shown.insert(pText);
}

size_t TextDrawRenderer::ShownCount()
{
    Platform::CSLock lock(m_Lock);
    return m_Shown.size();
}

CDrawText* CreateDrawText() { return new CDrawText(); }

TextDrawRenderer* GetTextDrawRenderer() { return s_pRenderer; }

} // namespace ZAD
