// Reads arbitrary bytes as a persistent stream of points, orientations,
// bit grids, object lists (and any other registered plain object), random
// generator states and handle-table free lists. Each value is preceded by
// one selector byte. Whatever the bytes,
// reading must end in success or an error category, never in a crash, a
// leak or an allocation sized by a damaged count.
#include <cstddef>
#include <cstdint>
#include <set>

#include "ZOK/objects/geHandle.h"
#include "ZOK/objects/geObjList.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/fs/fsBlockStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    using namespace ZUB;
    if (nSize > 0xFFFFFFFFu)
        return 0;
    // Keeps the grid class (and its factory registration) linked in.
    static HierarchicalBitGrid s_Linked(0, 0, false);
    static ZOK::ObjList s_LinkedList;
    // A small table: 16 async slots, 15 sync slots. Every input starts
    // from the fresh table, as a loaded game does.
    if (!ZOK::g_pHandleManager)
        ZOK::HandleManager::Create(16, 32);
    ZOK::g_pHandleManager->Reset();
    RCPtr<IBlock> pBlock;
    if (CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(pData), (uint32_t)nSize))
        return 0;
    RCPtr<IReadStream> pRead;
    if (CreateReadBlockStream(pRead, pBlock))
        return 0;
    RCPtr<CStreamPSRead> pStream = new CStreamPSRead(pRead);

    RandomGenMercenneTwister twister;
    RandomGen250 r250;
    for (;;) {
        uint8_t nKind;
        if (pStream->PersistUInt8(nKind))
            break;
        ErrorCategory err = nullptr;
        switch (nKind % 6) {
        case 0: {
            Point p;
            err = PersistPoint(pStream.Get(), p);
            break;
        }
        case 1: {
            Orientation o;
            err = PersistOrientation(pStream.Get(), o);
            break;
        }
        case 2: {
            IPersistent* p = nullptr;
            err = pStream->PersistPointer(p);
            if (!err && p && p->GetClassTag() == HierarchicalBitGrid::kTag) {
                auto* pGrid = static_cast<HierarchicalBitGrid*>(p);
                uint32_t nRows = pGrid->GetBlockRows() * HierarchicalBitGrid::kBlockSize;
                uint32_t nColumns = pGrid->GetBlockColumns() * HierarchicalBitGrid::kBlockSize;
                if (nRows && nColumns) {
                    pGrid->Get(nRows - 1, nColumns - 1);
                    pGrid->SetRun(0, 0, nColumns - 1, true);
                    pGrid->CompactBlock(0);
                }
            } else if (!err && p && p->GetClassTag() == ZOK::ObjList::kClassTag) {
                for (ZOK::GameObject* pObject : *static_cast<ZOK::ObjList*>(p))
                    (void)pObject;
            }
            break;
        }
        case 3:
            err = twister.Persist(pStream.Get());
            twister.Next();
            break;
        case 4:
            err = r250.Persist(pStream.Get());
            r250.Next();
            break;
        default: {
            ZOK::HandleManager& table = *ZOK::g_pHandleManager;
            err = table.Persist(pStream.Get());
            // Whatever was read, the lists hand out slots of their range.
            if (!err && table.GetAllocatedAsync() < static_cast<uint32_t>(table.GetAsyncCount())) {
                const int32_t nSlot = table.AllocAsync(nullptr);
                table.FreeAsync(nSlot);
            }
            break;
        }
        }
        if (err)
            break;
    }
    // The reader does not own plain objects; each appears once in its table.
    std::set<IPersistent*> objects(pStream->GetPlainObjects().begin(), pStream->GetPlainObjects().end());
    for (IPersistent* p : objects)
        delete p;
    return 0;
}
