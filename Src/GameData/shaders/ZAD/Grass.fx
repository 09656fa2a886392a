// Grass: the 24-byte vertices the grass renderer writes per decoration cell.
//   POSITION0  x, y, z: the position in the cell's quantised space x 300;
//              w: 1, or for terrain-lit materials the light factor
//              300 x max(N.L, 0) / L.z of the ground under the instance
//   COLOR0     packed normal (x in red, y in green, z in blue)
//   COLOR1     packed binormal of meshes with a tangent frame (unused here)
//   TEXCOORD0  wind offset: sin(phase) x h x 2048, cos(phase) x h x 2048,
//              h the vertex's height in its mesh
//   TEXCOORD1  u, v x 5000
// World takes the quantised space to metres (UnpackCoef.w is its scale).
// WindPhase = (X a, X b, Y b, -Y a) with a, b the sine and cosine of the
// wind clock over 4096, so the offset bends each blade by X h/2 cos(phase -
// t) along x and Y h/2 sin(phase - t) along y: neighbouring instances sway
// out of step. GrassCoef = (-k r0^2, k, deviation, 0) with k = 1 / (r1^2 -
// r0^2): grass is whole nearer than r0 metres and gone beyond r1, its alpha
// falling with the squared distance in between; the alpha test cuts it.
param mat4 World;
param mat4 ViewProjection;
param vec4 UnpackCoef = {0, 0, 0, 1};
param vec4 ColorModifier = {1, 1, 1, 1};
param vec4 GrassCoef = {0, 0, 0, 0};
param vec4 WindPhase = {0, 0, 0, 0};
param float ShadowRangeSq = 14400.0;
param vec4 EyePosWorld = {0, 0, 0, 1};
param vec4 SunDirWorld = {0, 0, -1, 0};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.2, 0.2, 0.2, 1};
param texture2D DiffuseMap;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Wrap; AddressV = Wrap; }

glsl vertex GrassVS (in vec4 pos : POSITION0, in vec4 packedNormal : COLOR0, in vec4 wind : TEXCOORD0,
                     in vec4 uv : TEXCOORD1) {
    out vec2 vUV;
    out vec3 vLight;
    out float vFade;
    void main() {
        vec4 w = World * vec4(pos.xyz / 300.0, 1.0);
        w.x += dot(wind.xy, WindPhase.xy);
        w.y += dot(wind.xy, WindPhase.zw);
        gl_Position = ViewProjection * w;
        vec3 toEye = w.xyz - EyePosWorld.xyz;
        vFade = clamp(dot(toEye, toEye) * GrassCoef.y + GrassCoef.x, 0.0, 1.0);
        vUV = uv.xy / 5000.0;
        float sun;
        if (pos.w > 1.5) {
            // Lit as the ground under it: the factor carries N.L / L.z.
            sun = pos.w / 300.0 * max(-normalize(SunDirWorld.xyz).z, 0.0);
        } else {
            vec3 n = normalize(mat3(World) * (packedNormal.rgb * 2.0 - 1.0));
            sun = max(dot(n, -normalize(SunDirWorld.xyz)), 0.0);
        }
        vLight = SkyColor.rgb + SunColor.rgb * sun;
    }
}

glsl fragment GrassPS (out vec4 color : COLOR0) {
    in vec2 vUV;
    in vec3 vLight;
    in float vFade;
    void main() {
        vec4 t = texture(DiffuseSampler, vUV);
        float a = t.a * ColorModifier.a * (1.0 - vFade);
        if (a < 0.5)
            discard;
#if defined(RT_SHADOWMAP) || defined(RT_ZBUFFER)
        color = vec4(gl_FragCoord.z);
#else
        color = vec4(t.rgb * ColorModifier.rgb * vLight, 1.0);
#endif
    }
}

technique Grass {
    pass P0 { VertexProgram = GrassVS; FragmentProgram = GrassPS; ZEnable = true; ZWriteEnable = true;
              ZFunc = LessEqual; CullMode = None; AlphaBlendEnable = false; }
}
