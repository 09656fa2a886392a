/*
 * Fixed-point and floating trigonometry, integer square roots and the rotations built on them.
 * Sines, cosines and axis components are integers in which 4096 stands for 1.0, and angles are
 * whole degrees or arc minutes. Integer functions fold their argument onto a small table range and
 * restore signs or quadrants afterwards, while the double functions evaluate series. Rotation
 * functions scale axes to unit length with an approximate inverse square root, work in float and
 * cut results toward zero. The tables are constant and the functions keep no state, so calls need
 * no order.
 */
#include "ZUB/core/crAngle.h"

#include <bit>
#include <cmath>

namespace ZUB {

// Row n holds the sine and cosine of n degrees times 4096. The sine column must stay strictly
// increasing, because ASinDeg searches it and divides by differences between its entries.
const SinCosRow g_SinCosTable[91] = {
    {0, 4096},    {71, 4095},   {143, 4093},  {214, 4090},  {286, 4086},  {357, 4080},  {428, 4073},
    {499, 4065},  {570, 4056},  {641, 4045},  {711, 4033},  {782, 4020},  {852, 4006},  {921, 3991},
    {991, 3974},  {1060, 3956}, {1129, 3937}, {1198, 3916}, {1266, 3895}, {1334, 3872}, {1401, 3848},
    {1468, 3823}, {1534, 3797}, {1600, 3770}, {1666, 3741}, {1731, 3712}, {1796, 3681}, {1860, 3649},
    {1923, 3616}, {1986, 3582}, {2048, 3547}, {2110, 3510}, {2171, 3473}, {2231, 3435}, {2290, 3396},
    {2349, 3355}, {2408, 3313}, {2465, 3271}, {2522, 3227}, {2578, 3182}, {2633, 3137}, {2687, 3091},
    {2741, 3043}, {2793, 2996}, {2845, 2946}, {2896, 2896}, {2946, 2845}, {2996, 2793}, {3044, 2740},
    {3091, 2687}, {3138, 2632}, {3183, 2577}, {3228, 2521}, {3271, 2465}, {3314, 2407}, {3355, 2349},
    {3396, 2290}, {3435, 2231}, {3474, 2169}, {3511, 2109}, {3547, 2048}, {3582, 1986}, {3617, 1922},
    {3650, 1858}, {3681, 1796}, {3712, 1731}, {3742, 1665}, {3770, 1601}, {3798, 1533}, {3824, 1467},
    {3849, 1400}, {3873, 1333}, {3896, 1264}, {3917, 1197}, {3937, 1130}, {3956, 1061}, {3974, 992},
    {3991, 921},  {4006, 853},  {4021, 780},  {4034, 709},  {4046, 638},  {4056, 571},  {4065, 502},
    {4074, 423},  {4080, 361},  {4086, 286},  {4090, 221},  {4094, 127},  {4095, 90},   {4096, 0},
};

// Sines of 0 to 90 degrees, one per degree; cosines are read from here too, 90 degrees further on.
const float g_SinTableF[91] = {
    0.000000f, 0.017452f, 0.034899f, 0.052336f, 0.069756f, 0.087156f, 0.104528f, 0.121869f, 0.139173f,
    0.156434f, 0.173648f, 0.190809f, 0.207912f, 0.224951f, 0.241922f, 0.258819f, 0.275637f, 0.292372f,
    0.309017f, 0.325568f, 0.342020f, 0.358368f, 0.374607f, 0.390731f, 0.406737f, 0.422618f, 0.438371f,
    0.453990f, 0.469472f, 0.484810f, 0.500000f, 0.515038f, 0.529919f, 0.544639f, 0.559193f, 0.573576f,
    0.587785f, 0.601815f, 0.615661f, 0.629320f, 0.642788f, 0.656059f, 0.669131f, 0.681998f, 0.694658f,
    0.707107f, 0.719340f, 0.731354f, 0.743145f, 0.754710f, 0.766044f, 0.777146f, 0.788011f, 0.798636f,
    0.809017f, 0.819152f, 0.829038f, 0.838671f, 0.848048f, 0.857167f, 0.866025f, 0.874620f, 0.882948f,
    0.891007f, 0.898794f, 0.906308f, 0.913545f, 0.920505f, 0.927184f, 0.933580f, 0.939693f, 0.945519f,
    0.951057f, 0.956305f, 0.961262f, 0.965926f, 0.970296f, 0.974370f, 0.978148f, 0.981627f, 0.984808f,
    0.987688f, 0.990268f, 0.992546f, 0.994522f, 0.996195f, 0.997564f, 0.998630f, 0.999391f, 0.999848f,
    1.000000f,
};

// Arctangents in arc minutes for ratios in steps of 32/4096: entry 128 is ratio 1.0 and holds
// 2700, or 45 degrees. Entry 129 exists so that ATanRatio can read the entry after 128.
const uint16_t g_ATanTable[130] = {
    0,    27,   54,   81,   107,  134,  161,  188,  215,  241,  268,  295,  321,  348,  375,  401,  428,
    454,  480,  507,  533,  559,  585,  611,  637,  663,  689,  715,  740,  766,  791,  817,  842,  867,
    893,  918,  943,  967,  992,  1017, 1041, 1066, 1090, 1114, 1138, 1162, 1186, 1210, 1233, 1257, 1280,
    1303, 1327, 1350, 1372, 1395, 1418, 1440, 1463, 1485, 1507, 1529, 1551, 1572, 1594, 1615, 1637, 1658,
    1679, 1700, 1720, 1741, 1761, 1782, 1802, 1822, 1842, 1862, 1881, 1901, 1920, 1940, 1959, 1978, 1996,
    2015, 2034, 2052, 2071, 2089, 2107, 2125, 2142, 2160, 2178, 2195, 2212, 2229, 2246, 2263, 2280, 2297,
    2313, 2329, 2346, 2362, 2378, 2394, 2409, 2425, 2440, 2456, 2471, 2486, 2501, 2516, 2531, 2546, 2560,
    2575, 2589, 2603, 2618, 2632, 2645, 2659, 2673, 2687, 2700, 2713,
};

// Entry i is close to 16 times the square root of i, as entry 64 is 128. ISqrt shifts these values
// to get its first estimate.
const uint8_t g_SqrtSeedTable[256] = {
    0,   16,  22,  27,  32,  35,  39,  42,  45,  48,  50,  53,  55,  57,  59,  61,  64,  65,  67,  69,
    71,  73,  75,  76,  78,  80,  81,  83,  84,  86,  87,  89,  90,  91,  93,  94,  96,  97,  98,  99,
    101, 102, 103, 104, 106, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122,
    123, 124, 125, 126, 128, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142,
    143, 144, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152, 153, 154, 155, 155, 156, 157, 158, 159,
    160, 160, 161, 162, 163, 163, 164, 165, 166, 167, 167, 168, 169, 170, 170, 171, 172, 173, 173, 174,
    175, 176, 176, 177, 178, 178, 179, 180, 181, 181, 182, 183, 183, 184, 185, 185, 186, 187, 187, 188,
    189, 189, 190, 191, 192, 192, 193, 193, 194, 195, 195, 196, 197, 197, 198, 199, 199, 200, 201, 201,
    202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210, 211, 211, 212, 212, 213, 214,
    214, 215, 215, 216, 217, 217, 218, 218, 219, 219, 220, 221, 221, 222, 222, 223, 224, 224, 225, 225,
    226, 226, 227, 227, 228, 229, 229, 230, 230, 231, 231, 232, 232, 233, 234, 234, 235, 235, 236, 236,
    237, 237, 238, 238, 239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247,
    247, 248, 248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255,
};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;

// Angle in whole degrees reduced to 0..359.
inline int32_t ReduceDeg(int64_t nDeg)
{
    // The remainder takes the sign of the dividend, so -30 stays -30 here and the addition below
    // makes it 330.
    int64_t a = nDeg % 360;
    if (a < 0)
        a += 360;
    return (int32_t)a;
}

// Folds 0..359 onto a table row 0..90: the row, whether the cosine changes
// sign (91..179) and the sign of both (180..359).
inline void FoldDeg(int64_t nDeg, int32_t& nRow, int32_t& nSign, bool& bMirror)
{
    int32_t a = ReduceDeg(nDeg);
    nSign = 1;
    // Half a turn negates both sine and cosine, so only 0..179 is left to fold. For 210 the rest
    // is 30: row 30, sign -1, no mirror. For 120 the row is 60 with the mirror set.
    if (a >= 180) {
        nSign = -1;
        a -= 180;
    }
    bMirror = a > 90;
    nRow = bMirror ? 180 - a : a;
}

// Taylor coefficients of the arctangent about 0 and about 1, powers 0..19.
const double kATanAt0[20] = {
    0.0, 1.0, 0.0, -1.0 / 3, 0.0, 1.0 / 5, 0.0, -1.0 / 7, 0.0, 1.0 / 9,
    0.0, -1.0 / 11, 0.0, 1.0 / 13, 0.0, -1.0 / 15, 0.0, 1.0 / 17, 0.0, -1.0 / 19,
};
const double kATanAt1[20] = {
    0.785398163397448309616,   0.5,
    -0.25,                     0.0833333333333333333333,
    0.0,                       -0.025,
    0.0208333333333333333333,  -0.00892857142857142857143,
    0.0,                       0.00347222222222222222222,
    -0.003125,                 0.00142045454545454545455,
    0.0,                       -0.000600961538461538461538,
    0.000558035714285714285714, -0.000260416666666666666667,
    0.0,                       0.000114889705882352941176,
    -0.000108506944444444444444, 0.0000513980263157894736842,
};

// Evaluates from the highest power down and reads exactly 20 coefficients, so both tables must
// keep that length.
inline double Horner(const double* pCoeffs, double x)
{
    double r = pCoeffs[19];
    for (int i = 18; i >= 0; --i)
        r = r * x + pCoeffs[i];
    return r;
}

// Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The value must fit in 32 bits, since the
// conversion is undefined otherwise.
inline int32_t TruncF(float f) { return (int32_t)f; }

} // namespace

