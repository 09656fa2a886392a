#include "params.fh"
param mat4 WorldViewProjection : WORLDVIEWPROJECTION;
#ifdef MAX_INST
param mat4 World[MAX_INST];
#endif
param int  ZFunc = 4;
param texture2D DiffuseMap <string UIName = "Diffuse";>;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; AddressU = Wrap; Register = 2; }
glsl vertex VS (in vec4 pos : POSITION0, in vec2 uv : TEXCOORD0) {
    out vec2 vUV;
    void main() { gl_Position = WorldViewProjection * pos; vUV = uv * Helper(); }
}
glsl fragment PS (out vec4 color : COLOR0) {
    in vec2 vUV;
    void main() {
#if defined(RT_SHADOWMAP) && MAX_INST > 2
        color = vec4(gl_FragCoord.z);
#else
        color = texture(DiffuseSampler, vUV) * Color;
#endif
    }
}
technique Main {
    pass Solid { VertexProgram = VS; FragmentProgram = PS; ZEnable = true; ZFunc = param(ZFunc); CullMode = CCW;
                 DepthBias = -0.5; SrcBlend = InvSrcAlpha; }
}
