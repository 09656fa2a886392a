// Single-purpose terrain effects over the near patch vertices (see
// terrain.fx for the two streams):
//   RENDER_ISO    height lines every 2 m from the iso texture ("IsoMap",
//                 its u across one line interval);
//   RENDER_DEBUG  the debug overlay texture over the whole map ("DiffuseMap"
//                 at DebugInfo: patch column / patches across, row / patches
//                 down, sample columns x 2, sample rows x 2), half blended
//                 where the texel has a colour (alpha 255);
//   RT_SHADOWMAP  depth only, for the shadow map passes.
param mat4 WorldViewProjection;
param mat4 World;
param vec4 SunDirWorld = {0, 0, -1, 0};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.3, 0.3, 0.3, 1};
param vec4 DebugInfo = {0, 0, 1, 1};
param texture2D DiffuseMap;
param texture2D IsoMap;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Point; MagFilter = Point; MipFilter = None;
                                     AddressU = Clamp; AddressV = Clamp; }
sampler IsoSampler : sampler2D { Texture = IsoMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
                                 AddressU = Wrap; AddressV = Wrap; }

glsl vertex MiscVS (in vec4 grid : POSITION0, in vec4 word : COLOR0) {
    out vec3 vWorld;
    out vec3 vNormal;
    out vec2 vLocal;
    void main() {
        vec4 p = vec4(grid.xy, word.b * 256.0 + word.a, 1.0);
        vec2 nxy = vec2(word.r, word.g) * 2.0 - 1.0;
        vNormal = vec3(nxy, sqrt(max(0.0, 1.0 - dot(nxy, nxy))));
        gl_Position = WorldViewProjection * p;
#ifdef RT_SHADOWMAP
        // Casters before the near cap are flattened onto it (depth 0)
        // rather than cut away: they still shade what lies behind them.
        gl_Position.z = max(gl_Position.z, 0.0);
#endif
        vWorld = (World * p).xyz;
        vLocal = p.xy;
    }
}

glsl fragment MiscPS (out vec4 color : COLOR0) {
    in vec3 vWorld;
    in vec3 vNormal;
    in vec2 vLocal;
    void main() {
#if defined(RT_SHADOWMAP)
        color = vec4(gl_FragCoord.z);
#elif defined(RENDER_DEBUG)
        // Sample columns x 2 metres across the map: one texel per
        // passability cell.
        // Cells without a colour (texel alpha 0) leave the ground as it is.
        vec2 uv = DebugInfo.xy + vLocal / DebugInfo.zw;
        vec4 t = texture(DiffuseSampler, uv);
        color = vec4(t.rgb, t.a * 0.5);
#else
        vec3 n = normalize(vNormal);
        vec3 light = SkyColor.rgb + SunColor.rgb * max(dot(n, -normalize(SunDirWorld.xyz)), 0.0);
        color = vec4(texture(IsoSampler, vec2(vWorld.z * 0.5, 0.5)).rgb * light, 1.0);
#endif
    }
}

technique Misc {
#if defined(RENDER_DEBUG)
    pass P0 { VertexProgram = MiscVS; FragmentProgram = MiscPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = false; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha;
              DestBlend = InvSrcAlpha; }
#else
    pass P0 { VertexProgram = MiscVS; FragmentProgram = MiscPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = true; AlphaBlendEnable = false; }
#endif
}
