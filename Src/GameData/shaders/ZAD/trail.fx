// Trail ribbons: rows of world-space points (metres) written into a ring.
//   POSITION0  x, y, z
//   TEXCOORD0  x the row's place in the ring, y the column's across the
//              ribbon, both in units of 1/2048
// Phase is the newest row's place in the ring and LengthScale stretches the
// rows in use over the whole texture: the texture's u runs from 0 at the
// newest row to 1 at the oldest, and the ribbon fades out along it.
param mat4 WorldViewProjection;
param float Phase = 0.0;
param float LengthScale = 1.0;
param vec4 DiffuseRemap = {0, 0, 1, 1};
param texture2D DiffuseMap;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex TrailVS (in vec4 pos : POSITION0, in vec4 uv : TEXCOORD0) {
    out vec2 vUV;
    out float vAge;
    void main() {
        gl_Position = WorldViewProjection * vec4(pos.xyz, 1.0);
        // Rows behind the newest one in the ring wrap round its end.
        float age = Phase - uv.x / 2048.0;
        if (age < -0.0001)
            age += 1.0;
        vAge = clamp(age * LengthScale, 0.0, 1.0);
        vUV = mix(DiffuseRemap.xy, DiffuseRemap.zw, vec2(vAge, uv.y / 2048.0));
    }
}

glsl fragment TrailPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in float vAge;
    void main() {
        c = texture(DiffuseSampler, vUV);
        c.a *= 1.0 - vAge;
    }
}

technique Trail {
    pass P0 { VertexProgram = TrailVS; FragmentProgram = TrailPS; ZEnable = true; ZWriteEnable = false;
              ZFunc = LessEqual; CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha;
              DestBlend = InvSrcAlpha; }
}
