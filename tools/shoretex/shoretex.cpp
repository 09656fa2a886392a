// shoretex: the shore wave frames of the sample game, computed.
//
//   shoretex <folder>
//
// writes <folder>/wave0000.tga ... wave0040.tga: one cycle of a breaking
// wave as 64 x 32 32-bit TGAs. u runs along the shore (the frames tile in
// u), v across the band: 0 at its outer edge, 1 on the shoreline. Each
// frame holds a line of white foam that rolls from the outer edge up to
// the shoreline over the cycle, wavering along the shore and thinning as
// it arrives, over churned water that thickens toward the shore; its
// alpha carries the foam.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kFrames = 41;
constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr double kTwoPi = 6.283185307179586;

bool WriteFrame(const std::string& path, int nFrame)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(kWidth), s[14] = char(kHeight), s[16] = 32, s[17] = 8;
    const double phase = double(nFrame) / kFrames;
    // Rows bottom up: row y is v = (y + 0.5) / height.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double v = (y + 0.5) / kHeight, u = double(x) / kWidth;
            const double crest = phase + 0.06 * std::sin(kTwoPi * (2.0 * u + phase)) +
                                 0.03 * std::sin(kTwoPi * (5.0 * u - 2.0 * phase));
            const double d = (v - crest) / (0.16 * (1.0 - 0.4 * phase));
            const double foam = std::exp(-d * d) * (1.0 - 0.3 * phase);
            // Churned water all across the band, thickest on the shore, and
            // a wash behind the crest, toward the open water.
            const double churn = 0.45 * v;
            const double wash = v < crest ? 0.3 * std::exp(-(crest - v) * 6.0) * (1.0 - phase) : 0.0;
            const double a = std::fmin(1.0, foam + churn + wash);
            const uint8_t grey = uint8_t(200.0 + 55.0 * foam);
            s += char(grey), s += char(grey), s += char(grey);
            s += char(uint8_t(std::lround(a * 255.0)));
        }
    std::ofstream out(path, std::ios::binary);
    out << s;
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: shoretex <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (int i = 0; i < kFrames; ++i) {
        char sz[32];
        std::snprintf(sz, sizeof(sz), "/wave%04d.tga", i);
        if (!WriteFrame(folder + sz, i)) {
            std::fprintf(stderr, "shoretex: cannot write %s%s\n", folder.c_str(), sz);
            return 1;
        }
    }
    return 0;
}
