// Skinned meshes of game objects, lit like the static meshes: the sun, the
// sky and up to three point lights, coloured by the object's class colour
// and colour modifier. Plain vertices (32 bytes):
//   POSITION0 x, y, z (x 1000), 1; TEXCOORD0 u, v (x 5000);
//   COLOR0 packed normal; COLOR1 bone indices x 3 (red, green, blue, alpha
//   hold influences 0-3); TEXCOORD1 weights x 10000; TEXCOORD2 wind offset.
// With NORMALMAP (a normal-mapped material) the vertices carry a tangent
// frame instead of the normal (40 bytes):
//   POSITION0 x, y, z (x 1000), first wind component; TEXCOORD0 u, v;
//   COLOR0 bone indices x 3; TEXCOORD1 weights x 10000; TEXCOORD2 tangent
//   x, y, z, handedness (x 1000); TEXCOORD3 binormal x, y, z (x 1000),
//   second wind component.
// The binormal is the handedness times normal x tangent, so the normal is
// the handedness times tangent x binormal.
// Skeleton holds three rows of four floats per bone (translation in the
// fourth column): the bone's matrix from the mesh's space to the animated
// pose. A vertex is the weighted sum of its bones' matrices applied to it.
// BONES1, BONES2 and BONES3 blend only the first one, two or three
// influences; without them all four are blended.
param mat4 WorldViewProjection;
param mat4 World;
param vec4 SunDirWorld = {0, 0, -1, 0};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.2, 0.2, 0.2, 1};
param vec4 Color = {1, 1, 1, 1};
param vec4 ColorModifier = {1, 1, 1, 1};
param vec4 MiscInstancedParams = {0, 0, 1, 1};
param vec4 LightPos[3];
param vec4 LightParams[3];
param vec4 Skeleton[210];
// The shadow map: its own variants draw depth only into the map
// (RT_SHADOWMAP) and the depth pass (RT_ZBUFFER); with SHADOW the sun's
// light is dimmed by ShadowDarkness where the map holds a nearer caster
// (SunShare: the object's receiver bias, the near cap, the blur).
param int UseSelfForShadowAndZPass = 1;
#ifdef SHADOW
param mat4 LightViewProjection;
param float ShadowBias = 0.0;
param float ShadowDarkness = 0.5;
param float ShadowmapInvRes = 0.0;
param float ShadowmapBlur = 0.0;
param texture2D ShadowMap;
sampler ShadowSampler : sampler2D { Texture = ShadowMap; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                    AddressU = Clamp; AddressV = Clamp; }
#endif

#ifdef NORMALMAP
glsl vertex SkinVS (in vec4 pos : POSITION0, in vec4 boneIndices : COLOR0, in vec4 weights : TEXCOORD1,
                    in vec4 tangent : TEXCOORD2, in vec4 binormal : TEXCOORD3) {
#else
glsl vertex SkinVS (in vec4 pos : POSITION0, in vec4 packedNormal : COLOR0, in vec4 boneIndices : COLOR1,
                    in vec4 weights : TEXCOORD1) {
#endif
    out vec3 vNormal;
    out vec3 vWorld;
    void main() {
        vec4 p = vec4(pos.xyz / 1000.0, 1.0);
#ifdef NORMALMAP
        float handedness = tangent.w < 0.0 ? -1.0 : 1.0;
        vec4 n = vec4(handedness * cross(tangent.xyz / 1000.0, binormal.xyz / 1000.0), 0.0);
#else
        vec4 n = vec4(packedNormal.rgb * 2.0 - 1.0, 0.0);
#endif
        ivec4 idx = ivec4(boneIndices * 255.0 + 0.5);
        vec4 w = weights / 10000.0;
        int nInfluences = 4;
#ifdef BONES1
        nInfluences = 1;
#endif
#ifdef BONES2
        nInfluences = 2;
#endif
#ifdef BONES3
        nInfluences = 3;
#endif
        vec3 sp = vec3(0.0);
        vec3 sn = vec3(0.0);
        for (int k = 0; k < nInfluences; ++k) {
            int i = idx[k];
            vec4 r0 = Skeleton[i];
            vec4 r1 = Skeleton[i + 1];
            vec4 r2 = Skeleton[i + 2];
            sp += w[k] * vec3(dot(r0, p), dot(r1, p), dot(r2, p));
            sn += w[k] * vec3(dot(r0, n), dot(r1, n), dot(r2, n));
        }
        vec4 s = vec4(sp, 1.0);
        gl_Position = WorldViewProjection * s;
#ifdef RT_SHADOWMAP
        // Casters before the near cap are flattened onto it (depth 0)
        // rather than cut away: they still shade what lies behind them.
        gl_Position.z = max(gl_Position.z, 0.0);
#endif
        vWorld = (World * s).xyz;
        vNormal = (World * vec4(sn, 0.0)).xyz;
    }
}

glsl fragment SkinPS (out vec4 color : COLOR0) {
    in vec3 vNormal;
    in vec3 vWorld;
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
#if defined(RT_SHADOWMAP) || defined(RT_ZBUFFER)
        color = vec4(gl_FragCoord.z);
#else
        vec3 n = normalize(vNormal);
        vec3 light = SkyColor.rgb + SunColor.rgb * max(dot(n, -normalize(SunDirWorld.xyz)), 0.0);
#ifdef SHADOW
        light = SkyColor.rgb + (light - SkyColor.rgb) * (1.0 - ShadowDarkness * (1.0 - SunShare(vWorld)));
#endif
        for (int i = 0; i < 3; ++i) {
            vec3 toLight = LightPos[i].xyz - vWorld;
            float d = length(toLight);
            float reach = clamp(LightPos[i].w + LightParams[i].w * d, 0.0, 1.0);
            light += LightParams[i].rgb * reach * max(dot(n, toLight / max(d, 0.0001)), 0.0);
        }
        color = vec4(Color.rgb * ColorModifier.rgb * light, ColorModifier.a);
#endif
    }
}

technique Skin {
    pass P0 { VertexProgram = SkinVS; FragmentProgram = SkinPS; ZEnable = true; ZFunc = LessEqual;
              AlphaBlendEnable = false; }
}
