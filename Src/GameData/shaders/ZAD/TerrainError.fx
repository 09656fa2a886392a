// Drawn for a terrain variant that cannot be built: the near patch
// vertices (see terrain.fx) in solid magenta, opaque.
param mat4 WorldViewProjection;

glsl vertex TerrainErrorVS (in vec4 grid : POSITION0, in vec4 word : COLOR0) {
    void main() {
        gl_Position = WorldViewProjection * vec4(grid.xy, word.b * 256.0 + word.a, 1.0);
    }
}

glsl fragment TerrainErrorPS (out vec4 color : COLOR0) {
    void main() {
        color = vec4(1.0, 0.0, 1.0, 1.0);
    }
}

technique Error {
    pass P0 { VertexProgram = TerrainErrorVS; FragmentProgram = TerrainErrorPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = true; CullMode = None; AlphaBlendEnable = false; }
}
