# The shared library "ZImgFmts" (LoadLibraryW("ZImgFmts.dll") finds ZImgFmts.so):
# the codec objects over the engine's streams and bitmaps, and the exports.
# Its objects are also linked into the tests directly.
file(GLOB imgfmts_plugin_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp)
add_library(imgfmts_plugin OBJECT ${imgfmts_plugin_sources})
target_link_libraries(imgfmts_plugin PUBLIC imgfmts)
set_target_properties(imgfmts_plugin PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# The library calls the engine's objects only through their virtual slots; the
# vptr check would need the engine's type records, which a program does not export.
if(SUITE_SANITIZE)
  target_compile_options(imgfmts_plugin PRIVATE -fno-sanitize=vptr)
endif()

add_library(ZImgFmts SHARED $<TARGET_OBJECTS:imgfmts_plugin>)
target_link_libraries(ZImgFmts PRIVATE imgfmts)
target_link_options(ZImgFmts PRIVATE -Wl,--exclude-libs,ALL)
set_target_properties(ZImgFmts PROPERTIES PREFIX "" OUTPUT_NAME ZImgFmts
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)

# The engine's and the skin's tests load it from a device folder of their own.
foreach(tests imaging_tests gui_tests)
  if(TARGET ${tests})
    add_dependencies(${tests} ZImgFmts)
  endif()
endforeach()
