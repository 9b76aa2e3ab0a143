/* The date records of the public interface. On Windows they are the
 * system's own; elsewhere the library defines them with the same layout, the
 * date record followed by a daylight-saving indicator. */
#ifndef LUMVEK_LVTIMERECORDS_H
#define LUMVEK_LVTIMERECORDS_H

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <stdint.h>

typedef struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; /* 0 = Sunday */
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
    int32_t dst; /* 1 daylight-saving time, 0 standard time, -1 unknown */
} SYSTEMTIME;

/* 100-nanosecond intervals since 1601-01-01 00:00:00 UTC. */
typedef struct _FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
} FILETIME;
#endif

#endif
