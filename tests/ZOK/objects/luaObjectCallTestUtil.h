// Table-driven calls of object script functions: each row is one Lua call,
// the results it must return and the console report it must print.
#pragma once

#include <string>
#include <vector>

#include "luaObjectScriptTestUtil.h"

namespace ZOKTest {

struct ScriptCall {
    const char* szCall;    // a Lua call expression, e.g. "o.GetAnim(obj, 2)"
    const char* szResults; // a table constructor of the results, e.g. "{-1}"
    const char* szReport;  // text of the one console report; "" for none
};

class ObjectCallTest : public ObjectScriptTest {
protected:
    // Runs every call alone; its results must match in count and by ==, and
    // it must print exactly one report holding the row's text (a report is
    // one error line followed by one stack dump), or none.
    void CheckCalls(const std::vector<ScriptCall>& calls)
    {
        for (const ScriptCall& c : calls) {
            SCOPED_TRACE(c.szCall);
            const std::string chunk = std::string("local function pack(...) return {n = select('#', ...), ...} end\n"
                                                  "local got, want = pack(") +
                                      c.szCall + "), " + c.szResults +
                                      "\n"
                                      "assert(got.n == #want, 'result count ' .. got.n)\n"
                                      "for i = 1, #want do\n"
                                      "  assert(got[i] == want[i], 'result ' .. i .. ': ' .. tostring(got[i]))\n"
                                      "end\n";
            RunScript(chunk.c_str());
            int nDumps = 0, nText = 0;
            for (const std::string& line : Console()) {
                nDumps += line.find("--- Called from") != std::string::npos;
                nText += *c.szReport && line.find(c.szReport) != std::string::npos;
            }
            EXPECT_EQ(nDumps, *c.szReport ? 1 : 0);
            if (*c.szReport) {
                EXPECT_EQ(nText, 1) << c.szReport;
            }
        }
    }
};

} // namespace ZOKTest
