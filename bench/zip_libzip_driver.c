/* The libzip side of the zip archive benchmark: writes a directory tree into
 * an archive at deflate level 6, extracts an archive under a directory, or
 * opens an archive and counts its entries; prints the milliseconds the work
 * took (process start-up left out).
 *
 *   zip_libzip_driver write ARCHIVE PARENT NAME   (adds PARENT/NAME as NAME/...)
 *   zip_libzip_driver extract ARCHIVE DIR
 *   zip_libzip_driver open ARCHIVE
 */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <zip.h>

/* Runs one job picked by argv[1], times it with a monotonic clock and prints the figure only when
   the job returns 0. For writing, write_tree opens the archive and nftw calls add_one for each
   path it visits. The nftw callback takes no user pointer, so the archive handle and the prefix
   length reach it through these two statics, which must be set before the walk begins. */
static zip_t* g_archive;
static size_t g_prefix;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int add_one(const char* path, const struct stat* st, int kind, struct FTW* ftw) {
    (void)st;
    (void)ftw;
    /* Drops the parent and its slash: with parent "/tmp/a" the prefix is 7, so "/tmp/a/tree/x" is
       stored as "tree/x". */
    const char* name = path + g_prefix;
    if (kind == FTW_D) {
        if (zip_dir_add(g_archive, name, ZIP_FL_ENC_UTF_8) < 0) return 1;
        return 0;
    }
    /* With FTW_PHYS, symbolic links arrive as their own kind and are left out of the archive, as
       are unreadable directories. */
    if (kind != FTW_F) return 0;
    zip_source_t* src = zip_source_file(g_archive, path, 0, -1);
    if (!src) return 1;
    zip_int64_t idx = zip_file_add(g_archive, name, src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        /* The archive owns the source once zip_file_add succeeds, so it is freed here only on
           failure. */
        zip_source_free(src);
        return 1;
    }
    return zip_set_file_compression(g_archive, (zip_uint64_t)idx, ZIP_CM_DEFLATE, 6) < 0;
}

static int write_tree(const char* archive, const char* parent, const char* name) {
    char root[4096];
    snprintf(root, sizeof root, "%s/%s", parent, name);
    g_prefix = strlen(parent) + 1;
    int err = 0;
    g_archive = zip_open(archive, ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!g_archive) return 1;
    if (nftw(root, add_one, 64, FTW_PHYS) != 0) return 1;
    /* libzip reads and deflates the added files during zip_close, so this call carries most of the
       work being timed. */
    return zip_close(g_archive) != 0;
}

/* Creates each directory that a slash in path ends, cutting the string there for a moment and then
   restoring it. For "out/a/b.txt" it makes "out" and "out/a"; starting at path + 1 skips a leading
   slash. */
static int make_parents(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (mkdir(path, 0755) != 0 && errno != EEXIST) return 1;
        *p = '/';
    }
    return 0;
}

static int extract_all(const char* archive, const char* dir) {
    int err = 0;
    zip_t* za = zip_open(archive, ZIP_RDONLY, &err);
    if (!za) return 1;
    static char buf[1 << 16];
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(za, (zip_uint64_t)i, 0);
        if (!name) return 1;
        char out[4096];
        snprintf(out, sizeof out, "%s/%s", dir, name);
        if (make_parents(out)) return 1;
        const size_t len = strlen(out);
        /* A name ending in a slash is a directory entry, and make_parents has already created it. */
        if (len && out[len - 1] == '/') continue;
        zip_file_t* f = zip_fopen_index(za, (zip_uint64_t)i, 0);
        FILE* o = fopen(out, "wb");
        if (!f || !o) return 1;
        zip_int64_t got;
        while ((got = zip_fread(f, buf, sizeof buf)) > 0)
            if (fwrite(buf, 1, (size_t)got, o) != (size_t)got) return 1;
        fclose(o);
        /* The read loop ends on 0 at the end of data and on a negative value for an error, so the
           two are told apart here. */
        if (got < 0 || zip_fclose(f) != 0) return 1;
    }
    zip_discard(za);
    return 0;
}

static int open_count(const char* archive) {
    int err = 0;
    zip_t* za = zip_open(archive, ZIP_RDONLY, &err);
    if (!za) return 1;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    zip_discard(za);
    return n < 0;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const double start = now_ms();
    int rc = 2;
    if (strcmp(argv[1], "write") == 0 && argc == 5)
        rc = write_tree(argv[2], argv[3], argv[4]);
    else if (strcmp(argv[1], "extract") == 0 && argc == 4)
        rc = extract_all(argv[2], argv[3]);
    else if (strcmp(argv[1], "open") == 0)
        rc = open_count(argv[2]);
    if (rc == 0) printf("%.3f\n", now_ms() - start);
    return rc;
}
