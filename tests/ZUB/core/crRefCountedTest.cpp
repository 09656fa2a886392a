/*
 * Tests the intrusive reference count and the smart pointer that works on it. A class with two
 * interfaces counts its destructions in a global, so each test can tell a premature or repeated
 * delete from a single one. Each test that reads this counter first sets it to zero.
 */
#include "ZUB/core/crRefCounted.h"

#include <gtest/gtest.h>

namespace {

int g_nDestroyed = 0;

class IThing : public virtual ZUB::IRefCounted {
public:
    virtual int Value() const = 0;
};

class IOther : public virtual ZUB::IRefCounted {
public:
    virtual int Other() const = 0;
};

// Both interfaces derive virtually from IRefCounted, so the object has one such base and the
// counting of CRefCounted serves both.
class CThing : public IThing, public IOther, public ZUB::CRefCounted {
public:
    ~CThing() override { ++g_nDestroyed; }
    int Value() const override { return 7; }
    int Other() const override { return 9; }
};

// The factory convention: built with count 0, handed out with count 1.
void CreateThing(ZUB::RCPtr<IThing>& out)
{
    // The assignment takes the new object from count 0 to 1.
    out = new CThing;
}

TEST(RCPtr, FactoryCopiesAndDestructionDeleteOnce)
{
    g_nDestroyed = 0;
    {
        ZUB::RCPtr<IThing> a;
        CreateThing(a);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->GetRefCount(), 1);
        {
            ZUB::RCPtr<IThing> b(a);
            EXPECT_EQ(a->GetRefCount(), 2);
        }
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(g_nDestroyed, 0);
    }
    EXPECT_EQ(g_nDestroyed, 1);
}

TEST(RCPtr, SelfAssignmentKeepsObjectAndCount)
{
    g_nDestroyed = 0;
    ZUB::RCPtr<IThing> a;
    CreateThing(a);
    IThing* raw = a.Get();
    ZUB::RCPtr<IThing>& alias = a;
    // The count is 1 here, so releasing the old object before counting the new one would destroy
    // it.
    a = alias;
    EXPECT_EQ(a.Get(), raw);
    EXPECT_EQ(a->GetRefCount(), 1);
    a.Assign(raw);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(a->Value(), 7);
    EXPECT_EQ(g_nDestroyed, 0);
}

TEST(RCPtr, AssignmentReleasesOldAndCountsNew)
{
    g_nDestroyed = 0;
    ZUB::RCPtr<IThing> a, b;
    CreateThing(a);
    CreateThing(b);
    IThing* second = b.Get();
    a = b;
    // a held the only reference to the first object, so the assignment destroys it.
    EXPECT_EQ(g_nDestroyed, 1);
    EXPECT_EQ(a.Get(), second);
    EXPECT_EQ(second->GetRefCount(), 2);
    a.Reset();
    EXPECT_FALSE(a);
    // Resetting an empty pointer must not release the object a second time.
    a.Reset();
    EXPECT_EQ(second->GetRefCount(), 1);
}

TEST(RCPtr, ConversionThroughVirtualBaseSharesOneCount)
{
    g_nDestroyed = 0;
    ZUB::RCPtr<CThing> concrete(new CThing);
    ZUB::RCPtr<IOther> other(concrete);
    ZUB::RCPtr<IThing> thing;
    thing = concrete;
    // Three pointers of different types refer to one object and raise the same count.
    EXPECT_EQ(concrete->GetRefCount(), 3);
    EXPECT_EQ(other->GetRefCount(), 3);
    EXPECT_EQ(other->Other(), 9);
    concrete.Reset();
    thing.Reset();
    EXPECT_EQ(g_nDestroyed, 0);
    other.Reset();
    EXPECT_EQ(g_nDestroyed, 1);
}

TEST(CRefCounted, ReleaseOfLastReferenceReturnsZeroAndDestroys)
{
    g_nDestroyed = 0;
    CThing* p = new CThing;
    EXPECT_EQ(p->GetRefCount(), 0);
    EXPECT_EQ(p->AddRef(), 1);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    // The object is gone after this call, so p must not be used again.
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(g_nDestroyed, 1);
}

} // namespace
