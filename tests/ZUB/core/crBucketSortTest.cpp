/*
 * Sorts random records with the bucket sort and with std::sort and expects identical arrays. The
 * bucket sort gets a 64-bit leading key plus a full comparison for records that share it, and
 * writes into a second array of the same length.
 */
#include "ZUB/core/crBucketSort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace {

// The id is compared last and is unique within a case, so only one order is correct and equal
// leads cannot hide a wrong tie-break.
struct Record {
    uint64_t nLead;
    uint32_t nTail;
    uint32_t nId;
    bool operator<(const Record& o) const { return std::tie(nLead, nTail, nId) < std::tie(o.nLead, o.nTail, o.nId); }
    bool operator==(const Record& o) const { return nLead == o.nLead && nTail == o.nTail && nId == o.nId; }
};

TEST(crBucketSort, SameOrderAsAComparisonSort)
{
    struct Case {
        const char* szWhat;
        size_t n;
        uint64_t nLeadMin, nLeadMax;
    };
    const Case cases[] = {
        {"empty", 0, 0, 0},
        {"one", 1, 5, 5},
        {"two", 2, 0, 1},
        {"all leads equal", 500, 7, 7},
        {"few leads, many ties", 1000, 10, 13},
        {"the whole 64-bit range", 1000, 0, UINT64_MAX},
        {"a coordinate range", 5000, 0x80000000ull << 32, (0x80000000ull + 102400) << 32 | 0xFFFFFFFFu},
        {"more records than buckets", 140000, 1000, 1000000},
    };
    // The fixed seed gives the same records on every run.
    std::mt19937_64 rng(99);
    // Reused across the cases, so counts left by one sort must not affect the next, larger or
    // smaller.
    std::vector<uint32_t> counts;
    for (const Case& c : cases) {
        std::uniform_int_distribution<uint64_t> lead(c.nLeadMin, c.nLeadMax);
        std::vector<Record> records;
        for (size_t i = 0; i < c.n; ++i)
            records.push_back(Record{lead(rng), static_cast<uint32_t>(rng() % 4), static_cast<uint32_t>(i)});
        if (c.n > 2) {
            // The extremes of the range are met.
            records[0].nLead = c.nLeadMin;
            records[1].nLead = c.nLeadMax;
        }
        std::vector<Record> expected = records, sorted(c.n);
        std::sort(expected.begin(), expected.end());
        ZUB::BucketSort(
            records.data(), sorted.data(), c.n, [](const Record& r) { return r.nLead; },
            [](const Record& a, const Record& b) { return a < b; }, counts);
        EXPECT_EQ(sorted, expected) << c.szWhat;
    }
}

} // namespace
