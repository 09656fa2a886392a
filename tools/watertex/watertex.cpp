// watertex: the water bump textures of the sample game, computed.
//
//   watertex <folder> [frames]
//
// writes <folder>/Waves/water_0000.dds ... water_00NN.dds (frames, 65 by
// default: one cycle of the water animation) and
// <folder>/global-bump.norm.tga. Each frame is a 64 x 64 tangent-space
// normal map (A8R8G8B8 DDS, blue up) of a few sine waves whose wave
// numbers are whole, so the map tiles, and whose phases advance by whole
// turns over the cycle, so the last frame leads back to the first. The
// global bump is a 128 x 128 24-bit TGA of slower, wider waves.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Wave {
    int kx, ky;     // whole waves across the map
    int turns;      // phase turns over the cycle
    double height;  // amplitude (texels)
};

const Wave kFrameWaves[] = {{3, 1, 1, 0.9}, {-2, 3, 2, 0.6}, {5, -2, 3, 0.35}, {1, 6, -2, 0.25}};
const Wave kGlobalWaves[] = {{1, 1, 0, 3.0}, {2, -1, 0, 2.0}, {-1, 3, 0, 1.2}};
constexpr double kTwoPi = 6.283185307179586;

// Bytes blue, green, red, alpha of the normal at (x, y) of an n x n map.
void Normal(const Wave* pWaves, int nWaves, int n, int x, int y, double phase, uint8_t out[4])
{
    double dx = 0.0, dy = 0.0;
    for (int i = 0; i < nWaves; ++i) {
        const Wave& w = pWaves[i];
        const double a = kTwoPi * (w.kx * x + w.ky * y) / n + kTwoPi * w.turns * phase;
        const double c = std::cos(a) * w.height * kTwoPi / n;
        dx += c * w.kx;
        dy += c * w.ky;
    }
    const double r = 1.0 / std::sqrt(dx * dx + dy * dy + 1.0);
    auto pack = [](double v) { return uint8_t(std::lround((v + 1.0) * 127.5)); };
    out[0] = pack(r);
    out[1] = pack(-dy * r);
    out[2] = pack(-dx * r);
    out[3] = 255;
}

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

std::string Dds(int n, double phase)
{
    std::string s = "DDS ";
    // Size, flags (caps, height, width, pitch, pixel format), height,
    // width, pitch, depth, levels, 11 reserved words; the pixel format
    // (size, RGB with alpha, no FourCC, 32 bits, masks R, G, B, A); caps
    // (texture), three more caps words and one reserved.
    const uint32_t head[31] = {124, 0x100F, uint32_t(n), uint32_t(n), uint32_t(n * 4), 0, 1, 0, 0, 0, 0, 0,
                               0,   0,      0,           0,           0,              0, 32, 0x41, 0, 32,
                               0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0x1000, 0, 0, 0, 0};
    for (uint32_t v : head)
        Put32(s, v);
    uint8_t px[4];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            Normal(kFrameWaves, 4, n, x, y, phase, px);
            s.append(reinterpret_cast<const char*>(px), 4);
        }
    return s;
}

std::string Tga(int n)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(n & 0xFF), s[13] = char(n >> 8), s[14] = char(n & 0xFF), s[15] = char(n >> 8), s[16] = 24;
    s[17] = 0x20; // rows top first
    uint8_t px[4];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            Normal(kGlobalWaves, 3, n, x, y, 0.0, px);
            s.append(reinterpret_cast<const char*>(px), 3);
        }
    return s;
}

bool Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "watertex: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: watertex <folder> [frames]\n");
        return 2;
    }
    const int nFrames = argc == 3 ? std::atoi(argv[2]) : 65;
    if (nFrames < 1 || nFrames > 100) {
        std::fprintf(stderr, "watertex: frames must be 1 to 100\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder / "Waves", ec);
    if (ec) {
        std::fprintf(stderr, "watertex: cannot make %s\n", (folder / "Waves").string().c_str());
        return 1;
    }
    for (int i = 0; i < nFrames; ++i) {
        char szName[32];
        std::snprintf(szName, sizeof(szName), "water_00%02d.dds", i);
        if (!Write(folder / "Waves" / szName, Dds(64, double(i) / nFrames)))
            return 1;
    }
    return Write(folder / "global-bump.norm.tga", Tga(128)) ? 0 : 1;
}
