// The calendar record used for file times and local dates: eight 16-bit
// fields in the order of the Windows system-time record, 16 bytes in all.
// File-time metadata values carry exactly these 16 bytes, little-endian,
// field by field.
#pragma once

#include <cstdint>

namespace ZUB {

struct DateTime {
    uint16_t m_nYear;
    uint16_t m_nMonth;     // 1 to 12
    uint16_t m_nDayOfWeek; // 0 = Sunday
    uint16_t m_nDay;       // 1 to 31
    uint16_t m_nHour;
    uint16_t m_nMinute;
    uint16_t m_nSecond;
    uint16_t m_nMilliseconds;
};

static_assert(sizeof(DateTime) == 16, "DateTime is the 16-byte record");

constexpr uint32_t kDateTimeBytes = 16;

// The stored form: the fields in order, each little-endian.
inline void PutDateTime(const DateTime& date, uint8_t* pOut)
{
    const uint16_t aFields[8] = {date.m_nYear, date.m_nMonth,  date.m_nDayOfWeek, date.m_nDay,
                                 date.m_nHour, date.m_nMinute, date.m_nSecond,    date.m_nMilliseconds};
    for (int i = 0; i < 8; ++i) {
        pOut[2 * i] = static_cast<uint8_t>(aFields[i]);
        pOut[2 * i + 1] = static_cast<uint8_t>(aFields[i] >> 8);
    }
}

inline void GetDateTime(const uint8_t* p, DateTime& out)
{
    uint16_t* const apFields[8] = {&out.m_nYear, &out.m_nMonth,  &out.m_nDayOfWeek, &out.m_nDay,
                                   &out.m_nHour, &out.m_nMinute, &out.m_nSecond,    &out.m_nMilliseconds};
    for (int i = 0; i < 8; ++i)
        *apFields[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

} // namespace ZUB
