// The baked terrain: every terrain type of one patch painted into a tile of
// the whole-map texture. The vertex stream is the unit quad (SHORT2 corners
// 0 and 1); PatchMapping places it in the target's clip space (left, top,
// width, height), DiffTransX and DiffTransY turn the corner into the type
// texture's coordinates (its angle, its tiles per patch, the patch's
// column and row), SplatMapping into the type's splat mask in its atlas.
// Pass 0 draws the base type opaque; pass 1 blends every other type over it
// through the green channel of its mask.
param vec4 PatchMapping = {-1, 1, 2, -2};
param vec4 SplatMapping = {0, 0, 1, 1};
param vec4 DiffTransX = {1, 0, 0, 0};
param vec4 DiffTransY = {0, 1, 0, 0};
param texture2D DiffuseMap;
param texture2D SplatMap;

sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                     AddressU = Wrap; AddressV = Wrap; }
sampler SplatSampler : sampler2D { Texture = SplatMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; }

glsl vertex BakeVS (in vec4 corner : POSITION0) {
    out vec2 vUV;
    out vec2 vSplat;
    void main() {
        vec2 c = corner.xy;
        gl_Position = vec4(PatchMapping.xy + c * PatchMapping.zw, 0.0, 1.0);
        vUV = vec2(dot(DiffTransX.xy, c) + DiffTransX.w, dot(DiffTransY.xy, c) + DiffTransY.w);
        vSplat = SplatMapping.xy + c * SplatMapping.zw;
    }
}

glsl fragment BasePS (out vec4 color : COLOR0) {
    in vec2 vUV;
    in vec2 vSplat;
    void main() {
        color = vec4(texture(DiffuseSampler, vUV).rgb, 1.0);
    }
}

glsl fragment SplatPS (out vec4 color : COLOR0) {
    in vec2 vUV;
    in vec2 vSplat;
    void main() {
        color = vec4(texture(DiffuseSampler, vUV).rgb, texture(SplatSampler, vSplat).g);
    }
}

technique TerrainBake {
    pass Base { VertexProgram = BakeVS; FragmentProgram = BasePS; ZEnable = false; ZWriteEnable = false;
                CullMode = None; AlphaBlendEnable = false; }
    pass Splat { VertexProgram = BakeVS; FragmentProgram = SplatPS; ZEnable = false; ZWriteEnable = false;
                 CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
