// Page codecs on one corpus (the engine's own sources and a block of
// mesh-like floats, cut into 32 KiB pages): decoding and encoding throughput
// of LZIS and LZSS beside zlib at levels 1 and 6, and ZLIB pages decoded
// through a page-compressed block against calling zlib directly on the same
// pages. Throughput counts uncompressed bytes; "ratio" is stored / original.
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsLzis.h"
#include "ZUB/fs/fsLzss.h"
#include "ZUB/fs/fsPageCompress.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using ZUB::IBlock;
using ZUB::RCPtr;

// Cuts a fixed in-memory corpus into pages of this size, and codes or decodes them through a
// common function signature. Corpus() builds the bytes once and the benchmarks share them. The
// encode runs time the encoder over the pages; the decode runs encode first, untimed, then have
// DecodesToCorpus check the pages before the clock starts. The block benchmark takes its own
// route, writing the corpus through a compressed block over memory and reading it back page by
// page. Loops may step by kPage without a short last page because the corpus is a whole number of
// pages.
constexpr uint32_t kPage = 32768;

const std::vector<uint8_t>& Corpus()
{
    // Built by the first caller and kept until exit. Callers take the reference before their timed
    // loop, so building it isn't measured.
    static std::vector<uint8_t> s_Corpus = [] {
        std::vector<uint8_t> v;
        namespace fs = std::filesystem;
        fs::path root = fs::path(VELLORA_DATA_DIR).parent_path();
        std::vector<fs::path> files;
        for (const char* szDir : {"ZUB", "ZOK", "Platform"})
            if (fs::exists(root / szDir))
                for (const auto& e : fs::recursive_directory_iterator(root / szDir))
                    if (e.is_regular_file())
                        files.push_back(e.path());
        // Directory iteration has no specified order. Sorting keeps the choice and order of files,
        // and so the ratios, the same from run to run on one source tree.
        std::sort(files.begin(), files.end());
        for (const fs::path& p : files) {
            std::ifstream in(p, std::ios::binary);
            v.insert(v.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Tested after the insert, so the file that crosses 3 MiB (3,145,728 bytes) is kept
            // whole and the sources may run somewhat over.
            if (v.size() > (3u << 20))
                break;
        }
        // The fixed seed makes the noisy column below the same in each run.
        std::mt19937 rng(3);
        for (int i = 0; i < 65536; ++i) {
            // Three interleaved columns that compress differently: a smooth sine, a ramp repeating
            // every 251 entries, and noise from 0 to 0.999. At 12 bytes an entry they add 786,432
            // bytes, exactly 24 pages, so the corpus isn't empty even if no source folder is
            // found.
            float f[3] = {std::sin(i * 0.01f) * 100.0f, float(i % 251), float(rng() % 1000) * 0.001f};
            const uint8_t* p = reinterpret_cast<const uint8_t*>(f);
            v.insert(v.end(), p, p + sizeof(f));
        }
        // Drops the tail that doesn't fill a page: 100,000 bytes would become 3 pages, 98,304
        // bytes. The cut falls in the floats, which come last.
        v.resize(v.size() / kPage * kPage);
        return v;
    }();
    return s_Corpus;
}

struct Encoded {
    // Page i holds the encoded form of the corpus bytes starting at i * kPage; DecodesToCorpus
    // relies on that order.
    std::vector<std::vector<uint8_t>> m_Pages;
    size_t m_nTotal = 0;
};

using EncodeFn = bool (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t&);
using DecodeFn = bool (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t&);

// As in the other zlib wrappers, len goes in as the room at d and comes back as the bytes written.
// zlib wants a uLongf, which can be wider than uint32_t, hence the local copy in place of passing
// len itself.
bool ZlibEncode1(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len)
{
    uLongf out = len;
    bool ok = compress2(d, &out, s, n, 1) == Z_OK;
    len = uint32_t(out);
    return ok;
}
bool ZlibEncode6(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len)
{
    uLongf out = len;
    bool ok = compress2(d, &out, s, n, 6) == Z_OK;
    len = uint32_t(out);
    return ok;
}
bool ZlibDecode(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len)
{
    uLongf out = len;
    bool ok = uncompress(d, &out, s, n) == Z_OK;
    len = uint32_t(out);
    return ok;
}
// Binds the last argument, for which EncodeFn has no place. LzssDecode passes the same value.
bool LzssEncode(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len) { return ZUB::LZSS::Encode(s, n, d, len, 0xC4); }
bool LzssDecode(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len) { return ZUB::LZSS::Decode(s, n, d, len, 0xC4); }
// The parameters are fetched again for each page, so that small cost is part of the timed
// encoding. LzisDecode needs none.
bool LzisEncode(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len)
{
    ZUB::LZIS::Params p;
    ZUB::LZIS::GetMethodParams(2, p);
    return ZUB::LZIS::Encode(s, n, d, len, p);
}
bool LzisDecode(const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len) { return ZUB::LZIS::Decode(s, n, d, len); }

Encoded EncodeAll(EncodeFn fn)
{
    const std::vector<uint8_t>& c = Corpus();
    Encoded e;
    // Room for 66,560 bytes, a little over twice a page, so a page that grows when encoded still
    // has space.
    std::vector<uint8_t> out(2 * kPage + 1024);
    for (size_t at = 0; at < c.size(); at += kPage) {
        // Has to be reset for each page, since the encoder replaces the capacity with the encoded
        // size.
        uint32_t n = uint32_t(out.size());
        fn(c.data() + at, kPage, out.data(), n);
        e.m_Pages.emplace_back(out.begin(), out.begin() + n);
        e.m_nTotal += n;
    }
    return e;
}

void Encode(benchmark::State& state, EncodeFn fn)
{
    const std::vector<uint8_t>& c = Corpus();
    std::vector<uint8_t> out(2 * kPage + 1024);
    size_t nTotal = 0;
    for (auto _ : state) {
        // Restarted on each pass, so that after the loop it holds the size of one encoded corpus.
        // Summed over all iterations, the ratio would grow with their number.
        nTotal = 0;
        for (size_t at = 0; at < c.size(); at += kPage) {
            uint32_t n = uint32_t(out.size());
            if (!fn(c.data() + at, kPage, out.data(), n))
                state.SkipWithError("encode failed");
            nTotal += n;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * c.size()));
    state.counters["ratio"] = double(nTotal) / double(c.size());
}

// Decodes every page once, outside the timing, and compares the bytes with
// the corpus: a decoder that returns the right length with wrong bytes (or
// an encoder whose output does not decode) fails the benchmark instead of
// being timed.
template <class DecodePage>
bool DecodesToCorpus(const Encoded& e, DecodePage decodePage)
{
    const std::vector<uint8_t>& c = Corpus();
    std::vector<uint8_t> out(kPage);
    for (size_t i = 0; i < e.m_Pages.size(); ++i) {
        // Wipes the previous page's output. Without this, a decoder that wrote nothing could pass
        // when two neighbouring pages hold the same bytes.
        std::fill(out.begin(), out.end(), uint8_t(0xA5));
        if (!decodePage(e.m_Pages[i], out) || std::memcmp(out.data(), c.data() + i * kPage, kPage) != 0)
            return false;
    }
    // The loop only looks at pages that exist, so an empty or short set would pass it. This makes
    // sure the pages cover the whole corpus.
    return e.m_Pages.size() * kPage == c.size();
}

void Decode(benchmark::State& state, EncodeFn enc, DecodeFn dec)
{
    Encoded e = EncodeAll(enc);
    std::vector<uint8_t> out(kPage);
    // Adapts dec to the page callback. A successful return isn't enough: the decoded length must
    // also be a full page.
    const bool whole = DecodesToCorpus(e, [&](const std::vector<uint8_t>& page, std::vector<uint8_t>& to) {
        uint32_t n = kPage;
        return dec(page.data(), uint32_t(page.size()), to.data(), n) && n == kPage;
    });
    if (!whole) {
        state.SkipWithError("decoded bytes differ from the corpus");
        return;
    }
    for (auto _ : state) {
        for (const auto& page : e.m_Pages) {
            uint32_t n = kPage;
            if (!dec(page.data(), uint32_t(page.size()), out.data(), n) || n != kPage)
                state.SkipWithError("decode failed");
            // Makes the decoded buffer count as used, so that the compiler can't drop the work
            // that fills it.
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Corpus().size()));
    state.counters["ratio"] = double(e.m_nTotal) / double(Corpus().size());
}

void BM_Encode_Zlib1(benchmark::State& s) { Encode(s, ZlibEncode1); }
void BM_Encode_Zlib6(benchmark::State& s) { Encode(s, ZlibEncode6); }
void BM_Encode_LZSS(benchmark::State& s) { Encode(s, LzssEncode); }
void BM_Encode_LZIS(benchmark::State& s) { Encode(s, LzisEncode); }
void BM_Decode_Zlib1(benchmark::State& s) { Decode(s, ZlibEncode1, ZlibDecode); }
void BM_Decode_Zlib6(benchmark::State& s) { Decode(s, ZlibEncode6, ZlibDecode); }
void BM_Decode_LZSS(benchmark::State& s) { Decode(s, LzssEncode, LzssDecode); }
void BM_Decode_LZIS(benchmark::State& s) { Decode(s, LzisEncode, LzisDecode); }

// ZLIB pages read sequentially through a page-compressed block over memory,
// against zlib's inflate (uncompress) on the same pages.
void BM_ZlibBlock_Read(benchmark::State& state)
{
    const std::vector<uint8_t>& c = Corpus();
    RCPtr<IBlock> pMem, pBlock;
    ZUB::CreateMemBlock(pMem, 65536);
    ZUB::CreateZlibBlock(pBlock, pMem);
    pBlock->SetSize(uint32_t(c.size()));
    pBlock->Write(0, c.data(), uint32_t(c.size()));
    // Flushed and released before pMem is opened again, so the reads below go through a block
    // opened on what the memory holds and not through the one that wrote it.
    pBlock->Flush();
    pBlock.Reset();
    std::vector<uint8_t> out(kPage);
    ZUB::OpenZlibBlock(pBlock, pMem);
    // An untimed pass that compares content; the timed loop checks only the result of Read, where
    // non-zero means failure.
    for (uint32_t at = 0; at < c.size(); at += kPage)
        if (pBlock->Read(at, out.data(), kPage) || std::memcmp(out.data(), c.data() + at, kPage) != 0) {
            state.SkipWithError("the block's pages differ from the corpus");
            return;
        }
    pBlock.Reset();
    for (auto _ : state) {
        // Opening and releasing the block are inside the timing, so their cost is spread over the
        // pages of one pass.
        ZUB::OpenZlibBlock(pBlock, pMem);
        for (uint32_t at = 0; at < c.size(); at += kPage)
            if (pBlock->Read(at, out.data(), kPage))
                state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
        pBlock.Reset();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * c.size()));
}

