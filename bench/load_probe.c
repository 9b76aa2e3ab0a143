/* The caller load_bench starts: a C program linked to the shared library.
 *   load_probe            returns at once: the process pays only for loading
 *                         the library;
 *   load_probe rss        prints its peak resident set (kB) and returns;
 *   load_probe untar A D  unpacks the .tar.gz A into the directory D through
 *                         the C interface, as a caller of it would.
 * Paths are ASCII (the bench makes them). */
#include <lumvek/C_LvTarU.h>
#include <stdio.h>
#include <string.h>

static void widen(const char* s, uint16_t* out, size_t cap) {
    size_t i = 0;
    for (; s[i] && i + 1 < cap; ++i) out[i] = (unsigned char)s[i];
    out[i] = 0;
}

static int printPeakRss(void) {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    if (!f) return 1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld", &kb) == 1) break;
    fclose(f);
    printf("%ld\n", kb);
    return kb < 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "rss") == 0) return printPeakRss();
    if (argc == 4 && strcmp(argv[1], "untar") == 0) {
        uint16_t archive[4096], dir[4096];
        widen(argv[2], archive, 4096);
        widen(argv[3], dir, 4096);
        LvTarU* tar = LvTarU_CreateW();
        if (!tar) return 1;
        LvTarU_putUntarFromDirW(tar, dir);
        const int ok = LvTarU_UntarGzW(tar, archive);
        LvTarU_DisposeW(tar);
        return ok ? 0 : 1;
    }
    return argc == 1 ? 0 : 2;
}