// Both values come from one row. For 210 degrees that is row 30 with sign -1, giving -2048 and
// -3547.
void SinCosDeg(int32_t nDeg, int32_t& nSin, int32_t& nCos)
{
    int32_t nRow, nSign;
    bool bMirror;
    FoldDeg(nDeg, nRow, nSign, bMirror);
    nSin = nSign * g_SinCosTable[nRow].s;
    int32_t c = g_SinCosTable[nRow].c;
    nCos = nSign * (bMirror ? -c : c);
}

namespace {

// The sine column folded to any angle (also beyond 32 bits, for CosDeg).
int32_t SinDegWide(int64_t nDeg)
{
    int32_t nRow, nSign;
    bool bMirror;
    FoldDeg(nDeg, nRow, nSign, bMirror);
    return nSign * g_SinCosTable[nRow].s;
}

float SinDegFWide(int64_t nDeg)
{
    int32_t nRow, nSign;
    bool bMirror;
    FoldDeg(nDeg, nRow, nSign, bMirror);
    // The sign is applied by negation, so 180 degrees gives negative zero, which still compares
    // equal to zero.
    return nSign < 0 ? -g_SinTableF[nRow] : g_SinTableF[nRow];
}

} // namespace

int32_t SinDeg(int32_t nDeg) { return SinDegWide(nDeg); }
// Uses cos(a) = sin(a + 90), widened first so that the addition cannot overflow near the top of
// the 32-bit range. It reads the sine column, so it may differ by a unit from SinCosDeg: for 2
// degrees this gives 4094 and SinCosDeg 4093.
int32_t CosDeg(int32_t nDeg) { return SinDegWide((int64_t)nDeg + 90); }
float SinDegF(int32_t nDeg) { return SinDegFWide(nDeg); }
float CosDegF(int32_t nDeg) { return SinDegFWide((int64_t)nDeg + 90); }

