// Billboard objects: one camera-facing quad per map object, textured from
// the billboard atlas. Vertices (32 bytes, see reBillboardObj.h):
//   POSITION0  x, y relative to the billboard patch (units), z, w = d^2 x 0.01
//   TEXCOORD0  u, v in atlas units (8192 = the atlas side), cos and sin of
//              the object's turn (+ pi/8) x 8192
//   COLOR0     colour modifier (100 = neutral)
//   COLOR1     packed ground normal
//   TEXCOORD1  corner offset x, y, z (units), signed half width
// The quad stands on the object's vertical edge vectors and spreads its
// half width (|w| of TEXCOORD1) to the viewer's left for the corners at the
// left edge of the slot's cell (u a multiple of 2048) and to the right for
// the others, which is how the generator's mirrored projection laid the
// picture out. (The sign of the half width alternates between the bottom
// and the top edge, so it does not tell the side.) Of the slot's
// eight views (45 degrees apart) the one nearest the direction the object
// is seen from is sampled. The quad fades in beyond the near edge of the
// object's fade band: distance^2 (metres) against w x DistanceModifier.
param mat4 WorldViewProjection;
param vec4 EyePosWorld = {0, 0, 0, 1};
param vec4 PatchOffset = {0, 0, 0, 0};
param float DistanceModifier = 100.0;
param texture2D DiffuseMap;
param texture2D NormalMap;

sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex BillboardVS (in vec4 pos : POSITION0, in vec4 tex : TEXCOORD0, in vec4 modifier : COLOR0,
                         in vec4 corner : TEXCOORD1) {
    out vec2 vUV;
    out vec3 vColor;
    out float vFade;
    void main() {
        vec3 anchor = (PatchOffset.xyz + pos.xyz) * 0.01;
        vec2 toEye = EyePosWorld.xy - anchor.xy;
        float len = length(toEye);
        vec2 t = len > 0.0001 ? toEye / len : vec2(0.0, -1.0);
        vec3 left = vec3(-t.y, t.x, 0.0);
        float side = mod(tex.x, 2048.0) < 128.0 ? 1.0 : -1.0;
        vec3 world = anchor + corner.xyz * 0.01 + left * (abs(corner.w) * 0.01 * side);
        gl_Position = WorldViewProjection * vec4(world, 1.0);
        float theta = atan(tex.w, tex.z);
        float phi = atan(t.y, t.x);
        float view = floor((theta - 1.5707963 - phi) / 0.78539816);
        view = mod(view, 8.0);
        vUV = vec2(tex.x + view * 256.0, tex.y) / 8192.0;
        vColor = modifier.rgb * 2.55;
        vec3 d = EyePosWorld.xyz - anchor;
        float threshold = max(pos.w, 0.0) * DistanceModifier;
        vFade = clamp((dot(d, d) - threshold) / (0.2 * threshold + 1.0), 0.0, 1.0);
    }
}

glsl fragment BillboardPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec3 vColor;
    in float vFade;
    void main() {
        vec4 texel = texture(DiffuseSampler, vUV);
        if (texel.a < 0.5 || vFade <= 0.0)
            discard;
        c = vec4(clamp(texel.rgb * vColor, 0.0, 1.0), vFade);
    }
}

technique BillboardObjects {
    pass P0 { VertexProgram = BillboardVS; FragmentProgram = BillboardPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = true; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha;
              DestBlend = InvSrcAlpha; }
}
