#include "core/lvFileTime.h"

#include <utime.h>

int lv_utime(const char* path, int64_t t) {
    if (!path) return -1;
    struct utimbuf times;
    times.actime = static_cast<time_t>(t);
    times.modtime = static_cast<time_t>(t);
    return utime(path, &times);
}
