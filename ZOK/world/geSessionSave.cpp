// The session's part of saved games: the game state serialised into memory
// and written to "AppData/Save/savegame.rlm", and read back from a file.
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPersist.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectPersist.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

#include <memory>
#include <string>

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcSession(5, "Session");

} // namespace

bool GameSession::SaveToFile()
{
    // Every failure leaves its cause in the thread's error slot and on the
    // log: the caller reports it to the player and to the scripts.
    const auto fail = [](ZUB::ErrorCategory err, const char* szStep) {
        const std::string reason = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : err;
        ZUB::SetError(err, "%s: %s", szStep, reason.c_str());
        ZUB_LOG_ERROR(g_dcSession, "the game cannot be saved: %s", ZUB::GetLastErrorText());
        return false;
    };
    // The whole state is written into memory first: a state that cannot be
    // written leaves no "savegame.rlm" behind.
    ZUB::RCPtr<ZUB::IBlock> pMemory;
    if (ZUB::ErrorCategory err = ZUB::CreateMemBlock(pMemory, 65536))
        return fail(err, "the state's memory");
    {
        ZUB::RCPtr<ZUB::IPersistStream> pWriter;
        if (ZUB::ErrorCategory err = ZUB::CreatePersistStream(ZUB::kPersistWrite, pMemory, pWriter))
            return fail(err, "the state's writer");
        if (ZUB::ErrorCategory err = Persist(pWriter.Get()))
            return fail(err, "the world");
        if (g_L)
            if (ZUB::ErrorCategory err = LuaSaveState(pWriter.Get()))
                return fail(err, "the script state");
    }
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::ErrorCategory err =
            ZUB::FS::Open(pFile, "AppData/Save/savegame.rlm",
                          ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate |
                              ZUB::FS::ofShareRead | ZUB::FS::ofShareWrite))
        return fail(err, "AppData/Save/savegame.rlm");
    if (ZUB::ErrorCategory err = ZUB::CopyBlock(pMemory.Get(), pFile.Get()))
        return fail(err, "AppData/Save/savegame.rlm");
    if (ZUB::ErrorCategory err = pFile->Flush())
        return fail(err, "AppData/Save/savegame.rlm");
    return true;
}

namespace {

// The whole file in memory and a reader over it.
ZUB::ErrorCategory OpenStateStream(const char* szPath, ZUB::RCPtr<ZUB::IPersistStream>& pReader)
{
    ZUB::RCPtr<ZUB::IBlock> pFile, pMemory;
    ZUB::ErrorCategory err = ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead);
    if (!err)
        err = ZUB::CreateMemBlock(pMemory, 65536);
    if (!err)
        err = ZUB::CopyBlock(pFile.Get(), pMemory.Get());
    if (!err)
        err = ZUB::CreatePersistStream(ZUB::kPersistRead, pMemory, pReader);
    if (!err && !dynamic_cast<ZUB::CStreamPSRead*>(pReader.Get()))
        err = ZUB::SetError(ZUB::g_szPersistError, "%s: no stream reader", szPath);
    return err;
}

} // namespace

ZUB::ErrorCategory GameSession::ReadWorld(ZUB::IPersistStream* pReader)
{
    auto* pStream = dynamic_cast<ZUB::CStreamPSRead*>(pReader);
    ObjectReadScope repairs;
    // The realm read last becomes the session's (unless only checking);
    // everything else the stream made belongs to it or is deleted.
    ZUB::ErrorCategory err = Persist(pReader);
    // The records alone cannot show that attachment links agree.
    if (!err)
        err = CheckReadObjects(pStream->GetPlainObjects());
    if (!err)
        FinishReadObjects(repairs, pStream);
    return err;
}

bool GameSession::LoadFromFile(const char* szPath)
{
    // The world still loaded goes first, with its objects: they hold handles
    // of the table the read resets and fills again, and the objects read
    // file themselves in the session's realm as they are placed, which must
    // be none until the read realm is whole.
    if (m_pRealm) {
        m_pRealm->SetTearingDown(true);
        delete m_pRealm;
        m_pRealm = nullptr;
    }
    if (g_pHandleManager) {
        g_pHandleManager->PrintStats();
        g_pHandleManager->Reset();
    }
    ResetVisualTime();
    ResetAuxTime();
    ResetGameTime();
    ZUB::RCPtr<ZUB::IPersistStream> pReader;
    if (OpenStateStream(szPath, pReader))
        return false;
    auto* pStream = static_cast<ZUB::CStreamPSRead*>(pReader.Get());
    {
        LoadClaimScope claims;
        if (ZUB::ErrorCategory err = ReadWorld(pReader.Get())) {
            ZUB_LOG_ERROR(g_dcSession, "%s cannot be loaded: %s", szPath,
                          ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : err);
            DiscardRead(pStream);
            return false;
        }
    }
    if (!g_L)
        return true;
    // The world is in place; a script state that does not read is a failed
    // load all the same, said with its cause.
    if (ZUB::ErrorCategory err = LuaLoadState(pReader.Get())) {
        const std::string reason = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : err;
        ZUB::SetError(err, "the script state: %s", reason.c_str());
        ZUB_LOG_ERROR(g_dcSession, "%s cannot be loaded: %s", szPath, ZUB::GetLastErrorText());
        return false;
    }
    return true;
}

ZUB::ErrorCategory GameSession::CheckFile(const char* szPath, std::string* pRealmFolder)
{
    ZUB::RCPtr<ZUB::IPersistStream> pReader;
    if (ZUB::ErrorCategory err = OpenStateStream(szPath, pReader))
        return err;
    auto* pStream = static_cast<ZUB::CStreamPSRead*>(pReader.Get());
    // The objects read take their handles from an empty table of the same
    // size, put in place of the running one for the read and the clean-up.
    std::unique_ptr<HandleManager> pHandles = g_pHandleManager ? g_pHandleManager->CreateEmptyCopy() : nullptr;
    HandleManager* pRunning = g_pHandleManager;
    g_pHandleManager = pHandles.get();
    ZUB::ErrorCategory err = nullptr;
    {
        CheckingReadScope checking;
        LoadClaimScope claims;
        err = ReadWorld(pReader.Get());
        if (!err && g_L)
            err = LuaCheckState(pReader.Get());
        if (!err && pRealmFolder) {
            pRealmFolder->clear();
            for (ZUB::IPersistent* p : pStream->GetPlainObjects())
                if (auto* pRealm = dynamic_cast<Realm*>(p))
                    *pRealmFolder = pRealm->GetFolder();
        }
        DiscardRead(pStream);
    }
    g_pHandleManager = pRunning;
    return err;
}

void GameSession::DiscardRead(ZUB::CStreamPSRead* pStream)
{
    // A realm read whole is the session's no longer; the clean-up below
    // deletes it with everything it holds. A checking read never gave the
    // session its realm.
    if (!IsCheckingSavedGame())
        m_pRealm = nullptr;
    const std::vector<ZUB::IPersistent*>& plain = pStream->GetPlainObjects();
    // The objects are deleted once, by DestroyReadObjects: the maps let go
    // of them first. Realms, maps, pathfinders and the paths no object owns
    // go before the objects, so a destination-lock path still finds its
    // marker.
    std::vector<ZUB::IPersistent*> objects;
    for (ZUB::IPersistent* p : plain) {
        if (auto* pMap = dynamic_cast<CMap*>(p))
            pMap->ForgetObjects();
        else if (dynamic_cast<GameObject*>(p))
            objects.push_back(p);
    }
    DeleteUnclaimedLoaded(pStream);
    DestroyReadObjects(objects);
}

} // namespace ZOK
