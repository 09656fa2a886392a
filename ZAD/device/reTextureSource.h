// The renderer's way to the texture manager: load, release and resolve
// texture handles. The render-state block (environment map) and the
// materials use it. Until the texture manager is installed, a stand-in
// hands out handles of named, empty entries (no device texture), so that
// handle bookkeeping works and draws bind no texture.
#pragma once

#include "Platform/Gfx/gfxResources.h"

namespace ZAD {

class ITextureSource {
public:
    virtual ~ITextureSource() = default;
    // A handle (>= 0) of the texture of that kind and name, -1 on failure.
    virtual int LoadTexture(int nKind, const char* szName) = 0;
    // Drops one reference of a handle from LoadTexture.
    virtual void ReleaseTexture(int nHandle) = 0;
    // The device texture of a handle; null while it has none.
    virtual gfx::Texture* GetD3DTexture(int nHandle) = 0;
    // The handle's rectangle in its image (u0, v0, u1, v1); (0, 0, 1, 1)
    // for a texture of its own.
    virtual void GetUVRect(int nHandle, float rect[4]) = 0;
};

// The installed source (the stand-in when none was installed).
ITextureSource& GetTextureSource();
// Installs a source (null: the stand-in again). The caller keeps ownership.
void SetTextureSource(ITextureSource* pSource);

} // namespace ZAD
