// The table "Utf8": character-aware length, stepping, character positions
// and a letter test over the scripts' UTF-8 byte strings. Byte positions are
// 0-based; a character is a lead byte and its continuation bytes.
#include <locale.h>
#include <wctype.h>

#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crUtf8.h"

namespace ZOK {

namespace {

constexpr int kIsAlphaBufferUnits = 15;

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The letter classes of Unicode text, independent of the process locale.
locale_t Utf8Locale()
{
    static locale_t s_Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return s_Locale;
}

} // namespace

int l_Utf8Len(lua_State* L)
{
    const char* szText;
    LuaArgs args = GetArgs(L, szText);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushNumber(L, 0);
    }
    return PushNumber(L, ZUB::Utf8Length(szText));
}

int l_Utf8Advance(lua_State* L)
{
    const char* szText = nullptr;
    int nPos = 0;
    int nCount;
    LuaArgs args = GetArgs(L, szText, nPos, nCount);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushNumber(L, 0);
    }
    const int nLength = static_cast<int>(lua_objlen(L, 1));
    // A position outside the text gives 0, a negative one included.
    if (nPos < 0 || nPos >= nLength)
        return PushNumber(L, 0);
    const char* p = ZUB::Utf8Advance(szText + nPos, nCount, szText);
    return PushNumber(L, static_cast<int>(p - szText));
}

int l_Utf8GetCharPos(lua_State* L)
{
    const char* szText = nullptr;
    int nIndex;
    LuaArgs args = GetArgs(L, szText, nIndex);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushNumber(L, 0);
    }
    const char* pStart = ZUB::Utf8Advance(szText, nIndex, szText);
    const char* pEnd = pStart;
    if (*pEnd) {
        ++pEnd;
        while (IsContinuation(static_cast<unsigned char>(*pEnd)))
            ++pEnd;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(pStart - szText));
    lua_pushinteger(L, static_cast<lua_Integer>(pEnd - szText));
    return 2;
}

int l_Utf8IsAlpha(lua_State* L)
{
    const char* szText;
    int nChar;
    LuaArgs args = GetArgs(L, szText, nChar);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushNumber(L, 0);
    }
    if (nChar < 1 || nChar > ZUB::Utf8Length(szText))
        return PushBool(L, false);
    const char* p = ZUB::Utf8Advance(szText, nChar - 1, szText);
    char16_t buffer[kIsAlphaBufferUnits];
    if (ZUB::Utf8ToWide(p, buffer, buffer + kIsAlphaBufferUnits, 1))
        return PushBool(L, false);
    const locale_t locale = Utf8Locale();
    const wint_t c = static_cast<wint_t>(buffer[0]);
    return PushBool(L, locale ? iswalpha_l(c, locale) != 0 : iswalpha(c) != 0);
}

} // namespace ZOK
