// The script table "UIL": the scripts' interface drawing, transitions,
// drawing-state queries and colour conversions, and the renderer that calls
// a global script function when the interface is rebuilt.
//
// Most functions read their arguments with the host's readers and report
// a bad call on the console without raising (ZOK::LuaReportError). The
// transition functions raise for a missing description table, a
// rectangle that is not a box and a "rect" without a "destrect".
//
// Numbers are the host's 32-bit integers, so colours travel as signed
// words and are taken back bit for bit.
#include <strings.h>

#include <cstring>

#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZAD/ui/uiSlotOverview.h"
#include "ZAD/ui/uiScriptUIL.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaPoint.h"
#include "ZUB/core/crSystem.h"

namespace ZOK {

// The name is copied into a string of its own, because l_Register passes a pointer to text that
// Lua owns. The state is only borrowed.
CUilLuaRenderer::CUilLuaRenderer(lua_State* L, const char* szFunction) : m_L(L), m_Function(szFunction) {}

void CUilLuaRenderer::Render()
{
    // The lock spans both the comparison with g_L and the script call, so the state that was
    // checked is the one that gets called.
    Platform::CSLock lock(g_LuaLock);
    // A renderer made for a script state that has since been closed has
    // nothing to call.
    if (m_L != g_L)
        return;
    // The global is looked up on each call, so a script may define or replace the function after
    // its name was registered. A missing one is nil, and calling it ends in the error branch
    // below.
    lua_getglobal(m_L, m_Function.c_str());
    if (lua_pcall(m_L, 0, 0, 0) != 0) {
        // Null when the script raised a value that is neither a string nor a number, such as a
        // table.
        const char* sz = lua_tostring(m_L, -1);
        ConsoleLogError(sz ? sz : "error in the interface renderer");
        // lua_pcall leaves one error value on the stack; without this pop each failing rebuild
        // would leave another behind.
        lua_pop(m_L, 1);
    }
}

} // namespace ZOK

