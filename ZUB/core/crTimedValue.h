// Time ramps: integer values that move linearly from one value to another
// over a stretch of (game) time, and colours made of four such channels.
//
// They carry the scene's look and sound (fog, sun, colours, reverb): the
// world keeps them and the renderer reads them, so they live here, below
// both, under the renderer's namespace where their readers know them.
//
// A ramp stays at its target after its end time. Evaluating takes the time
// clamped into the ramp's span and forms the product in 64 bits, so long
// ramps of large values do not overflow.
#pragma once

#include <cstdint>

namespace ZAD {

struct TimedValue {
    int32_t from = 0;
    int32_t to = 0;
    int32_t start = 0;
    int32_t end = 0;

    constexpr TimedValue() = default;
    // A constant ramp at v.
    constexpr explicit TimedValue(int32_t v) : from(v), to(v) {}

    // from when start equals end; otherwise the time clamped into the span
    // and from + (t - start) x (to - from) / (end - start).
    int32_t Get(int32_t t) const
    {
        if (start == end)
            return from;
        const int64_t lo = start < end ? start : end;
        const int64_t hi = start < end ? end : start;
        int64_t nT = t;
        if (nT < lo)
            nT = lo;
        else if (nT > hi)
            nT = hi;
        return static_cast<int32_t>(from + (nT - start) * (static_cast<int64_t>(to) - from) /
                                               (static_cast<int64_t>(end) - start));
    }

    // Ramps from the value at now to the target over the duration; with
    // duration 0 both ends become the target at once.
    void Set(int32_t now, int32_t target, int32_t duration)
    {
        from = duration ? Get(now) : target;
        to = target;
        start = now;
        end = static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(duration));
    }
};

// Four channels, stored red, green, blue, alpha; read and set as a packed
// 0xAARRGGBB colour.
struct TimedColor {
    TimedValue r;
    TimedValue g;
    TimedValue b;
    TimedValue a;

    constexpr TimedColor() = default;
    // Every channel constant at c.
    constexpr explicit TimedColor(int32_t c) : r(c), g(c), b(c), a(c) {}

    uint32_t Get(int32_t t) const
    {
        return (static_cast<uint32_t>(a.Get(t) & 0xFF) << 24) | (static_cast<uint32_t>(r.Get(t) & 0xFF) << 16) |
               (static_cast<uint32_t>(g.Get(t) & 0xFF) << 8) | static_cast<uint32_t>(b.Get(t) & 0xFF);
    }

    void Set(int32_t now, uint32_t nColor, int32_t duration)
    {
        a.Set(now, static_cast<int32_t>((nColor >> 24) & 0xFF), duration);
        r.Set(now, static_cast<int32_t>((nColor >> 16) & 0xFF), duration);
        g.Set(now, static_cast<int32_t>((nColor >> 8) & 0xFF), duration);
        b.Set(now, static_cast<int32_t>(nColor & 0xFF), duration);
    }
};

} // namespace ZAD
