// Progressive precache: loading work cut into small quants (a material, a
// mesh, the shaders of a material, an animation) that the loading screen
// runs one per step.
//
// While PrecacheCache collects (from its Init until its Done) every quant
// made anywhere is queued instead of run; each step runs the first one.
// A quant that fails while queued marks its entity state; once the queue
// has drained, each marked state that still holds the data the quant
// belonged to gets the error render data, so no state looks loaded while
// its meshes or materials are missing.
//
// ProgressivePrecache precaches what "data/precache.ini" lists: shader keys
// (section "Shaders", "effect|flags", kept as strings of any length), then
// entities ("Entity"), then textures ("Textures"), one item per step.
//
// Threads: the thread that runs the loading sequence; no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ZOK/objects/geEntity.h"
#include "ZUB/core/crProgressiveLoad.h"

namespace ZAD {

class StateRenderData;

class IPrecacheQuant {
public:
    virtual ~IPrecacheQuant() = default;
    virtual bool Run() = 0;
};

// Where a quant's results go: a state's render data, on the render record
// (bOwn) or the source record. A quant whose data was replaced meanwhile
// does nothing.
struct QuantTarget {
    ZOK::Entity* m_pEntity = nullptr;
    int m_nState = -1;
    bool m_bOwn = true;
    StateRenderData* m_pData = nullptr;
    bool IsCurrent() const;
};

std::unique_ptr<IPrecacheQuant> MakeMaterialQuant(const QuantTarget& t, const char* szFile, int nRow, int nEntry);
std::unique_ptr<IPrecacheQuant> MakeMeshQuant(const QuantTarget& t, const char* szFile, int nRow, bool bIdle);
std::unique_ptr<IPrecacheQuant> MakeShaderQuant(const QuantTarget& t, int nRow, int nEntry);
std::unique_ptr<IPrecacheQuant> MakeAnimQuant(const QuantTarget& t, const char* szFile);

// Runs the quant now, or queues it (true) while the cache collects.
bool RunOrQueuePrecacheQuant(std::unique_ptr<IPrecacheQuant> pQuant);

class PrecacheCache : public ZUB::IProgressiveLoad {
public:
    void Init() override;
    bool Step() override;
    bool IsDone() override { return m_Queue.empty(); }
    void Done() override;

    bool IsCollecting() const { return m_bCollecting; }
    void Queue(std::unique_ptr<IPrecacheQuant> pQuant) { m_Queue.push_back(std::move(pQuant)); }
    // A queued quant of this state failed.
    void MarkFailed(const QuantTarget& t) { m_Failed.push_back(t); }
    // Collecting without the entity walk of Init (tests and callers that
    // queue their own work).
    void StartCollecting() { m_bCollecting = true; }
    size_t GetQueueLength() const { return m_Queue.size(); }

private:
    // Error data for the marked states (the queue has drained).
    void ReplaceFailedStates();

    std::deque<std::unique_ptr<IPrecacheQuant>> m_Queue;
    std::vector<QuantTarget> m_Failed;
    bool m_bCollecting = false;
};

PrecacheCache& GetPrecacheCache();

class ProgressivePrecache : public ZUB::IProgressiveLoad {
public:
    void Init() override {}
    bool Step() override;
    bool IsDone() override { return m_Shaders.empty() && m_Entities.empty() && m_Textures.empty(); }
    void Done() override {}

    std::deque<std::string> m_Shaders, m_Entities, m_Textures;
};

// Reads "data/precache.ini"; empty lists when it cannot be read.
ProgressivePrecache* CreateProgressivePrecache(const char* szPath = "data/precache.ini");

} // namespace ZAD