namespace ZAD {

namespace {

using ZOK::GetArgs;

int Report(lua_State* L, const ZOK::LuaArgs& a, int nResults = 0)
{
    ZOK::LuaReportError(L, a.error);
    for (int i = 0; i < nResults; ++i)
        lua_pushnumber(L, 0);
    return nResults;
}

// The conversion wraps modulo 2^32, so -1 from a script becomes 0xFFFFFFFF and no colour bit is
// lost.
uint32_t Color(int n) { return static_cast<uint32_t>(n); }

// A null result is how ReadDescription tells that a value is not a box.
ZUB::Box* BoxAt(lua_State* L, int nIndex)
{
    return static_cast<ZUB::Box*>(ZOK::ToUserdataOfType(L, nIndex, ZOK::kLuaBoxMetatableKey));
}

// Transitions -----------------------------------------------------------------------

// Reads the description table at nIndex into t; raises for a bad box.
// bCreate: the "time" key is read and the rect is the layout rect.
void ReadDescription(lua_State* L, int nIndex, UIL::Transition& t, bool bCreate)
{
    // Pushes the value and returns its absolute index, which stays right if more is pushed later.
    // Each lambda below pops the value again, so the stack is level between keys.
    auto field = [&](const char* szKey) {
        lua_getfield(L, nIndex, szKey);
        return lua_gettop(L);
    };
    // Leaves out untouched when the key is missing or not numeric. The callers share one n, so it
    // may be used only after a true result. lua_isnumber also takes numeric strings such as "250".
    auto number = [&](const char* szKey, int& out) {
        const int i = field(szKey);
        const bool b = lua_isnumber(L, i) != 0;
        if (b)
            out = int(lua_tonumber(L, i));
        lua_pop(L, 1);
        return b;
    };
    // Only the boolean true counts; 1 or "yes" leaves the option off.
    auto isTrue = [&](const char* szKey) {
        const int i = field(szKey);
        const bool b = lua_type(L, i) == LUA_TBOOLEAN && lua_toboolean(L, i);
        lua_pop(L, 1);
        return b;
    };
    // A nil value means the key is absent and returns false, while any other value that is not a
    // box raises. luaL_argerror does not return, so the copy below it is never reached with a null
    // pointer.
    auto box = [&](const char* szKey, ZUB::Box& out) {
        const int i = field(szKey);
        if (lua_isnil(L, i)) {
            lua_pop(L, 1);
            return false;
        }
        ZUB::Box* p = BoxAt(L, i);
        if (!p)
            luaL_argerror(L, -1, "'box' expected");
        out = *p;
        lua_pop(L, 1);
        return true;
    };
    int n = 0;
    if (bCreate && number("time", n))
        t.m_nStart = uint32_t(n);
    // Despite its name, the "delay" key sets the duration. 500 stands when the key is missing, for
    // a change as well as for a creation.
    t.m_nDuration = 500;
    if (number("delay", n))
        t.m_nDuration = uint32_t(n);
    // The three alpha keys are read in a fixed order and the last one present wins: fadeIn with
    // alpha = 128 ends up with -1 as the start and 128 as the target.
    if (isTrue("fadeIn")) {
        t.m_nFlags |= UIL::kTrAlpha;
        t.m_nAlphaFrom = 0;
        t.m_nAlphaTo = 255;
    }
    if (isTrue("fadeOut")) {
        t.m_nFlags |= UIL::kTrAlpha;
        t.m_nAlphaFrom = 255;
        t.m_nAlphaTo = 0;
    }
    if (number("alpha", n)) {
        t.m_nFlags |= UIL::kTrAlpha;
        t.m_nAlphaFrom = -1;
        t.m_nAlphaTo = int16_t(n);
    }
    if (number("color", n)) {
        t.m_nFlags |= UIL::kTrColor;
        t.m_nToColor = Color(n);
    }
    ZUB::Box b;
    // One box fills both the layout rectangle and the start of the movement, whatever bCreate
    // says; "destrect" supplies the end.
    if (box("rect", b)) {
        t.m_nFlags |= UIL::kTrRect;
        t.m_LayoutRect = b;
        t.m_FromRect = b;
    }
    if (box("destrect", b)) {
        t.m_nFlags |= UIL::kTrDestRect;
        t.m_ToRect = b;
    }
    if (box("cliprect", b)) {
        t.m_nFlags |= UIL::kTrClipRect;
        t.m_ClipRect = b;
    }
    if (isTrue("keeprender"))
        t.m_nFlags |= UIL::kTrKeep;
}

int l_CreateTransition(lua_State* L)
{
    // Trivially destructible: safe across the raises below.
    UIL::Transition t;
    if (!lua_istable(L, 1))
        return luaL_error(L, "table with interpolation parameters expected.");
    ReadDescription(L, 1, t, true);
    // Checked after the whole table is read, because the flags show which keys were present. A
    // "destrect" alone is accepted.
    if ((t.m_nFlags & UIL::kTrRect) && !(t.m_nFlags & UIL::kTrDestRect))
        return luaL_error(L, "'rect' without 'destrect'");
    // The heap copy is made only after the last check that can raise, since a raise may skip the
    // cleanup and leak it. The script gets the id that comes back.
    lua_pushnumber(L, UIL::CreateTransition(new UIL::Transition(t)));
    return 1;
}

int l_ChangeTransition(lua_State* L)
{
    // The id is tested before the table: a missing, zero or negative id ends the call quietly,
    // while a good id without a table raises.
    if (!lua_isnumber(L, 1) || lua_tonumber(L, 1) <= 0)
        return 0;
    const int nIndex = int(lua_tonumber(L, 1));
    if (!lua_istable(L, 2))
        return luaL_error(L, "table with interpolation parameters expected.");
    UIL::Transition t;
    ReadDescription(L, 2, t, false);
    UIL::ChangeTransition(nIndex, t);
    return 0;
}

// The id at the top of the stack; 0 when it is no number above 0.
int TopId(lua_State* L)
{
    // Reads the last argument, not the first: PauseTransition(3, 7) acts on 7. The callers take 0
    // as "do nothing", which is why ids must be above 0.
    if (lua_gettop(L) < 1 || !lua_isnumber(L, -1) || lua_tonumber(L, -1) <= 0)
        return 0;
    return int(lua_tonumber(L, -1));
}

int l_PauseTransition(lua_State* L)
{
    if (const int n = TopId(L))
        UIL::PauseTransition(n);
    return 0;
}

int l_ResumeTransition(lua_State* L)
{
    if (const int n = TopId(L))
        UIL::ResumeTransition(n);
    return 0;
}

int l_CancelTransition(lua_State* L)
{
    if (const int n = TopId(L))
        UIL::CancelTransition(n);
    return 0;
}

int l_SetTransition(lua_State* L)
{
    // A number from 0 up is set as given and a negative one changes nothing. Any other argument,
    // or none, sets 0.
    if (lua_isnumber(L, 1)) {
        const int n = int(lua_tonumber(L, 1));
        if (n >= 0)
            UIL::SetCurrentTransition(n);
        return 0;
    }
    UIL::SetCurrentTransition(0);
    return 0;
}

int l_CountFreeTransitions(lua_State* L)
{
    lua_pushnumber(L, UIL::CountFreeTransitions());
    return 1;
}

int l_GetTransitionRect(lua_State* L)
{
    int nIndex = 0, nTime = 0;
    const ZOK::LuaArgs a = ZOK::GetArgsWithOptional(L, std::tie(nIndex), std::tie(nTime));
    // A bad call gives the script false, a negative index gives it no value at all, and otherwise
    // it gets a box.
    if (a.error) {
        ZOK::LuaReportError(L, a.error);
        lua_pushboolean(L, 0);
        return 1;
    }
    if (nIndex < 0)
        return 0;
    // The argument count decides, not the value, so a time of 0 passed by the script is honoured
    // and not replaced by the current time.
    const uint32_t t = lua_gettop(L) >= 2 ? uint32_t(nTime) : UIL::ScriptNow();
    // Zeroed first, so the box pushed below has defined contents even if the call leaves it
    // untouched.
    ZUB::Box b(ZUB::Point(0, 0), ZUB::Point(0, 0));
    UIL::GetTransitionRect(nIndex, &b, t);
    return ZOK::PushBox(L, b);
}

// Drawing ---------------------------------------------------------------------------

int l_DrawImage(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    const char* szName = nullptr;
    ZUB::Box* pDest = nullptr;
    ZUB::Box* pSource = nullptr;
    int nColor = -1, nRotation = 0;
    ZOK::LuaArgs a{nullptr, L};
    // With six or more arguments only the first five go through the reader, which must then find
    // them all; the sixth is examined by hand below. With fewer, the source box, colour and
    // rotation may be left out.
    if (nArgs >= 6)
        a = ZOK::ReadArgs(L, szName, pDest, pSource, nColor, nRotation);
    else
        a = ZOK::GetArgsWithOptional(L, std::tie(szName, pDest), std::tie(pSource, nColor, nRotation));
    // Images are read by the name the script gives: it stays inside the
    // game's folders.
    if (a.error)
        return Report(L, a);
    // Comes after the error check, so argument 1 is known to have been read as a name. A nonzero
    // result means the name was refused.
    if (ZOK::CheckScriptPath(L, 1))
        return 0;
    UIL::ImageAnimation* pAnim = nullptr;
    // Nil or a boolean in sixth place means no animation; any other value that is not a table is
    // reported and nothing is drawn.
    if (nArgs >= 6 && !lua_isnil(L, 6) && !lua_isboolean(L, 6)) {
        if (!lua_istable(L, 6)) {
            ZOK::LuaReportError(L, ZOK::ArgTypeError(L, 6, "table"));
            return 0;
        }
        // Filled as a local and moved to the heap only once every key is read, since lua_getfield
        // can raise through a metamethod and would leak an earlier allocation.
        UIL::ImageAnimation anim;
        // The current tick is the default start; a "startTime" key replaces it.
        anim.m_nStartTime = ZUB::GetTickCount();
        // Converts to the type of the receiving field and keeps its default when the key is
        // missing. Unlike the transition reader, it refuses numeric strings.
        auto get = [&](const char* szKey, auto& out) {
            lua_getfield(L, 6, szKey);
            if (lua_type(L, -1) == LUA_TNUMBER)
                out = static_cast<std::remove_reference_t<decltype(out)>>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        };
        // Follows Lua truth, so any value except nil and false sets the bit, even 0. The
        // transition keys demand a real true.
        auto flag = [&](const char* szKey, uint16_t nBit) {
            lua_getfield(L, 6, szKey);
            if (lua_toboolean(L, -1))
                anim.m_nFlags |= nBit;
            lua_pop(L, 1);
        };
        get("startTime", anim.m_nStartTime);
        get("framesPerSecond", anim.m_nFramesPerSecond);
        get("startFrame", anim.m_nStartFrame);
        get("loops", anim.m_nLoops);
        get("columns", anim.m_nColumns);
        get("rows", anim.m_nRows);
        flag("revert", UIL::kAnimRevert);
        flag("reverse", UIL::kAnimReverse);
        pAnim = new UIL::ImageAnimation(anim);
    }
    // The source box is optional and may be null here, in which case a default box is passed on.
    // The destination is required, so it needs no such test.
    const ZUB::Box source = pSource ? *pSource : ZUB::Box();
    UIL::DrawNamedImage(szName, *pDest, source, Color(nColor), nRotation, pAnim);
    return 0;
}

int l_DrawFrame(lua_State* L)
{
    const char* szName = nullptr;
    ZUB::Box* pDest = nullptr;
    ZUB::Box* pCentre = nullptr;
    bool bStretch = false, bSkip = false;
    // All five arguments are required here; there is no optional part as in DrawImage.
    const ZOK::LuaArgs a = GetArgs(L, szName, pDest, pCentre, bStretch, bSkip);
    if (a.error)
        return Report(L, a);
    if (ZOK::CheckScriptPath(L, 1))
        return 0;
    UIL::DrawFrame(*pDest, szName, *pCentre, bStretch, bSkip);
    return 0;
}

int l_DrawSolidRect(lua_State* L)
{
    ZUB::Box* pBox = nullptr;
    // The current colour is the default and must be in place before the arguments are read, as the
    // reader overwrites it only when a colour is given. The triangle and line functions do the
    // same.
    int nColor = int(UIL::GetColor());
    const ZOK::LuaArgs a = ZOK::GetArgsWithOptional(L, std::tie(pBox), std::tie(nColor));
    if (a.error)
        return Report(L, a);
    UIL::DrawSolidRect(*pBox, Color(nColor));
    return 0;
}

int l_DrawSolidTriangle(lua_State* L)
{
    ZUB::Point *pA = nullptr, *pB = nullptr, *pC = nullptr;
    int nColor = int(UIL::GetColor());
    const ZOK::LuaArgs a = ZOK::GetArgsWithOptional(L, std::tie(pA, pB, pC), std::tie(nColor));
    if (a.error)
        return Report(L, a);
    UIL::DrawSolidTriangle(*pA, *pB, *pC, Color(nColor));
    return 0;
}

int l_DrawLine(lua_State* L)
{
    ZUB::Point *pA = nullptr, *pB = nullptr;
    int nColor = int(UIL::GetColor());
    const ZOK::LuaArgs a = ZOK::GetArgsWithOptional(L, std::tie(pA, pB), std::tie(nColor));
    if (a.error)
        return Report(L, a);
    UIL::DrawLine(*pA, *pB, Color(nColor));
    return 0;
}

int l_DrawTexture(lua_State* L)
{
    int nTexture = 0, nColor = -1;
    ZUB::Box* pBox = nullptr;
    // Exactly two arguments select the form without a colour, which then stays -1, or 0xFFFFFFFF.
    // Any other count is read as the three-argument form, so a lone argument is reported against
    // that one.
    const ZOK::LuaArgs a = lua_gettop(L) == 2 ? GetArgs(L, nTexture, pBox) : GetArgs(L, nTexture, pBox, nColor);
    if (a.error)
        return Report(L, a);
    UIL::DrawTexture(nTexture, *pBox, Color(nColor));
    return 0;
}

int l_DrawMinimap(lua_State* L)
{
    ZUB::Box* pBox = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, pBox);
    if (a.error)
        return Report(L, a);
    UIL::DrawMinimap(*pBox);
    UIL::MarkChanged();
    return 0;
}

int l_DrawHRect(lua_State* L)
{
    ZUB::Box* pBox = nullptr;
    const char* szDirection = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, pBox, szDirection);
    if (a.error)
        return Report(L, a);
    // The comparison ignores case, so "Vertical" passes. The complaint goes through the script's
    // own print.
    if (strcasecmp(szDirection, "horizontal") != 0 && strcasecmp(szDirection, "vertical") != 0)
        ZOK::RunLuaString(L, "print('bad parameter #2 in DrawHRect: expected either \"horizontal\" or \"vertical\"')");
    return 0;
}

