// Screen-aligned textured quads of the code renderables (floating texts,
// progress bars). The vertex's x and y are offsets in clip space added to
// "position" (the projected anchor, x, y, z, 1); the texture is sampled at
// the vertex's coordinates and multiplied by "color".
param texture2D image;
param vec4 position = {0, 0, 0, 1};
param vec4 color = {1, 1, 1, 1};

sampler ImageSampler : sampler2D { Texture = image; MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex BillboardVS (in vec4 pos : POSITION0, in vec4 uv : TEXCOORD0) {
    out vec2 vUV;
    void main() {
        gl_Position = vec4(position.xy + pos.xy, position.z, 1.0);
        vUV = uv.xy;
    }
}

glsl fragment BillboardPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    void main() {
        c = texture(ImageSampler, vUV) * color;
    }
}

technique Billboard {
    pass P0 { VertexProgram = BillboardVS; FragmentProgram = BillboardPS; ZWriteEnable = false; ZFunc = LessEqual;
              CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