// Returns the whole degree whose table sine is nearest, from -90 to 90; input beyond 4096 in
// magnitude gives the end of that range. The search runs on the magnitude and the sign is put back
// last.
int32_t ASinDeg(int32_t nSin)
{
    // Negated in 64 bits because the lowest 32-bit value has no positive counterpart.
    int64_t m = nSin < 0 ? -(int64_t)nSin : nSin;
    int32_t nResult;
    if (m > 4096) {
        nResult = 90;
    } else {
        // Interpolation search over the increasing sine column.
        int32_t lo = 0, hi = 90;
        nResult = -1;
        // The magnitude stays between the sines of lo and hi. For 2048 the probes are 45, 31 and
        // then 30, which matches exactly.
        while (hi > lo + 1) {
            int64_t sLo = g_SinCosTable[lo].s, sHi = g_SinCosTable[hi].s;
            int64_t probe = lo + (m - sLo) * (hi - lo) / (sHi - sLo);
            // Keeping the probe strictly between lo and hi makes the interval shrink on each pass;
            // an estimate equal to lo would otherwise repeat forever.
            if (probe < lo + 1)
                probe = lo + 1;
            if (probe > hi - 1)
                probe = hi - 1;
            int64_t s = g_SinCosTable[probe].s;
            if (s == m) {
                nResult = (int32_t)probe;
                break;
            }
            if (s < m)
                lo = (int32_t)probe;
            else
                hi = (int32_t)probe;
        }
        // No exact match: lo and hi are now neighbours and the nearer one wins, the upper one on a
        // tie. For 107, halfway between 71 and 143, the result is 2.
        if (nResult < 0)
            nResult = (m - g_SinCosTable[lo].s < g_SinCosTable[hi].s - m) ? lo : hi;
    }
    return nSin < 0 ? -nResult : nResult;
}

