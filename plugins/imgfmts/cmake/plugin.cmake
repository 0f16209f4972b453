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

# With the sanitizers, a program that loads the plug-in starts with the
# plug-in's codec libraries already loaded. The JPEG codec keeps thread-local
# variables: loaded together with the plug-in they would live in blocks the
# dynamic loader allocates when a thread first touches them, blocks the leak
# checker tells from leaks only by the loader's debug symbols (a machine
# without them reports each one). Loaded at start they are part of every
# thread's static thread-local storage, and loading and unloading the plug-in
# allocates none.
if(SUITE_SANITIZE)
  set_property(GLOBAL PROPERTY SUITE_IMGFMTS_CODEC_LIBRARIES
               ${IMGFMTS_CODECS_LINK_LIBRARIES} ${IMGFMTS_GIF_LIBRARY})
  function(suite_imgfmts_codecs_at_start dir)
    get_property(codecs GLOBAL PROPERTY SUITE_IMGFMTS_CODEC_LIBRARIES)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(deps ${target} MANUALLY_ADDED_DEPENDENCIES)
      if(type STREQUAL "EXECUTABLE" AND deps AND "ZImgFmts" IN_LIST deps)
        # (a library the program itself does not call is kept all the same)
        target_link_libraries(${target} PRIVATE -Wl,--no-as-needed ${codecs})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
      suite_imgfmts_codecs_at_start(${subdir})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL suite_imgfmts_codecs_at_start ${CMAKE_SOURCE_DIR})
endif()
