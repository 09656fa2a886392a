// Threaded frames under ThreadSanitizer: the game-update thread builds
// frame N + 1 while the device thread draws frame N, handing the two render
// frames over through the engine's frame exchange, exactly in the order of
// Engine::Render with zad.RenderMT 1:
//   builder: waits for the render-thread event, BeginBuild (resets the
//            event, chooses the slot), fills the frame, MarkReady;
//   device:  waits until the built frame is ready, TakeBuiltFrame, sets the
//            event, draws the frame and clears it.
// A frame's contents are plain memory written by one thread and read and
// cleared by the other; only the exchange orders them, so a missing lock is
// a reported race. The checks fail the run when a drawn frame is torn or
// not the one built last.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "ZAD/frame/reFrameExchange.h"

namespace {

constexpr int kFrames = 2000;
constexpr int kEntries = 256;

struct FakeFrame {
    int m_nBuild = 0;
    std::vector<int> m_Entries = std::vector<int>(kEntries, 0);
};

int Fail(const char* szWhat, int nFrame)
{
    std::fprintf(stderr, "frame threads: %s (frame %d)\n", szWhat, nFrame);
    return 1;
}

} // namespace

int main()
{
    ZAD::FrameExchange exchange;
    FakeFrame frames[2];
    std::atomic<bool> bStop{false};
    std::atomic<int> nBuilt{0};

    // Threaded rendering turns on: the device thread signals the event.
    exchange.SetEvent();
    std::thread builder([&] {
        int nBuild = 0;
        while (!bStop.load()) {
            if (!exchange.WaitEvent(1))
                continue;
            const int nSlot = exchange.BeginBuild(true);
            FakeFrame& f = frames[nSlot];
            ++nBuild;
            f.m_nBuild = nBuild;
            for (int& n : f.m_Entries)
                n = nBuild;
            exchange.MarkReady(nSlot);
            nBuilt.store(nBuild);
        }
    });

    int nLastBuild = 0;
    int nResult = 0;
    for (int i = 0; i < kFrames && nResult == 0; ++i) {
        while (!exchange.IsBuiltFrameReady())
            std::this_thread::yield();
        const int nSlot = exchange.TakeBuiltFrame(true);
        exchange.SetEvent();
        if (nSlot < 0) {
            nResult = Fail("no frame to draw", i);
            break;
        }
        FakeFrame& f = frames[nSlot];
        if (f.m_nBuild <= nLastBuild)
            nResult = Fail("a frame was drawn twice or out of order", i);
        for (int n : f.m_Entries)
            if (n != f.m_nBuild) {
                nResult = Fail("a torn frame was drawn", i);
                break;
            }
        nLastBuild = f.m_nBuild;
        // The frame end clears the views it drew.
        f.m_nBuild = 0;
        for (int& n : f.m_Entries)
            n = 0;
    }
    bStop.store(true);
    builder.join();
    if (nResult == 0 && nLastBuild < kFrames)
        nResult = Fail("fewer frames were built than drawn", nLastBuild);
    if (nResult == 0)
        std::printf("frame threads: %d frames drawn, %d built\n", kFrames, nBuilt.load());
    return nResult;
}
