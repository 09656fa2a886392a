// A 4:1 downsample (the small water reflection): every output pixel is the
// mean of the 4 x 4 texels of "tex" under it, from four bilinear taps each
// averaging 2 x 2 texels. TexelSize is one texel of "tex" in texture
// coordinates. The vertex is a clip-space position and one pair of texture
// coordinates (20 bytes).
param vec4 TexelSize = {0.001, 0.001, 0, 0};
param texture2D tex;

sampler Source : sampler2D { Texture = tex; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex QuadVS (in vec4 pos : POSITION0, in vec4 uv : TEXCOORD0) {
    out vec2 vUV;
    void main() {
        gl_Position = vec4(pos.xy, 0.0, 1.0);
        vUV = uv.xy;
    }
}

glsl fragment DownsamplePS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec2 t = TexelSize.xy;
        c = 0.25 * (texture(Source, vUV + vec2(-t.x, -t.y)) + texture(Source, vUV + vec2(t.x, -t.y)) +
                    texture(Source, vUV + vec2(-t.x, t.y)) + texture(Source, vUV + vec2(t.x, t.y)));
    }
}

technique Downsample {
    pass p0 { VertexProgram = QuadVS; FragmentProgram = DownsamplePS; ZEnable = false; ZWriteEnable = false;
              CullMode = None; AlphaBlendEnable = false; }
}
