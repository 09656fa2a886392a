// systex: the renderer's four system textures, computed.
//
//   systex <folder>
//
// writes <folder>/green.dds, red.dds, black.dds and disabled_diffuse.dds:
// 8 x 8 A8R8G8B8 DDS files of one opaque colour each (the grey of the last
// one is what a disabled control's face is drawn with).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kSize = 8;

struct SystemTexture {
    const char* szName;
    uint32_t nColour; // A8R8G8B8
};

const SystemTexture kTextures[] = {
    {"green.dds", 0xFF00FF00u},
    {"red.dds", 0xFFFF0000u},
    {"black.dds", 0xFF000000u},
    {"disabled_diffuse.dds", 0xFF808080u},
};

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

std::string Dds(uint32_t nColour)
{
    std::string s = "DDS ";
    // Size, flags (caps, height, width, pitch, pixel format), height,
    // width, pitch, depth, levels, 11 reserved words; the pixel format
    // (size, RGB with alpha, no FourCC, 32 bits, masks R, G, B, A); caps
    // (texture), three more caps words and one reserved.
    const uint32_t head[31] = {124, 0x100F, kSize, kSize, kSize * 4, 0, 1, 0, 0, 0, 0, 0,
                               0,   0,      0,     0,     0,         0, 32, 0x41, 0, 32,
                               0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0x1000, 0, 0, 0, 0};
    for (uint32_t v : head)
        Put32(s, v);
    for (int i = 0; i < kSize * kSize; ++i)
        Put32(s, nColour);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: systex <folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const SystemTexture& t : kTextures) {
        const std::filesystem::path path = folder / t.szName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << Dds(t.nColour);
        if (!out) {
            std::fprintf(stderr, "systex: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
