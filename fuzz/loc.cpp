// Reads arbitrary bytes as localised texts: a format, its translation and
// its parameters (parts split at 0xFF bytes), and the whole input as a tuple
// text. Any text must give some result without reading outside it.
#include "ZUB/core/loc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The translation the scripts would give: the second part of the input.
std::string s_Translation;

bool Translate(const char* szText, std::string& out)
{
    out = s_Translation.empty() ? std::string(szText) : s_Translation;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool s_bReady = [] {
        ZUB::CreateTranslationTable();
        ZUB::SetTranslateTextHook(Translate);
        return true;
    }();
    (void)s_bReady;
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    std::vector<std::string> parts;
    for (size_t nStart = 0;;) {
        size_t nEnd = text.find('\xFF', nStart);
        parts.push_back(text.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart));
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    const std::string format = parts[0].c_str();
    s_Translation = parts.size() > 1 ? parts[1].c_str() : "";
    std::vector<std::string> params;
    for (size_t i = 2; i < parts.size(); ++i)
        params.push_back(parts[i].c_str());
    ZUB::IsBracketedText(format.c_str());
    ZUB::TranslateFormatted(format.c_str(), ZUB::g_pTranslationTable, params);
    ZUB::TranslateFormatParams(format.c_str(), params);
    s_Translation.clear();
    ZUB::TranslateTupleText(text.c_str());
    return 0;
}