int l_DrawSVRect(lua_State* L)
{
    ZUB::Box* pBox = nullptr;
    int n1 = 0, n2 = 0;
    const ZOK::LuaArgs a = lua_gettop(L) == 2 ? GetArgs(L, pBox, n1) : GetArgs(L, pBox, n1, n2);
    if (a.error)
        return Report(L, a);
    return 0;
}

// Images ----------------------------------------------------------------------------

int l_MeasureImage(lua_State* L)
{
    const char* szName = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, szName);
    if (a.error)
        return Report(L, a);
    // A refused name measures as a missing image.
    ZUB::Box b = ZOK::CheckScriptPath(L, 1) ? ZUB::Box() : UIL::MeasureImage(szName);
    // Only a box with both maxima at 0 is replaced, by one of 1x1, so a script that divides by the
    // image size does not meet 0 by 0.
    if (b.max.x == 0 && b.max.y == 0)
        b = ZUB::Box(ZUB::Point(0, 0), ZUB::Point(1, 1));
    return ZOK::PushBox(L, b);
}

int l_RefetchImage(lua_State* L)
{
    const char *szName = nullptr, *szFile = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, szName, szFile);
    if (a.error)
        return Report(L, a);
    // The order matters: a refused file stops the && before RefetchImage runs, and the script sees
    // false.
    lua_pushboolean(L, !ZOK::CheckScriptPath(L, 2) && UIL::RefetchImage(szName, szFile));
    return 1;
}

