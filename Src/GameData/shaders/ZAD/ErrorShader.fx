// Drawn instead of an effect that cannot be built: solid magenta, one pass.
param mat4 WorldViewProjection;

glsl vertex ErrorVS (in vec4 pos : POSITION0) {
    void main() {
        gl_Position = WorldViewProjection * vec4(pos.xyz, 1.0);
    }
}

glsl fragment ErrorPS (out vec4 color : COLOR0) {
    void main() {
        color = vec4(1.0, 0.0, 1.0, 1.0);
    }
}

technique Error {
    pass P0 { VertexProgram = ErrorVS; FragmentProgram = ErrorPS; ZEnable = true; ZWriteEnable = true;
              CullMode = None; AlphaBlendEnable = false; }
}
