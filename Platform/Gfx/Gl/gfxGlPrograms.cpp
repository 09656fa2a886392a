// The OpenGL backend's format table, program building and the generated
// fixed-function programs.
#include <string>

#include "Platform/Gfx/Gl/gfxGlInternal.h"

namespace gfx {

namespace {

// Values for the swizzle column below: each names the stored channel that a sampled component
// reads, and ONE makes the component a constant 1.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE;

// GetGlFormat searches by m_Format, so row order carries no meaning. The swizzle fills in channels
// the storage lacks: an L8 texel of 255 samples as (1, 1, 1, 1), and an R32F one of 0.25 as (0.25,
// 1, 1, 1). For A4R4G4B4 the _REV type with GL_BGRA puts blue in the lowest four bits and alpha in
// the highest. DXT2 and DXT4 share the storage of DXT3 and DXT5.
const GlFormat s_GlFormats[] = {
    {Format::A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, {R, G, B, A}, false},
    {Format::X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, {R, G, B, ONE}, true},
    {Format::R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false, {R, G, B, ONE}, false},
    {Format::R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, {R, G, B, ONE}, false},
    {Format::A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, {R, G, B, A}, false},
    {Format::A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, false, {R, G, B, A}, false},
    {Format::L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, {R, R, R, ONE}, false},
    {Format::R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, false, {R, ONE, ONE, ONE}, false},
    {Format::R32F, GL_R32F, GL_RED, GL_FLOAT, false, {R, ONE, ONE, ONE}, false},
    {Format::A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false, {R, G, B, A}, false},
    {Format::A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, false, {R, G, B, A}, false},
    {Format::DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, {R, G, B, A}, false},
    {Format::DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, {R, G, B, A}, false},
    {Format::DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, {R, G, B, A}, false},
    {Format::DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, {R, G, B, A}, false},
    {Format::DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, {R, G, B, A}, false},
    {Format::D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, {R, R, R, ONE}, false},
    {Format::DF16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, {R, R, R, ONE}, false},
    {Format::D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, {R, R, R, ONE}, false},
    {Format::INTZ, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, {R, R, R, ONE}, false},
    {Format::DF24, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, {R, R, R, ONE}, false},
};

// Returns a variable name that has to exist in the fragment text FixedFunctionSource writes. Only
// the low four bits of the argument choose it; higher bits are ignored.
const char* ArgGlsl(uint8_t nArg)
{
    switch (nArg & 0xF) {
    case kTaTexture: return "tex";
    case kTaTFactor: return "zfxTextureFactor";
    default: return "diffuse"; // Diffuse, and Current at stage 0
    }
}

// Both operands get the same swizzle, so the result has the width of the component assigned:
// kTopModulate on texture and diffuse with ".rgb" gives "tex.rgb * diffuse.rgb". An operation
// without a case here yields plain diffuse.
std::string OpGlsl(uint8_t nOp, uint8_t nArg1, uint8_t nArg2, const char* szSwizzle)
{
    const std::string a = std::string(ArgGlsl(nArg1)) + szSwizzle, b = std::string(ArgGlsl(nArg2)) + szSwizzle;
    switch (nOp) {
    case kTopSelectArg1: return a;
    case kTopSelectArg2: return b;
    case kTopModulate: return a + " * " + b;
    default: return std::string("diffuse") + szSwizzle;
    }
}

} // namespace

// The result points into the static table, so it stays valid for the whole run and must not be
// freed. Null means the format has no row.
const GlFormat* GetGlFormat(Format format)
{
    for (const GlFormat& f : s_GlFormats)
        if (f.m_Format == format)
            return &f;
    return nullptr;
}

// Every field has bits of its own, so different keys never pack to the same value. Colour and
// texture set, no texture coordinates and all else zero gives 2 | 4 | 0xFF00 = 0xFF06. The casts
// come before the shifts because shifting an int by 32 or more is undefined.
uint64_t FixedFunctionKey::Pack() const
{
    return uint64_t(m_bPretransformed) | uint64_t(m_bColor) << 1 | uint64_t(m_bTexture) << 2 |
           uint64_t(m_nTexCoord) << 8 | uint64_t(m_nColorOp) << 16 | uint64_t(m_nColorArg1) << 24 |
           uint64_t(m_nColorArg2) << 32 | uint64_t(m_nAlphaOp) << 40 | uint64_t(m_nAlphaArg1) << 48 |
           uint64_t(m_nAlphaArg2) << 56;
}

// The text depends on the key alone, so equal keys give equal programs. Attribute locations are
// fixed here (0 position, 5 colour, 7 and up texture coordinates), and the vertex arrays must use
// the same ones.
void FixedFunctionSource(const FixedFunctionKey& key, std::string& vertex, std::string& fragment)
{
    const bool bTexCoord = key.m_nTexCoord != 0xFF;
    vertex = "#version 450 core\n";
    vertex += kDrawBlockGlsl;
    vertex += kVertexEpilogueGlsl;
    vertex += "layout(location = 0) in vec4 aPos;\n";
    if (key.m_bColor)
        vertex += "layout(location = 5) in vec4 aColor;\n";
    if (bTexCoord)
        vertex += "layout(location = " + std::to_string(7 + key.m_nTexCoord) + ") in vec4 aTex;\n";
    vertex += "out vec4 vColor;\nout vec2 vTex;\nvoid main() {\n";
    // With a viewport at x = 0 and 640 wide, x = 320 gives 320 * 2 / 640 - 1 = 0, the centre; y is
    // flipped because pixel rows count downwards. Multiplying by w cancels the later perspective
    // divide. An rhw of zero or less falls back to w = 1, avoiding a division by zero.
    if (key.m_bPretransformed) {
        // Pixels of the target, converted to clip space over the viewport;
        // w = 1 / rhw keeps the attributes perspective-correct.
        vertex += "    float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;\n"
                  "    vec2 ndc = vec2((aPos.x - zfxViewport.x) * 2.0 / zfxViewport.z - 1.0,\n"
                  "                    1.0 - (aPos.y - zfxViewport.y) * 2.0 / zfxViewport.w);\n"
                  "    gl_Position = vec4(ndc * w, aPos.z * w, w);\n";
    } else {
        vertex += "    gl_Position = zfxWorldViewProj * vec4(aPos.xyz, 1.0);\n";
    }
    // White stands in for a missing colour, so modulating with it leaves the texture unchanged.
    vertex += key.m_bColor ? "    vColor = aColor;\n" : "    vColor = vec4(1.0);\n";
    vertex += bTexCoord ? "    vTex = aTex.xy;\n" : "    vTex = vec2(0.0);\n";
    vertex += key.m_bPretransformed ? "    zfxFinishVertex(false);\n}\n" : "    zfxFinishVertex(true);\n}\n";

    fragment = "#version 450 core\n";
    fragment += kDrawBlockGlsl;
    fragment += kAlphaTestGlsl;
    fragment += "layout(binding = 0) uniform sampler2D zfxTexture0;\n"
                "in vec4 vColor;\nin vec2 vTex;\nlayout(location = 0) out vec4 oColor;\nvoid main() {\n"
                "    vec4 diffuse = vColor;\n";
    fragment += key.m_bTexture ? "    vec4 tex = texture(zfxTexture0, vTex);\n" : "    vec4 tex = vec4(1.0);\n";
    fragment += "    vec4 c = diffuse;\n";
    // A disabled colour operation switches off the whole stage, alpha included, and c stays
    // diffuse. With only alpha disabled, c.a keeps the diffuse alpha.
    if (key.m_nColorOp != kTopDisable) {
        fragment += "    c.rgb = " + OpGlsl(key.m_nColorOp, key.m_nColorArg1, key.m_nColorArg2, ".rgb") + ";\n";
        if (key.m_nAlphaOp != kTopDisable)
            fragment += "    c.a = " + OpGlsl(key.m_nAlphaOp, key.m_nAlphaArg1, key.m_nAlphaArg2, ".a") + ";\n";
    }
    // Clamping comes first, so the alpha test sees a value in 0..1 even when the target stores
    // floats.
    fragment += "    c = clamp(c, 0.0, 1.0);\n    zfxAlphaDiscard(c.a);\n    oColor = c;\n}\n";
}

// Needs a current context. The log can hold warnings on success too, so the returned name, not an
// empty log, tells success; the caller owns the program.
GLuint BuildProgram(const std::string& vertex, const std::string& fragment, std::string& log)
{
    log.clear();
    auto compile = [&](GLenum nStage, const std::string& text) -> GLuint {
        GLuint s = glCreateShader(nStage);
        const char* p = text.c_str();
        glShaderSource(s, 1, &p, nullptr);
        glCompileShader(s);
        GLint nOk = 0, nLen = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &nOk);
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &nLen);
        // The reported length counts the terminator, so 1 means an empty message. Appending
        // through c_str() keeps the padding zeros out of the log.
        if (nLen > 1) {
            std::string msg(size_t(nLen), '\0');
            glGetShaderInfoLog(s, nLen, nullptr, msg.data());
            log += msg.c_str();
        }
        if (!nOk) {
            glDeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    // After a failed vertex stage the fragment stage is not compiled, so its messages are missing
    // from the log.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragment) : 0;
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Keeps the linked program retrievable for the shader cache.
    glProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(p);
    // Attached shaders are only marked for deletion here and go away with the program, so both
    // outcomes below need no further shader cleanup.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint nOk = 0, nLen = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &nOk);
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &nLen);
    if (nLen > 1) {
        std::string msg(size_t(nLen), '\0');
        glGetProgramInfoLog(p, nLen, nullptr, msg.data());
        log += msg.c_str();
    }
    if (!nOk) {
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

GLuint LinkProgramBinary(const ProgramBinary& binary)
{
    // GLsizei is a signed 32-bit count; a larger size would not survive the cast below.
    if (binary.m_Bytes.empty() || binary.m_Bytes.size() > size_t(INT32_MAX))
        return 0;
    GLuint p = glCreateProgram();
    // Loading a binary sets the link status just as linking does, so a refusal shows up in the
    // query below.
    glProgramBinary(p, GLenum(binary.m_nFormat), binary.m_Bytes.data(), GLsizei(binary.m_Bytes.size()));
    GLint nOk = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &nOk);
    if (!nOk) {
        // A binary of another driver build or a damaged one: the caller
        // compiles the texts instead.
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace gfx
