// The text functions of the script table "UIL": GetFontID, SetFont,
// GetFont, GetFontDescription, StretchText, DrawText, StretchTextOutline, StretchTextShadow and
// MeasureText. They read their arguments with the host's readers, report a
// bad call on the console without raising, and call the text operations of
// the interface. A font argument is a font index (a number, or a string
// that converts to one) or a font description; an empty font description
// means the current font.
#include <cstring>

#include "ZAD/ui/uiFontFace.h"
#include "ZAD/ui/uiTextDraw.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"

namespace ZAD {

namespace {

int Report(lua_State* L, const char* szError)
{
    ZOK::LuaReportError(L, szError);
    return 0;
}

// The font argument at nIndex; false with the reader's message for any
// other type.
bool FontArg(lua_State* L, int nIndex, int& nFont, const char*& szError)
{
    if (lua_type(L, nIndex) == LUA_TNUMBER || (lua_type(L, nIndex) == LUA_TSTRING && lua_isnumber(L, nIndex))) {
        nFont = int(lua_tointeger(L, nIndex));
        return true;
    }
    if (lua_type(L, nIndex) == LUA_TSTRING) {
        const char* sz = lua_tostring(L, nIndex);
        nFont = *sz ? CreateFontFace(sz) : UIL::GetCurrentFont();
        return true;
    }
    szError = ZOK::ArgTypeError(L, nIndex, "number");
    return false;
}

bool ColorArg(lua_State* L, int nIndex, uint32_t& nColor, const char*& szError)
{
    int n = 0;
    szError = ZOK::GetArg(L, nIndex, n);
    nColor = uint32_t(n);
    return !szError;
}

int l_GetFontID(lua_State* L)
{
    const char* szError = nullptr;
    if (lua_gettop(L) != 1)
        return Report(L, ZOK::ArgCountError(L, 1));
    int nFont = 0;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        lua_pushvalue(L, 1);
        return 1;
    }
    {
        Platform::CSLock lock(UIL::Lock());
        if (!FontArg(L, 1, nFont, szError))
            return Report(L, szError);
    }
    lua_pushinteger(L, nFont);
    return 1;
}

int l_SetFont(lua_State* L)
{
    const char* szError = nullptr;
    if (lua_gettop(L) != 1)
        return Report(L, ZOK::ArgCountError(L, 1));
    Platform::CSLock lock(UIL::Lock());
    int nFont = 0;
    if (!FontArg(L, 1, nFont, szError))
        return Report(L, szError);
    UIL::SetFont(nFont);
    return 0;
}

// The description of the current font.
int l_GetFont(lua_State* L)
{
    Platform::CSLock lock(UIL::Lock());
    const char* szName = UIL::GetCurrentFontName();
    lua_pushstring(L, szName ? szName : "");
    return 1;
}

// The description of the font at an index of the font table; an index
// outside the table is reported and gives no result.
int l_GetFontDescription(lua_State* L)
{
    int nFont = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nFont); a.error)
        return Report(L, a.error);
    Platform::CSLock lock(UIL::Lock());
    const char* szName = UIL::GetFontName(nFont);
    if (!szName)
        return Report(L, "GetFontDescription: no font at that index");
    lua_pushstring(L, szName);
    return 1;
}

// Text, a box or point, then an optional font and colour (2 to 4
// arguments); bPoint: the second argument is a point.
int DrawPlain(lua_State* L, bool bPoint)
{
    const int nCount = lua_gettop(L);
    const char* szText = nullptr;
    const char* szError = nullptr;
    ZUB::Box* pBox = nullptr;
    ZUB::Point* pPoint = nullptr;
    if (nCount > 4)
        return Report(L, ZOK::ArgCountError(L, 4));
    if ((szError = ZOK::GetArg(L, 1, szText)) ||
        (szError = bPoint ? ZOK::GetArg(L, 2, pPoint) : ZOK::GetArg(L, 2, pBox)))
        return Report(L, szError);
    Platform::CSLock lock(UIL::Lock());
    int nFont = UIL::GetCurrentFont();
    uint32_t nColor = UIL::GetColor();
    if ((nCount >= 3 && !FontArg(L, 3, nFont, szError)) || (nCount >= 4 && !ColorArg(L, 4, nColor, szError)))
        return Report(L, szError);
    if (bPoint)
        UIL::DrawTextAt(*pPoint, szText, nFont, nColor);
    else
        UIL::DrawTextInBox(szText, *pBox, nFont, nColor);
    return 0;
}

