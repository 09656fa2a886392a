// Water surfaces: the water tiles inside the map and, with HORIZON, the
// flat horizon quads around it. Alpha-blended over the ground.
//   Tiles: POSITION0 x, y (metres inside a 2 x 2 square of patches, placed
//   by World); TEXCOORD0 the water word as four unsigned bytes: water
//   height high byte, depth high byte, depth low byte, height low byte
//   (height in units, depth in units with 0x4000 set near the map border).
//   HORIZON: POSITION0 x, y in world metres at the height "Height".
// The surface normal is the bump frame of the time ("WaterBump"; with
// SHIFTANIM three frames drifting with "WavePhase") plus the wide
// "GlobalBump". REFLECTION samples the reflection target at the pixel's
// screen position moved by the normal; without it the sky's water texture
// is reflected ("WaterEnv", cross-faded from the previous sky's "WaterEnv2"
// by "WaterBlendFactor", the new texture's weight), or a plain sky colour
// where no such texture is bound. FRESNEL weighs the reflection by the
// view angle; SPECULAR adds the sun's glint. Shallow water is more
// transparent than deep water: with a refraction target ("WaterRefr", the
// frame drawn so far) the ground under the water is taken from it, moved
// by the normal, and the surface is written opaque; without one the
// surface is alpha-blended over the ground.
// "WaterMaps" says which textures are bound: x WaterEnv, y WaterEnv2,
// z WaterRefr (1 bound, 0 not).
// SHADOW: the water takes the shadow map as the terrain does (a point is
// in shadow where the map holds a depth below its own light depth less
// ShadowBias); in shadow the surface colour is scaled by
// 1 - ShadowDarkness and the sun's glint is left out.
param mat4 WorldViewProjection;
param mat4 ViewProjection;
param mat4 World;
param vec4 EyePosWorld = {0, 0, 100, 1};
param vec4 SunDirWorld = {0, 0, -1, 0};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.3, 0.35, 0.4, 1};
param vec4 BullOffset = {0, 0, 0, 0};
param float WavePhase = 0;
param float WaterBlendFactor = 1;
param vec4 WaterMaps = {0, 0, 0, 0};
param float Height = 0;
param mat4 LightViewProjection;
param float ShadowDarkness = 0.5;
param float ShadowBias = 0.0;
param float ShadowmapInvRes = 0.0;
param float ShadowmapBlur = 0.0;
param texture2D ShadowMap;
param texture2D WaterBump;
param texture2D WaterBump2;
param texture2D WaterBump3;
param texture2D GlobalBump;
param texture2D WaterRefl;
param texture2D WaterRefl2;
param texture2D WaterRefr;
param texture2D WaterSpec;
param texture2D WaterEnv;
param texture2D WaterEnv2;
sampler BumpSampler : sampler2D { Texture = WaterBump; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap; }
sampler Bump2Sampler : sampler2D { Texture = WaterBump2; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap; }
sampler Bump3Sampler : sampler2D { Texture = WaterBump3; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap; }
sampler GlobalSampler : sampler2D { Texture = GlobalBump; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap; }
sampler ReflSampler : sampler2D { Texture = WaterRefl; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; }
sampler RefrSampler : sampler2D { Texture = WaterRefr; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; }
sampler EnvSampler : sampler2D { Texture = WaterEnv; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                 AddressU = Clamp; AddressV = Clamp; }
sampler Env2Sampler : sampler2D { Texture = WaterEnv2; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                  AddressU = Clamp; AddressV = Clamp; }
#ifdef SHADOW
sampler ShadowSampler : sampler2D { Texture = ShadowMap; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                    AddressU = Clamp; AddressV = Clamp; }
#endif

glsl common {
    // A tangent-space normal from a bump texel; straight up where no
    // texture is bound.
    vec3 BumpNormal(vec4 texel) {
        vec3 n = texel.xyz * 2.0 - 1.0;
        return n.z > 0.05 ? normalize(n) : vec3(0.0, 0.0, 1.0);
    }
}

#ifdef HORIZON
glsl vertex WaterVS (in vec4 pos : POSITION0) {
    out vec3 vWorld;
    out float vDepth;
    out vec4 vClip;
    void main() {
        vec4 p = vec4(pos.xy, Height, 1.0);
        gl_Position = ViewProjection * p;
        vClip = gl_Position;
        vWorld = p.xyz;
        vDepth = 25.6;
    }
}
#else
glsl vertex WaterVS (in vec4 pos : POSITION0, in vec4 word : TEXCOORD0) {
    out vec3 vWorld;
    out float vDepth;
    out vec4 vClip;
    void main() {
        float h = (word.x * 256.0 + word.w) * 0.01;
        float f = mod(word.y * 256.0 + word.z, 16384.0);
        vec4 p = vec4(pos.xy, h, 1.0);
        gl_Position = WorldViewProjection * p;
        vClip = gl_Position;
        vWorld = (World * p).xyz;
        vDepth = f * 0.01;
    }
}
#endif

