// Post-processing stages: full-screen quads of 20-byte vertices (clip-space
// position, texture coordinates) drawn into a register of the chain, with
// up to four registers bound to tex0..tex3 (TexParams0..3 hold their texel
// sizes).
//
// params: the scene's four post-processing parameters (x 0.001): x the
//         bloom threshold, y the bloom strength, z the saturation change
//         (0 keeps the colours, negative greys them), w the contrast
//         change (0 keeps it).
// data:   the output's width, height, the seconds of game time (modulo
//         10), 0.
//
// Passes: "copy" tex0 as it is; "invert" the inverse of tex0's colours;
// "downsample" the 4 x 4 texel average of tex0 (for an output a quarter of
// its size); "bright" what of tex0 exceeds the threshold; "blur_h" /
// "blur_v" a five-tap blur of tex0 along one axis; "combine" tex0 plus
// tex1 times the bloom strength; "grade" tex0 with the saturation and
// contrast changes; "vignette" tex0 darkened towards the corners (by a
// fifth at the very corner).
param vec4 params = {0, 0, 0, 0};
param vec4 data = {1, 1, 0, 0};
param vec4 TexParams0 = {1, 1, 0, 0};
param vec4 TexParams1 = {1, 1, 0, 0};
param texture2D tex0;
param texture2D tex1;

sampler Point0 : sampler2D { Texture = tex0; MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler Linear0 : sampler2D { Texture = tex0; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler Linear1 : sampler2D { Texture = tex1; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex QuadVS (in vec4 pos : POSITION0, in vec4 tex : TEXCOORD0) {
    out vec2 vUV;
    void main() {
        gl_Position = vec4(pos.xy, 0.0, 1.0);
        vUV = tex.xy;
    }
}

glsl fragment CopyPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() { c = texture(Point0, vUV); }
}

glsl fragment InvertPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec4 s = texture(Point0, vUV);
        c = vec4(vec3(1.0) - s.rgb, s.a);
    }
}

glsl fragment DownsamplePS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        // Four bilinear taps, each the mean of 2 x 2 texels, cover the 4 x 4
        // texels under the output pixel.
        vec2 t = TexParams0.xy;
        c = 0.25 * (texture(Linear0, vUV + vec2(-t.x, -t.y)) + texture(Linear0, vUV + vec2(t.x, -t.y)) +
                    texture(Linear0, vUV + vec2(-t.x, t.y)) + texture(Linear0, vUV + vec2(t.x, t.y)));
    }
}

glsl fragment BrightPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec3 s = texture(Linear0, vUV).rgb;
        c = vec4(max(s - vec3(params.x), vec3(0.0)), 1.0);
    }
}

glsl fragment BlurHPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec2 d = vec2(TexParams0.x, 0.0);
        c = 0.375 * texture(Linear0, vUV) + 0.25 * (texture(Linear0, vUV - d) + texture(Linear0, vUV + d)) +
            0.0625 * (texture(Linear0, vUV - 2.0 * d) + texture(Linear0, vUV + 2.0 * d));
    }
}

glsl fragment BlurVPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec2 d = vec2(0.0, TexParams0.y);
        c = 0.375 * texture(Linear0, vUV) + 0.25 * (texture(Linear0, vUV - d) + texture(Linear0, vUV + d)) +
            0.0625 * (texture(Linear0, vUV - 2.0 * d) + texture(Linear0, vUV + 2.0 * d));
    }
}

glsl fragment CombinePS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec4 s = texture(Point0, vUV);
        c = vec4(clamp(s.rgb + texture(Linear1, vUV).rgb * params.y, 0.0, 1.0), s.a);
    }
}

glsl fragment GradePS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec4 s = texture(Point0, vUV);
        float grey = dot(s.rgb, vec3(0.299, 0.587, 0.114));
        vec3 v = mix(vec3(grey), s.rgb, 1.0 + params.z);
        v = (v - vec3(0.5)) * (1.0 + params.w) + vec3(0.5);
        c = vec4(clamp(v, 0.0, 1.0), s.a);
    }
}

glsl fragment VignettePS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec4 s = texture(Point0, vUV);
        vec2 d = vUV - vec2(0.5);
        c = vec4(s.rgb * (1.0 - 0.4 * dot(d, d)), s.a);
    }
}

technique PostProcess {
    pass copy { VertexProgram = QuadVS; FragmentProgram = CopyPS; ZEnable = false; ZWriteEnable = false;
                CullMode = None; AlphaBlendEnable = false; }
    pass invert { VertexProgram = QuadVS; FragmentProgram = InvertPS; ZEnable = false; ZWriteEnable = false;
                  CullMode = None; AlphaBlendEnable = false; }
    pass downsample { VertexProgram = QuadVS; FragmentProgram = DownsamplePS; ZEnable = false;
                      ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
    pass bright { VertexProgram = QuadVS; FragmentProgram = BrightPS; ZEnable = false; ZWriteEnable = false;
                  CullMode = None; AlphaBlendEnable = false; }
    pass blur_h { VertexProgram = QuadVS; FragmentProgram = BlurHPS; ZEnable = false; ZWriteEnable = false;
                  CullMode = None; AlphaBlendEnable = false; }
    pass blur_v { VertexProgram = QuadVS; FragmentProgram = BlurVPS; ZEnable = false; ZWriteEnable = false;
                  CullMode = None; AlphaBlendEnable = false; }
    pass combine { VertexProgram = QuadVS; FragmentProgram = CombinePS; ZEnable = false; ZWriteEnable = false;
                   CullMode = None; AlphaBlendEnable = false; }
    pass grade { VertexProgram = QuadVS; FragmentProgram = GradePS; ZEnable = false; ZWriteEnable = false;
                 CullMode = None; AlphaBlendEnable = false; }
    pass vignette { VertexProgram = QuadVS; FragmentProgram = VignettePS; ZEnable = false; ZWriteEnable = false;
                    CullMode = None; AlphaBlendEnable = false; }
}
