// The engine's device hands its draws to the driver in batches: a flush
// after every 256th draw of a frame, the frame's end flushing the rest.
// The reference programs do the same, so that their floor has the same
// overlap of recording a frame and drawing it.
#pragma once

#include <epoxy/gl.h>

namespace reference {

class DrawBatches {
public:
    static constexpr int kDrawsPerFlush = 256;

    // After each draw.
    void Drawn()
    {
        if (++m_nDraws >= kDrawsPerFlush) {
            glFlush();
            m_nDraws = 0;
        }
    }
    // After the frame's finish.
    void FrameEnded() { m_nDraws = 0; }

private:
    int m_nDraws = 0;
};

} // namespace reference
