// Debug drawing: lines, triangles and points the engine builds in memory
// (gizmos, brush outlines, markers, overlays). Which vertex inputs exist and
// where the colour and alpha come from are chosen by the defines:
//   NORMAL, PSIZE, DIFFUSE, TEX0  the vertex carries that attribute
//   CLR_DIFF / CLR_TEX            colour from the vertex / from DiffuseMap
//   ALPHA_DIFF / ALPHA_TEX        alpha from the vertex / from DiffuseMap
//   (neither: white, opaque)
//   CLR_OUTLINE                   the vertex colour where DiffuseMap's alpha
//                                 is set, black around it (outlined text)
//   CLR_DEPTHTEX                  DiffuseMap's first channel as grey (a
//                                 depth texture shown on screen)
//   CAMERASPACE                   positions are already in camera space
//                                 (World then View are skipped)
//   PPSPACE                       positions are already in clip space
// The depth test, depth write, blending and culling come from the integer
// parameters the debug-draw module sets for every batch.
param mat4 WorldViewProjection;
param mat4 Projection;
param texture2D DiffuseMap;
param int ZFunc = 4;
param int ZWriteEnable = 0;
param int AlphaBlendEnable = 0;
param int CullMode = 1;

sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex GrVS (in vec4 pos : POSITION0, in vec4 color : COLOR0, in vec4 uv : TEXCOORD0) {
    out vec4 vColor;
    out vec2 vUV;
    void main() {
#if defined(PPSPACE)
        gl_Position = vec4(pos.xyz, 1.0);
#elif defined(CAMERASPACE)
        gl_Position = Projection * vec4(pos.xyz, 1.0);
#else
        gl_Position = WorldViewProjection * vec4(pos.xyz, 1.0);
#endif
#ifdef DIFFUSE
        vColor = color;
#else
        vColor = vec4(1.0);
#endif
#ifdef TEX0
        vUV = uv.xy;
#else
        vUV = vec2(0.0);
#endif
    }
}

glsl fragment GrPS (out vec4 c : COLOR0) {
    in vec4 vColor;
    in vec2 vUV;
    void main() {
#if defined(CLR_TEX) || defined(ALPHA_TEX) || defined(CLR_OUTLINE) || defined(CLR_DEPTHTEX)
        vec4 t = texture(DiffuseSampler, vUV);
#else
        vec4 t = vec4(1.0);
#endif
        vec3 rgb = vec3(1.0);
        float a = 1.0;
#if defined(CLR_DIFF)
        rgb = vColor.rgb;
#elif defined(CLR_TEX)
        rgb = t.rgb;
#elif defined(CLR_OUTLINE)
        rgb = vColor.rgb * t.a;
#elif defined(CLR_DEPTHTEX)
        rgb = vec3(t.r);
#endif
#if defined(ALPHA_DIFF)
        a = vColor.a;
#elif defined(ALPHA_TEX)
        a = t.a;
#endif
        c = vec4(rgb, a);
    }
}

technique Gr {
    pass P0 { VertexProgram = GrVS; FragmentProgram = GrPS; ZEnable = true; ZFunc = param(ZFunc);
              ZWriteEnable = param(ZWriteEnable); AlphaBlendEnable = param(AlphaBlendEnable);
              SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; CullMode = param(CullMode); }
}
