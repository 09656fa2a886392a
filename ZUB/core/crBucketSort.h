// Sorting many small records whose order starts with an unsigned integer
// (a coordinate, or packed coordinates): one counting pass spreads them over
// about as many buckets as records by the top bits of that integer, in
// linear time, and only the few records that share a bucket are compared.
// On records spread over a range, such as the objects of a map by
// position, this costs a fraction of a comparison sort of the whole array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZUB {

// At most 2^16 buckets.
constexpr int kBucketSortBitsMax = 16;

// Sorts the n records at pFrom by less into pTo (the two must not
// overlap; pFrom keeps its records in an unspecified order). lead(record)
// gives the record's leading integer: less(a, b) must imply
// lead(a) <= lead(b). counts is working memory, kept by the caller so that
// repeated sorts reuse it.
template <class T, class Lead, class Less>
void BucketSort(T* pFrom, T* pTo, size_t n, Lead lead, Less less, std::vector<uint32_t>& counts)
{
    if (n == 0)
        return;
    uint64_t nMin = UINT64_MAX, nMax = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t v = lead(pFrom[i]);
        nMin = std::min(nMin, v);
        nMax = std::max(nMax, v);
    }
    int nBits = 0;
    while (nBits < kBucketSortBitsMax && (size_t{2} << nBits) <= n)
        ++nBits;
    int nShift = 0;
    while (nShift < 64 && ((nMax - nMin) >> nShift) >= (uint64_t{1} << nBits))
        ++nShift;
    const size_t nBuckets = size_t{1} << nBits;
    const auto bucket = [nMin, nShift, &lead](const T& record) {
        const uint64_t nOffset = lead(record) - nMin;
        return static_cast<size_t>(nShift < 64 ? nOffset >> nShift : 0);
    };
    counts.assign(nBuckets + 1, 0);
    for (size_t i = 0; i < n; ++i)
        ++counts[bucket(pFrom[i]) + 1];
    for (size_t b = 0; b < nBuckets; ++b)
        counts[b + 1] += counts[b];
    for (size_t i = 0; i < n; ++i)
        pTo[counts[bucket(pFrom[i])]++] = pFrom[i];
    // counts[b] is now where bucket b ends.
    size_t nStart = 0;
    for (size_t b = 0; b < nBuckets; ++b) {
        if (counts[b] - nStart > 1)
            std::sort(pTo + nStart, pTo + counts[b], less);
        nStart = counts[b];
    }
}

} // namespace ZUB
