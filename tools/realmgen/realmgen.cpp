// realmgen [options] <folder> [name]: writes a small realm into the folder:
// a terrain of rolling hills, 65 x 65 samples unless --size says otherwise,
// shifted by --seed, or heights read from a grey image with --heightmap
// ("<name>.terrain", base layer), its visible layer
// with ridges stored XORed against the base (".visible.terrain"), a pond
// (".water"), terrain types by height (".type"), the passability grids
// computed from all of it (".grid.land", ".grid.watr", ".grid.gate",
// ".grid.road" and the sailable ".deepwatr") and "mapdata.lua".
//
// realmgen --textures <folder> writes the sample's terrain-type textures
// instead: "grass.dds", "sand.dds", "rock.dds" and the rock's normal map
// "rock_n.dds", 64 x 64 A8R8G8B8 with their mipmaps, tileable noise made
// here (the scripts' TerrainTextures name them under "terrain/").
//
// Files are written into a private folder inside the target and renamed
// into place one by one, so concurrent builds never see half-written files.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZOK/world/geTerrain.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"

namespace {

// Both limits have the form 16 * n + 1 that --size demands: 65 is n = 4 and 4097 is n = 256.
constexpr int kDefaultSamples = 65;
constexpr int kMaxSamples = 4097;

constexpr const char* kUsage =
    "usage: realmgen [--size <samples>] [--seed <number>] [--heightmap <image>] <folder> [name]\n"
    "Writes a realm's terrain files and mapdata.lua into <folder> (made when missing), named\n"
    "<name>.terrain and so on (name: \"meadow\"). A realm folder is named by a world's realms.xml.\n"
    "  --size <samples>    heights per side, 16 * n + 1 from 17 to 4097 (65: 64 x 200 = 12800 units)\n"
    "  --seed <number>     shifts the rolling hills (0: the sample's own)\n"
    "  --heightmap <image> heights from a grey image instead of hills: binary PGM (P5, 8 or 16 bits)\n"
    "                      or uncompressed TGA (grey or colour, its first channel), scaled to the size;\n"
    "                      black is height 0, white 2550 (8-bit) or 65535 / 25 (16-bit)\n"
    "       realmgen --textures <folder>\n"
    "Writes the sample's terrain-type textures (grass.dds, sand.dds, rock.dds, rock_n.dds) into <folder>.\n";

// Returns the exit code, so a caller can report and leave in one statement. A wrong number of
// arguments exits with 2 instead.
int Fail(const std::string& what)
{
    std::fprintf(stderr, "realmgen: %s\n", what.c_str());
    return 1;
}

// A grey image as heights, row 0 at the top.
struct HeightImage {
    int m_nWidth = 0, m_nHeight = 0;
    // Row by row, m_nWidth * m_nHeight entries, already scaled from grey to terrain height units.
    std::vector<int> m_Heights;
};

// Reads a binary PGM or an uncompressed TGA; the reason when it cannot.
std::string ReadHeightImage(const std::string& path, HeightImage& image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot open the height map " + path;
    // The format is told from the content, with the P5 mark tried first; the file's extension
    // plays no part. An empty string returned means success.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '5') {
        // "P5 <width> <height> <max>" then one whitespace byte and the samples.
        size_t i = 2;
        int fields[3] = {0, 0, 0};
        for (int& field : fields) {
            // Whitespace and comments may stand before each number. A comment is skipped up to its
            // newline, which the next turn takes as whitespace.
            while (i < bytes.size() && (std::isspace(bytes[i]) || bytes[i] == '#')) {
                if (bytes[i] == '#')
                    while (i < bytes.size() && bytes[i] != '\n')
                        ++i;
                else
                    ++i;
            }
            if (i >= bytes.size() || !std::isdigit(bytes[i]))
                return path + ": not a binary PGM header";
            // Taking digits stops once the value reaches 1000000, so a field stays below ten
            // million and cannot overflow an int; the range test below refuses such a number.
            while (i < bytes.size() && std::isdigit(bytes[i]) && field < 1000000)
                field = field * 10 + (bytes[i++] - '0');
        }
        // Skips exactly one byte, because the first sample may itself have the value of a space or
        // newline.
        ++i;
        const int w = fields[0], h = fields[1], nMax = fields[2];
        const size_t nBytesPer = nMax > 255 ? 2 : 1;
        // The position can be one past the end after a header without data; std::min keeps the
        // unsigned subtraction from wrapping to a huge size.
        if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || nMax <= 0 || nMax > 65535 ||
            bytes.size() - std::min(i, bytes.size()) < size_t(w) * size_t(h) * nBytesPer)
            return path + ": the PGM's size does not match its data";
        image = {w, h, std::vector<int>(size_t(w) * size_t(h))};
        for (size_t n = 0; n < image.m_Heights.size(); ++n) {
            // Two-byte samples have the high byte first.
            const int v = nBytesPer == 2 ? bytes[i + 2 * n] << 8 | bytes[i + 2 * n + 1] : bytes[i + n];
            image.m_Heights[n] = nBytesPer == 2 ? v * 65535 / nMax / 25 : v * 255 / nMax * 10;
        }
        return std::string();
    }
    // Byte 2 is the image type, 2 for colour and 3 for grey, and byte 1 is 0 when there is no
    // colour map. Run-length types fall through to the refusal at the end.
    if (bytes.size() >= 18 && (bytes[2] == 2 || bytes[2] == 3) && bytes[1] == 0) {
        // The sizes are stored low byte first: bytes 1, 1 mean 257.
        const int w = bytes[12] | bytes[13] << 8, h = bytes[14] | bytes[15] << 8;
        const int nPixelBytes = bytes[16] / 8;
        // Byte 0 is the length of an optional identification field between the 18-byte header and
        // the pixels.
        const size_t nStart = 18 + size_t(bytes[0]);
        if (w <= 0 || h <= 0 || nPixelBytes < 1 || nPixelBytes > 4 ||
            bytes.size() < nStart + size_t(w) * size_t(h) * size_t(nPixelBytes))
            return path + ": the TGA's size does not match its data";
        // This descriptor bit says the first stored row is the top one. Without it rows run from
        // the bottom, so in an image 4 high, output row 0 comes from stored row 3.
        const bool bTopFirst = (bytes[17] & 0x20) != 0;
        image = {w, h, std::vector<int>(size_t(w) * size_t(h))};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int row = bTopFirst ? y : h - 1 - y;
                // Colour pixels are B, G, R: the red channel stands for grey.
                const size_t at = nStart + (size_t(row) * size_t(w) + size_t(x)) * size_t(nPixelBytes);
                image.m_Heights[size_t(y) * size_t(w) + size_t(x)] = bytes[at + (nPixelBytes >= 3 ? 2 : 0)] * 10;
            }
        return std::string();
    }
    return path + ": not a binary PGM (P5) or an uncompressed TGA";
}

