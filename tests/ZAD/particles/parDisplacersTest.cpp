// Shape displacers on turned and scaled systems.
#include "tests/ZAD/particles/parTestUtil.h"

#include <cmath>
#include <string>

using namespace ZAD::Particles;
using partest::Beh;
using partest::Emitter;
using partest::System;
using partest::Value;
using partest::Xyz;

namespace {

class ParticleDisplacerTest : public partest::ParticleTest {};

// The radius of a world-space particle's shape is divided by the system's
// scale (the length of the first row of its transform), however the system
// is turned; a local particle keeps the radius as read. Each shape here
// has one radius (4), so the particle is born that far from the emitter.
TEST_F(ParticleDisplacerTest, RadiiOfWorldSpaceParticlesAreDividedByTheSystemsScale)
{
    const std::string shapes[] = {
        Beh("displacer-sphere", Value("bins", "a") + Value("radius", "4") + Value("radius-inner", "4")),
        Beh("displacer-circle", Value("bins", "a") + Value("radius", "4") + Value("radius-inner", "4") +
                                    Xyz("normal", 0, 0, 1)),
        Beh("displacer-circle-regular", Value("bins", "a") + Value("radius-inner", "4") + Value("segments", "1")),
    };
    const struct {
        float scale;
        bool bGlobal;
        float distance;
    } cases[] = {{2.0f, true, 2.0f}, {1.0f, true, 4.0f}, {0.5f, true, 8.0f}, {2.0f, false, 4.0f}};
    for (const std::string& shape : shapes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(shape + " scale " + std::to_string(c.scale) + (c.bGlobal ? " global" : " local"));
            auto templ = Load(System(Emitter("20", c.bGlobal ? Value("global", "1") : "") + shape));
            auto p = Live(*templ);
            // A quarter turn about y: the first row points along z.
            Mat4 t;
            t.m[0][0] = 0, t.m[0][2] = c.scale;
            t.m[1][1] = c.scale;
            t.m[2][0] = -c.scale, t.m[2][2] = 0;
            p->SetTransform(t, Mat4{});
            for (int f = 0; f < 3 && p->GetParticleCount() == 0; ++f)
                p->Step(f, f * 50);
            ASSERT_EQ(p->GetParticleCount(), 1);
            const Vec3 at = p->GetParticles()[0].pos;
            EXPECT_NEAR(std::sqrt(Dot(at, at)), c.distance, c.distance * 0.005f); // the scale comes from a fast inverse root
        }
    }
}

} // namespace
