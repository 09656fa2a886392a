// Interface text against its reference, in the same run: laying out and
// rasterising 1,000 different words in DejaVu Sans 16 (antialiased) with a
// cold word cache, against FreeType's own loading and rendering of the same
// glyphs in a loop (goal: within 1.5x); and the same layout with a warm word
// cache, where every word is found instead of made (goal: at least 20x
// faster than cold).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ZAD/ui/uiFontFace.h"
#include "ZAD/ui/uiText.h"

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Fixture {
    std::vector<uint8_t> m_Font;
    std::vector<std::string> m_Words;
    int m_nFont = 0;

    Fixture()
    {
        std::ifstream in(kFontPath, std::ios::binary);
        m_Font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ZAD::AddFontMemory(m_Font.data(), m_Font.size(), kFontPath);
        m_nFont = ZAD::CreateFontFace("DejaVu Sans, 16, aa");
        std::mt19937 rng(11);
        const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        while (m_Words.size() < 1000) {
            std::string w(4 + rng() % 6, ' ');
            for (char& c : w)
                c = letters[rng() % letters.size()];
            m_Words.push_back(w + std::to_string(m_Words.size()));
        }
    }
};

Fixture& Get()
{
    static Fixture s_Fixture;
    return s_Fixture;
}

// Lays every word out at a point and rasterises the entries it made.
void LayOutWords(const Fixture& f, std::vector<ZAD::UIL::TextRun>& runs, std::vector<uint32_t>& bits,
                 bool bRasterise)
{
    for (const std::string& w : f.m_Words) {
        runs.clear();
        const int nBefore = ZAD::UIL::GetTextEntryCount();
        ZAD::UIL::LayoutText(runs, w.c_str(), ZUB::Box(ZUB::Point(0, 0), ZUB::Point(0, 0)), f.m_nFont,
                             0xFFFFFFFF);
        if (bRasterise)
            for (int i = nBefore; i < ZAD::UIL::GetTextEntryCount(); ++i)
                ZAD::UIL::RasterizeTextEntry(*ZAD::UIL::GetTextEntry(i), bits);
        benchmark::DoNotOptimize(runs.data());
    }
}

void BM_TextColdCache(benchmark::State& state)
{
    Fixture& f = Get();
    std::vector<ZAD::UIL::TextRun> runs;
    std::vector<uint32_t> bits;
    for (auto _ : state) {
        ZAD::UIL::ClearTextEntries();
        LayOutWords(f, runs, bits, true);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.m_Words.size()));
}
BENCHMARK(BM_TextColdCache)->Unit(benchmark::kMicrosecond);

void BM_TextWarmCache(benchmark::State& state)
{
    Fixture& f = Get();
    std::vector<ZAD::UIL::TextRun> runs;
    std::vector<uint32_t> bits;
    ZAD::UIL::ClearTextEntries();
    LayOutWords(f, runs, bits, true);
    for (auto _ : state)
        LayOutWords(f, runs, bits, true);
    state.SetItemsProcessed(state.iterations() * int64_t(f.m_Words.size()));
}
BENCHMARK(BM_TextWarmCache)->Unit(benchmark::kMicrosecond);

// The reference: FreeType loads and renders every glyph of every word.
void BM_FreeTypeLoadAndRender(benchmark::State& state)
{
    Fixture& f = Get();
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&lib);
    FT_New_Memory_Face(lib, f.m_Font.data(), FT_Long(f.m_Font.size()), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, 16);
    for (auto _ : state)
        for (const std::string& w : f.m_Words)
            for (char c : w) {
                FT_Load_Char(face, FT_ULong(uint8_t(c)), FT_LOAD_RENDER);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
    state.SetItemsProcessed(state.iterations() * int64_t(f.m_Words.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeLoadAndRender)->Unit(benchmark::kMicrosecond);

} // namespace
