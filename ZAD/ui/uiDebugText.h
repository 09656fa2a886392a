// Debug text: small text objects that engine code shows on screen, each a
// multi-line string at a screen position in "Lucida Console, 12, bold",
// drawn as white text with a one-pixel black shadow through the interface
// text path.
//
// The interface is retained, so an object reaches the screen only through
// a rebuild: Show puts it into the set of the debug-text renderer (an
// interface renderer at layer -1, made with the first object), the next
// rebuild draws every shown object and empties the set. An object must be
// shown again before each rebuild to stay on screen. SetText requests a
// rebuild only when the text really changed: owners set their text every
// frame, and an unchanged text would otherwise rebuild the whole interface
// every frame for the same picture.
//
// Locks: the rebuild holds the game lock and the interface lock before the
// renderer takes the text-draw lock; Show takes only the text-draw lock, so
// objects can be shown from any thread.
#pragma once

#include <cstdint>
#include <set>

#include "Platform/ptSync.h"
#include "ZAD/ui/zadUIL.h"

namespace ZAD {

class TextDraw {
public:
    virtual void SetText(const char* szText) = 0;
    virtual void SetPosition(float x, float y) = 0;
    virtual float GetX() = 0;
    virtual float GetY() = 0;
    virtual void Show() = 0;
    // The height of a line in the object's font; 0 without a face.
    virtual int GetLineHeight() = 0;
    virtual const char* GetText() = 0;
    // The width of the whole text in the font; 0 without text.
    virtual int GetWidth() = 0;
    virtual ~TextDraw() = default;

    bool m_bEnabled = true;
};

class CDrawText : public TextDraw {
public:
    static constexpr const char* kFontFace = "Lucida Console";
    static constexpr int kFontHeight = 12;

    CDrawText();
    ~CDrawText() override;
    CDrawText(const CDrawText&) = delete;
    CDrawText& operator=(const CDrawText&) = delete;

    void SetText(const char* szText) override;
    void SetPosition(float x, float y) override;
    float GetX() override { return m_fX; }
    float GetY() override { return m_fY; }
    void Show() override;
    int GetLineHeight() override;
    const char* GetText() override { return m_pText; }
    int GetWidth() override;

    // Adds the object's commands (inside the renderer's Render).
    void Draw();
    int GetFont() const { return m_nFont; }
    int GetCapacity() const { return m_nCapacity; }

private:
    int m_nFont = 0;
    char* m_pText = nullptr;
    int m_nCapacity = 0;
    float m_fX = 5.0f;
    float m_fY = 1.0f;
};

// Draws the objects shown since the last rebuild.
class TextDrawRenderer : public IUILRenderer {
public:
    ~TextDrawRenderer() override;
    void Render() override;
    void Insert(CDrawText* pText);
    // How many objects wait for the next rebuild.
    size_t ShownCount();

private:
    Platform::CriticalSection m_Lock;
    std::set<CDrawText*> m_Shown;
};

// A new object (the renderer is made and registered at layer -1 with the
// first one); the caller deletes it.
CDrawText* CreateDrawText();
// The renderer, or null before the first object or after the interface
// deleted its renderers.
TextDrawRenderer* GetTextDrawRenderer();

} // namespace ZAD
