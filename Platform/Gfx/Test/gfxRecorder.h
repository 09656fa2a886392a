// What tests read and steer of a device: the recorder of the commands the
// device carried out (or skipped), and the fault plan that makes creations,
// locks and resets fail and scripts device loss.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxResources.h"
#include "Platform/Gfx/gfxTypes.h"

namespace gfx {

enum class Cmd : uint32_t { Draw, Clear, SetTargets, Blit, Upload, Readback, Present, Reset };

struct Record {
    Cmd m_Kind = Cmd::Draw;
    uint32_t m_nFrame = 0; // presents before the command

    // Draw
    Primitive m_Primitive = Primitive::TriangleList;
    uint32_t m_nPrimitives = 0;
    uint32_t m_nVertices = 0;
    uint32_t m_nInstances = 1;
    bool m_bIndexed = false;
    bool m_bFromMemory = false;
    // The backend could not carry the draw out (a program on the recording
    // backend, a fixed-function setup the layer does not build).
    bool m_bSkipped = false;
    int32_t m_nBaseVertex = 0;
    uint32_t m_nStartVertex = 0;
    uint32_t m_nStartIndex = 0;
    uint32_t m_nMinIndex = 0;
    uint32_t m_nNumVertices = 0;
    uint64_t m_nLayout = 0;
    uint64_t m_nProgram = 0;
    uint64_t m_nIndices = 0;
    uint64_t m_Streams[3] = {};
    uint32_t m_StreamOffsets[3] = {};
    uint32_t m_StreamStrides[3] = {};
    uint32_t m_StreamFrequencies[3] = {};
    uint64_t m_nStateHash = 0;

    // Clear
    uint32_t m_nFlags = 0;
    Color m_Color = 0;
    float m_fZ = 0.0f;
    uint32_t m_nStencil = 0;
    Rect m_Rect;

    // SetTargets, Blit, Upload, Readback: resource ids (source, target)
    uint64_t m_nSource = 0;
    uint64_t m_nTarget = 0;
    // Upload and memory draws: bytes and their FNV-1a hash
    uint32_t m_nBytes = 0;
    uint64_t m_nHash = 0;
};

uint64_t HashBytes(const void* pData, size_t nBytes, uint64_t nSeed = 14695981039346656037ull);

class Recorder {
public:
    // Keeping records is off until enabled; counters always run.
    void SetEnabled(bool bOn) { m_bEnabled = bOn; }
    bool IsEnabled() const { return m_bEnabled; }
    void Clear();

    const std::vector<Record>& Records() const { return m_Records; }
    size_t Count(Cmd kind) const;
    std::vector<const Record*> Draws() const;
    // Misuse texts seen so far (always kept).
    std::vector<std::string> Misuses() const;

    // Counters since the device was made.
    uint64_t m_nDraws = 0;
    uint64_t m_nPrimitives = 0;
    uint64_t m_nSkippedDraws = 0;

    // Used by the device.
    void Add(Record&& r);
    void AddMisuse(const std::string& text);

private:
    bool m_bEnabled = false;
    std::vector<Record> m_Records;
    mutable std::mutex m_MisuseMutex;
    std::vector<std::string> m_Misuses;
};

// Faults injected into a device's front end; they work with both backends.
// Counts start when the fault is planned.
class FaultPlan {
public:
    // The nth creation (1 = the next) of the kind fails with the result.
    void FailCreate(ResourceKind kind, uint32_t nNth, Result result = Result::OutOfVideoMemory);
    // The nth lock of the kind fails.
    void FailLock(ResourceKind kind, uint32_t nNth, Result result = Result::WasStillDrawing);
    // Each CheckStatus takes the next status; the last one stays until a
    // successful Reset makes the device Ok again.
    void ScriptStatus(std::initializer_list<Status> statuses);
    // The next n resets fail with the result (the device stays NeedsReset).
    void FailResets(uint32_t n, Result result = Result::DeviceLost);
    void Clear();

    // Used by the device.
    Result ConsumeCreate(ResourceKind kind);
    Result ConsumeLock(ResourceKind kind);
    bool NextStatus(Status& out);
    Result ConsumeReset();

private:
    struct Planned {
        ResourceKind m_Kind;
        uint32_t m_nLeft;
        Result m_Result;
    };
    static Result Consume(std::vector<Planned>& list, ResourceKind kind);

    std::mutex m_Mutex;
    std::vector<Planned> m_Creates;
    std::vector<Planned> m_Locks;
    std::deque<Status> m_Statuses;
    uint32_t m_nResetFailures = 0;
    Result m_ResetResult = Result::DeviceLost;
};

} // namespace gfx
