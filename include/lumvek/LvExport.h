/* The export mark of the library's public C functions and C++ classes.
 * Everything without it stays inside the shared library. */
#ifndef LUMVEK_LVEXPORT_H
#define LUMVEK_LVEXPORT_H

#if defined(_WIN32)
#  if defined(LV_BUILDING_LIBRARY)
#    define LV_EXPORT __declspec(dllexport)
#  else
#    define LV_EXPORT __declspec(dllimport)
#  endif
#else
#  define LV_EXPORT __attribute__((visibility("default")))
#endif

#endif
