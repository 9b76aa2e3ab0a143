# Toolchain for Linux i386 on an x86-64 Debian host with the multilib
# compilers and the :i386 development packages (scripts/deps-i386.txt):
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# The compilers are the host's (CC, CXX: gcc or clang), told to make i386 code.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

# The host runs i386 programs natively, so tests and try_run need no emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
