// Effect source from outside: the preprocessor and compiler must never
// crash, and whatever compiles must write a binary the reader accepts and
// writes back byte for byte. Includes come from a fixed set of headers.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "Platform/Gfx/Fx/gfxFx.h"

namespace {

class FixedIncludes : public gfx::fx::IncludeHandler {
public:
    int m_nOpen = 0;
    bool Open(const std::string& name, std::string& text, std::string& shown) override
    {
        static const std::map<std::string, std::string> s_Files = {
            {"common.fh", "#define COMMON 1\nglsl common { float Helper() { return 1.0; } }\n"},
            {"params.fh", "param vec4 Color = {1, 0, 1, 1};\n#include \"common.fh\"\n"},
            {"self.fh", "#include \"self.fh\"\n"}};
        auto it = s_Files.find(name);
        if (it == s_Files.end())
            return false;
        text = it->second;
        shown = name;
        ++m_nOpen;
        return true;
    }
    void Close() override
    {
        if (--m_nOpen < 0)
            std::abort(); // a close without its open
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FixedIncludes includes;
    std::vector<uint8_t> binary;
    std::string messages;
    const bool bOk = gfx::fx::Compile(reinterpret_cast<const char*>(pData), nSize, "fuzz.fx",
                                      {{"RT_SHADOWMAP", ""}, {"MAX_INST", "4"}}, &includes, binary, messages);
    if (includes.m_nOpen != 0)
        std::abort(); // includes left open
    if (!bOk)
        return 0;
    gfx::fx::EffectData data;
    std::string error;
    if (!gfx::fx::ReadBinary(binary.data(), binary.size(), data, error))
        std::abort();
    std::vector<uint8_t> again;
    gfx::fx::WriteBinary(data, again);
    if (again != binary)
        std::abort();
    return 0;
}
