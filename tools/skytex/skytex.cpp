// skytex: the sky textures of the sample game, computed.
//
//   skytex <folder>
//
// writes <folder>/meadow.tga, the band: 1024 x 128 texels (eight times as
// wide as high, so it goes once round the sky), rows top first from +30 to
// -10 degrees of elevation: a blue that pales towards the horizon, soft
// clouds above it and a range of distant blue-grey hills just below it, every
// feature a sum of waves whose counts round the band are whole, so the
// band closes on itself; <folder>/meadow.top.tga, 64 x 64 texels of the
// band's top colour for the cap above; and <folder>/cloud.tga, a 128 x 32
// soft white cloud with alpha for a sky sprite. 24- and 32-bit TGA, rows
// top first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kWidth = 1024;
constexpr int kHeight = 128;
// Row of the horizon: elevation 0 between +30 (row 0) and -10 degrees,
// linear in the height on the sky cylinder (tangent of the elevation).
const double kHorizon = kHeight * std::tan(30.0 * kTwoPi / 360.0) /
                        (std::tan(30.0 * kTwoPi / 360.0) + std::tan(10.0 * kTwoPi / 360.0));

struct Rgb {
    double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const Rgb kTop{62, 118, 196};
const Rgb kHaze{196, 218, 236};
const Rgb kHills{112, 136, 150};
const Rgb kCloud{250, 250, 252};

// A sum of waves along the band (u in 0..1), whole counts round it.
double Waves(double u, const double (*w)[3], int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += w[i][1] * std::sin(kTwoPi * (w[i][0] * u + w[i][2]));
    return s;
}

Rgb Band(int x, int y)
{
    const double u = (x + 0.5) / kWidth, v = y + 0.5;
    // The sky: blue above, haze at the horizon.
    Rgb c = Mix(kTop, kHaze, std::pow(v / kHorizon, 1.6));
    // Clouds: a wavy layer a little above the horizon.
    static const double cloudWaves[][3] = {{3, 1.0, 0.1}, {7, 0.6, 0.4}, {13, 0.35, 0.7}, {29, 0.2, 0.2}};
    // Clouds: a high wavy layer and a low one a few degrees over the hills.
    const double cover = Waves(u, cloudWaves, 4) - 0.1;
    const double high = kHorizon * 0.55 + 4.0 * std::sin(kTwoPi * (5 * u + 0.3));
    const double low = kHorizon - 10.0 + 2.0 * std::sin(kTwoPi * (7 * u + 0.6));
    const double layer = std::exp(-std::pow((v - high) / (kHorizon * 0.16), 2.0)) +
                         0.7 * std::exp(-std::pow((v - low) / 3.5, 2.0));
    c = Mix(c, kCloud, std::clamp(cover, 0.0, 1.0) * std::min(layer, 1.0) * 0.8);
    // The hills: a distant range just below the horizon.
    static const double hillWaves[][3] = {{2, 2.5, 0.0}, {5, 1.6, 0.3}, {9, 1.0, 0.6}, {17, 0.5, 0.15}};
    const double ridge = kHorizon + 1.0 + (Waves(u, hillWaves, 4) + 5.6) * 0.5;
    if (v > ridge)
        c = Mix(kHills, kHaze, (v - ridge) / (kHeight - ridge) * 0.6);
    return c;
}

void Put(std::string& s, const Rgb& c, int nAlpha)
{
    s += char(std::lround(c.b)), s += char(std::lround(c.g)), s += char(std::lround(c.r));
    if (nAlpha >= 0)
        s += char(nAlpha);
}

std::string Header(int w, int h, int nBits)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w & 0xFF), s[13] = char(w >> 8), s[14] = char(h & 0xFF), s[15] = char(h >> 8), s[16] = char(nBits);
    s[17] = char(0x20 | (nBits == 32 ? 8 : 0)); // rows top first; 8 alpha bits
    return s;
}

bool Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "skytex: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: skytex <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "skytex: cannot make %s\n", folder.string().c_str());
        return 1;
    }
    std::string band = Header(kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            Put(band, Band(x, y), -1);
    std::string top = Header(64, 64, 24);
    for (int i = 0; i < 64 * 64; ++i)
        Put(top, kTop, -1);
    // The cloud: an ellipse of soft edge, lumpy along its top.
    std::string cloud = Header(128, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x) {
            const double dx = (x + 0.5 - 64.0) / 60.0, dy = (y + 0.5 - 20.0) / 11.0;
            const double lump = 0.25 * std::sin(kTwoPi * 3.0 * x / 128.0) * (dy < 0.0 ? 1.0 : 0.0);
            const double d = std::sqrt(dx * dx + dy * dy) - lump;
            const int a = int(std::lround(std::clamp((1.0 - d) * 3.0, 0.0, 1.0) * 220.0));
            Put(cloud, Mix(kCloud, kHaze, dy * 0.5 + 0.3), a);
        }
    return Write(folder / "meadow.tga", band) && Write(folder / "meadow.top.tga", top) &&
                   Write(folder / "cloud.tga", cloud)
               ? 0
               : 1;
}
