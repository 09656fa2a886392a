// Reads arbitrary bytes as the per-user "registry.ini" store: every key the
// text names is looked up, a value is set and the store written back, and
// the store read again must still hold that value. The store lives in a
// temporary configuration folder (XDG_CONFIG_HOME), never the user's.
#include "Platform/ptRegistry.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const std::string s_Path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vellora-fuzz-reg-XXXXXX").string();
        if (!mkdtemp(pattern.data()) || setenv("XDG_CONFIG_HOME", pattern.c_str(), 1) != 0)
            std::abort();
        const std::string path = Platform::Registry::GetStorePath();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    }();
    // A new file each run, so the store cannot take it for the one it read.
    std::filesystem::remove(s_Path);
    std::ofstream(s_Path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    Platform::Registry::ValueList values;
    for (size_t pos = text.find('['); pos != std::string::npos; pos = text.find('[', pos + 1)) {
        const size_t end = text.find(']', pos);
        if (end == std::string::npos || end - pos > 256)
            break;
        const std::string key = text.substr(pos + 1, end - pos - 1);
        if (Platform::Registry::KeyExists(key))
            Platform::Registry::GetValues(key, values);
    }
    if (Platform::Registry::CreateKey("Fuzz\\Key") && Platform::Registry::SetString("Fuzz\\Key", "n", "v\n=]")) {
        if (!Platform::Registry::GetValues("Fuzz\\Key", values))
            std::abort();
        bool bFound = false;
        for (const auto& [name, value] : values)
            bFound |= name == "n" && value == "v\n=]";
        if (!bFound)
            std::abort();
    }
    return 0;
}