// Takes a ratio in 1/4096 units and returns arc minutes, interpolating between two entries. Ratio
// 2064 selects entry 64 with remainder 16: 1594 + ((21 * 16 + 15) >> 5) = 1604.
int32_t ATanRatio(uint32_t nRatio)
{
    uint32_t k = nRatio >> 5;
    // Keeps k + 1 inside the table for ratios above 1.0.
    if (k > 128)
        k = 128;
    int32_t t0 = g_ATanTable[k], t1 = g_ATanTable[k + 1];
    return t0 + (((t1 - t0) * (int32_t)(nRatio & 31) + 15) >> 5);
}

// Returns arc minutes from -10800 to 10800. The smaller magnitude is divided by the larger, so the
// ratio stays within 0..4096, and the octant is restored afterwards. For y = 100, x = -100 the
// ratio gives 2700, and 10800 - 2700 = 8100, or 135 degrees.
int32_t ATan2Int(int32_t y, int32_t x)
{
    // Without this the division below would be by zero.
    if (x == 0 && y == 0)
        return 0;
    // Unsigned negation gives the right magnitude even for the lowest 32-bit value.
    uint32_t ax = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
    uint32_t ay = y < 0 ? 0u - (uint32_t)y : (uint32_t)y;
    uint32_t hi = ax > ay ? ax : ay;
    uint32_t lo = ax > ay ? ay : ax;
    // 64-bit product: in 32 bits it wraps once lo reaches 1,048,576.
    uint32_t nRatio = (uint32_t)(((uint64_t)lo * 4096 + hi / 2) / hi);
    int32_t nAngle = ATanRatio(nRatio);
    if (ay > ax)
        nAngle = 5400 - nAngle;
    if (x < 0)
        nAngle = 10800 - nAngle;
    if (y < 0)
        nAngle = -nAngle;
    return nAngle;
}

// Square root rounded down. Above 255 each branch picks a shift that puts the table index in
// 64..255, so the seed is at least 128 and never a zero divisor. From 65536 one Newton step
// refines the estimate, from 16777216 two. For 999999 the seed is 249 << 2 = 996, the step gives
// 1000, and the final check lowers it to 999.
uint32_t ISqrt(uint32_t x)
{
    const uint8_t* seed = g_SqrtSeedTable;
    uint32_t e;
    if (x >= 0x10000) {
        if (x >= 0x1000000) {
            if (x >= 0x10000000) {
                if (x >= 0x40000000) {
                    // From here on the root is 65535, and returning at once keeps e * e below from
                    // exceeding 32 bits.
                    if (x >= 65535u * 65535u)
                        return 65535;
                    e = (uint32_t)seed[x >> 24] << 8;
                } else {
                    e = (uint32_t)seed[x >> 22] << 7;
                }
            } else if (x >= 0x4000000) {
                e = (uint32_t)seed[x >> 20] << 6;
            } else {
                e = (uint32_t)seed[x >> 18] << 5;
            }
            e = (x / e + e + 1) >> 1;
        } else {
            if (x >= 0x100000) {
                if (x >= 0x400000)
                    e = (uint32_t)seed[x >> 16] << 4;
                else
                    e = (uint32_t)seed[x >> 14] << 3;
            } else if (x >= 0x40000) {
                e = (uint32_t)seed[x >> 12] << 2;
            } else {
                e = (uint32_t)seed[x >> 10] << 1;
            }
        }
        e = (x / e + e + 1) >> 1;
    } else if (x >= 0x100) {
        if (x >= 0x1000) {
            if (x >= 0x4000)
                e = seed[x >> 8] + 1u;
            else
                e = (seed[x >> 6] >> 1) + 1u;
        } else if (x >= 0x400) {
            e = (seed[x >> 4] >> 2) + 1u;
        } else {
            e = (seed[x >> 2] >> 3) + 1u;
        }
    } else {
        return seed[x] >> 4;
    }
    if (e * e > x)
        --e;
    return e;
}

