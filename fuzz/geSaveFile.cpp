// Whole saved games from outside: the input is a save file (the pack in its
// page-compressed block), mounted as a load mounts it; its content digest
// is checked, then the description, the camera file and the realm state are
// read as a load reads them. The digest is an MD5 anyone can recompute, so
// it guards against damage, not against a made-up file: odd inputs stop
// where the digest refuses them, as the game does; even ones go on to the
// readers behind it, as a save with a forged digest would.
//
// The seed (fuzz/corpus/geSaveFile/sample.sav) is written by this program
// when VELLORA_SAVE_SEED names the file to write: the realm and camera
// seeds of the other save targets and the description of theirs, packed by
// the engine's save writer, with their digest.
#include "ZOK/app/appGame.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsMount.h"
#include "fuzz/fuzzSavedWorld.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadSeed(const char* szPath, size_t nSkip = 0)
{
    std::ifstream in(std::string(VELLORA_FUZZ_CORPUS "/") + szPath, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s.size() >= nSkip ? s.substr(nSkip) : std::string();
}

bool Put(const char* szPath, const std::string& bytes)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    return !ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate) &&
           !pFile->SetSize(uint32_t(bytes.size())) && (bytes.empty() || !pFile->Write(0, bytes.data(), uint32_t(bytes.size())));
}

// Packs the other targets' seeds into a save with its digest and copies it
// to szOut.
void WriteSeed(const char* szOut)
{
    std::filesystem::create_directories(FuzzTest::NativePath("AppData"));
    if (ZUB::ErrorCategory err = ZOK::OpenAndMountSaveFile("AppData/seed.sav", 1)) {
        std::fprintf(stderr, "cannot start the seed: %s (%s)\n", err, ZUB::GetLastErrorText());
        std::abort();
    }
    // The description and camera seeds of geSaveGame begin with the byte
    // that chooses between them.
    if (!Put("AppData/Save/savegame.rlm", ReadSeed("geSavedGame/realm_with_objects")) ||
        !Put("AppData/Save/camera.bin", ReadSeed("geSaveGame/camera", 1)))
        std::abort();
    // The description of the description seed, with its four texts.
    ZOK::SavegameInfo info;
    info.m_Game = ZUB::InternedStr("Sample");
    info.m_Version = "1.02.160";
    info.m_nSgVersion = 4;
    info.m_Realm = ZUB::InternedStr("Hills");
    info.m_World = "missions/sample/";
    info.m_RealmText = "The valley";
    info.m_MissionText = "Hold the ford";
    info.m_Description = "Autumn";
    info.m_Comment = "Seed";
    if (!ZOK::WriteSavegameInfo(info))
        std::abort();
    if (ZOK::WriteSaveDigest() || ZOK::CommitSaveFile())
        std::abort();
    ZOK::UnmountSaveFile();
    std::filesystem::copy_file(FuzzTest::NativePath("AppData/seed.sav"), szOut,
                               std::filesystem::copy_options::overwrite_existing);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Saves are mounted into a mount table: the temporary folder goes under
    // one at "", as the game's folders go under its own.
    FuzzTest::TempRoot();
    ZUB::RCPtr<ZUB::IDispatchFS> pDispatch;
    if (ZUB::CreateDispatchFS(pDispatch))
        std::abort();
    ZUB::RCPtr<ZUB::IFileSystem> pFolder;
    ZUB::FS::GetRoot(pFolder);
    pDispatch->Mount(pFolder, "");
    ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pDispatch.Get()));
    FuzzTest::MakeSavedWorld();
    if (const char* szOut = std::getenv("VELLORA_SAVE_SEED")) {
        WriteSeed(szOut);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("AppData/fuzz.sav", pData, nSize);
    if (ZOK::OpenAndMountSaveFile("AppData/fuzz.sav", 0))
        return 0;
    if (ZOK::CheckSaveDigest() && nSize % 2) {
        ZOK::UnmountSaveFile();
        return 0;
    }
    ZOK::SavegameInfo info;
    ZOK::ReadSavegameInfo(info);
    ZOK::CameraFrame frame;
    ZOK::LoadCamera("AppData/Save/camera.bin", frame);
    ZOK::g_nSaveVersion = 4;
    auto* pSession = new ZOK::GameSession();
    ZOK::GameSession* pOld = g_pGameSession;
    g_pGameSession = pSession;
    pSession->LoadFromFile("AppData/Save/savegame.rlm");
    pSession->Done();
    delete pSession;
    g_pGameSession = pOld;
    ZOK::UnmountSaveFile();
    return 0;
}