int l_StretchText(lua_State* L) { return DrawPlain(L, false); }
int l_DrawText(lua_State* L) { return DrawPlain(L, true); }

// Text, box, [font, [colour,]] effect colour, size [, direction point]:
// nFixed is the count without the optional font and colour.
int DrawEffect(lua_State* L, int nKind)
{
    const int nFixed = nKind == UIL::kTextOutline ? 4 : 5;
    const int nCount = lua_gettop(L);
    if (nCount < nFixed || nCount > nFixed + 2)
        return Report(L, ZOK::ArgCountError(L, nFixed + 2));
    const char* szText = nullptr;
    const char* szError = nullptr;
    ZUB::Box* pBox = nullptr;
    if ((szError = ZOK::GetArg(L, 1, szText)) || (szError = ZOK::GetArg(L, 2, pBox)))
        return Report(L, szError);
    Platform::CSLock lock(UIL::Lock());
    int nFont = UIL::GetCurrentFont();
    uint32_t nColor = UIL::GetColor();
    const int nOptional = nCount - nFixed;
    if ((nOptional >= 1 && !FontArg(L, 3, nFont, szError)) || (nOptional >= 2 && !ColorArg(L, 4, nColor, szError)))
        return Report(L, szError);
    const int i = 3 + nOptional;
    uint32_t nEffectColor = 0;
    int nSize = 0;
    ZUB::Point* pDirection = nullptr;
    if (!ColorArg(L, i, nEffectColor, szError) || (szError = ZOK::GetArg(L, i + 1, nSize)) ||
        (nKind == UIL::kTextShadow && (szError = ZOK::GetArg(L, i + 2, pDirection))))
        return Report(L, szError);
    UIL::DrawTextEffect(szText, *pBox, nFont, nColor, nKind, nEffectColor, nSize, pDirection ? pDirection->x : 0,
                        pDirection ? pDirection->y : 0);
    return 0;
}

int l_StretchTextOutline(lua_State* L) { return DrawEffect(L, UIL::kTextOutline); }
int l_StretchTextShadow(lua_State* L) { return DrawEffect(L, UIL::kTextShadow); }

int l_MeasureText(lua_State* L)
{
    const int nCount = lua_gettop(L);
    const char* szText = nullptr;
    const char* szError = nullptr;
    if (nCount < 1 || nCount > 2)
        return Report(L, ZOK::ArgCountError(L, 2));
    if ((szError = ZOK::GetArg(L, 1, szText)))
        return Report(L, szError);
    Platform::CSLock lock(UIL::Lock());
    int nFont = UIL::GetCurrentFont();
    if (nCount == 2 && !FontArg(L, 2, nFont, szError))
        return Report(L, szError);
    ZUB::Box box;
    int32_t nOverhang = 0;
    UIL::MeasureText(box, szText, nFont, &nOverhang);
    ZOK::PushBox(L, box);
    lua_pushinteger(L, nOverhang);
    return 2;
}

const luaL_Reg s_aTextFunctions[] = {
    {"GetFontID", l_GetFontID},
    {"SetFont", l_SetFont},
    {"GetFont", l_GetFont},
    {"GetFontDescription", l_GetFontDescription},
    {"StretchText", l_StretchText},
    {"DrawText", l_DrawText},
    {"StretchTextOutline", l_StretchTextOutline},
    {"StretchTextShadow", l_StretchTextShadow},
    {"MeasureText", l_MeasureText},
    {nullptr, nullptr},
};

} // namespace

void RegisterUILTextLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, "UIL", s_aTextFunctions); }

} // namespace ZAD
