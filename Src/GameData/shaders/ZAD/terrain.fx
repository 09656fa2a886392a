// The terrain. One effect, many variants:
//   near pass (no BAKED): one terrain type of a 17 x 17-vertex patch, opaque
//     for the first type, blended over it through the type's splat mask
//     (SPLAT) for the others;
//   BAKED: the whole-map baked texture, blended in over the near pass by
//     distance (BakedData); with LOD the coarse level-of-detail vertices.
// Near vertices come from two streams: the shared grid (POSITION0: x, y in
// metres from the patch corner) and the patch's word words (COLOR0 read
// as B, G, R, A bytes: height high byte, normal y, normal x, height low
// byte). Heights are units / 255 here; the patch transform scales them by
// 2.55 into metres.
// Switches: VERTICAL (side projection on steep ground), NORMALMAP,
// GLOSSMAP, ENVMAP, SELFILLUM (diffuse alpha glows), AO (the light is
// scaled by the grey of AOMap, one texture over the whole map like the
// baked one; its white default leaves the picture as it is), HFOG
// (height fog under water, THeightFogCoef), SHADOW (the shadow map),
// POINTLIGHTS n.
param mat4 WorldViewProjection;
param mat4 World;
param mat4 LightViewProjection;
param vec4 SunDirWorld = {0, 0, -1, 0};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.3, 0.3, 0.3, 1};
param vec4 EyePosWorld = {0, 0, 0, 1};
param vec4 HeightFogColor = {0.1, 0.2, 0.25, 1};
param float ShadowDarkness = 0.5;
param float ShadowBias = 0.0;      // the terrain set's receiver bias
param float ShadowmapInvRes = 0.0;
param float ShadowmapBlur = 0.0;
param vec4 PatchInfo = {0, 0, 0.125, 0.125};
param vec4 AngleInfo = {0, 0, 1, 0};
param vec4 SplatCoef = {1, 1, 1, 1};
param vec4 SplatRemap = {0, 0, 0.015625, 0.015625};
param vec4 BakedData = {0, 0, 0, 1};
param float InvWorldSize = 0.001;
param vec4 THeightFogCoef = {0, 0, 0, 0};
param texture2D DiffuseMap;
param texture2D SplatMap;
param texture2D NormalMap;
param texture2D GlossMap;
param texture2D AOMap;
param texture2D EnvMap;
param texture2D ShadowMap;
#if POINTLIGHTS > 0
param vec4 LightPos[POINTLIGHTS];
param vec4 LightParams[POINTLIGHTS];
#endif

sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                     AddressU = Wrap; AddressV = Wrap; }
sampler SplatSampler : sampler2D { Texture = SplatMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                   AddressU = Clamp; AddressV = Clamp; }
#ifdef NORMALMAP
sampler NormalSampler : sampler2D { Texture = NormalMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                    AddressU = Wrap; AddressV = Wrap; }
#endif
#ifdef GLOSSMAP
sampler GlossSampler : sampler2D { Texture = GlossMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                   AddressU = Wrap; AddressV = Wrap; }
#endif
#ifdef ENVMAP
sampler EnvSampler : sampler2D { Texture = EnvMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                 AddressU = Wrap; AddressV = Clamp; }
#endif
#ifdef AO
sampler AOSampler : sampler2D { Texture = AOMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                AddressU = Clamp; AddressV = Clamp; }
#endif
#ifdef SHADOW
sampler ShadowSampler : sampler2D { Texture = ShadowMap; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                    AddressU = Clamp; AddressV = Clamp; }
#endif

