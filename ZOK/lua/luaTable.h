// Readers of script tables for engine code.
//
// An enumerator walks one table of g_L, found by a dotted path from the
// globals (or taken from the top of the stack), and stops at the entries
// whose value matches its filter: CTableEnum at table values, CValueEnum at
// numbers and strings, CBaseTableEnum at every entry. It owns the slice of
// the Lua stack above the top it found (the tables along the path, the
// walked table, the current key and value) and restores that top when it
// dies, so enumerators nest: an inner one opened on the current value of an
// outer one must be released first. Failures return "Lua Table Reader
// Error" with the detail "%s -> no other information available".
#pragma once

#include <string>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"

struct lua_State;

namespace ZUB {
class IIni;
}

namespace ZOK {

extern const char* const g_szLuaTableReaderError; // "Lua Table Reader Error"

class CBaseTableEnum : public ZUB::CRefCounted {
public:
    ~CBaseTableEnum() override;

    bool IsValid() const { return m_bHasEntry; }
    // Advances to the next matching entry; false at the end.
    virtual bool Next();
    // The current key as text (a number key as its decimal text).
    std::string GetKey();
    // The value on the top of the stack as an int (a number; a "0x" text
    // read with "%x", other text with "%d"); then sets the top to nTop.
    ZUB::ErrorCategory ReadInt(int& nOut, int nTop);
    ZUB::ErrorCategory ReadInt(int& nOut);
    // The value on the top as text (a number as decimal text, anything else
    // empty); then sets the top to nTop.
    ZUB::ErrorCategory ReadString(std::string& out, int nTop);
    ZUB::ErrorCategory ReadString(std::string& out);

    // Opens over the table the path names (szPath null: the top of the
    // stack) and positions on the first matching entry.
    ZUB::ErrorCategory Open(const char* szPath);

protected:
    virtual bool Matches(int nType) const;
    bool Advance();

    int m_nSavedTop = -1;
    int m_nTableIndex = 0;
    bool m_bHasEntry = false;
};

class CTableEnum : public CBaseTableEnum {
protected:
    bool Matches(int nType) const override;
};

class CValueEnum : public CBaseTableEnum {
protected:
    bool Matches(int nType) const override;
};

// The path is printf-formatted into 256 bytes. The out pointer is cleared on
// failure.
ZUB::ErrorCategory OpenTableEnum(ZUB::RCPtr<CTableEnum>& pOut, const char* szFormat, ...)
    __attribute__((format(printf, 2, 3)));
ZUB::ErrorCategory OpenValueEnum(ZUB::RCPtr<CValueEnum>& pOut, const char* szFormat, ...)
    __attribute__((format(printf, 2, 3)));
ZUB::ErrorCategory OpenValueEnumOnTop(ZUB::RCPtr<CValueEnum>& pOut);

// Copies userconfig.Options into pIni: every table-valued entry is a section
// named by its key, whose number and string entries are set as text; other
// entries of userconfig.Options itself are ignored.
ZUB::ErrorCategory ReadUserConfigOptions(ZUB::IIni* pIni);

} // namespace ZOK
