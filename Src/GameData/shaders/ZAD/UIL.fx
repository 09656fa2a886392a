// The interface layer's effect. The vertex holds the position in clip
// space (x, y, with y growing downwards) and the texture coordinates in its
// one float4, and the colour that modulates the texture.
// Pass 0 draws from "tex" (the interface page, or a texture of its own);
// pass 1 draws a video frame from its three planes, converting Y/Cr/Cb to
// RGB (BT.601, studio range).
param texture2D tex;
param texture2D tex_Y;
param texture2D tex_Cr;
param texture2D tex_Cb;

sampler TexSampler : sampler2D { Texture = tex; MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler YSampler : sampler2D { Texture = tex_Y; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler CrSampler : sampler2D { Texture = tex_Cr; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }
sampler CbSampler : sampler2D { Texture = tex_Cb; MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp; }

glsl vertex UIVS (in vec4 pos : POSITION0, in vec4 color : COLOR0) {
    out vec2 vUV;
    out vec4 vColor;
    void main() {
        // Pixel rows grow downwards; clip space grows upwards.
        gl_Position = vec4(pos.x, -pos.y, 0.0, 1.0);
        vUV = pos.zw;
        vColor = color;
    }
}

glsl fragment TexPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec4 vColor;
    void main() {
        c = texture(TexSampler, vUV) * vColor;
    }
}

glsl fragment VideoPS (out vec4 c : COLOR0) {
    in vec2 vUV;
    in vec4 vColor;
    void main() {
        float y = 1.164383 * (texture(YSampler, vUV).r - 0.0627451);
        float cr = texture(CrSampler, vUV).r - 0.5019608;
        float cb = texture(CbSampler, vUV).r - 0.5019608;
        vec3 rgb = vec3(y + 1.596027 * cr, y - 0.812968 * cr - 0.391762 * cb, y + 2.017232 * cb);
        c = vec4(clamp(rgb, 0.0, 1.0), 1.0) * vColor;
    }
}

technique UIL {
    pass tex { VertexProgram = UIVS; FragmentProgram = TexPS; ZEnable = false; ZWriteEnable = false;
               CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
    pass video { VertexProgram = UIVS; FragmentProgram = VideoPS; ZEnable = false; ZWriteEnable = false;
                 CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; }
}
