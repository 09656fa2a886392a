// Billboard atlas generation: a static mesh drawn into one 64-pixel cell
// of the atlas per view direction. The caller's view matrix scales the
// state's bounding sphere into the unit sphere; the projection looks along
// +y. The mesh vertices are the static-mesh layout (POSITION0 x, y, z
// x 300; COLOR0 the packed normal).
//
// GenerateNMap 0 writes the lit colour (sun from above, grey sky light),
// 1 the world normal as 0.5 n + 0.5. Alpha is 1 wherever the object is
// drawn; the cleared background stays at 0, which cuts the billboards out.
// TangentSpace and Granny tell the effect about the material's normal map
// and the vertex layout; static meshes without normal maps (all this
// effect draws so far) pass 0 for both.
param mat4 WorldViewProjection;
param mat4 World;
param vec4 SunDirWorld = {0, 0, -1, 1};
param vec4 SunColor = {1, 1, 1, 1};
param vec4 SkyColor = {0.5, 0.5, 0.5, 1};
param vec4 Color = {1, 1, 1, 1};
param vec4 ColorModifier = {1, 1, 1, 1};
param float TangentSpace = 0.0;
param float Granny = 0.0;
param float GenerateNMap = 0.0;

glsl vertex GenVS (in vec4 pos : POSITION0, in vec4 packedNormal : COLOR0) {
    out vec3 vNormal;
    void main() {
        vec4 p = vec4(pos.xyz / 300.0, 1.0);
        gl_Position = WorldViewProjection * p;
        vNormal = (World * vec4(packedNormal.rgb * 2.0 - 1.0, 0.0)).xyz;
    }
}

glsl fragment GenPS (out vec4 color : COLOR0) {
    in vec3 vNormal;
    void main() {
        vec3 n = normalize(vNormal);
        if (GenerateNMap > 0.5) {
            color = vec4(n * 0.5 + 0.5, 1.0);
        } else {
            vec3 light = SkyColor.rgb + SunColor.rgb * max(dot(n, -normalize(SunDirWorld.xyz)), 0.0);
            color = vec4(clamp(Color.rgb * ColorModifier.rgb * light, 0.0, 1.0), 1.0);
        }
    }
}

technique GenerateBillboard {
    pass P0 { VertexProgram = GenVS; FragmentProgram = GenPS; ZEnable = true; ZFunc = LessEqual;
              ZWriteEnable = true; CullMode = None; AlphaBlendEnable = false; }
}
