// Allocation cost of the fixed-size pools and of the global allocator path
// (operator new and delete through ZUB::g_pAllocator) against plain malloc
// and free, for game-object-sized items: one allocation released at once,
// and a batch of 1,024 allocated and then released.
#include "ZUB/core/crAlloc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kItemSize = 64;
constexpr int kBatch = 1024;

// The size is a multiple of the alignment, so sizeof(Item) is exactly 64 and an array of Items has
// no gaps: 1,024 of them give the pool 65,536 bytes.
struct alignas(16) Item {
    unsigned char m_Bytes[kItemSize];
};

void BM_FixedSizeAllocator_Pair(benchmark::State& state)
{
    // The pool works in this buffer, so the buffer is declared first and destroyed last.
    std::vector<Item> memory(kBatch);
    ZUB::FixedSizeAllocator pool("bench", memory.data(), kItemSize, kBatch);
    for (auto _ : state) {
        void* p = pool.Alloc(kItemSize);
        // Makes the pointer count as used; a compiler may otherwise drop an allocation that is
        // released unread.
        benchmark::DoNotOptimize(p);
        pool.Free(p);
    }
}

void BM_GlobalNew_Pair(benchmark::State& state)
{
    for (auto _ : state) {
        // Default initialisation leaves the bytes unset, so the loop times the allocator and not a
        // 64-byte fill.
        Item* p = new Item;
        benchmark::DoNotOptimize(p);
        delete p;
    }
}

void BM_Malloc_Pair(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = std::malloc(kItemSize);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void BM_FixedSizeAllocator_Batch(benchmark::State& state)
{
    std::vector<Item> memory(kBatch);
    ZUB::FixedSizeAllocator pool("bench", memory.data(), kItemSize, kBatch);
    // Sized before the loop so that no growth of this vector is timed.
    std::vector<void*> items(kBatch);
    for (auto _ : state) {
        // Asks for as many items as the pool was built with, so all must be back before the next
        // iteration.
        for (void*& p : items)
            p = pool.Alloc(kItemSize);
        benchmark::DoNotOptimize(items.data());
        for (void* p : items)
            pool.Free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_GlobalNew_Batch(benchmark::State& state)
{
    std::vector<Item*> items(kBatch);
    for (auto _ : state) {
        for (Item*& p : items)
            p = new Item;
        benchmark::DoNotOptimize(items.data());
        // Releases in allocation order, not in reverse, as the other two batches do.
        for (Item* p : items)
            delete p;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Malloc_Batch(benchmark::State& state)
{
    std::vector<void*> items(kBatch);
    for (auto _ : state) {
        for (void*& p : items)
            p = std::malloc(kItemSize);
        benchmark::DoNotOptimize(items.data());
        for (void* p : items)
            std::free(p);
    }
    // One item is an allocation together with its release, as in the other batches, so the rates
    // compare directly.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_FixedSizeAllocator_Pair);
BENCHMARK(BM_GlobalNew_Pair);
BENCHMARK(BM_Malloc_Pair);
BENCHMARK(BM_FixedSizeAllocator_Batch);
BENCHMARK(BM_GlobalNew_Batch);
BENCHMARK(BM_Malloc_Batch);
