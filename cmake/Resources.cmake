# String resources of the deliverables, compiled by tools/rescomp.
#
# suite_string_table(TARGET <target> SOURCES <file>...)
#   Compiles the string-table text files (format: tools/rescomp/StringTableText.h)
#   into generated C++ built into <target> (an executable or shared library):
#   its own English strings, which LoadStringW finds through the target's
#   instance. Several libraries' files may be combined; an id given twice is
#   an error. The target may be created later in the same directory.
#
# suite_language_module(TARGET <target> LANGID <hex> SOURCES <file>...
#                       [NAME <name>] [DESTINATION <dir>])
#   Writes the language module <name>.<langid>.mui (langid as four lower-case
#   hexadecimal digits, name defaulting to the target's name) into <dir>
#   (default: the current binary directory), built together with <target>.
#   Sets <target>_MUI_<LANGID> in the caller's scope to the file's path.

function(_suite_absolute_sources out)
  set(result)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND result ${abs})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_suite_add_string_table target)
  set(out ${CMAKE_BINARY_DIR}/generated/strings/${target}_strings.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND rescomp --cpp ${out} ${ARGN}
    DEPENDS rescomp ${ARGN}
    COMMENT "Compiling the string table of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(suite_string_table)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_SOURCES)
    message(FATAL_ERROR "suite_string_table: TARGET and SOURCES are required")
  endif()
  _suite_absolute_sources(sources ${ARG_SOURCES})
  if(TARGET ${ARG_TARGET})
    _suite_add_string_table(${ARG_TARGET} ${sources})
  else()
    # Deferred calls expand variables when they run: bake the values in now.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL _suite_add_string_table [[${ARG_TARGET}]] [[${sources}]])")
  endif()
endfunction()

function(suite_language_module)
  cmake_parse_arguments(ARG "" "TARGET;LANGID;NAME;DESTINATION" "SOURCES" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_LANGID OR NOT ARG_SOURCES)
    message(FATAL_ERROR "suite_language_module: TARGET, LANGID and SOURCES are required")
  endif()
  if(NOT ARG_LANGID MATCHES "^(0[xX])?[0-9a-fA-F]+$")
    message(FATAL_ERROR "suite_language_module: LANGID ${ARG_LANGID} is not hexadecimal")
  endif()
  string(REGEX REPLACE "^0[xX]" "" hex ${ARG_LANGID})
  math(EXPR value "0x${hex}")
  math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" hex ${hex})
  string(TOLOWER ${hex} hex)
  string(LENGTH ${hex} len)
  while(len LESS 4)
    set(hex "0${hex}")
    string(LENGTH ${hex} len)
  endwhile()
  if(NOT ARG_NAME)
    set(ARG_NAME ${ARG_TARGET})
  endif()
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  _suite_absolute_sources(sources ${ARG_SOURCES})
  set(out ${ARG_DESTINATION}/${ARG_NAME}.${hex}.mui)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DESTINATION}
    COMMAND rescomp --mui ${hex} ${out} ${sources}
    DEPENDS rescomp ${sources}
    COMMENT "Writing the language module ${ARG_NAME}.${hex}.mui"
    VERBATIM)
  set(mui_target ${ARG_TARGET}_mui_${hex})
  add_custom_target(${mui_target} DEPENDS ${out})
  if(TARGET ${ARG_TARGET})
    add_dependencies(${ARG_TARGET} ${mui_target})
  else()
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL add_dependencies [[${ARG_TARGET}]] [[${mui_target}]])")
  endif()
  set(${ARG_TARGET}_MUI_${hex} ${out} PARENT_SCOPE)
endfunction()
