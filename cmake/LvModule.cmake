# Subsystem folders become object libraries; the shared library and the
# static archive used by the internal tests are both made from them.

set_property(GLOBAL PROPERTY LV_MODULES "")
set_property(GLOBAL PROPERTY LV_EXTERNAL_LIBS "")

# lv_module(<name> [DEPS <module>...] [LIBS <system library>...])
# Compiles every .cpp and .c of the calling folder.
function(lv_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(lv_${name} OBJECT ${_srcs})
  target_include_directories(lv_${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(lv_${name} PRIVATE LV_BUILDING_LIBRARY)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(lv_${name} PUBLIC lv_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(lv_${name} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY LV_EXTERNAL_LIBS ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY LV_MODULES lv_${name})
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
  target_link_options(lumvek PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
  target_include_directories(lumvek PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

function(lv_install)
  install(TARGETS lumvek EXPORT lumvekTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/lumvek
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
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lumvek.pc.in
                 ${PROJECT_BINARY_DIR}/lumvek.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/lumvek.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# lv_test_suite(<folder> MODULES <module>... [LIBS ...]): one GoogleTest
# executable per test folder, linked from the objects of the listed modules
# only, so a suite needs just the subsystems it tests.
function(lv_test_suite folder)
  cmake_parse_arguments(ARG "" "" "MODULES;LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe lv_${folder}_tests)
  add_executable(${_exe} ${_srcs})
  set(_mods "")
  foreach(m IN LISTS ARG_MODULES)
    list(APPEND _mods lv_${m})
  endforeach()
  find_package(Threads REQUIRED)
  get_property(_libs GLOBAL PROPERTY LV_EXTERNAL_LIBS)
  target_link_libraries(${_exe} PRIVATE ${_mods} ${_libs} GTest::gmock GTest::gtest_main
    Threads::Threads ${CMAKE_DL_LIBS} ${ARG_LIBS})
  target_compile_definitions(${_exe} PRIVATE
    LV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${folder} ENVIRONMENT "LANG=C.UTF-8;TZ=UTC")
endfunction()
