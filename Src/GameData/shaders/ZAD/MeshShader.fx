// Static meshes of game objects (24-byte plain vertices): lit by the sun,
// the sky and up to three point lights, coloured by the object's class
// colour and colour modifier. With DIFFUSEMAP (the material has a diffuse
// texture) the lit colour is modulated by the texture; without it the
// texture counts as white.
//   POSITION0 x, y, z (x 300), copy index; COLOR0 packed normal;
//   TEXCOORD0 u, v (x 5000); TEXCOORD1 wind offset (unused here).
// DiffuseRemap places the texture coordinates in the texture's rectangle
// (offset xy, scale zw) when the texture lives in an atlas.
// ".gr2" meshes name their vertex format with a V<format> define. Rigid
// formats hold quantised positions that World already scales back. Skinned
// formats (VSKIN...) unpack positions with UnpackCoef (x, y, z = centre,
// w = step) and blend up to four bones of Skeleton, three rows of four
// floats per bone of the mesh's binding (translation in the fourth
// column); BLENDINDICES holds bone index x 3, BLENDWEIGHT the weights.
// BONES1, BONES2 and BONES3 blend only the first one, two or three
// influences; otherwise all four. Their texture coordinates are stored
// x 4000.
// SunDirWorld is the direction the sunlight travels. A point light i
// reaches a point at distance d with clamp(LightPos[i].w +
// LightParams[i].w x d, 0, 1): full inside the inner radius, nothing past
// the outer one.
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
#ifdef DIFFUSEMAP
param vec4 DiffuseRemap = {0, 0, 1, 1};
param texture2D DiffuseMap;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                     AddressU = Wrap; AddressV = Wrap; }
#endif
param vec4 UnpackCoef = {0, 0, 0, 1};
#if defined(VSKINNUVS) || defined(VSKINNUV2) || defined(VSKINTSUVS) || defined(VSKINTSUV2)
param vec4 Skeleton[255];
#endif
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

#if defined(VSKINNUVS) || defined(VSKINNUV2) || defined(VSKINTSUVS) || defined(VSKINTSUV2)
glsl vertex MeshVS (in vec4 pos : POSITION0, in vec4 packedNormal : COLOR0, in vec4 boneIndices : BLENDINDICES0,
                    in vec4 boneWeights : BLENDWEIGHT0, in vec4 uv : TEXCOORD0) {
    out vec3 vNormal;
    out vec3 vWorld;
    out vec2 vUV;
    void main() {
        vec4 p = vec4(pos.xyz * UnpackCoef.w + UnpackCoef.xyz, 1.0);
        vec4 n = vec4(packedNormal.rgb * 2.0 - 1.0, 0.0);
        ivec4 idx = ivec4(boneIndices * 255.0 + 0.5);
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
            sp += boneWeights[k] * vec3(dot(r0, p), dot(r1, p), dot(r2, p));
            sn += boneWeights[k] * vec3(dot(r0, n), dot(r1, n), dot(r2, n));
        }
        vec4 s = vec4(sp, 1.0);
        gl_Position = WorldViewProjection * s;
#ifdef RT_SHADOWMAP
        gl_Position.z = max(gl_Position.z, 0.0);
#endif
        vWorld = (World * s).xyz;
        vNormal = (World * vec4(sn, 0.0)).xyz;
        vUV = uv.xy / 4000.0;
    }
}
#else
glsl vertex MeshVS (in vec4 pos : POSITION0, in vec4 packedNormal : COLOR0, in vec4 uv : TEXCOORD0) {
    out vec3 vNormal;
    out vec3 vWorld;
    out vec2 vUV;
    void main() {
        vec4 p = vec4(pos.xyz / 300.0, 1.0);
        vUV = uv.xy / 5000.0;
#if defined(VNUV) || defined(VNUVS) || defined(VNUV2S) || defined(VTSUVS)
        p = vec4(pos.xyz, 1.0);
        vUV = uv.xy / 4000.0;
#endif
#if defined(VTSUV2) || defined(VTSUV2S) || defined(VTSUV3S)
        p = vec4(pos.xyz, 1.0);
        vUV = uv.xy / 4000.0;
#endif
        gl_Position = WorldViewProjection * p;
#ifdef RT_SHADOWMAP
        // Casters before the near cap are flattened onto it (depth 0)
        // rather than cut away: they still shade what lies behind them.
        gl_Position.z = max(gl_Position.z, 0.0);
#endif
        vWorld = (World * p).xyz;
        vNormal = (World * vec4(packedNormal.rgb * 2.0 - 1.0, 0.0)).xyz;
    }
}

#endif

glsl fragment MeshPS (out vec4 color : COLOR0) {
    in vec3 vNormal;
    in vec3 vWorld;
    in vec2 vUV;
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
        vec3 albedo = Color.rgb * ColorModifier.rgb;
#ifdef DIFFUSEMAP
        albedo *= texture(DiffuseSampler, vUV * DiffuseRemap.zw + DiffuseRemap.xy).rgb;
#endif
        color = vec4(albedo * light, ColorModifier.a);
#endif
    }
}

technique Mesh {
    pass P0 { VertexProgram = MeshVS; FragmentProgram = MeshPS; ZEnable = true; ZFunc = LessEqual;
              AlphaBlendEnable = false; }
}
