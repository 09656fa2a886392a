// Reads arbitrary bytes as a saved game's description or camera file: the
// first byte chooses, the rest is the file. A description that loads is
// written again and must read back the same; a camera file loads or fails
// cleanly.
#include "ZOK/world/geSaveGame.h"

#include "ZOK/app/appGame.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool Same(const ZOK::SavegameInfo& a, const ZOK::SavegameInfo& b)
{
    return a.m_Game == b.m_Game && a.m_Version == b.m_Version && a.m_nSgVersion == b.m_nSgVersion &&
           a.m_Type == b.m_Type && a.m_Realm == b.m_Realm && a.m_World == b.m_World &&
           a.m_nGameTime == b.m_nGameTime && a.m_User == b.m_User && a.m_nAutosave == b.m_nAutosave;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    if (pData[0] & 1) {
        FuzzTest::WriteFile("AppData/Save/camera.bin", pData + 1, nSize - 1);
        ZOK::CameraFrame frame;
        ZOK::LoadCamera("AppData/Save/camera.bin", frame);
        return 0;
    }
    FuzzTest::WriteFile("AppData/Save/savegame.ini", pData + 1, nSize - 1);
    ZOK::SavegameInfo info;
    if (!ZOK::ReadSavegameInfo(info))
        return 0;
    if (!ZOK::WriteSavegameInfo(info))
        std::abort();
    ZOK::SavegameInfo back;
    if (!ZOK::ReadSavegameInfo(back) || !Same(info, back))
        std::abort();
    return 0;
}