int l_GetCenterRectangle(lua_State* L)
{
    const char* szFile = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, szFile);
    if (a.error)
        return Report(L, a);
    // A refused file yields a box whose maximum lies below its minimum, which a script can tell
    // from a real rectangle.
    if (ZOK::CheckScriptPath(L, 1))
        return ZOK::PushBox(L, ZUB::Box(ZUB::Point(0, 0), ZUB::Point(-1, -1)));
    return ZOK::PushBox(L, UIL::GetCenterRectangle(szFile));
}

// State -----------------------------------------------------------------------------

int l_SetColor(lua_State* L)
{
    int nColor = 0;
    const ZOK::LuaArgs a = GetArgs(L, nColor);
    if (a.error)
        return Report(L, a);
    UIL::SetColor(Color(nColor));
    return 0;
}

int l_GetColor(lua_State* L)
{
    // Goes through int32_t so that the value fits the host's signed numbers: 0xFF000000 is
    // returned as -16777216, and SetColor turns that back into the same bits.
    lua_pushnumber(L, lua_Number(int32_t(UIL::GetColor())));
    return 1;
}

int l_SetClipRect(lua_State* L)
{
    ZUB::Box* pBox = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, pBox);
    if (a.error)
        return Report(L, a);
    UIL::SetClipRect(*pBox);
    return 0;
}