glsl fragment WaterPS (out vec4 color : COLOR0) {
    in vec3 vWorld;
    in float vDepth;
    in vec4 vClip;
#ifdef SHADOW
    // The share of the sun's light a point gets (1 lit, 0 in shadow), as
    // the terrain reads the map: half a texel on, the nearest texel; with
    // ShadowmapBlur the 3 x 3 texels around, averaged. A point before the
    // map's near cap is lit.
    float SunShare(vec3 world) {
        vec4 lp = LightViewProjection * vec4(world, 1.0);
        float depth = lp.z / lp.w;
        if (depth < 0.0)
            return 1.0;
        vec2 suv = lp.xy / lp.w * vec2(0.5, -0.5) + 0.5 + 0.5 * ShadowmapInvRes;
        float ref = depth - ShadowBias;
        if (ShadowmapBlur == 0.0)
            return texture(ShadowSampler, suv).r < ref ? 0.0 : 1.0;
        float lit = 0.0;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                lit += texture(ShadowSampler, suv + vec2(float(x), float(y)) * ShadowmapInvRes).r < ref ? 0.0 : 1.0;
        return lit / 9.0;
    }
#endif
    void main() {
        vec2 uv = vWorld.xy / 16.0;
#ifdef SHIFTANIM
        float a = WavePhase * 6.2831853;
        vec3 n = BumpNormal(texture(BumpSampler, uv + vec2(WavePhase, 0.0)))
               + BumpNormal(texture(Bump2Sampler, uv * 0.8 + vec2(0.0, WavePhase)))
               + BumpNormal(texture(Bump3Sampler, uv * 1.3 + 0.1 * vec2(cos(a), sin(a))));
#else
        vec3 n = BumpNormal(texture(BumpSampler, uv));
#endif
        vec3 g = BumpNormal(texture(GlobalSampler, vWorld.xy / 256.0));
        n = normalize(vec3(n.xy + g.xy * n.z, n.z * g.z));
        vec3 v = normalize(EyePosWorld.xyz - vWorld);
        vec3 light = SkyColor.rgb + SunColor.rgb * max(-normalize(SunDirWorld.xyz).z, 0.0);
        vec3 deep = vec3(0.04, 0.17, 0.24) * light;
        vec2 screen = vec2(vClip.x / vClip.w * 0.5 + 0.5, 0.5 - vClip.y / vClip.w * 0.5);
#ifdef REFLECTION
        vec3 refl = texture(ReflSampler, screen + n.xy * 0.03).rgb;
#else
        // The sky seen in the water: the reflected view direction looks
        // the sky's water texture up around its centre.
        vec3 sky = mix(vec3(0.55, 0.68, 0.8), SkyColor.rgb, 0.3);
        vec2 envUV = reflect(-v, n).xy * 0.5 + 0.5;
        vec3 envNew = WaterMaps.x > 0.5 ? texture(EnvSampler, envUV).rgb : sky;
        vec3 envOld = WaterMaps.y > 0.5 ? texture(Env2Sampler, envUV).rgb : sky;
        vec3 refl = mix(envOld, envNew, clamp(WaterBlendFactor, 0.0, 1.0));
#endif
#ifdef FRESNEL
        float fresnel = 0.02 + 0.98 * pow(1.0 - max(dot(n, v), 0.0), 5.0);
#else
        float fresnel = 0.35;
#endif
        vec3 c = mix(deep, refl, fresnel);
#ifdef SHADOW
        float share = SunShare(vWorld);
        c *= 1.0 - ShadowDarkness * (1.0 - share);
#else
        float share = 1.0;
#endif
#ifdef SPECULAR
        vec3 r = reflect(normalize(SunDirWorld.xyz), n);
        c += SunColor.rgb * pow(max(dot(r, v), 0.0), 96.0) * 0.8 * share;
#endif
        float alpha = clamp(0.45 + vDepth * 0.2, 0.45, 0.9);
        if (WaterMaps.z > 0.5) {
            vec3 under = texture(RefrSampler, screen + n.xy * 0.02).rgb;
            color = vec4(mix(under, c, alpha), 1.0);
        } else {
            color = vec4(c, alpha);
        }
    }
}

technique Water {
    pass P0 { VertexProgram = WaterVS; FragmentProgram = WaterPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha;
              DestBlend = InvSrcAlpha; }
}
