/* The timespec calls of winpthreads with a 64-bit time_t. The build uses
 * the 64-bit time_t of the VC2005 layout, but Debian's winpthreads (and
 * libstdc++, which calls it) were built with the 32-bit one, so a struct
 * timespec of this build is not the one those functions read and write:
 * clock_gettime would fill only the seconds' low half and leave the
 * nanoseconds unset, nanosleep would read the nanoseconds as zero. The
 * toolchain file puts this header before every source, so each call
 * (also those inline in the C++ library's headers: sleep_for, timed
 * waits) goes through a form that converts between the two layouts. */
#ifndef LV_MINGW_I686_TIME_H
#define LV_MINGW_I686_TIME_H
#if defined(_WIN32) && !defined(_WIN64)

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

/* winpthreads' own timespec: seconds as a 32-bit long. */
struct lv_timespec32 {
    long tv_sec;
    long tv_nsec;
};

static inline struct lv_timespec32 lv_ts_narrow(const struct timespec* t) {
    struct lv_timespec32 n;
    /* Deadlines past 2038 wait as long as a 32-bit count reaches. */
    n.tv_sec = t->tv_sec > 0x7fffffff ? 0x7fffffff : t->tv_sec < 0 ? 0 : (long)t->tv_sec;
    n.tv_nsec = t->tv_nsec;
    return n;
}

static inline void lv_ts_widen(const struct lv_timespec32* n, struct timespec* t) {
    /* The count is unsigned in the system's clocks: the seconds since 1970
     * stay right up to 2106. */
    t->tv_sec = (time_t)(unsigned long)n->tv_sec;
    t->tv_nsec = n->tv_nsec;
}

static inline int lv_clock_gettime64(clockid_t clock, struct timespec* t) {
    struct lv_timespec32 n;
    const int rc = clock_gettime(clock, (struct timespec*)&n);
    if (rc == 0 && t) lv_ts_widen(&n, t);
    return rc;
}

static inline int lv_clock_getres64(clockid_t clock, struct timespec* t) {
    struct lv_timespec32 n;
    const int rc = clock_getres(clock, (struct timespec*)&n);
    if (rc == 0 && t) lv_ts_widen(&n, t);
    return rc;
}

static inline int lv_nanosleep64(const struct timespec* request, struct timespec* remain) {
    const struct lv_timespec32 n = lv_ts_narrow(request);
    struct lv_timespec32 left = {0, 0};
    const int rc = nanosleep((const struct timespec*)&n, (struct timespec*)&left);
    if (remain) lv_ts_widen(&left, remain);
    return rc;
}

static inline int lv_clock_nanosleep64(clockid_t clock, int flags, const struct timespec* request,
                                       struct timespec* remain) {
    const struct lv_timespec32 n = lv_ts_narrow(request);
    struct lv_timespec32 left = {0, 0};
    const int rc = clock_nanosleep(clock, flags, (const struct timespec*)&n, (struct timespec*)&left);
    if (remain) lv_ts_widen(&left, remain);
    return rc;
}

static inline int lv_pthread_cond_timedwait64(pthread_cond_t* cv, pthread_mutex_t* m, const struct timespec* t) {
    const struct lv_timespec32 n = lv_ts_narrow(t);
    return pthread_cond_timedwait(cv, m, (const struct timespec*)&n);
}

static inline int lv_pthread_mutex_timedlock64(pthread_mutex_t* m, const struct timespec* t) {
    const struct lv_timespec32 n = lv_ts_narrow(t);
    return pthread_mutex_timedlock(m, (const struct timespec*)&n);
}

static inline int lv_pthread_rwlock_timedrdlock64(pthread_rwlock_t* l, const struct timespec* t) {
    const struct lv_timespec32 n = lv_ts_narrow(t);
    return pthread_rwlock_timedrdlock(l, (const struct timespec*)&n);
}

static inline int lv_pthread_rwlock_timedwrlock64(pthread_rwlock_t* l, const struct timespec* t) {
    const struct lv_timespec32 n = lv_ts_narrow(t);
    return pthread_rwlock_timedwrlock(l, (const struct timespec*)&n);
}

static inline int lv_sem_timedwait64(sem_t* sem, const struct timespec* t) {
    const struct lv_timespec32 n = lv_ts_narrow(t);
    return sem_timedwait(sem, (const struct timespec*)&n);
}

#define clock_gettime lv_clock_gettime64
#define clock_getres lv_clock_getres64
#define nanosleep lv_nanosleep64
#define clock_nanosleep lv_clock_nanosleep64
#define pthread_cond_timedwait lv_pthread_cond_timedwait64
#define pthread_mutex_timedlock lv_pthread_mutex_timedlock64
#define pthread_rwlock_timedrdlock lv_pthread_rwlock_timedrdlock64
#define pthread_rwlock_timedwrlock lv_pthread_rwlock_timedwrlock64
#define sem_timedwait lv_sem_timedwait64

#endif
#endif
