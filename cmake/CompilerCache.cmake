# ccache, when it is installed and no launcher is given: a machine that is
# kept rebuilds only what changed. The build does not need it. The test
# suites' precompiled header is cached only with the sloppiness ccache
# asks for. Paths inside the checkout are hashed relative to it, and the
# working directory not at all (it only names the build tree in the line
# tables), so a fresh clone elsewhere finds the objects of an earlier one.
option(LV_CCACHE "Compile through ccache when it is installed" ON)
find_program(LV_CCACHE_PROGRAM ccache)
if(LV_CCACHE AND LV_CCACHE_PROGRAM)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros
          CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${LV_CCACHE_PROGRAM})
    endif()
  endforeach()
endif()
