// Video files from outside: opening a video from its bytes and decoding
// it must refuse what FFmpeg cannot read (the open fails) and never crash,
// read out of bounds or hang, whatever the demuxer and decoder are given.
// Each input is opened, played frame by frame for a while with looping
// turned on half way, and its planes read back.
#include <cstdint>
#include <vector>

#include "ZAD/ui/uiVideo.h"

namespace {
uint32_t s_nClock = 0;
uint32_t Clock() { return s_nClock; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    ZAD::BinkWrapper::SetClock(Clock);
    ZAD::BinkWrapper v;
    if (!v.OpenFromMemory("fuzz", std::vector<uint8_t>(pData, pData + nSize)))
        return 0;
    if (v.GetFrameCount() <= 0 || v.GetWidth() <= 0 || v.GetHeight() <= 0 || v.GetWidth() > 16384 ||
        v.GetHeight() > 16384)
        __builtin_trap();
    std::vector<uint8_t> plane;
    for (int i = 0; i < 40; ++i) {
        if (i == 20) {
            v.SetLooping(true);
            v.SetLoopPoints(1, 3);
        }
        s_nClock += 1000;
        v.DecodeStep();
        int w = 0, h = 0;
        for (int p = 0; p < 3; ++p)
            if (v.ReadPlane(p, plane, &w, &h) && plane.size() != size_t(w) * size_t(h))
                __builtin_trap();
    }
    return 0;
}
