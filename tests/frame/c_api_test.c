/* A C program of the public interface: creates a log component through the
 * exported C functions, writes UTF-16 text into it, reads the log and
 * LastMethodSuccess back, and disposes it; and reads a date through the
 * double and date-record functions, which a C compiler must accept too. */
#include <stdio.h>
#include <string.h>

#include "lumvek/C_LvDateTimeU.h"
#include "lumvek/C_LvLogU.h"
#include "lumvek/C_LvString.h"

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* Whether UTF-16 text holds a part written as UTF-16 too. */
static int contains16(const uint16_t* text, const uint16_t* part) {
    if (!text || !part) return 0;
    for (; *text; ++text) {
        const uint16_t* t = text;
        const uint16_t* p = part;
        while (*p && *t == *p) {
            ++t;
            ++p;
        }
        if (!*p) return 1;
    }
    return 0;
}

static int equals16(const uint16_t* a, const uint16_t* b) {
    if (!a || !b) return 0;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

int main(void) {
    const uint16_t* expected = (const uint16_t*)u":\n  h\u00e9llo \u2713\n  answer: 42\n--";
    LvLogU* log = LvLogU_CreateW();
    CHECK(log != NULL);
    if (!log) return 1;

    LvLogU_ClearW(log, (const uint16_t*)u"CApp");
    LvLogU_LogInfoW(log, (const uint16_t*)u"h\u00e9llo \u2713");
    LvLogU_LogIntW(log, (const uint16_t*)u"answer", 42);
    CHECK(LvLogU_getLastMethodSuccessW(log));
    CHECK(contains16(LvLogU_lastErrorTextW(log), expected));

    LvString* text = LvString_CreateA();
    CHECK(text != NULL);
    LvLogU_getLastErrorTextW(log, text);
    CHECK(strstr(LvString_getStringUtf8(text), "answer: 42") != NULL);
    LvString_DisposeA(text);

    CHECK(equals16(LvLogU_versionW(log), (const uint16_t*)u"9.5.0.93"));
    LvLogU_putLastMethodSuccessW(log, 0);
    CHECK(!LvLogU_getLastMethodSuccessW(log));

    /* Null handles give neutral results. */
    CHECK(!LvLogU_getLastMethodSuccessW(NULL));
    CHECK(LvLogU_lastErrorTextW(NULL) == NULL);
    CHECK(!LvLogU_SaveLastErrorW(NULL, (const uint16_t*)u"/tmp/x.xml"));
    LvLogU_LogInfoW(NULL, (const uint16_t*)u"ignored");
    LvLogU_DisposeW(NULL);

    LvLogU_DisposeW(log);

    /* The Unix epoch: a Thursday, OLE day 25569. */
    LvDateTimeU* dt = LvDateTimeU_CreateW();
    CHECK(dt != NULL);
    if (!dt) return 1;
    SYSTEMTIME st;
    struct tm tmbuf;
    memset(&tmbuf, 0, sizeof tmbuf);
    CHECK(LvDateTimeU_SetFromUnixTimeW(dt, 0, 0));
    CHECK(LvDateTimeU_GetAsSystemTimeW(dt, 0, &st));
    CHECK(st.wYear == 1970 && st.wMonth == 1 && st.wDay == 1 && st.wDayOfWeek == 4);
    LvDateTimeU_GetAsTmStructW(dt, 0, &tmbuf);
    CHECK(tmbuf.tm_year == 70 && tmbuf.tm_yday == 0 && tmbuf.tm_wday == 4);
    CHECK(LvDateTimeU_GetAsOleDateW(dt, 0) == 25569.0);
    CHECK(LvDateTimeU_SetFromUnixTimeDblW(dt, 0, 86400.5));
    CHECK(LvDateTimeU_GetAsUnixTimeDblW(dt, 0) == 86400.0);
    CHECK(!LvDateTimeU_GetAsSystemTimeW(dt, 0, NULL));
    LvDateTimeU_DisposeW(dt);

    if (failures == 0) printf("C interface: ok\n");
    return failures == 0 ? 0 : 1;
}
