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

} // namespace ZUB