// Needs an allocated terrain. Heights are filled first because the terrain types are chosen from
// them; with a null image the hills are used and with an image the seed has no effect.
void Fill(ZOK::Terrain& terrain, unsigned nSeed, const HeightImage* pImage)
{
    const int w = terrain.GetWidth(), h = terrain.GetHeight();
    // The seed moves the hills' phases; 0 keeps the sample's terrain.
    const double fPhaseX = (nSeed % 1000) * 0.37, fPhaseY = (nSeed / 1000 % 1000) * 0.53;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The seed's last three digits shift x and the next three shift y: seed 1234 gives 234
            // * 0.37 = 86.58 and 1 * 0.53. Along x, a full wave is about 50 samples long.
            const double fx = x / 8.0 + fPhaseX, fy = y / 8.0 + fPhaseY;
            // Stays between 500 and 1300, a span that holds both type thresholds below, 650 and
            // 1200.
            int base = static_cast<int>(900 + 400 * std::sin(fx) * std::cos(fy * 0.7));
            if (pImage) {
                // Maps the first sample to the first column and the last to the last, rounding
                // down between them: with 65 samples and an image 257 wide, x = 1 reads column 4
                // and x = 64 column 256. The 64-bit product cannot overflow.
                const int ix = int(int64_t(x) * (pImage->m_nWidth - 1) / std::max(w - 1, 1));
                const int iy = int(int64_t(y) * (pImage->m_nHeight - 1) / std::max(h - 1, 1));
                // The cap leaves room for the ridge, so base + 40 still fits in 16 bits.
                base = std::min(pImage->m_Heights[size_t(iy) * size_t(pImage->m_nWidth) + size_t(ix)], 65535 - 40);
            }
            // Every sixteenth diagonal is raised in the visible layer alone, so the two layers
            // differ there and are equal elsewhere.
            const int ridge = (x + y) % 16 == 0 ? 40 : 0;
            terrain.GetBaseHeights()[y * w + x] = static_cast<uint16_t>(base);
            terrain.GetVisibleHeights()[y * w + x] = static_cast<uint16_t>(base + ridge);
        }
    // A pond in the low ground around (3000, 6000).
    for (int y = 0; y < terrain.GetWaterHeight(); ++y)
        for (int x = 0; x < terrain.GetWaterWidth(); ++x) {
            const int dx = x * 800 - 3000, dy = y * 800 - 6000;
            if (dx * dx + dy * dy < 2400 * 2400)
                terrain.GetWaterHeights()[y * terrain.GetWaterWidth() + x] = 1000;
        }
    // Grass, sand near the water's level, rock on the heights.
    for (int y = 0; y < terrain.GetCellsY(); ++y)
        for (int x = 0; x < terrain.GetCellsX(); ++x) {
            // A cell is judged by the height sample with its own x and y. Heights advance by w per
            // row and types by GetCellsX(), so the two indices must not be swapped.
            const int height = terrain.GetBaseHeights()[y * w + x];
            // Height 1000 becomes 0 (grass), 600 becomes 1 (sand) and 1250 becomes 2 (rock).
            const uint8_t type = height > 1200 ? 2 : (height < 650 ? 1 : 0);
            terrain.GetLoadedTypes()[y * terrain.GetCellsX() + x] = type;
            terrain.GetTypes()[y * terrain.GetCellsX() + x] = type;
        }
}

