/* Loads the shared library at run time and calls the log component's C
 * functions by name, as a managed runtime's binding does. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* These types are written by hand and must match the exported functions, since dlsym checks only
   the name; a handle travels as a plain void pointer. */
typedef void* (*CreateFn)(void);
typedef void (*DisposeFn)(void*);
typedef void (*TextFn)(void*, const uint16_t*);
typedef void (*TagIntFn)(void*, const uint16_t*, int);
typedef bool (*BoolGetFn)(void*);
typedef const uint16_t* (*StringGetFn)(void*);

/* Whether UTF-16 text holds a part written as UTF-16 too. */
static int contains16(const uint16_t* text, const uint16_t* part) {
    if (!text || !part) return 0;
    /* Tries the part at each position. Empty text gives 0 even for an empty part, as the loop body
       does not run. */
    for (; *text; ++text) {
        const uint16_t* t = text;
        const uint16_t* p = part;
        /* The end of the text also stops this loop, because its zero differs from the part's next
           unit. */
        while (*p && *t == *p) {
            ++t;
            ++p;
        }
        if (!*p) return 1;
    }
    return 0;
}

/* Counts a missing name instead of quitting, so one run lists all that are absent. */
static void* need(void* lib, const char* name, int* failures) {
    void* p = dlsym(lib, name);
    if (!p) {
        fprintf(stderr, "missing %s: %s\n", name, dlerror());
        ++*failures;
    }
    return p;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL keeps the
       library's symbols reachable through this handle only. */
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    int failures = 0;
    CreateFn create = (CreateFn)need(lib, "LvLogU_CreateW", &failures);
    DisposeFn dispose = (DisposeFn)need(lib, "LvLogU_DisposeW", &failures);
    TextFn clear = (TextFn)need(lib, "LvLogU_ClearW", &failures);
    TextFn logError = (TextFn)need(lib, "LvLogU_LogErrorW", &failures);
    TagIntFn logInt = (TagIntFn)need(lib, "LvLogU_LogIntW", &failures);
    BoolGetFn lastSuccess = (BoolGetFn)need(lib, "LvLogU_getLastMethodSuccessW", &failures);
    StringGetFn lastErrorText = (StringGetFn)need(lib, "LvLogU_lastErrorTextW", &failures);
    /* Stops before any null function pointer could be called. */
    if (failures) return 1;

    void* log = create();
    if (!log) return 1;
    clear(log, (const uint16_t*)u"Managed");
    logError(log, (const uint16_t*)u"\U0001F600 failed");
    logInt(log, (const uint16_t*)u"code", -7);
    if (!lastSuccess(log)) {
        fprintf(stderr, "LastMethodSuccess is false\n");
        ++failures;
    }
    const uint16_t* expected = (const uint16_t*)u":\n  \U0001F600 failed\n  code: -7\n--";
    if (!contains16(lastErrorText(log), expected)) {
        fprintf(stderr, "unexpected LastErrorText\n");
        ++failures;
    }
    if (lastErrorText(NULL) != NULL || lastSuccess(NULL)) {
        fprintf(stderr, "a null handle did not give neutral results\n");
        ++failures;
    }
    /* The component goes first, because the code that disposes it is unloaded with the library. */
    dispose(log);
    dlclose(lib);
    if (!failures) printf("dlopen: ok\n");
    return failures ? 1 : 0;
}
