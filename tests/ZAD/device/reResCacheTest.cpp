// The resource cache template: find-or-create, string keys, clearing with
// outside holders, reloading and releasing.
#include <gtest/gtest.h>

#include <cstring>

#include "ZAD/device/reResCache.h"
#include "ZUB/core/crRefCounted.h"
#include "tests/ZAD/shaders/reShaderTestUtil.h"

namespace {

using namespace ZAD;

// A small cache of counted objects exercises the ResCache template. The template calls
// CreateObject to build a value and GetObjectRefCount to learn who else holds it, while the tests
// watch the build counters, the reference counts and the log. A cached object held once outside
// has a count of 2, and the clearing and releasing tests turn on that number.
struct Thing : ZUB::CRefCounted {
    int m_nBuilds = 0;
};

class ThingCache : public ResCache<const char*, ZUB::RCPtr<Thing>, int> {
public:
    ThingCache() : ResCache(&ZUB::g_dcDebug) {}
    // Clears while this class's overrides can still be reached; virtual calls made from the base
    // destructor would no longer arrive here.
    ~ThingCache() { Clear(); }
    bool CreateObject(const char* const& szKey, ZUB::RCPtr<Thing>& value, int nArg) override
    {
        ++m_nCreates;
        if (std::strcmp(szKey, "bad") == 0)
            return false;
        // A reload passes the existing object in, so it is rebuilt in place and outside holders
        // see the change.
        if (!value)
            value = new Thing();
        value->m_nBuilds += nArg ? nArg : 1;
        return true;
    }
    int32_t GetObjectRefCount(const ZUB::RCPtr<Thing>& v) override { return v ? v->GetRefCount() : 0; }
    int m_nCreates = 0;
};

TEST(reResCache, FindOrCreateSharesOneObject)
{
    ThingCache cache;
    char key[8] = "a";
    ZUB::RCPtr<Thing> a, b;
    ASSERT_TRUE(cache.Get(key, a, true, 1));
    key[0] = 'z'; // the cache kept its own copy
    ASSERT_TRUE(cache.Get("a", b, true, 1));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(cache.m_nCreates, 1);
    EXPECT_EQ(a->GetRefCount(), 3); // cache, a, b
    EXPECT_EQ(cache.GetInsertCount(), 1);

    ZUB::RCPtr<Thing> untouched(new Thing());
    Thing* pBefore = untouched.Get();
    // The buffer now reads "z", yet "z" is not found and the caller's pointer is left as it was.
    EXPECT_FALSE(cache.Get("z", untouched, false));
    EXPECT_EQ(untouched.Get(), pBefore);
    EXPECT_FALSE(cache.Get("bad", untouched, true));
    EXPECT_FALSE(cache.Get("bad", untouched, true));
    // One call for "a" and two for "bad"; the lookup of "z" without creation made none.
    EXPECT_EQ(cache.m_nCreates, 3); // a failure leaves no entry
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_FALSE(cache.Insert("a", untouched));
}

TEST(reResCache, ClearingReportsHeldObjectsAndReloadRebuildsInPlace)
{
    ZUB::RCPtr<Thing> held;
    {
        ThingCache cache;
        ZUB::RCPtr<Thing> tmp;
        cache.Get("held", held, true, 1);
        cache.Get("free", tmp, true, 1);
        // Leaves "free" to the cache alone, so that clearing reports only "held".
        tmp = nullptr;
        cache.ReloadAll();
        EXPECT_EQ(held->m_nBuilds, 2);
        EXPECT_EQ(cache.GetReloadCount(), 1);
        ZADTest::LogCatcher log({&ZUB::g_dcDebug});
        cache.Clear();
        ASSERT_EQ(log.m_Lines.size(), 1u) << log.All();
        EXPECT_NE(log.m_Lines[0].find("ResCache: object with ref count > 1"), std::string::npos);
        EXPECT_EQ(cache.Size(), 0u);
    }
    EXPECT_EQ(held->GetRefCount(), 1); // the holder's material stays valid
}

TEST(reResCache, ReleaseIfOnlyCachedDropsTheLastOutsideReference)
{
    ThingCache cache;
    ZUB::RCPtr<Thing> a, a2, stranger(new Thing());
    cache.Get("a", a, true, 1);
    cache.Get("a", a2, true, 1);
    cache.ReleaseIfOnlyCached(stranger);
    // An object the cache does not know keeps its reference.
    EXPECT_TRUE(stranger);
    cache.ReleaseIfOnlyCached(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(cache.Size(), 1u); // a2 still holds it
    cache.ReleaseIfOnlyCached(a2);
    // Only the cache and a2 were left, so the entry goes too.
    EXPECT_EQ(cache.Size(), 0u);
}

} // namespace
