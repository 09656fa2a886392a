// The scripts' network values: the tagged byte encoding of Lua values in
// network messages (Network.Serialize / Network.Unserialize), two checksums
// for comparing state between peers, and zlib-compressed strings (the
// globals Compress, Decompress and IsCompressed).
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace ZOK {

// Registers the "Network" table functions and the compression globals.
int RegisterNetworkLua(lua_State* L);

// Deepest table nesting the encoder writes entries for; the decoder refuses
// tables nested deeper than the encoder can produce.
constexpr int kNetMaxLevel = 9;
// Largest uncompressed length Decompress accepts.
constexpr uint32_t kNetMaxDecompressedLength = 64u << 20;

// Decodes one value at *pPos of the nLength bytes at pData, pushes it and
// advances *pPos; false (nothing pushed) when the value does not decode.
bool NetReadValue(lua_State* L, const uint8_t* pData, size_t nLength, size_t* pPos);

} // namespace ZOK