int l_GetClipRect(lua_State* L)
{
    ZUB::Box b;
    UIL::GetClipRect(&b);
    return ZOK::PushBox(L, b);
}

int l_GetScreenSize(lua_State* L)
{
    ZUB::Box b;
    UIL::GetScreenRect(&b);
    return ZOK::PushBox(L, b);
}

int l_GetSafeArea(lua_State* L)
{
    ZUB::Box b;
    UIL::GetSafeArea(&b);
    return ZOK::PushBox(L, b);
}

int l_Invalidate(lua_State*)
{
    UIL::Invalidate();
    return 0;
}

int l_Register(lua_State* L)
{
    // The type is tested strictly, so a number is not accepted as a function name, and a bad call
    // is ignored without a report.
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    // Without a numeric layer the renderer joins layer -1, the same one RegisterUILLua uses for
    // "RenderUIL".
    const int nLayer = lua_type(L, 2) == LUA_TNUMBER ? int(lua_tonumber(L, 2)) : -1;
    UIL::RegisterRenderer(nLayer, new ZOK::CUilLuaRenderer(L, lua_tostring(L, 1)));
    return 0;
}

int l_GetImageCacheUsage(lua_State* L)
{
    lua_pushnumber(L, UIL::ImageCacheUsage());
    return 1;
}

