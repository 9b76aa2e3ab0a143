/* app.c, the README's C example: cc -std=c11 app.c $(pkg-config --cflags --libs lumvek) */
#include <lumvek/C_LvJsonObjectU.h>
#include <stdio.h>

/* Prints UTF-16 text, ASCII only for brevity. */
static void print16(const uint16_t* s) {
    for (; s && *s; ++s) putchar(*s < 128 ? (char)*s : '?');
    putchar('\n');
}

int main(void) {
    LvJsonObjectU* json = LvJsonObjectU_CreateW();
    int ok = LvJsonObjectU_LoadW(json, u"{\"a\":{\"b\":42}}");
    if (ok)
        print16(LvJsonObjectU_stringOfW(json, u"a.b")); /* 42, from the result ring */
    else
        print16(LvJsonObjectU_lastErrorTextW(json)); /* the log of the call */
    LvJsonObjectU_DisposeW(json);
    return ok ? 0 : 1;
}