// Each shift by two bits halves the root, and the final shift undoes that. Below 2^32 the result
// is exact; above, the lowest k bits are zero, so it may fall short of the true root. For 2^40, k
// is 5 and 32768 << 5 gives 1048576.
uint64_t ISqrt64(uint64_t x)
{
    int k = 0;
    while (x >> 32) {
        x >>= 2;
        ++k;
    }
    return (uint64_t)ISqrt((uint32_t)x) << k;
}

// Negative input uses odd symmetry and input above 1 the reciprocal, leaving 0..1 for the series.
// Switching expansion at 0.5 keeps the distance from the expansion point within 0.5; the first
// term dropped about zero is then below 2.3e-8.
double ATan(double x)
{
    if (x < 0)
        return -ATan(-x);
    if (x > 1)
        return 1.570796326794895 - ATan(1 / x);
    if (x < 0.5)
        return Horner(kATanAt0, x);
    return Horner(kATanAt1, x - 1);
}

double ATan2(double y, double x)
{
    double ax = std::fabs(x), ay = std::fabs(y);
    // Two tiny components count as no direction and give 0, which also avoids dividing zero by
    // zero.
    if (ax < 1e-8 && ay < 1e-8)
        return 0;
    // Dividing by the larger component keeps the argument of ATan at 1 or below and the divisor
    // nonzero.
    double f = ax > ay ? ATan(ay / ax) : kHalfPi - ATan(ax / ay);
    if (x < 0)
        f = y < 0 ? f - kPi : kPi - f;
    else if (y < 0)
        f = -f;
    if (f < -kPi)
        f = -kPi;
    if (f > kPi)
        f = kPi;
    return f;
}

double ASin(double x)
{
    // The ends are answered directly because the square root below would become zero, or its
    // argument negative, when rounding pushes x past 1.
    if (x <= -1)
        return -kHalfPi;
    if (x >= 1)
        return kHalfPi;
    return ATan(x / std::sqrt(1 - x * x));
}

double ACos(double x)
{
    return kHalfPi - ASin(x);
}

