# Subsystem folders become object libraries; the shared library and the
# static archive used by the internal tests are both made from them.

set_property(GLOBAL PROPERTY LV_MODULES "")
set_property(GLOBAL PROPERTY LV_EXTERNAL_LIBS "")

# The public headers generated from the member lists (LvXxxU.h, C_LvXxxU.h).
set(LV_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# lv_generate_api(<member list> <include dir> <source dir> <outputs var>)
# Runs tools/lvgen.py on one LvXxxU.api at build time: the wrapper and C
# headers go to <include dir>/lumvek, the wrapper bodies and C functions to
# <source dir>. Appends the generated files to <outputs var>.
function(lv_generate_api api inc_dir src_dir out_var)
  get_filename_component(_w ${api} NAME_WE)
  set(_outs ${inc_dir}/lumvek/${_w}.h ${inc_dir}/lumvek/C_${_w}.h
            ${src_dir}/${_w}.cpp ${src_dir}/dso${_w}.cpp)
  add_custom_command(OUTPUT ${_outs}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/lvgen.py ${api}
            --include-dir ${inc_dir} --source-dir ${src_dir}
    DEPENDS ${api} ${PROJECT_SOURCE_DIR}/tools/lvgen.py
            ${PROJECT_SOURCE_DIR}/src/platform/ProgressEventList.h
    COMMENT "Generating the public layers of ${_w}"
    VERBATIM)
  set(${out_var} ${${out_var}} ${_outs} PARENT_SCOPE)
endfunction()

# lv_module(<name> [SOURCES <file>...] [DEPS <module>...] [LIBS <system library>...])
# Compiles every .cpp and .c of the calling folder (or the SOURCES named,
# relative to it, for a folder with subfolders or platform-only files), and
# the public layers generated from each of its member lists (*.api). DEPS
# are the lower folders it uses: tools/check_graph.py fails on any edge they
# do not declare.
function(lv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _srcs)
  else()
    file(GLOB _srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  file(GLOB _apis CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.api)
  set(_gen "")
  foreach(api IN LISTS _apis)
    lv_generate_api(${api} ${LV_GENERATED_INCLUDE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/generated _gen)
  endforeach()
  add_library(lv_${name} OBJECT ${_srcs} ${_gen})
  # The wrapper bodies are thin calls through lambdas, nothing beside the
  # calls they make: -O2 spends seconds a file inlining them.
  set(_gen_bodies ${_gen})
  list(FILTER _gen_bodies INCLUDE REGEX "\\.cpp$")
  if(_gen_bodies AND NOT MSVC)
    set_source_files_properties(${_gen_bodies} PROPERTIES COMPILE_OPTIONS -O1)
  endif()
  # The module's public wrapper headers alone, for a lower folder whose
  # wrappers take this folder's wrappers as arguments (an "above" line of
  # lvgen.py): it waits for these headers, without a link to the module.
  set(_gen_headers ${_gen})
  list(FILTER _gen_headers INCLUDE REGEX "\\.h$")
  add_custom_target(lv_${name}_api_headers DEPENDS ${_gen_headers})
  # Each "above" class of the member lists has its header made first.
  foreach(api IN LISTS _apis)
    file(STRINGS ${api} _above REGEX "^above [A-Za-z0-9_]+")
    foreach(line IN LISTS _above)
      string(REGEX REPLACE "^above ([A-Za-z0-9_]+).*" "\\1" _class "${line}")
      file(GLOB _owner ${PROJECT_SOURCE_DIR}/src/*/${_class}.api)
      if(NOT _owner)
        message(FATAL_ERROR "${api}: no member list defines ${_class}")
      endif()
      get_filename_component(_dir ${_owner} DIRECTORY)
      get_filename_component(_folder ${_dir} NAME)
      add_dependencies(lv_${name} lv_${_folder}_api_headers)
    endforeach()
  endforeach()
  target_include_directories(lv_${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include ${LV_GENERATED_INCLUDE_DIR})
  target_compile_definitions(lv_${name} PRIVATE LV_BUILDING_LIBRARY)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(lv_${name} PUBLIC lv_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(lv_${name} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY LV_EXTERNAL_LIBS ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY LV_MODULES lv_${name})
  set_property(GLOBAL PROPERTY LV_LINKS_${name} ${ARG_DEPS})
  if(LV_BUILD_TESTS)
    # The test suites link a folder's archive and those of the folders it
    # reaches, whole, so every object (and every service it registers when
    # the library loads) is there as in the shared library.
    add_library(lv_${name}_archive STATIC $<TARGET_OBJECTS:lv_${name}>)
  endif()
endfunction()

# The modules a module reaches through DEPS, itself included.
function(lv_module_reach name out_var)
  set(_todo ${name})
  set(_seen "")
  while(_todo)
    list(POP_FRONT _todo _m)
    if(_m IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_m})
    get_property(_links GLOBAL PROPERTY LV_LINKS_${_m})
    list(APPEND _todo ${_links})
  endwhile()
  set(${out_var} ${_seen} PARENT_SCOPE)
endfunction()

# lv_export_map(<out var>): writes the linker version script of the shared
# library and sets <out var> to its path. Exported are the C functions
# (Lv<Class>_<member>) and the members, vtables and typeinfo of the public
# classes: the LV_EXPORT classes of include/lumvek and the wrapper class of
# every member list. Everything else is local, so gcc and clang export the
# same set whatever template instances of the standard library they emit.
function(lv_export_map out_var)
  file(GLOB _headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/lumvek/*.h)
  file(GLOB _apis CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*.api)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_headers})
  set(_classes "")
  foreach(h IN LISTS _headers)
    file(STRINGS ${h} _lines REGEX "^class LV_EXPORT [A-Za-z0-9_]+")
    foreach(l IN LISTS _lines)
      string(REGEX REPLACE "^class LV_EXPORT ([A-Za-z0-9_]+).*" "\\1" _c "${l}")
      list(APPEND _classes ${_c})
    endforeach()
  endforeach()
  foreach(api IN LISTS _apis)
    get_filename_component(_c ${api} NAME_WE)
    list(APPEND _classes ${_c})
  endforeach()
  list(REMOVE_DUPLICATES _classes)
  list(SORT _classes)
  # Inside extern "C++" a quoted name matches literally and an unquoted one
  # is a wildcard pattern (which cannot hold a space): the members are the
  # pattern Class::*, the vtable and typeinfo their exact names.
  set(_cxx "")
  foreach(c IN LISTS _classes)
    string(APPEND _cxx "      ${c}::*;\n      \"vtable for ${c}\";\n"
                       "      \"typeinfo for ${c}\";\n      \"typeinfo name for ${c}\";\n")
  endforeach()
  set(_map ${PROJECT_BINARY_DIR}/lumvek.map)
  file(WRITE ${_map}.tmp "{\n  global:\n    Lv*_*;\n    extern \"C++\" {\n${_cxx}    };\n  local: *;\n};\n")
  file(COPY_FILE ${_map}.tmp ${_map} ONLY_IF_DIFFERENT)
  set(${out_var} ${_map} PARENT_SCOPE)
endfunction()

function(lv_link_library)
  get_property(_mods GLOBAL PROPERTY LV_MODULES)
  get_property(_libs GLOBAL PROPERTY LV_EXTERNAL_LIBS)
  set(_objs "")
  foreach(m IN LISTS _mods)
    list(APPEND _objs $<TARGET_OBJECTS:${m}>)
  endforeach()
  find_package(Threads REQUIRED)

  add_library(lumvek SHARED ${_objs})
  set_target_properties(lumvek PROPERTIES OUTPUT_NAME lumvekMono-9_5_0)
  target_link_libraries(lumvek PRIVATE ${_libs} Threads::Threads ${CMAKE_DL_LIBS})
  if(WIN32)
    # lumvekMono-9_5_0.dll exports the C functions alone, listed in a
    # module-definition file made from the objects just before the link.
    set(_def ${PROJECT_BINARY_DIR}/lumvekMono-9_5_0.def)
    set_target_properties(lumvek PROPERTIES PREFIX "" IMPORT_PREFIX "")
    add_custom_command(TARGET lumvek PRE_LINK
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/win_def.py ${CMAKE_NM} ${_def}
              lumvekMono-9_5_0.dll ${_objs}
      COMMAND_EXPAND_LISTS VERBATIM)
    target_link_options(lumvek PRIVATE -Wl,--no-undefined -Wl,--exclude-all-symbols ${_def})
  else()
    lv_export_map(_map)
    # Calls inside the library bind at link time (-Bsymbolic-functions):
    # otherwise each of the exported members it calls itself is a PLT slot
    # and a symbol look-up in every process that loads it. lld, unlike GNU
    # ld, scatters the load-time initialisers over the text unless told to
    # keep .text.startup together; scattered, each one faults in pages of
    # its own.
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-Wl,-z,keep-text-section-prefix" LV_LINKER_KEEPS_TEXT_PREFIX)
    target_link_options(lumvek PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL
                        -Wl,--version-script=${_map} -Wl,-Bsymbolic-functions
                        $<$<BOOL:${LV_LINKER_KEEPS_TEXT_PREFIX}>:-Wl,-z,keep-text-section-prefix>)
    set_property(TARGET lumvek APPEND PROPERTY LINK_DEPENDS ${_map})
  endif()
  target_include_directories(lumvek PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${LV_GENERATED_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

function(lv_install)
  install(TARGETS lumvek EXPORT lumvekTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/lumvek ${LV_GENERATED_INCLUDE_DIR}/lumvek
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT lumvekTargets NAMESPACE lumvek::
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lumvek)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/lumvekConfig.cmake.in
    ${PROJECT_BINARY_DIR}/lumvekConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lumvek)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumvekConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/lumvekConfig.cmake
                ${PROJECT_BINARY_DIR}/lumvekConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lumvek)
  # The pkg-config file finds the prefix from where it lies, so it is right
  # for whatever prefix `cmake --install --prefix` is given.
  file(RELATIVE_PATH LV_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lumvek.pc.in
                 ${PROJECT_BINARY_DIR}/lumvek.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/lumvek.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# The suites share one precompiled GoogleTest and GoogleMock header, made
# once by a program compiled as the suites are (it saves about a tenth of the
# compile time of a test file).
option(LV_TEST_PCH "Precompile the GoogleTest header of the test suites" ON)
# The tests' own code is compiled without optimisation and with line tables
# only where the build optimizes more: the library's code is what they check,
# and it keeps the build's level and debug information. Under the sanitizers
# that compiles a test file about four times faster than -O1 -g, and the
# reports still name each test line.
set(LV_TEST_COMPILE_OPTIONS "")
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(LV_TEST_COMPILE_OPTIONS -O0 -g1)
endif()
# lv_test_compile(<exe>): the compile options and precompiled header of a suite.
function(lv_test_compile exe)
  target_compile_options(${exe} PRIVATE ${LV_TEST_COMPILE_OPTIONS})
  # Every test case starts its suite afresh: linked at a fixed address, a
  # suite has no millions of relative relocations (most of them the
  # sanitizer's records of globals) to apply at each start. ThreadSanitizer
  # expects position-independent programs.
  if(NOT WIN32 AND NOT "thread" IN_LIST LV_SANITIZE)
    target_link_options(${exe} PRIVATE -no-pie)
  endif()
  if(NOT LV_TEST_PCH)
    return()
  endif()
  if(NOT TARGET lv_test_pch)
    set(_main ${PROJECT_BINARY_DIR}/lv_test_pch.cpp)
    file(WRITE ${_main}.tmp "// The program that carries the suites' precompiled header.\n")
    file(COPY_FILE ${_main}.tmp ${_main} ONLY_IF_DIFFERENT)
    add_executable(lv_test_pch EXCLUDE_FROM_ALL ${_main})
    target_compile_options(lv_test_pch PRIVATE ${LV_TEST_COMPILE_OPTIONS})
    target_link_libraries(lv_test_pch PRIVATE GTest::gmock GTest::gtest_main)
    target_precompile_headers(lv_test_pch PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
  endif()
  target_precompile_headers(${exe} REUSE_FROM lv_test_pch)
endfunction()

# lv_starts_threads(<file> <out>): whether a test file starts a thread, runs
# a task on the pool or calls an asynchronous member, itself or through the
# test-tree headers it includes ("..." paths relative to the including file,
# followed through further such headers).
function(lv_starts_threads file out)
  set(_tests_root ${PROJECT_SOURCE_DIR}/tests)
  # The files to read, in the order they were found: each is read once.
  set(_files ${file})
  set(_next 0)
  list(LENGTH _files _count)
  while(_next LESS _count)
    list(GET _files ${_next} _current)
    math(EXPR _next "${_next} + 1")
    file(STRINGS ${_current} _starts
         REGEX "std::j?thread|std::async|pthread_create|ThreadPool|LvTaskU|ClsTask|[a-z]Async\\(")
    if(_starts)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    file(STRINGS ${_current} _includes REGEX "^ *# *include +\"[^\"]+\"")
    get_filename_component(_dir ${_current} DIRECTORY)
    foreach(line IN LISTS _includes)
      string(REGEX REPLACE "^ *# *include +\"([^\"]+)\".*" "\\1" _name "${line}")
      cmake_path(ABSOLUTE_PATH _name BASE_DIRECTORY ${_dir} NORMALIZE OUTPUT_VARIABLE _header)
      cmake_path(IS_PREFIX _tests_root ${_header} NORMALIZE _in_tests)
      if(_in_tests AND EXISTS ${_header} AND NOT _header IN_LIST _files)
        list(APPEND _files ${_header})
      endif()
    endforeach()
    list(LENGTH _files _count)
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# lv_threaded_test_filter(<sources> <out>): the GoogleTest filter of the tests
# that start threads, by what their file does (see lv_starts_threads): such a
# file has every test suite it defines selected (parameterised instances
# too); suites named ...Threads are selected wherever they are. Empty when
# there are none.
function(lv_threaded_test_filter sources out)
  set(_test_line "^ *(TEST|TEST_F|TEST_P|TYPED_TEST)\\( *[A-Za-z0-9_]+ *,")
  set(_suites "")
  foreach(src IN LISTS sources)
    lv_starts_threads(${src} _starts)
    if(_starts)
      file(STRINGS ${src} _tests REGEX "${_test_line}")
      foreach(t IN LISTS _tests)
        string(REGEX REPLACE "^ *[A-Z_]+\\( *([A-Za-z0-9_]+) *,.*" "\\1" _suite "${t}")
        list(APPEND _suites ${_suite})
      endforeach()
    else()
      file(STRINGS ${src} _named REGEX "^ *(TEST|TEST_F|TEST_P|TYPED_TEST)\\( *[A-Za-z0-9_]*Threads *,")
      if(_named)
        list(APPEND _suites "*Threads")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _suites)
  set(_filter "")
  foreach(suite IN LISTS _suites)
    list(APPEND _filter "${suite}.*" "*/${suite}.*")
  endforeach()
  list(JOIN _filter ":" _filter)
  set(${out} "${_filter}" PARENT_SCOPE)
endfunction()

# lv_test_path(<exe> <macro> <path>): a path the suite's tests name, as a
# macro of the suite's generated TestPaths.h naming a C string that the
# generated TestPaths.cpp holds. The paths stay off the compile line and out
# of the header: a line or a header naming the checkout makes every test
# object a cache miss in another clone of it; only the one small file that
# holds them is compiled again.
function(lv_test_path exe macro path)
  set_property(TARGET ${exe} APPEND PROPERTY LV_TEST_PATH_DECLS "extern const char* const lvTestPath_${macro}")
  set_property(TARGET ${exe} APPEND PROPERTY LV_TEST_PATH_MACROS "#define ${macro} lvTestPath_${macro}")
  set_property(TARGET ${exe} APPEND PROPERTY LV_TEST_PATH_DEFS
    "extern const char* const lvTestPath_${macro} = \"${path}\"")
endfunction()

# lv_test_paths_files(<exe> <dir>): the suite's TestPaths.h (in <dir>/include)
# and TestPaths.cpp (in <dir>, compiled into the suite) of its lv_test_path
# entries, those added after this call too.
function(lv_test_paths_files exe dir)
  set(_decls "$<TARGET_GENEX_EVAL:${exe},$<TARGET_PROPERTY:${exe},LV_TEST_PATH_DECLS>>")
  set(_macros "$<TARGET_GENEX_EVAL:${exe},$<TARGET_PROPERTY:${exe},LV_TEST_PATH_MACROS>>")
  set(_defs "$<TARGET_GENEX_EVAL:${exe},$<TARGET_PROPERTY:${exe},LV_TEST_PATH_DEFS>>")
  file(GENERATE OUTPUT ${dir}/include/TestPaths.h CONTENT
    "// Generated: where the suite finds its data and test doubles.\n#pragma once\n$<JOIN:${_decls},$<SEMICOLON>\n>$<SEMICOLON>\n$<JOIN:${_macros},\n>\n")
  file(GENERATE OUTPUT ${dir}/TestPaths.cpp CONTENT
    "// Generated: the paths TestPaths.h names.\n$<JOIN:${_defs},$<SEMICOLON>\n>$<SEMICOLON>\n")
  target_sources(${exe} PRIVATE ${dir}/TestPaths.cpp)
endfunction()

# lv_test_suite(<folder> [MODULES <module>...] [LIBS ...]): one GoogleTest
# executable per test folder, linked from the archives of the module of the
# same name and of the folders its DEPS reach, nothing
# else; MODULES serves a test folder without a module of its own. Member
# lists (*.api) in the folder are generated into the suite, for test
# components.
function(lv_test_suite folder)
  cmake_parse_arguments(ARG "" "" "MODULES;LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(WIN32)
    # The sources tests/win32-excluded.txt names are left out of the Windows
    # build; a change to the list configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32-excluded.txt)
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/win32-excluded.txt _excluded REGEX "^[a-z]")
    foreach(line IN LISTS _excluded)
      string(REGEX REPLACE " .*" "" _path "${line}")
      list(REMOVE_ITEM _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_path})
    endforeach()
  endif()
  if(NOT _srcs)
    return()
  endif()
  set(_exe lv_${folder}_tests)
  file(GLOB _apis CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.api)
  set(_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/${folder}_generated)
  set(_gen "")
  foreach(api IN LISTS _apis)
    lv_generate_api(${api} ${_gen_dir}/include ${_gen_dir} _gen)
  endforeach()
  # Every suite carries the TLS policy of the peers it starts.
  add_executable(${_exe} ${_srcs} ${_gen} ${PROJECT_SOURCE_DIR}/tests/support/PeerTlsPolicy.cpp)
  # The suites with threaded tests (below) make up lv_threads_tests, all
  # that the ThreadSanitizer tree builds.
  if(NOT TARGET lv_threads_tests)
    add_custom_target(lv_threads_tests)
  endif()
  lv_threaded_test_filter("${_srcs}" _threaded_filter)
  if(_threaded_filter)
    add_dependencies(lv_threads_tests ${_exe})
  endif()
  get_property(_mods_all GLOBAL PROPERTY LV_MODULES)
  # A folder's suite may add MODULES of higher folders whose hooks the
  # folder's tests need registered (only through the public interface).
  set(_reach "")
  if("lv_${folder}" IN_LIST _mods_all)
    lv_module_reach(${folder} _reach)
  endif()
  foreach(m IN LISTS ARG_MODULES)
    lv_module_reach(${m} _r)
    list(APPEND _reach ${_r})
  endforeach()
  list(REMOVE_DUPLICATES _reach)
  set(_mods "")
  foreach(m IN LISTS _reach)
    list(APPEND _mods lv_${m}_archive)
  endforeach()
  list(JOIN _mods "," _group)
  find_package(Threads REQUIRED)
  get_property(_libs GLOBAL PROPERTY LV_EXTERNAL_LIBS)
  target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/include ${LV_GENERATED_INCLUDE_DIR} ${_gen_dir}/include
    ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  target_link_libraries(${_exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_group}>" ${_libs}
    GTest::gmock GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS} ${ARG_LIBS})
  lv_test_path(${_exe} LV_TEST_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/data")
  lv_test_paths_files(${_exe} ${_gen_dir})
  if(WIN32)
    # The POSIX calls of the tests, in their Windows forms.
    target_compile_options(${_exe} PRIVATE
      "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/win32/posix_shim.h")
    target_include_directories(${_exe} SYSTEM PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/win32/include)
  endif()
  lv_test_compile(${_exe})
  # The tests that start threads (see lv_threaded_test_filter) are labelled
  # "<folder>-threads", which -L <folder> still selects and the
  # ThreadSanitizer build selects with -L threads. (A property value here
  # cannot be a list: the discovery script splits it into separate words, so
  # the time zone goes in as an environment modification of its own.)
  if(_threaded_filter)
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${_threaded_filter}"
      PROPERTIES LABELS ${folder} ENVIRONMENT "LANG=C.UTF-8"
                 ENVIRONMENT_MODIFICATION "TZ=set:UTC")
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 TEST_FILTER "${_threaded_filter}"
      PROPERTIES LABELS ${folder}-threads ENVIRONMENT "LANG=C.UTF-8"
                 ENVIRONMENT_MODIFICATION "TZ=set:UTC")
  else()
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${folder} ENVIRONMENT "LANG=C.UTF-8"
                 ENVIRONMENT_MODIFICATION "TZ=set:UTC")
  endif()
endfunction()

# lv_library_test(<name> <source> [LOAD_AT_RUN_TIME] [LABEL <label>] [ARGS <arg>...]):
# a program of the public interface alone (C or C++), linked to the shared
# library (or, with LOAD_AT_RUN_TIME, loading it itself), run as a test.
function(lv_library_test name source)
  cmake_parse_arguments(ARG "LOAD_AT_RUN_TIME" "LABEL" "ARGS" ${ARGN})
  add_executable(${name} ${source})
  if(ARG_LOAD_AT_RUN_TIME)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                               ${LV_GENERATED_INCLUDE_DIR})
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
    add_dependencies(${name} lumvek)
  else()
    target_link_libraries(${name} PRIVATE lumvek)
  endif()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "LANG=C.UTF-8;TZ=UTC")
  if(ARG_LABEL)
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
  endif()
endfunction()
