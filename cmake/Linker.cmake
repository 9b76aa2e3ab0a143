# lld, when it is installed: every test suite and fuzz program links the
# whole library, and lld does that about twice as fast as the default linker.
# The build does not need it. mingw-w64's gcc has no lld driver.
option(LV_LLD "Link with lld when it is installed" ON)
find_program(LV_LLD_PROGRAM ld.lld)
if(LV_LLD AND LV_LLD_PROGRAM AND NOT WIN32)
  add_link_options(-fuse-ld=lld)
endif()
