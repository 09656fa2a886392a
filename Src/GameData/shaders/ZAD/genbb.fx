// Billboard atlas generation: a mesh drawn into one 64-pixel cell of the
// atlas per view direction. The caller's view matrix scales the state's
// bounding sphere into the unit sphere; the projection looks along +y.
// The generator compiles this effect with the vertex format, bone count
// and DIFFUSEMAP defines of the material's own mesh shader, so the vertex
// layouts are those of MeshShader.fx:
//   static meshes (Granny 0): POSITION0 x, y, z (x 300); COLOR0 the packed
//   normal; TEXCOORD0 u, v (x 5000).
//   ".gr2" meshes (Granny 1): rigid formats hold quantised positions that
//   World already scales back; skinned formats (VSKIN...) unpack positions
//   with UnpackCoef (x, y, z = centre, w = step) and blend up to four bones
//   of Skeleton (three rows of four floats per bone, BLENDINDICES = bone
//   index x 3, BLENDWEIGHT the weights; BONES1-3 blend only the first
//   one, two or three). Texture coordinates are stored x 4000.
//   Tangent-frame formats (VTS..., VSKINTS...) hold no normal: COLOR0 is
//   the tangent with the handedness in alpha (0 = negative), COLOR1 the
//   binormal; the normal is the handedness times tangent x binormal. The
//   generator sets TangentSpace for normal-mapped materials, whose ".gr2"
//   meshes carry these formats.
// With DIFFUSEMAP the colour is modulated by the material's diffuse
// texture (placed by DiffuseRemap, offset xy, scale zw).
//
// GenerateNMap 0 writes the lit colour (sun from above, grey sky light),
// 1 the world normal as 0.5 n + 0.5. Alpha is 1 wherever the object is
// drawn; the cleared background stays at 0, which cuts the billboards out.
param mat4 WorldViewProjection;
param mat4 World;
param vec4 SunDirWorld = {0, 0, -1, 1};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.5, 0.5, 0.5, 1};
param vec4 Color = {1, 1, 1, 1};
param vec4 ColorModifier = {1, 1, 1, 1};
param float TangentSpace = 0.0;
param float Granny = 0.0;
param float GenerateNMap = 0.0;
#ifdef DIFFUSEMAP
param vec4 DiffuseRemap = {0, 0, 1, 1};
param texture2D DiffuseMap;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
                                     AddressU = Wrap; AddressV = Wrap; }
#endif
param vec4 UnpackCoef = {0, 0, 0, 1};
#if defined(VSKINNUVS) || defined(VSKINNUV2) || defined(VSKINTSUVS) || defined(VSKINTSUV2)
#define GEN_SKINNED
param vec4 Skeleton[255];
#endif
#if defined(VTSUVS) || defined(VTSUV2) || defined(VTSUV2S) || defined(VTSUV3S) || defined(VSKINTSUVS) || \
    defined(VSKINTSUV2)
#define GEN_FRAME
#endif

#if defined(GEN_SKINNED)
glsl vertex GenVS (in vec4 pos : POSITION0, in vec4 c0 : COLOR0, in vec4 c1 : COLOR1,
                   in vec4 boneIndices : BLENDINDICES0, in vec4 boneWeights : BLENDWEIGHT0, in vec4 uv : TEXCOORD0) {
#elif defined(GEN_FRAME)
glsl vertex GenVS (in vec4 pos : POSITION0, in vec4 c0 : COLOR0, in vec4 c1 : COLOR1, in vec4 uv : TEXCOORD0) {
#else
glsl vertex GenVS (in vec4 pos : POSITION0, in vec4 c0 : COLOR0, in vec4 uv : TEXCOORD0) {
#endif
    out vec3 vNormal;
    out vec2 vUV;
    void main() {
#if defined(GEN_FRAME)
        float handedness = c0.a > 0.5 ? 1.0 : -1.0;
        vec4 n = vec4(handedness * cross(c0.rgb * 2.0 - 1.0, c1.rgb * 2.0 - 1.0), 0.0);
#else
        vec4 n = vec4(c0.rgb * 2.0 - 1.0, 0.0);
#endif
        vec4 p = vec4(pos.xyz / 300.0, 1.0);
        vUV = uv.xy / 5000.0;
        if (Granny > 0.5) {
            p = vec4(pos.xyz, 1.0);
            vUV = uv.xy / 4000.0;
        }
#if defined(GEN_SKINNED)
        p = vec4(pos.xyz * UnpackCoef.w + UnpackCoef.xyz, 1.0);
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
        p = vec4(sp, 1.0);
        n = vec4(sn, 0.0);
#endif
        gl_Position = WorldViewProjection * p;
        vNormal = (World * n).xyz;
    }
}

glsl fragment GenPS (out vec4 color : COLOR0) {
    in vec3 vNormal;
    in vec2 vUV;
    void main() {
        vec3 n = normalize(vNormal);
        if (GenerateNMap > 0.5) {
            color = vec4(n * 0.5 + 0.5, 1.0);
        } else {
            vec3 albedo = Color.rgb * ColorModifier.rgb;
#ifdef DIFFUSEMAP
            albedo *= texture(DiffuseSampler, vUV * DiffuseRemap.zw + DiffuseRemap.xy).rgb;
#endif
            vec3 light = SkyColor.rgb + SunColor.rgb * max(dot(n, -normalize(SunDirWorld.xyz)), 0.0);
            color = vec4(clamp(albedo * light, 0.0, 1.0), 1.0);
        }
    }
}

technique GenerateBillboard {
    pass P0 { VertexProgram = GenVS; FragmentProgram = GenPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = true; CullMode = None; AlphaBlendEnable = false; }
}
