// What the minimal reference programs share besides their context: shader
// compiling and program linking (a failure ends the program with the
// driver's log),
// column-major 4 x 4 matrices for the camera, and a steady clock in
// milliseconds.
#pragma once

#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace reference {

// Ends the program with the driver's log when a shader's or program's
// status is not set.
template <class GetStatus, class GetLog>
void RequireStatus(GLuint n, GLenum status, GetStatus getStatus, GetLog getLog, const char* szWhat)
{
    GLint ok = 0;
    getStatus(n, status, &ok);
    if (!ok) {
        char aLog[2048];
        getLog(n, GLsizei(sizeof(aLog)), nullptr, aLog);
        std::fprintf(stderr, "%s: %s\n", szWhat, aLog);
        std::exit(1);
    }
}

inline GLuint Compile(GLenum type, const char* szSource)
{
    const GLuint n = glCreateShader(type);
    glShaderSource(n, 1, &szSource, nullptr);
    glCompileShader(n);
    RequireStatus(n, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "shader");
    return n;
}

inline GLuint Link(const char* szVertex, const char* szFragment)
{
    const GLuint n = glCreateProgram();
    glAttachShader(n, Compile(GL_VERTEX_SHADER, szVertex));
    glAttachShader(n, Compile(GL_FRAGMENT_SHADER, szFragment));
    glLinkProgram(n);
    RequireStatus(n, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "program");
    return n;
}

struct Mat4 {
    float m[16] = {};
};

inline Mat4 Multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r.m[c * 4 + row] += a.m[k * 4 + row] * b.m[c * 4 + k];
    return r;
}

// The view from the eye e towards t with the given up direction (the
// world's z when none is given).
inline Mat4 LookAt(const float e[3], const float t[3], const float up[3])
{
    float f[3] = {t[0] - e[0], t[1] - e[1], t[2] - e[2]};
    const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& v : f)
        v /= fl;
    float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    const float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (float& v : s)
        v /= sl;
    const float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    Mat4 r;
    for (int i = 0; i < 3; ++i) {
        r.m[i * 4 + 0] = s[i];
        r.m[i * 4 + 1] = u[i];
        r.m[i * 4 + 2] = -f[i];
    }
    r.m[12] = -(s[0] * e[0] + s[1] * e[1] + s[2] * e[2]);
    r.m[13] = -(u[0] * e[0] + u[1] * e[1] + u[2] * e[2]);
    r.m[14] = f[0] * e[0] + f[1] * e[1] + f[2] * e[2];
    r.m[15] = 1;
    return r;
}

inline Mat4 LookAt(const float e[3], const float t[3])
{
    const float up[3] = {0, 0, 1};
    return LookAt(e, t, up);
}

inline Mat4 Perspective(float fFovY, float fAspect, float fNear, float fFar)
{
    const float f = 1.0f / std::tan(fFovY / 2);
    Mat4 r;
    r.m[0] = f / fAspect;
    r.m[5] = f;
    r.m[10] = (fFar + fNear) / (fNear - fFar);
    r.m[11] = -1;
    r.m[14] = 2 * fFar * fNear / (fNear - fFar);
    return r;
}

// A translation, as a column-major matrix.
inline Mat4 Translation(float x, float y, float z)
{
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    r.m[12] = x, r.m[13] = y, r.m[14] = z;
    return r;
}

inline Mat4 Ortho(float l, float r, float b, float t, float n, float f)
{
    Mat4 m;
    m.m[0] = 2 / (r - l);
    m.m[5] = 2 / (t - b);
    m.m[10] = -2 / (f - n);
    m.m[12] = -(r + l) / (r - l);
    m.m[13] = -(t + b) / (t - b);
    m.m[14] = -(f + n) / (f - n);
    m.m[15] = 1;
    return m;
}

// A point through a matrix (w = 1), its x, y, z.
inline void Apply(const Mat4& m, const float p[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[r] * p[0] + m.m[4 + r] * p[1] + m.m[8 + r] * p[2] + m.m[12 + r];
}

inline double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace reference
