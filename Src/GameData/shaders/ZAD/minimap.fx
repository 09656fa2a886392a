// The minimap's effect. Every vertex is 24 bytes: a clip-space position
// (x, y, z), a colour and one pair of texture coordinates.
//
// The three pictures it reads (the terrain colours baked with every terrain
// type, the terrain normals and the objects layer) are stored with world
// (0, 0) in their first texel; the minimap shows the world turned half a
// turn (world x grows to the left, world y upwards), the way the camera
// footprint is placed, so the composing passes read them at 1 - uv.
//
// Pass 0 "terrain": the terrain colours lit by the sky and the sun through
//        the normal map (the "|TEX2" variant reads both pictures).
// Pass 1 "icons":   icons into the objects layer: the icon texture times
//        the vertex colour; texture coordinates below 0 draw the vertex
//        colour alone (the editor's prefab rectangle).
// Pass 2 "objects": the objects layer over the terrain.
// Pass 3 "view":    the camera footprint, filled with its vertex colour.
// Pass 4 "outline": the footprint's border, where the band around its
//        corners leaves the 0.05 .. 0.95 texture square ("|DIFFUSEMAP").
param vec4 sky_col = {0.3, 0.3, 0.3, 1};
param vec4 sun_col = {0.7, 0.7, 0.7, 1};
param vec4 sun_dir = {0, 0, 1, 0};
param texture2D Terrain;
param texture2D NormalMap;
param texture2D Objects;
param texture2D DiffuseMap;

sampler TerrainSampler : sampler2D { Texture = Terrain; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler NormalSampler : sampler2D { Texture = NormalMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler ObjectsSampler : sampler2D { Texture = Objects; MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler IconSampler : sampler2D { Texture = DiffuseMap; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex MinimapVS (in vec4 pos : POSITION0, in vec4 color : COLOR0, in vec4 tex : TEXCOORD0) {
    out vec2 vUV;
    out vec4 vColor;
    void main() {
        gl_Position = vec4(pos.xy, 0.0, 1.0);
        vUV = tex.xy;
        vColor = color;
    }
}

glsl fragment TerrainPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec4 vColor;
    void main() {
        vec2 uv = vec2(1.0) - vUV;
        vec3 ground = texture(TerrainSampler, uv).rgb;
#ifdef TEX2
        // Texels hold 128 + 127 x the normal's x, y, z in red, green, blue,
        // and alpha 1 on ground above water.
        vec4 t = texture(NormalSampler, uv);
        vec3 n = normalize(t.rgb * (255.0 / 127.0) - vec3(128.0 / 127.0));
        vec3 light = sky_col.rgb + sun_col.rgb * max(dot(n, sun_dir.xyz), 0.0);
        // Ground under water shows the water's colour.
        vec3 water = vec3(47.0, 95.0, 143.0) / 255.0;
        c = vec4(mix(water, clamp(ground * light, 0.0, 1.0), t.a), 1.0);
#else
        c = vec4(ground, 1.0);
#endif
    }
}

glsl fragment IconPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec4 vColor;
    void main() {
        c = vUV.x < 0.0 ? vColor : texture(IconSampler, vUV) * vColor;
    }
}

glsl fragment ObjectsPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec4 vColor;
    void main() {
        c = texture(ObjectsSampler, vec2(1.0) - vUV);
    }
}

glsl fragment ViewPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec4 vColor;
    void main() {
        // The footprint's colours are faint washes; four times their alpha
        // shows the area without hiding the ground.
        c = vec4(vColor.rgb, clamp(vColor.a * 4.0, 0.0, 1.0));
    }
}

glsl fragment OutlinePS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec4 vColor;
    void main() {
#ifdef DIFFUSEMAP
        vec2 d = min(vUV, vec2(1.0) - vUV);
        float e = min(d.x, d.y);
        c = vec4(1.0, 1.0, 1.0, e < 0.05 ? 0.8 : 0.0);
#else
        c = vec4(0.0);
#endif
    }
}

technique Minimap {
    pass terrain { VertexProgram = MinimapVS; FragmentProgram = TerrainPS; ZEnable = false; ZWriteEnable = false;
                   CullMode = None; AlphaBlendEnable = false; }
    pass icons { VertexProgram = MinimapVS; FragmentProgram = IconPS; ZEnable = false; ZWriteEnable = false;
                 CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
    pass objects { VertexProgram = MinimapVS; FragmentProgram = ObjectsPS; ZEnable = false; ZWriteEnable = false;
                   CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
    pass view { VertexProgram = MinimapVS; FragmentProgram = ViewPS; ZEnable = false; ZWriteEnable = false;
                CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
    pass outline { VertexProgram = MinimapVS; FragmentProgram = OutlinePS; ZEnable = false; ZWriteEnable = false;
                   CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
