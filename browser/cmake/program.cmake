# The photo browser links the file-explorer shell.
target_link_libraries(browser PUBLIC shell)

# The deliverable marovel, staged as "Program Files/Marovel" with its skins
# and the picture-format plug-in beside it, for tools/run.
set(marovel_stage "${CMAKE_BINARY_DIR}/stage/Program Files/Marovel")
add_executable(marovel ${CMAKE_CURRENT_SOURCE_DIR}/program/main.cpp)
target_link_libraries(marovel PRIVATE browser)
set_target_properties(marovel PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${marovel_stage}")
suite_stage_skins(Marovel)
add_dependencies(marovel stage_skins_Marovel)
file(GLOB marovel_strings CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/strings/*.strings)
set(marovel_all_strings ${marovel_strings}
  ${SUITE_ROOT}/gui/strings/gui.strings ${SUITE_ROOT}/shell/strings/shell.strings
  ${SUITE_ROOT}/shell/strings/fileops.strings ${SUITE_ROOT}/library/strings/library.strings
  ${SUITE_ROOT}/base/strings/base.strings
  ${SUITE_ROOT}/sharing/strings/sharing.strings)
suite_string_table(TARGET marovel SOURCES ${marovel_all_strings})
# The picture-format plug-in beside the program.
add_custom_command(TARGET marovel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ZImgFmts> "${marovel_stage}/"
  VERBATIM)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies marovel ZImgFmts)

# The tests start the staged program as a second process, carry the
# program's texts and load the default skin.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies browser_tests marovel default_skin ZImgFmts)
suite_string_table(TARGET browser_tests SOURCES ${marovel_all_strings})