// Approximates 1 / sqrt(x) for positive x: a bit-level first guess and one Newton step, within
// about 0.2 percent. Zero gives a large finite number rather than infinity, so scaling a null
// vector by it still gives zeros.
float FastInvSqrt(float x)
{
    float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(x) >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

// Returns degrees cut toward zero, or 0 when the product of the lengths is zero. The unsigned
// products wrap without undefined behaviour, so the angle is meaningful only while the dot product
// and length product fit in a signed 32-bit value.
int32_t AngleBetween(const Point& u, const Point& v)
{
    // The dot product and the product of the lengths are 32-bit values.
    uint32_t nDot = (uint32_t)u.x * (uint32_t)v.x + (uint32_t)u.y * (uint32_t)v.y;
    if (u.HasZ() || v.HasZ())
        nDot += (uint32_t)u.z * (uint32_t)v.z;
    int32_t nProd = (int32_t)((uint32_t)u.Len() * (uint32_t)v.Len());
    if (nProd == 0)
        return 0;
    return (int32_t)((kHalfPi - ASin((double)(int32_t)nDot / nProd)) / (kPi / 180));
}

// Division cuts toward zero equally for both signs, and z passes through unchanged. Turning (100,
// 0) by 30 degrees gives (86, 50).
Point RotateZ(const Point& p, int32_t nDeg)
{
    int32_t s, c;
    SinCosDeg(nDeg, s, c);
    // Exact for the stated range (|x|, |y| below 524,288) and beyond it.
    int64_t x = ((int64_t)p.x * c - (int64_t)p.y * s) / 4096;
    int64_t y = ((int64_t)p.x * s + (int64_t)p.y * c) / 4096;
    return Point((int32_t)x, (int32_t)y, p.z);
}

// Takes the sine and cosine of the angle; the axis may have any length, since it is normalized
// here.
Point RotateAroundAxis(const Point& p, const Point& axis, float s, float c)
{
    float x = (float)p.x, y = (float)p.y;
    // An axis along z needs no normalizing, keeps z exact, and only its direction counts. A null
    // axis lands here too and acts as positive z.
    if (axis.x == 0 && axis.y == 0) {
        if (axis.z < 0)
            s = -s;
        return Point(TruncF(x * c - y * s), TruncF(y * c + x * s), p.z);
    }
    float z = (float)p.z;
    float ax = (float)axis.x, ay = (float)axis.y, az = (float)axis.z;
    float inv = FastInvSqrt(ax * ax + ay * ay + az * az);
    float nx = ax * inv, ny = ay * inv, nz = az * inv;
    // Rodrigues' rotation matrix, written out row by row.
    float t = 1.0f - c;
    float rx = (t * nx * nx + c) * x + (t * nx * ny - s * nz) * y + (t * nx * nz + s * ny) * z;
    float ry = (t * nx * ny + s * nz) * x + (t * ny * ny + c) * y + (t * ny * nz - s * nx) * z;
    float rz = (t * nx * nz - s * ny) * x + (t * ny * nz + s * nx) * y + (t * nz * nz + c) * z;
    return Point(TruncF(rx), TruncF(ry), TruncF(rz));
}

Point RotateAroundAxisArcMin(const Point& p, const Point& axis, int32_t nArcMin)
{
    // The factor is pi / 10800, the radians in one arc minute.
    long double r = (long double)nArcMin * 0.0002908882L;
    return RotateAroundAxis(p, axis, (float)std::sin(r), (float)std::cos(r));
}

Point RotateAroundAxisDeg(const Point& p, const Point& axis, int32_t nDeg)
{
    return RotateAroundAxis(p, axis, SinDegF(nDeg), CosDegF(nDeg));
}

// Gives the single turn equal to turn 1 followed by turn 2, angles in arc minutes, through a
// product of half-angle quaternions. axisOut must not be the same object as axis2, which is read
// after axisOut is written when both axes lie along z.
void ComposeRotations(const Point& axis1, int32_t nAngle1, const Point& axis2, int32_t nAngle2,
                      Point& axisOut, int32_t& nAngleOut)
{
    if (axis1.x == 0 && axis1.y == 0 && axis2.x == 0 && axis2.y == 0) {
        axisOut = axis1;
        // Opposite axes subtract: 600 about positive z and then 900 about negative z give -300
        // about axis1. The 64-bit sum cannot overflow.
        int64_t a = (int64_t)axis1.z * axis2.z > 0 ? (int64_t)nAngle1 + nAngle2 : (int64_t)nAngle1 - nAngle2;
        nAngleOut = (int32_t)(a % kArcMinutesPerTurn);
        return;
    }
    const Point identity(0, 0, 4096);
    if (nAngle1 == 0 && nAngle2 == 0) {
        axisOut = identity;
        nAngleOut = 0;
        return;
    }
    auto normal = [](const Point& a, float& x, float& y, float& z) {
        x = (float)a.x;
        y = (float)a.y;
        z = (float)a.z;
        float inv = FastInvSqrt(x * x + y * y + z * z);
        x *= inv;
        y *= inv;
        z *= inv;
    };
    float n1x, n1y, n1z, n2x, n2y, n2z;
    normal(axis1, n1x, n1y, n1z);
    normal(axis2, n2x, n2y, n2z);
    // Half angles in radians: the factor is pi / 21600.
    float h1 = (float)nAngle1 * 0.00014544410f, h2 = (float)nAngle2 * 0.00014544410f;
    float c1 = std::cos(h1), s1 = std::sin(h1), c2 = std::cos(h2), s2 = std::sin(h2);
    float w = c1 * c2 - s1 * s2 * (n1x * n2x + n1y * n2y + n1z * n2z);
    // v = c2 s1 n1 + c1 s2 n2 + s1 s2 (n2 x n1)
    float vx = c2 * s1 * n1x + c1 * s2 * n2x + s1 * s2 * (n2y * n1z - n2z * n1y);
    float vy = c2 * s1 * n1y + c1 * s2 * n2y + s1 * s2 * (n2z * n1x - n2x * n1z);
    float vz = c2 * s1 * n1z + c1 * s2 * n2z + s1 * s2 * (n2x * n1y - n2y * n1x);
    // Rounding can push w just past 1 in magnitude, where acos would return NaN.
    if (w > 1.0f)
        w = 1.0f;
    if (w < -1.0f)
        w = -1.0f;
    float h = std::acos(w);
    // Negating both axis and angle describes the same turn. A negative h also makes the scale
    // negative, so the resulting axis has z at or above zero.
    if (vz < 0)
        h = -h;
    float sh = std::sin(h);
    // The composed rotation is the identity (opposite turns about one
    // axis): v vanishes, and with the approximate normals only rounding is
    // left of it, which would give a null axis and a small stray angle.
    if (sh == 0.0f) {
        axisOut = identity;
        nAngleOut = 0;
        return;
    }
    float scale = 4096.0f / sh;
    axisOut = Point(TruncF(vx * scale), TruncF(vy * scale), TruncF(vz * scale));
    if (axisOut.x == 0 && axisOut.y == 0 && axisOut.z == 0) {
        axisOut = identity;
        nAngleOut = 0;
        return;
    }
    // h is half the turn in radians; the factor 2 * 10800 / pi makes it the whole turn in arc
    // minutes.
    nAngleOut = TruncF(h * 6875.494f);
}

void ComposeRotationsDeg(const Point& axis1, int32_t nDeg1, const Point& axis2, int32_t nDeg2,
                         Point& axisOut, int32_t& nDegOut)
{
    int32_t nAngle;
    ComposeRotations(axis1, (int32_t)((int64_t)nDeg1 * 60), axis2, (int32_t)((int64_t)nDeg2 * 60), axisOut,
                     nAngle);
    // The factor as a float lies slightly above 1/60, so 5400 gives 90 and not 89, while 5399 is
    // cut to 89.
    nDegOut = TruncF((float)nAngle * 0.016666668f);
}

Orientation ComposeOrientations(const Orientation& a, const Orientation& b)
{
    Point axis;
    int32_t nAngle;
    // b is passed first, so the result turns by b and then by a.
    ComposeRotations(Point(b.x, b.y, b.z), b.angle, Point(a.x, a.y, a.z), a.angle, axis, nAngle);
    Orientation r;
    r.x = (int16_t)axis.x;
    r.y = (int16_t)axis.y;
    r.z = (int16_t)axis.z;
    r.angle = (int16_t)nAngle;
    return r;
}

// Interpolates along the arc with t in 1/4096 units, running from b at t = 0 to a at t = 4096. The
// inputs are not normalized, so their lengths carry into the result.
Point SlerpAxis(const Point& a, const Point& b, int32_t t)
{
    const float k = 1.0f / 4096.0f;
    float ax = a.x * k, ay = a.y * k, az = a.z * k;
    float bx = b.x * k, by = b.y * k, bz = b.z * k;
    float nLenProd = (ax * ax + ay * ay + az * az) * (bx * bx + by * by + bz * bz);
    if (nLenProd == 0.0f)
        return b;
    float cosTheta = (ax * bx + ay * by + az * bz) * FastInvSqrt(nLenProd);
    if (cosTheta > 1.0f)
        cosTheta = 1.0f;
    if (cosTheta < -1.0f)
        cosTheta = -1.0f;
    float theta = std::acos(cosTheta);
    // Equal directions leave no arc, and the division by the sine below would be by zero.
    if (theta == 0.0f)
        return b;
    float tau = (float)t / 4096.0f;
    float sa = std::sin(tau * theta), sb = std::sin((1.0f - tau) * theta);
    float inv = 4096.0f / std::sin(theta);
    return Point(TruncF((sa * ax + sb * bx) * inv), TruncF((sa * ay + sb * by) * inv),
                 TruncF((sa * az + sb * bz) * inv));
}

// Scales v to an axis about 4096 long; the approximate root and the cut toward zero can leave it
// slightly short. A zero vector gives a null axis.
Point NormalizeToAxis(const Vec3F& v)
{
    float inv = FastInvSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Point(TruncF(v.x * inv * 4096.0f), TruncF(v.y * inv * 4096.0f), TruncF(v.z * inv * 4096.0f));
}

} // namespace ZUB