// Tileable value noise in 0..1 over a 64 x 64 texture, cells of the period.
float Noise(int x, int y, int nPeriod, unsigned nSeed)
{
    // A repeatable pseudo-random value for a lattice point. Coordinates are folded into the
    // period, so column nPeriod equals column 0 and the right edge meets the left; adding the
    // period before the second remainder turns -1 into 3 for a period of 4.
    auto hash = [&](int i, int j) {
        uint32_t h = uint32_t((i % nPeriod + nPeriod) % nPeriod) * 73856093u ^
                     uint32_t((j % nPeriod + nPeriod) % nPeriod) * 19349663u ^ nSeed * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return float(h & 0xFFFF) / 65535.0f;
    };
    // Texel 10 with a period of 8 lies at 1.25: a quarter of the way from lattice column 1 to
    // column 2.
    const float fx = float(x) * float(nPeriod) / 64.0f, fy = float(y) * float(nPeriod) / 64.0f;
    const int i = int(fx), j = int(fy);
    const float u = fx - float(i), v = fy - float(j);
    // The curve is flat at 0 and 1, which hides the lattice lines that a straight blend would
    // show. A fraction of 0.25 becomes about 0.156.
    const float su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
    const float a = hash(i, j) + (hash(i + 1, j) - hash(i, j)) * su;
    const float b = hash(i, j + 1) + (hash(i + 1, j + 1) - hash(i, j + 1)) * su;
    return a + (b - a) * sv;
}

// A DDS file of 64 x 64 B, G, R, A texels and its box-filtered mipmaps.
std::vector<uint8_t> Dds(std::vector<uint8_t> level)
{
    // Four bytes of magic and the 124-byte header; fields not set below stay zero. The level is
    // taken by value because the loop replaces it with ever smaller ones.
    std::vector<uint8_t> out(128, 0);
    auto put = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 0x20534444); // "DDS "
    put(4, 124);
    // The flags state which fields are valid: 0x1007 for caps, height, width and pixel format,
    // 0x20000 for the mipmap count and 0x8 for the pitch.
    put(8, 0x1007 | 0x20000 | 0x8);
    put(12, 64);
    put(16, 64);
    put(20, 64 * 4);
    // Seven levels: 64, 32, 16, 8, 4, 2 and 1. This has to agree with the loop below.
    put(28, 7);
    put(76, 32);
    // Uncompressed RGB with an alpha channel.
    put(80, 0x41);
    put(88, 32);
    // The masks apply to a little-endian 32-bit texel: red in 0xFF0000 is its third byte, which
    // matches the B, G, R, A order of the data.
    put(92, 0xFF0000);
    put(96, 0xFF00);
    put(100, 0xFF);
    put(104, 0xFF000000);
    // Marks the surface as a texture with mipmaps, in addition to the count above.
    put(108, 0x1000 | 0x400000 | 0x8);
    // Levels follow each other from large to small without padding. Together they have 5461
    // texels, so a file is 128 + 21844 = 21972 bytes long.
    for (int n = 64; n >= 1; n /= 2) {
        out.insert(out.end(), level.begin(), level.end());
        if (n == 1)
            break;
        std::vector<uint8_t> half(size_t(n / 2) * size_t(n / 2) * 4);
        for (int y = 0; y < n / 2; ++y)
            for (int x = 0; x < n / 2; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    // k / 2 picks the row and k % 2 the column of the 2 x 2 block. The average is
                    // rounded down: 10, 11, 11, 11 gives 10.
                    for (int k = 0; k < 4; ++k)
                        sum += level[(size_t(2 * y + k / 2) * size_t(n) + size_t(2 * x + k % 2)) * 4 + size_t(c)];
                    half[(size_t(y) * size_t(n / 2) + size_t(x)) * 4 + size_t(c)] = uint8_t(sum / 4);
                }
        level.swap(half);
    }
    return out;
}

