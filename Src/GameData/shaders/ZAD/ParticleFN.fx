// Oriented particle quads: the corners are already placed (16-bit,
// quantised into the operation's box, which WorldViewProjection undoes);
// the facing normal rides in the spare bytes.
//   POSITION0  xyz corner, w normal z (0..255)
//   COLOR0     particle colour
//   TEXCOORD0  x, y texture u, v (0..255), z normal x, w normal y
// NORMALMAP: the map's normal bends the facing normal; the sun
// (SunDirWorld, the direction its light travels, and SunColor) and the sky
// (SkyColor) light it. SOFT: as in ParticleFC.fx.
param mat4 WorldViewProjection;
param float MaxParticleSize = 1.0;
param vec4 DiffuseRemap = {0, 0, 1, 1};
param vec4 FogColor = {0, 0, 0, 0};
param vec4 FogCoef = {0, 0, 0, 0};
param vec4 ColorModifier = {1, 1, 1, 1};
param float Softness = 0.25;
param texture2D DiffuseMap;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; }
#ifdef NORMALMAP
param texture2D NormalMap;
param vec4 NormalRemap = {0, 0, 1, 1};
param vec4 SunDirWorld = {0, 0, -1, 0};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0, 0, 0, 1};
sampler NormalSampler : sampler2D { Texture = NormalMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; }
#endif
#ifdef SOFT
param texture2D LinearDepthMap;
param vec4 SceneDepthParams = {1, 0, 0, 0};
sampler DepthSampler : sampler2D { Texture = LinearDepthMap; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp; }
#endif

glsl vertex ParticleVS (in vec4 pos : POSITION0, in vec4 color : COLOR0, in vec4 tex : TEXCOORD0) {
    out vec4 vColor;
    out vec2 vUV;
    out vec3 vNormal;
    out float vFog;
    out float vDepth;
    void main() {
        gl_Position = WorldViewProjection * vec4(pos.xyz, 1.0);
        vDepth = gl_Position.w;
        vColor = color;
        vNormal = vec3(tex.z, tex.w, pos.w) / 127.5 - 1.0;
#ifdef VIEWDEPENDENTOPACITY
        vColor.a *= clamp(abs(vNormal.z), 0.0, 1.0);
#endif
        vUV = mix(DiffuseRemap.xy, DiffuseRemap.zw, tex.xy / 255.0);
        vFog = clamp(gl_Position.w * FogCoef.x + FogCoef.y, 0.0, 1.0);
    }
}

glsl fragment ParticlePS (out vec4 c : COLOR0) {
    in vec4 vColor;
    in vec2 vUV;
    in vec3 vNormal;
    in float vFog;
    in float vDepth;
    void main() {
        c = texture(DiffuseSampler, vUV) * vColor;
#ifdef NORMALMAP
        vec3 n = normalize(vNormal + texture(NormalSampler, mix(NormalRemap.xy, NormalRemap.zw, vUV)).xyz * 2.0 - 1.0);
        c.rgb *= SkyColor.rgb + SunColor.rgb * max(dot(n, -normalize(SunDirWorld.xyz)), 0.0);
#endif
#ifdef SOFT
        float d = texture(DepthSampler, gl_FragCoord.xy * SceneDepthParams.zw).r;
        float sceneZ = SceneDepthParams.y / min(d - SceneDepthParams.x, -1e-7);
        float fade = clamp((sceneZ - vDepth) * Softness, 0.0, 1.0);
#ifdef ADDITIVE
        c.rgb *= fade;
#endif
        c.a *= fade;
#endif
        c.rgb = mix(c.rgb, FogColor.rgb, vFog);
    }
}

technique Particles {
    pass P0 { VertexProgram = ParticleVS; FragmentProgram = ParticlePS; ZEnable = true; ZWriteEnable = false;
              CullMode = None; AlphaBlendEnable = true; }
}
