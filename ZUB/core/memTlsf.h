// TLSF pool heap: constant-time allocation and release inside one memory
// pool that the caller provides (Two-Level Segregated Fit).
//
// The pool begins with the control structure: a first-level bitmap, one
// second-level bitmap per first level and a 23 x 32 table of free-list
// heads. The rest of the pool is a physical chain of blocks ending with a
// zero-size used sentinel. Every block has a header of two words, the
// pointer to the previous physical block and the size word (bit 0 set while
// the block is free, bit 1 while the previous physical block is free); the
// previous-block pointer lives in the last word of the previous block's
// payload and is valid only while that block is free, so a used block costs
// one word. A free block also holds the pointers to its neighbours in its
// free list. Empty lists point at one static sentinel shared by all pools.
//
// Sizes map to lists in two levels: below 256 bytes all sizes share first
// level 0 and the second level is size / 8; above, the first level is the
// highest set bit of the size minus 7 and the second level the next five
// bits. Allocation rounds the request up to its list boundary, takes the
// first block of the first non-empty list at or above it (two bit scans)
// and splits off the surplus; release merges a block with free physical
// neighbours and files it. Every operation is a few bit scans and list
// updates.
//
// Figures on 64 bits (alignment 8, pointer-sized header words): control
// structure 5,984 bytes; pool overhead 16 bytes; payloads are multiples of
// 8 from 24 bytes up to 2^30; a block is split when at least 32 bytes (a
// header and the smallest payload) remain. A pool has no lock.
#pragma once

#include <cstddef>

namespace ZUB {

using TlsfPool = void*;
// Called per physical block: payload, payload size, used flag, user data.
using TlsfWalker = void (*)(void* pPayload, size_t nSize, bool bUsed, void* pUser);

constexpr size_t kTlsfAlign = 8;
constexpr size_t kTlsfControlSize = 5984;
constexpr size_t kTlsfPoolOverhead = 16;
constexpr size_t kTlsfBlockMin = 24;
constexpr size_t kTlsfBlockMax = size_t(1) << 30;
// The smallest and largest byte counts tlsf_create accepts.
constexpr size_t kTlsfPoolMin = kTlsfControlSize + kTlsfPoolOverhead + kTlsfBlockMin;
constexpr size_t kTlsfPoolMax = kTlsfControlSize + kTlsfPoolOverhead + kTlsfBlockMax;

// Makes a pool over nBytes of pMemory (8-byte aligned): the usable size is
// nBytes rounded down to a multiple of 8 minus the control structure and the
// pool overhead. When that is below 24 or above 2^30 it prints
// "tlsf_create: Pool size must be between %d and %d bytes.\n" on stdout and
// returns null; otherwise the pool, which starts at pMemory.
TlsfPool tlsf_create(void* pMemory, size_t nBytes);

// The smallest fitting block of at least nSize bytes; null when nSize is 0,
// 2^30 or more, or nothing fits.
void* TlsfMalloc(TlsfPool pool, size_t nSize);
// Null is ignored.
void TlsfFree(TlsfPool pool, void* p);
// Null p allocates; nSize 0 frees and returns null; nSize of 2^30 or more,
// or a failed move, returns null and keeps the block. Grows in place into a
// free next block when possible; surplus of 32 bytes or more is released.
void* TlsfRealloc(TlsfPool pool, void* p, size_t nSize);
// Calls walker for every physical block in address order; a null walker
// prints each block with "\t%p %s size: %x\n".
void TlsfWalk(TlsfPool pool, TlsfWalker walker, void* pUser);
// A walker that adds 1 to *(int*)pUser for each block whose size or free
// state disagrees with the neighbouring header.
void TlsfCheckBlock(void* pPayload, size_t nSize, bool bUsed, void* pUser);

} // namespace ZUB
