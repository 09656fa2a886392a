// Mouse cursors.
//
// The cursor is an image file (normally "Common/ui/cursor.tga") with a
// companion hotspot image: for a name ending in ".tga" or ".dds" the file
// of the same name ending in ".hotspot", for any other name the image
// itself. Every pixel of the hotspot image whose colour (alpha ignored) is
// not black marks the hotspot, which is the integer average of the marked
// positions; without a readable hotspot image, without a marked pixel, or
// with a hotspot outside the cursor, it is (0, 0).
//
// Two kinds, chosen once at start-up by Cursor::Create:
// - the system cursor: an SDL colour cursor built from the image, kept in a
//   cache by file name (cursors are never freed while the program runs);
// - the renderer's cursor: a textured quad drawn at the mouse position every
//   frame, used when [System] "UseDXCursor" is not 0 or a system cursor
//   cannot be built (no display, unreadable image).
// SetImage only stores the name; Apply, once per frame, makes it current.
//
// The masked (one bit per pixel) building blocks keep each mask row on a
// 16-bit boundary, so widths that are not a multiple of 16 are padded with
// set (transparent) bits; images above 8192 pixels get no mask.
//
// Threads: the device thread (the one running the application's frame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace gfx {
class Device;
class Texture;
}

namespace ZAD {

class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void Apply() = 0;
    virtual void SetImage(const char* szName) = 0;

    // Chooses the kind (see the file comment); the object is static.
    static Cursor* Create();
};

// The hotspot image's name for a cursor image.
std::string CursorHotspotName(const char* szImage);
// The hotspot of a cursor image; (0, 0) when it cannot be read or lies
// outside nWidth x nHeight (when those are above 0).
void ReadCursorHotspot(const char* szImage, uint32_t& x, uint32_t& y, int nWidth = 0, int nHeight = 0);
// The image as rows of B, G, R, A bytes; false when it cannot be read or a
// side is above 4096. DDS files (the first level of a 2-D image) are read by
// the texture code's DDS reader, other formats by stb_image.
bool ReadCursorImage(const char* szImage, std::vector<uint8_t>& bgra, int& nWidth, int& nHeight);
// Drops every fourth byte of each of nRows rows of nWidth pixels, in place.
void ConvertRGBAToRGB(int nWidth, uint8_t* pPixels, int nRows);
// One bit per pixel, most significant first, set where alpha is below 128,
// rows padded to 16 bits; empty when width x height / 8 exceeds 1024.
std::vector<uint8_t> CreateCursorMask(const uint8_t* pBgra, int nWidth, int nHeight);
// The renderer cursor's six vertices (x, y, z, rhw, u, v) for a w x h image
// with its hotspot at the mouse.
void BuildCursorQuad(int nMouseX, int nMouseY, uint32_t nHotX, uint32_t nHotY, int w, int h, float out[6][6]);

// Draws the quad with the texture over the current target (alpha blended,
// texture x diffuse colour, texture alpha); the device state is kept.
void DrawCursorQuad(gfx::Device& device, gfx::Texture* pTexture, int nMouseX, int nMouseY, uint32_t nHotX,
                    uint32_t nHotY, int w, int h);

// The engine's cursor (null before Create).
Cursor* GetCursor();
void SetCursor(Cursor* p);
// The renderer's cursor, whatever Create chose (tests).
Cursor* GetRenderCursor();

// The mouse-cursor script functions (HideMouseCursor, ShowMouseCursor,
// IsMouseCursorHidden, GetMouseCursor).
void RegisterCursorLua(lua_State* L);

} // namespace ZAD
