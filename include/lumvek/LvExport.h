/* The export mark of the library's public C functions and C++ classes.
 * Everything without it stays inside the shared library. */
#ifndef LUMVEK_LVEXPORT_H
#define LUMVEK_LVEXPORT_H

#if defined(_WIN32)
/* The DLL's module-definition file lists what it exports, the C functions
 * alone (no class): the mark adds nothing there, and a C function needs no
 * import mark. */
#define LV_EXPORT

#else
#define LV_EXPORT __attribute__((visibility("default")))
#endif

#endif
