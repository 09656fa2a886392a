// The sky: the cylinder band, its two caps and the sky sprites. Every
// vertex is 20 bytes: a position (x, y, z) on the sky about the origin and
// one pair of texture coordinates.
//
// The geometry is drawn about the eye: "matView" is applied without its
// translation (w = 0), then the result is projected with "matProj".
// "TexRemap" places the band's quarter in the side texture (x = offset,
// y = scale along the band); "SkyboxRemap" is the texture's atlas rectangle
// (offset u, v, scale u, v); "diff_modulation" tints the texel.
//
// Pass 0 "pinned": with the viewport's depth range pinned to the far plane
//        by the caller, drawn after the opaque objects where nothing else
//        is (the depth test keeps what is nearer).
// Pass 1 "first":  drawn first, before anything else, without depth.
// Pass 2 "sprites": textured bands on the sky, alpha-blended (the caller
//        picks the blend factors per sprite), placed like pass 0.
param mat4 matView;
param mat4 matProj;
param vec4 TexRemap = {0, 1, 0, 0};
param vec4 SkyboxRemap = {0, 0, 1, 1};
param vec4 diff_modulation = {1, 1, 1, 1};
param texture2D DiffuseMap;

sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Clamp; }

glsl common {
    vec4 SkyPosition(vec4 pos) {
        vec4 v = matView * vec4(pos.xyz, 0.0);
        return matProj * vec4(v.xyz, 1.0);
    }
}

glsl vertex SkyVS (in vec4 pos : POSITION0, in vec4 tex : TEXCOORD0) {
    out vec2 vUV;
    void main() {
        gl_Position = SkyPosition(pos);
        vUV = vec2(TexRemap.x + tex.x * TexRemap.y, tex.y);
    }
}

glsl vertex SpriteVS (in vec4 pos : POSITION0, in vec4 tex : TEXCOORD0) {
    out vec2 vUV;
    void main() {
        gl_Position = SkyPosition(pos);
        vUV = tex.xy;
    }
}

glsl fragment SkyPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec2 uv = SkyboxRemap.xy + clamp(vUV, 0.0, 1.0) * SkyboxRemap.zw;
        c = texture(DiffuseSampler, uv) * diff_modulation;
    }
}

technique Skybox {
    pass pinned { VertexProgram = SkyVS; FragmentProgram = SkyPS; ZEnable = true; ZFunc = LessEqual;
                  ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
    pass first { VertexProgram = SkyVS; FragmentProgram = SkyPS; ZEnable = false; ZWriteEnable = false;
                 CullMode = None; AlphaBlendEnable = false; }
    pass sprites { VertexProgram = SpriteVS; FragmentProgram = SkyPS; ZEnable = true; ZFunc = LessEqual;
                   ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha;
                   DestBlend = InvSrcAlpha; }
}
