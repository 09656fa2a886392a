// Shore waves: one triangle strip along every shoreline, alpha-blended
// over the ground and the water.
//   POSITION0  x, y in world metres
//   TEXCOORD0  four shorts: 32 on the shoreline and 0 on the band's outer
//              edge; the distance along the shore (32 a texture repeat);
//              the height in 1/128 metre; 0
// "Texture" and "Texture2" are two frames of the wave animation, 22 frames
// apart ("FrameMap" y and w: their places in the 41-frame cycle). The
// second is shifted half a repeat along the shore so the two crests do not
// line up. The band fades out towards the open water.
param mat4 WorldViewProjection;
param float Time = 0;
param vec4 FrameMap = {0, 0, 0, 0};
param texture2D Texture;
param texture2D Texture2;
sampler WaveSampler : sampler2D { Texture = Texture; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Wrap; AddressV = Clamp; }
sampler Wave2Sampler : sampler2D { Texture = Texture2; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Wrap; AddressV = Clamp; }

glsl vertex ShoreVS (in vec4 pos : POSITION0, in vec4 tc : TEXCOORD0) {
    out vec2 vUV;
    void main() {
        gl_Position = WorldViewProjection * vec4(pos.xy, tc.z / 128.0, 1.0);
        vUV = vec2(tc.y / 32.0, tc.x / 32.0);
    }
}

glsl fragment ShorePS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        vec4 a = texture(WaveSampler, vUV);
        vec4 b = texture(Wave2Sampler, vUV + vec2(0.5, 0.0));
        c = vec4(mix(a.rgb, b.rgb, 0.5), 0.5 * (a.a + b.a) * clamp(vUV.y, 0.0, 1.0));
    }
}

technique Shore {
    pass P0 { VertexProgram = ShoreVS; FragmentProgram = ShorePS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha;
              DestBlend = InvSrcAlpha; }
}