int l_GetTextCacheUsage(lua_State* L)
{
    lua_pushnumber(L, UIL::TextCacheUsage());
    return 1;
}

int l_RGBtoHSV(lua_State* L)
{
    int r = 0, g = 0, b = 0;
    const ZOK::LuaArgs a = GetArgs(L, r, g, b);
    // A bad call returns a single 0 and a good one three values, so a script that unpacks three
    // gets nil for the last two after an error. HSVtoRGB behaves alike.
    if (a.error)
        return Report(L, a, 1);
    int h = 0, s = 0, v = 0;
    UIL::RGBtoHSV(r, g, b, &h, &s, &v);
    lua_pushnumber(L, h);
    lua_pushnumber(L, s);
    lua_pushnumber(L, v);
    return 3;
}

int l_HSVtoRGB(lua_State* L)
{
    int h = 0, s = 0, v = 0;
    const ZOK::LuaArgs a = GetArgs(L, h, s, v);
    if (a.error)
        return Report(L, a, 1);
    int r = 0, g = 0, b = 0;
    UIL::HSVtoRGB(h, s, v, &r, &g, &b);
    lua_pushnumber(L, r);
    lua_pushnumber(L, g);
    lua_pushnumber(L, b);
    return 3;
}

// The texture streaming's debugging entries that draw or load nothing.
int l_dbgDraw(lua_State* L)
{
    int n = 0;
    ZUB::Box* pBox = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, n, pBox);
    if (a.error)
        return Report(L, a);
    return 0;
}

int l_dbgLoad(lua_State* L)
{
    int n = 0;
    const char* sz = nullptr;
    const ZOK::LuaArgs a = GetArgs(L, n, sz);
    if (a.error)
        return Report(L, a);
    return 0;
}

int l_dbgSlotDesc(lua_State* L)
{
    int n = 0;
    const ZOK::LuaArgs a = GetArgs(L, n);
    if (a.error)
        return Report(L, a);
    return 0;
}

int l_dbgSetDebugTextures(lua_State* L)
{
    int n = 0;
    const ZOK::LuaArgs a = GetArgs(L, n);
    if (a.error)
        return Report(L, a);
    // Must come before the lock is requested, because the lock belongs to the texture manager.
    if (!TextureManager::Exists())
        return 0;
    Platform::CSLock lock(TextureManager::Lock());
    // The cast gives null when there is no manager or it is of another kind, and the switch is
    // then ignored. Any nonzero n turns the debug textures on.
    if (auto* p = dynamic_cast<CDynamicTextureManager*>(TextureManager::Dtm()))
        p->m_bDebugTextures = n != 0;
    return 0;
}

