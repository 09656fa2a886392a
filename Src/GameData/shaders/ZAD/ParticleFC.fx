// Camera-facing particle quads. All four vertices of a particle sit at its
// centre (16-bit, quantised into the operation's box, which WorldView
// undoes); the corner codes around 128 spread them in view space by
// MaxParticleSize, turned by the rotation byte.
//   POSITION0  xyz centre, w corner x code
//   COLOR0     particle colour
//   TEXCOORD0  x, y texture u, v (0..255), z rotation byte, w corner y code
// NORMALMAP: the map's normal lies in the billboard (x right, y up, z
// towards the viewer), turned with it; the sun (SunDirWorld, the direction
// its light travels, and SunColor) and the sky (SkyColor) light it.
// SOFT: the particle fades out where it comes within 1 / Softness of the
// scene behind it (LinearDepthMap holds the scene's depth d; the view
// distance is SceneDepthParams.y / (d - SceneDepthParams.x)); ADDITIVE
// fades the colour too.
param mat4 WorldView;
param mat4 Projection;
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
param mat4 View;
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
    out float vFog;
    out float vDepth;
    out vec2 vTurn;
#ifdef NORMALMAP
    out vec3 vLight;
#endif
    void main() {
        vec4 viewPos = WorldView * vec4(pos.xyz, 1.0);
        float halfSize = MaxParticleSize * 0.5 / 126.0;
        vec2 corner = vec2(pos.w - 128.0, tex.w - 128.0) * halfSize;
        float a = tex.z * (6.28318531 / 255.0);
        float c = cos(a);
        float s = sin(a);
        viewPos.xy += vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
        gl_Position = Projection * viewPos;
        vDepth = viewPos.z;
        vTurn = vec2(c, s);
#ifdef NORMALMAP
        vLight = -normalize((View * vec4(SunDirWorld.xyz, 0.0)).xyz);
#endif
        vColor = color;
#ifdef VIEWDEPENDENTOPACITY
        vColor.a *= clamp(abs(normalize(viewPos.xyz).z), 0.0, 1.0);
#endif
        vUV = mix(DiffuseRemap.xy, DiffuseRemap.zw, tex.xy / 255.0);
        vFog = clamp(viewPos.z * FogCoef.x + FogCoef.y, 0.0, 1.0);
    }
}

glsl fragment ParticlePS (out vec4 c : COLOR0) {
    in vec4 vColor;
    in vec2 vUV;
    in float vFog;
    in float vDepth;
    in vec2 vTurn;
#ifdef NORMALMAP
    in vec3 vLight;
#endif
    void main() {
        c = texture(DiffuseSampler, vUV) * vColor;
#ifdef NORMALMAP
        vec3 t = texture(NormalSampler, mix(NormalRemap.xy, NormalRemap.zw, vUV)).xyz * 2.0 - 1.0;
        vec3 n = normalize(vec3(t.x * vTurn.x - t.y * vTurn.y, t.x * vTurn.y + t.y * vTurn.x, -t.z));
        c.rgb *= SkyColor.rgb + SunColor.rgb * max(dot(n, vLight), 0.0);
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
