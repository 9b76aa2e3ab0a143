# Toolchain for the Windows i386 DLL, cross-built on Debian with mingw-w64
# (posix threads) and run under wine:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${LV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LV_MINGW_TRIPLE}-windres)

# 64-bit time_t (the VC2005 layout) and off_t, as on Linux i386; Windows 7
# is the oldest system the API calls assume.
# The system headers are included lean and without the min and max macros.
set(_lv_defs "-D__MINGW_USE_VC2005_COMPAT -D_FILE_OFFSET_BITS=64 -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DNOMINMAX -DWIN32_LEAN_AND_MEAN")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LV_WIN32_DEPS_PREFIX)
if(LV_WIN32_DEPS_PREFIX)
  string(APPEND _lv_defs " -I${LV_WIN32_DEPS_PREFIX}/include")
endif()
# Every source sees the 64-bit timespec forms of the threads library's
# calls first (mingw-i686-time.h says why).
string(APPEND _lv_defs " -include ${CMAKE_CURRENT_LIST_DIR}/mingw-i686-time.h")
set(CMAKE_C_FLAGS_INIT "${_lv_defs}")
set(CMAKE_CXX_FLAGS_INIT "${_lv_defs}")
# Every library is linked from its archive (libgcc, libstdc++, winpthread,
# zlib and the cross-built ones), so the DLL and the test programs import
# system DLLs only.
set(_lv_static "-static")
if(LV_WIN32_DEPS_PREFIX)
  string(APPEND _lv_static " -L${LV_WIN32_DEPS_PREFIX}/lib")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_lv_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_lv_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_lv_static}")

# Libraries and headers come from the mingw sysroot and the prefix the
# dependencies are cross-built into (LV_WIN32_DEPS_PREFIX).
set(CMAKE_FIND_ROOT_PATH /usr/${LV_MINGW_TRIPLE} ${LV_WIN32_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
