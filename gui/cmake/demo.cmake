# The framework's demonstration program (guidemo): the page of its own skin
# "Demo", compiled by skinc from gui/demo/Demo.skin with the default palette,
# staged as "Program Files/GuiDemo" for tools/run. The tests run the same page.
set(guidemo_stage "${CMAKE_BINARY_DIR}/stage/Program Files/GuiDemo")
set(guidemo_palette ${SUITE_ROOT}/skins/default/palette-default.skin)
set(guidemo_source ${CMAKE_CURRENT_SOURCE_DIR}/demo/Demo.skin)
set(guidemo_packages ${SUITE_SKIN_DIR}/Demo.zpk ${SUITE_SKIN_DIR}/Demo.VGA.zpk)
foreach(scale 1 2)
  math(EXPR index "${scale} - 1")
  list(GET guidemo_packages ${index} file)
  add_custom_command(OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SUITE_SKIN_DIR}
    COMMAND skinc --scale ${scale} -o ${file} ${guidemo_palette} ${guidemo_source}
    DEPENDS skinc ${guidemo_palette} ${guidemo_source}
    COMMENT "Compiling the skin package of the demonstration page (scale ${scale})"
    VERBATIM)
endforeach()
add_custom_target(guidemo_skin ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory "${guidemo_stage}/Skins"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${guidemo_packages} "${guidemo_stage}/Skins"
  DEPENDS ${guidemo_packages}
  VERBATIM)

add_library(guidemo_core STATIC ${CMAKE_CURRENT_SOURCE_DIR}/demo/DemoProgram.cpp)
target_link_libraries(guidemo_core PUBLIC gui)
add_executable(guidemo ${CMAKE_CURRENT_SOURCE_DIR}/demo/main.cpp)
target_link_libraries(guidemo PRIVATE guidemo_core)
set_target_properties(guidemo PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${guidemo_stage}")
add_dependencies(guidemo guidemo_skin)

function(suite_gui_tests_use_demo)
  if(TARGET gui_tests)
    target_link_libraries(gui_tests PRIVATE guidemo_core)
    # The device-screen test starts the staged program beside a window peer.
    add_dependencies(gui_tests guidemo_skin guidemo window_peer)
  endif()
endfunction()
cmake_language(DEFER CALL suite_gui_tests_use_demo)
