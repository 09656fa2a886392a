#include "ZOK/world/geSaveGame.h"

#include <gtest/gtest.h>

#include <string>

#include "../app/appTestWorld.h"
#include "ZOK/app/appGame.h"
#include "ZUB/core/crPersist.h"

namespace {

// A persistent class that counts its live objects and reads two numbers.
class Counted : public ZUB::IPersistent {
public:
    static constexpr uint32_t kTag = ZUB::MakePersistTag("tcnt");
    static inline int s_nLive = 0;
    Counted() { ++s_nLive; }
    ~Counted() override { --s_nLive; }
    static ZUB::IPersistent* Create() { return new Counted; }
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* s) override
    {
        ZUB::ErrorCategory err = s->PersistInt32(m_a);
        return err ? err : s->PersistInt32(m_b);
    }
    uint32_t GetClassTag() override { return kTag; }
    int32_t m_a = 0;
    int32_t m_b = 0;
};

struct Registration {
    Registration() { ZUB::CPersistFactory::Get()->Register(Counted::kTag, &Counted::Create); }
} s_Registration;

std::string Le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST(CameraFile, AStoredControllerIsDroppedAlsoWhenItsReadingFails)
{
    ZOKTest::TempWorld world;
    const std::string frame = std::string(13 * 4, '\0');
    struct Case {
        std::string tail;
        bool bLoads;
    } cases[] = {
        {Le32(Counted::kTag) + Le32(1) + Le32(2), true},
        {Le32(Counted::kTag) + Le32(1), false},  // cut inside the controller
        {Le32(Counted::kTag), false},
    };
    for (const Case& c : cases) {
        ZOKTest::TempWorld::Write("camera.bin", frame + c.tail);
        ZOK::CameraFrame back;
        EXPECT_EQ(ZOK::LoadCamera("camera.bin", back), c.bLoads);
        EXPECT_EQ(Counted::s_nLive, 0);
    }
}

} // namespace
