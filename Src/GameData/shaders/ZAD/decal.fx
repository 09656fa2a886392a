// Terrain decals: textured rectangles laid onto the terrain's height samples.
//   POSITION0  x, y in units from the decal's origin sample (int16)
//   TEXCOORD0  u, v x 1024; outside 0..1 beyond the decal's true rectangle
//   COLOR0     red and green: the low and high bytes of the height (units);
//              alpha Bx and blue Az of the packed tangent frame
//   COLOR1     alpha By, red Ax, green Ay, blue Bz
// World scales units to metres and moves the origin sample into place. The
// clip texture, sampled with a transparent border, cuts off everything
// outside the true rectangle. The decal is lit by the sun and the sky along
// the ground's normal, which the vertex takes back from its tangent frame:
// A runs along the decal's width (its x and y are the decal's direction
// scaled by g, its z the slope -(C nx + S ny)), B across it (its x the
// slope S nx - C ny, its y and z the direction scaled by g), and the ground
// normal is (nx, ny, 2g) normalised. The strip's triangles face down in the
// device's convention, so the pass draws both sides (a game object's decal
// material says TwoSided="1" for the same reason).
param mat4 WorldViewProjection;
param mat4 World;
param vec4 SunDirWorld = {0, 0, -1, 0};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.2, 0.2, 0.2, 1};
param vec4 DiffuseRemap = {0, 0, 1, 1};
param float DepthLift = 0.0004;
param texture2D DiffuseMap;
param texture2D ClipTexture;
sampler DiffuseSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Wrap; }
sampler ClipSampler : sampler2D { Texture = ClipTexture; MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Border; AddressV = Border; BorderColor = 0; }

glsl vertex DecalVS (in vec4 pos : POSITION0, in vec4 uv : TEXCOORD0, in vec4 frame0 : COLOR0,
                    in vec4 frame1 : COLOR1) {
    out vec2 vUV;
    out vec3 vNormal;
    void main() {
        float h = floor(frame0.r * 255.0 + 0.5) + floor(frame0.g * 255.0 + 0.5) * 256.0;
        // Components were packed as (1 + c) x 127.5.
        vec3 a = vec3(frame1.r, frame1.g, frame0.b) * (255.0 / 127.5) - 1.0;
        vec3 b = vec3(frame0.a, frame1.a, frame1.b) * (255.0 / 127.5) - 1.0;
        float ga = max(length(a.xy), 1e-4), gb = max(length(b.yz), 1e-4);
        vec2 cs = a.xy / ga;
        float p = -a.z / ga, q = b.x / gb;
        vNormal = normalize(vec3(cs.x * p + cs.y * q, cs.y * p - cs.x * q, 2.0));
        gl_Position = WorldViewProjection * vec4(pos.x, pos.y, h, 1.0);
        // Drawn a little nearer than the ground it lies on: the terrain's
        // triangles at a lower level of detail cut through the samples.
        gl_Position.z -= DepthLift * gl_Position.w;
        vUV = uv.xy / 1024.0;
    }
}

glsl fragment DecalPS (out vec4 color : COLOR0) {
    in vec2 vUV;
    in vec3 vNormal;
    void main() {
        if (texture(ClipSampler, vUV).a < 0.5)
            discard;
#if defined(RT_SHADOWMAP) || defined(RT_ZBUFFER)
        color = vec4(gl_FragCoord.z);
#else
        vec3 light = SkyColor.rgb + SunColor.rgb * max(dot(normalize(vNormal), -normalize(SunDirWorld.xyz)), 0.0);
        vec4 t = texture(DiffuseSampler, vUV * DiffuseRemap.zw + DiffuseRemap.xy);
        color = vec4(t.rgb * min(light, vec3(1.0)), t.a);
#endif
    }
}

technique Decal {
    pass P0 { VertexProgram = DecalVS; FragmentProgram = DecalPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = false; AlphaBlendEnable = false; CullMode = None; }
}
