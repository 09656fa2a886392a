/*
 * Works out the sizes of vertex layouts, finds extended data by name and turns a stored transform
 * into a matrix. GrannyVertexStride adds up what GrannyMemberSize gives for the members of a
 * layout, so a new member type needs its size there before strides come out right. The functions
 * keep no state between calls.
 */
#include "ZAD/mesh/reGrannyFile.h"

#include <strings.h>

namespace ZAD {

uint32_t GrannyMemberSize(GrannyMemberType type)
{
    switch (type) {
    case GrannyMemberType::Real32:
    case GrannyMemberType::Int32:
        return 4;
    case GrannyMemberType::Int16:
        return 2;
    case GrannyMemberType::BinormalInt8:
    case GrannyMemberType::NormalUInt8:
    case GrannyMemberType::UInt8:
        return 1;
    case GrannyMemberType::String:
        return 0;
    }
    return 0;
}

uint32_t GrannyVertexStride(const GrannyVertexType& type)
{
    uint32_t nStride = 0;
    // Three Real32 followed by four UInt8 give 3 * 4 + 4 * 1 = 16 bytes; a String adds nothing.
    for (const GrannyMember& member : type) {
        nStride += GrannyMemberSize(member.m_Type) * member.m_nWidth;
    }
    return nStride;
}

const GrannyExtMember* GrannyExtData::Find(const char* pName) const
{
    // The first match wins when names repeat.
    for (const GrannyExtMember& member : m_Members) {
        if (strcasecmp(member.m_Name.c_str(), pName) == 0) {
            return &member;
        }
    }
    return nullptr;
}

void GrannyComposeTransform(const GrannyTransform& transform, float out[16])
{
    const float x = transform.m_Orientation[0];
    const float y = transform.m_Orientation[1];
    const float z = transform.m_Orientation[2];
    const float w = transform.m_Orientation[3];
    // Row-major rotation of the unit quaternion.
    const float r[9] = {
        1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w),        2.0f * (x * z + y * w),
        2.0f * (x * y + z * w),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w),
        2.0f * (x * z - y * w),        2.0f * (y * z + x * w),        1.0f - 2.0f * (x * x + y * y),
    };
    const float* s = transform.m_ScaleShear;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Element (row, col) of rotation times scale/shear lands at col * 4 + row: without
            // rotation, s[1] (row 0, column 1) goes to out[4].
            out[col * 4 + row] = r[row * 3 + 0] * s[0 * 3 + col] + r[row * 3 + 1] * s[1 * 3 + col] +
                                 r[row * 3 + 2] * s[2 * 3 + col];
        }
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = transform.m_Position[0];
    out[13] = transform.m_Position[1];
    out[14] = transform.m_Position[2];
    out[15] = 1.0f;
}

} // namespace ZAD