// The streaming slots have no overview drawing: the arguments are checked
// and nothing is drawn.
int l_dbgDrawSlots(lua_State* L)
{
    ZUB::Box* pBox = nullptr;
    int n = 0;
    const ZOK::LuaArgs a = GetArgs(L, pBox, n);
    if (a.error)
        return Report(L, a);
    // With streaming on and a dynamic manager present, DrawSlots paints the box. It takes n first
    // as a slot size and, if no class has that size, as a position in the class list, so 0 can
    // pick the first class.
    if (TextureManager::IsStreaming())
        if (const CDynamicTextureManager* pDtm = GetDynamicTextureManager()) {
            // Held for the whole drawing, since DrawSlots walks the manager's slot lists by
            // reference.
            Platform::CSLock lock(TextureManager::Lock());
            UIL::DrawSlots(*pDtm, *pBox, n);
        }
    return 0;
}

// Returns no values, so a script that reads the result of l_dbgSlotCount gets nil.
int l_Nothing(lua_State*) { return 0; }

// The first string is the name scripts use, so the debugging entries keep their l_ prefix there.
// The null pair ends the list and must stay last.
const luaL_Reg s_aUILFunctions[] = {
    {"l_dbgDraw", l_dbgDraw},
    {"l_dbgLoad", l_dbgLoad},
    {"l_dbgSlotDesc", l_dbgSlotDesc},
    {"l_dbgSlotCount", l_Nothing},
    {"l_dbgListUsedSlots", l_Nothing},
    {"l_dbgSetDebugTextures", l_dbgSetDebugTextures},
    {"l_dbgDrawSlots", l_dbgDrawSlots},
    {"CreateTransition", l_CreateTransition},
    {"SetTransition", l_SetTransition},
    {"GetTransitionRect", l_GetTransitionRect},
    {"CancelTransition", l_CancelTransition},
    {"PauseTransition", l_PauseTransition},
    {"ResumeTransition", l_ResumeTransition},
    {"ChangeTransition", l_ChangeTransition},
    {"CountFreeTransitions", l_CountFreeTransitions},
    {"DrawImage", l_DrawImage},
    {"DrawFrame", l_DrawFrame},
    {"DrawSolidRect", l_DrawSolidRect},
    {"DrawSolidTriangle", l_DrawSolidTriangle},
    {"DrawLine", l_DrawLine},
    {"Invalidate", l_Invalidate},
    {"Register", l_Register},
    {"MeasureImage", l_MeasureImage},
    {"RefetchImage", l_RefetchImage},
    {"GetCenterRectangle", l_GetCenterRectangle},
    {"SetColor", l_SetColor},
    {"GetColor", l_GetColor},
    {"GetScreenSize", l_GetScreenSize},
    {"GetSafeArea", l_GetSafeArea},
    {"SetClipRect", l_SetClipRect},
    {"GetClipRect", l_GetClipRect},
    {"DrawHRect", l_DrawHRect},
    {"DrawSVRect", l_DrawSVRect},
    {"DrawMinimap", l_DrawMinimap},
    {"RGBtoHSV", l_RGBtoHSV},
    {"HSVtoRGB", l_HSVtoRGB},
    {"DrawTexture", l_DrawTexture},
    {"GetImageCacheUsage", l_GetImageCacheUsage},
    {"GetTextCacheUsage", l_GetTextCacheUsage},
    {nullptr, nullptr},
};

} // namespace

} // namespace ZAD

namespace ZOK {

void RegisterUILLua(lua_State* L)
{
    RegisterLuaFunctions(L, "UIL", ZAD::s_aUILFunctions);
    // "RenderUIL" need not exist yet, as the renderer looks it up when it runs. L must be the
    // state that g_L holds by then, or Render returns without calling anything.
    ZAD::UIL::RegisterRenderer(-1, new CUilLuaRenderer(L, "RenderUIL"));
}

} // namespace ZOK