// Grass, sand and rock: a base colour shaded by two octaves of noise; the
// rock's normal map from the slopes of its own noise.
bool WriteTerrainTextures()
{
    // The period is the number of coarse noise cells along a side, and the contrast is the largest
    // relative change in brightness.
    struct Kind {
        const char* m_szName;
        int m_nR, m_nG, m_nB;
        int m_nPeriod;
        float m_fContrast;
    } kinds[] = {{"grass.dds", 74, 128, 46, 8, 0.35f}, {"sand.dds", 196, 176, 128, 16, 0.15f},
                 {"rock.dds", 128, 124, 118, 4, 0.45f}};
    for (const Kind& k : kinds) {
        std::vector<uint8_t> texels(64 * 64 * 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // The weights add up to 1, so n stays in 0..1. The second octave is four times
                // finer and has its own seed: rock combines periods 4 and 16.
                const float n = 0.65f * Noise(x, y, k.m_nPeriod, 1) + 0.35f * Noise(x, y, k.m_nPeriod * 4, 2);
                // Maps noise 0.5 to the plain colour and the extremes to 1 - contrast and 1 +
                // contrast. Grass green, 128 at 0.35, runs from 83 to 172.
                const float f = 1.0f + (n - 0.5f) * 2.0f * k.m_fContrast;
                uint8_t* p = &texels[size_t(y * 64 + x) * 4];
                p[0] = uint8_t(std::clamp(int(float(k.m_nB) * f), 0, 255));
                p[1] = uint8_t(std::clamp(int(float(k.m_nG) * f), 0, 255));
                p[2] = uint8_t(std::clamp(int(float(k.m_nR) * f), 0, 255));
                p[3] = 255;
            }
        const std::vector<uint8_t> bytes = Dds(texels);
        // The bare name lands in the current directory, which main has changed to the staging
        // folder.
        std::ofstream out(k.m_szName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return false;
    }
    std::vector<uint8_t> normals(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Slopes come from the neighbours on both sides. Period 4 and seed 1 are those of the
            // rock's coarse octave, so the bumps follow its shading; changing one without the
            // other would separate them.
            const float dx = Noise(x + 1, y, 4, 1) - Noise(x - 1, y, 4, 1);
            const float dy = Noise(x, y + 1, 4, 1) - Noise(x, y - 1, 4, 1);
            // The normal leans away from rising ground; the factor 6 sets how steep the relief
            // looks, and r scales the vector to length 1.
            const float nx = -dx * 6.0f, ny = -dy * 6.0f, r = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
            uint8_t* p = &normals[size_t(y * 64 + x) * 4];
            // Stores z, y, x as B, G, R, with -1..1 mapped to 0..255. Flat ground (0, 0, 1)
            // becomes 255, 128, 128.
            p[0] = uint8_t(std::lround((r + 1.0f) * 127.5f));
            p[1] = uint8_t(std::lround((ny * r + 1.0f) * 127.5f));
            p[2] = uint8_t(std::lround((nx * r + 1.0f) * 127.5f));
            p[3] = 255;
        }
    const std::vector<uint8_t> bytes = Dds(normals);
    std::ofstream out("rock_n.dds", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

// A whole decimal number from min to max; false otherwise.
bool ReadNumber(const char* szText, long nMin, long nMax, long& nOut)
{
    char* pEnd = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    nOut = std::strtol(szText, &pEnd, 10);
    // Refuses empty text, trailing characters as in "65x", and values outside the range. nOut is
    // written in these cases too, so callers must go by the result.
    return *szText && !*pEnd && errno == 0 && nOut >= nMin && nOut <= nMax;
}

// Reads the arguments and the height map, changes into a staging folder, creates all files there
// under bare names and moves them into the target at the end.
int main(int argc, char** argv)
{
    std::vector<std::string> args;
    long nSamples = kDefaultSamples, nSeed = 0;
    std::string heightmap;
    bool bTextures = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches none of the value branches and ends up in the
        // unknown-option one.
        const bool bValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--size" && bValue) {
            // 81 passes, as 80 is a multiple of 16; 80 does not.
            if (!ReadNumber(argv[++i], 17, kMaxSamples, nSamples) || (nSamples - 1) % 16 != 0)
                return Fail(std::string("--size ") + argv[i] + ": the size is 16 * n + 1 samples, from 17 to 4097");
        } else if (arg == "--seed" && bValue) {
            if (!ReadNumber(argv[++i], 0, 999999999, nSeed))
                return Fail(std::string("--seed ") + argv[i] + ": the seed is a whole number from 0 to 999999999");
        } else if (arg == "--textures") {
            bTextures = true;
        } else if (arg == "--heightmap" && bValue) {
            heightmap = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fputs(kUsage, stderr);
            return Fail("unknown option or missing value: " + arg);
        } else {
            args.push_back(arg);
        }
    }
    if (args.empty() || args.size() > 2 || (bTextures && args.size() != 1)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Loaded before the change of directory below, so that a relative path still counts from the
    // caller's folder.
    HeightImage image;
    if (!heightmap.empty()) {
        const std::string error = ReadHeightImage(heightmap, image);
        if (!error.empty())
            return Fail(error);
    }
    const int kSamples = static_cast<int>(nSamples);
    const std::string name = args.size() > 1 ? args[1] : "meadow";
    // The name becomes the start of each terrain file's name, and a slash would lead out of the
    // staging folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return Fail("the name " + name + " is a file name, without '/'");
    namespace fs = std::filesystem;
    // Made absolute before chdir, since the renames at the end use it from another directory.
    const fs::path target = fs::absolute(args[0]);
    // Lies inside the target so that moving a file is a plain rename, and carries the process id
    // so that runs at the same time do not share it.
    const fs::path stage = target / (".realmgen-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(stage, ec);
    if (ec || chdir(stage.c_str()) != 0)
        return Fail("cannot make the staging folder");

    if (bTextures) {
        if (!WriteTerrainTextures())
            return Fail("a texture could not be written");
        for (const auto& entry : fs::directory_iterator(stage)) {
            fs::rename(entry.path(), target / entry.path().filename(), ec);
            if (ec)
                return Fail("cannot move a file into place");
        }
        // Removes the folder only if it is empty; the result is ignored, as the textures are in
        // place by now.
        fs::remove(stage, ec);
        return 0;
    }
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    if (ZUB::CreateNativeFS(pNative))
        return Fail("no native file system");
    ZUB::FS::SetRoot(pNative);

    ZOK::Terrain terrain;
    if (!terrain.Allocate(kSamples, kSamples))
        return Fail("no memory for a terrain of " + std::to_string(kSamples) + " samples");
    Fill(terrain, static_cast<unsigned>(nSeed), heightmap.empty() ? nullptr : &image);
    terrain.ResetPassGrids();
    // Passability is rebuilt again after ComputeSailableWater, so the grids saved below come from
    // a pass made with that result in place.
    terrain.RebuildPassability(terrain.GetBounds(), false);
    terrain.ComputeSailableWater(4);
    terrain.RebuildPassability(terrain.GetBounds(), false);

    // The chain stops at the first failure, and bOk then skips the grid saves too. These earlier
    // savers return true on success, whereas the grid savers below return nonzero on failure,
    // hence their negation.
    bool bOk = terrain.SaveHeightMap((name + ".terrain").c_str(), false) &&
               terrain.SaveHeightMap((name + ".visible.terrain").c_str(), true) &&
               terrain.SaveWaterMap((name + ".water").c_str()) && terrain.SaveTypeMap((name + ".type").c_str());
    const struct {
        int nGrid;
        const char* szExt;
    } grids[] = {{0, ".grid.land"}, {2, ".grid.watr"}, {4, ".grid.gate"}, {5, ".grid.road"}};
    for (const auto& g : grids)
        bOk = bOk && !terrain.SaveBitGrid(g.nGrid, (name + g.szExt).c_str());
    bOk = bOk && !terrain.SaveSailableGrid(name.c_str());
    // Width and height are sample counts, not cells: 65 for the default. The file name does not
    // depend on the realm's name, and the temporary stream is closed at the end of the statement,
    // before the files are moved.
    std::ofstream("mapdata.lua") << "-- The realm's size, its XORed visible layer and base terrain type.\n"
                                 << "game.mapdata = {Width = " << kSamples << ", Height = " << kSamples
                                 << ", XORed = 1, BaseLayer = \"grass\"}\n";
    ZUB::FS::Shutdown();
    // Tested before the first rename, so a failed save leaves the target's existing files as they
    // were.
    if (!bOk)
        return Fail("a file could not be written");
    for (const auto& entry : fs::directory_iterator(stage)) {
        fs::rename(entry.path(), target / entry.path().filename(), ec);
        if (ec)
            return Fail("cannot move a file into place");
    }
    fs::remove(stage, ec);
    return 0;
}