#ifdef LOD
glsl vertex TerrainVS (in vec4 pos : POSITION0, in vec4 packedNormal : COLOR0) {
#else
glsl vertex TerrainVS (in vec4 grid : POSITION0, in vec4 word : COLOR0) {
#endif
    out vec3 vWorld;
    out vec3 vNormal;
    out vec2 vLocal;
    out float vRawHeight;
    void main() {
#ifdef LOD
        vec4 p = vec4(pos.xyz, 1.0);
        vNormal = packedNormal.rgb * 2.0 - 1.0;
#else
        vec4 p = vec4(grid.xy, word.b * 256.0 + word.a, 1.0);
        vec2 nxy = vec2(word.r, word.g) * 2.0 - 1.0;
        vNormal = vec3(nxy, sqrt(max(0.0, 1.0 - dot(nxy, nxy))));
#endif
        gl_Position = WorldViewProjection * p;
        vWorld = (World * p).xyz;
        vLocal = p.xy;
        vRawHeight = p.z;
    }
}

glsl fragment TerrainPS (out vec4 color : COLOR0) {
    in vec3 vWorld;
    in vec3 vNormal;
    in vec2 vLocal;
    in float vRawHeight;
#ifdef SHADOW
    // The share of the sun's light a point gets: 1 lit, 0 in shadow. It is
    // in shadow where the map holds a depth below its own light depth less
    // ShadowBias (the receiver bias). A point before the near cap (light
    // depth below 0) is lit: nothing in the map lies between it and the
    // sun. With ShadowmapBlur the 3 x 3 texels around are tested and
    // averaged, so an edge fades over three texels.
    float SunShare(vec3 world) {
        vec4 lp = LightViewProjection * vec4(world, 1.0);
        float depth = lp.z / lp.w;
        if (depth < 0.0)
            return 1.0;
        // A map texel holds the depth at its upper-left corner (pixel
        // centres lie on whole coordinates when the map is drawn): half a
        // texel on, the fetch takes the texel nearest to the point.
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
        vec3 n = normalize(vNormal);
#ifdef BAKED
        vec4 diffuse = texture(DiffuseSampler, vWorld.xy * InvWorldSize);
        float alpha = clamp(length(vWorld.xy - BakedData.xy) * BakedData.z + BakedData.w, 0.0, 1.0);
#else
        // Texture space: world metres turned by the type's angle, repeated
        // tile-count times per patch.
        vec2 w = vLocal + AngleInfo.xy;
        vec2 uv = vec2(w.x * AngleInfo.z - w.y * AngleInfo.w, w.x * AngleInfo.w + w.y * AngleInfo.z) * PatchInfo.zw;
#ifdef VERTICAL
        if (abs(n.x) > 0.7)
            uv = vec2(w.y, vWorld.z) * PatchInfo.zw;
        else if (abs(n.y) > 0.7)
            uv = vec2(w.x, vWorld.z) * PatchInfo.zw;
#endif
        vec4 diffuse = texture(DiffuseSampler, uv);
#ifdef NORMALMAP
        vec3 t = texture(NormalSampler, uv).xyz * 2.0 - 1.0;
        n = normalize(n + vec3(t.xy * 0.5, 0.0));
#endif
#ifdef SPLAT
        float alpha = texture(SplatSampler, SplatRemap.xy + vLocal * (1.0 / 32.0) * SplatRemap.zw).g;
#else
        float alpha = 1.0;
#endif
#endif
        vec3 light = SkyColor.rgb + SunColor.rgb * max(dot(n, -normalize(SunDirWorld.xyz)), 0.0);
#ifdef SHADOW
        light = SkyColor.rgb + (light - SkyColor.rgb) * (1.0 - ShadowDarkness * (1.0 - SunShare(vWorld)));
#endif
#if POINTLIGHTS > 0
        for (int i = 0; i < POINTLIGHTS; ++i) {
            vec3 toLight = LightPos[i].xyz - vWorld;
            float d = length(toLight);
            float reach = clamp(LightPos[i].w + LightParams[i].w * d, 0.0, 1.0);
            light += LightParams[i].rgb * reach * max(dot(n, toLight / max(d, 0.0001)), 0.0);
        }
#endif
#ifdef AO
        // Occluded ground (dark texels) gets less of every light; gloss,
        // reflections and glow are left alone.
        light *= texture(AOSampler, vWorld.xy * InvWorldSize).r;
#endif
        vec3 rgb = diffuse.rgb * light;
#if defined(GLOSSMAP) && !defined(BAKED)
        vec3 toEye = normalize(EyePosWorld.xyz - vWorld);
        vec3 h = normalize(toEye - normalize(SunDirWorld.xyz));
        rgb += SunColor.rgb * texture(GlossSampler, uv).rgb * pow(max(dot(n, h), 0.0), 24.0);
#endif
#if defined(ENVMAP) && !defined(BAKED)
        vec3 r = reflect(normalize(vWorld - EyePosWorld.xyz), n);
        rgb += texture(EnvSampler, vec2(atan(r.y, r.x) * 0.1591549 + 0.5, r.z * 0.5 + 0.5)).rgb * 0.25;
#endif
#if defined(SELFILLUM) && !defined(BAKED)
        rgb = mix(rgb, diffuse.rgb, diffuse.a);
#endif
#ifdef HFOG
        // 0 at the water surface's fog start, 1 at its fog end below.
        float f = clamp(vRawHeight * THeightFogCoef.x + THeightFogCoef.y, 0.0, 1.0);
        rgb = mix(rgb, HeightFogColor.rgb, (1.0 - f) * clamp(THeightFogCoef.z, 0.0, 1.0));
#endif
        color = vec4(rgb, alpha);
    }
}

technique Terrain {
#if defined(SPLAT) || defined(BAKED)
    pass P0 { VertexProgram = TerrainVS; FragmentProgram = TerrainPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha;
              DestBlend = InvSrcAlpha; }
#else
    pass P0 { VertexProgram = TerrainVS; FragmentProgram = TerrainPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = true; CullMode = None; AlphaBlendEnable = false; }
#endif
}