void BM_ZlibInflate_Direct(benchmark::State& state)
{
    // Captures nothing, so it converts to the plain function pointer EncodeAll takes.
    Encoded e = EncodeAll([](const uint8_t* s, uint32_t n, uint8_t* d, uint32_t& len) {
        uLongf out = len;
        bool ok = compress2(d, &out, s, n, Z_DEFAULT_COMPRESSION) == Z_OK;
        len = uint32_t(out);
        return ok;
    });
    const bool whole = DecodesToCorpus(e, [](const std::vector<uint8_t>& page, std::vector<uint8_t>& to) {
        // Kept as uLongf from the start, so the direct path has no length conversion around the
        // zlib call.
        uLongf n = kPage;
        return uncompress(to.data(), &n, page.data(), uLong(page.size())) == Z_OK && n == kPage;
    });
    if (!whole) {
        state.SkipWithError("inflated bytes differ from the corpus");
        return;
    }
    std::vector<uint8_t> out(kPage);
    for (auto _ : state) {
        for (const auto& page : e.m_Pages) {
            uLongf n = kPage;
            uncompress(out.data(), &n, page.data(), uLong(page.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Corpus().size()));
}

// Unit only sets how the times are displayed; it has no effect on what is measured.
BENCHMARK(BM_Encode_Zlib1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Zlib6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_LZSS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_LZIS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Zlib1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Zlib6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_LZSS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_LZIS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibBlock_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate_Direct)->Unit(benchmark::kMillisecond);

} // namespace
