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

# suite_resources(TARGET <target> SOURCES <file>...)
#   Compiles dialog and menu text files (format: tools/rescomp/ResourceText.h)
#   into generated C++ built into <target>: RT_DIALOG and RT_MENU resources
#   that FindResourceW, DialogBoxParamW and LoadMenuW find through the
#   target's instance.
function(suite_resources)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_SOURCES)
    message(FATAL_ERROR "suite_resources: TARGET and SOURCES are required")
  endif()
  _suite_absolute_sources(sources ${ARG_SOURCES})
  set(out ${CMAKE_BINARY_DIR}/generated/resources/${ARG_TARGET}_dialogs.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/resources
    COMMAND rescomp --resources ${out} ${sources}
    DEPENDS rescomp ${sources}
    COMMENT "Compiling the dialogs and menus of ${ARG_TARGET}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${out})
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

# suite_data_resources(TARGET <target> TYPE <type> RESOURCES <id> <file> [<id> <file>]...)
#   Builds the files' bytes into <target> as data resources of the given type
#   and numeric ids, which FindResourceW and LoadResource find through the
#   target's instance (the table registers itself at start-up). The C++ is
#   written when the build is configured; a changed file configures again.
function(suite_data_resources)
  cmake_parse_arguments(ARG "" "TARGET;TYPE" "RESOURCES" ${ARGN})
  list(LENGTH ARG_RESOURCES n)
  math(EXPR odd "${n} % 2")
  if(NOT ARG_TARGET OR NOT ARG_TYPE OR n EQUAL 0 OR odd)
    message(FATAL_ERROR "suite_data_resources: TARGET, TYPE and pairs of id and file are required")
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/resources/${ARG_TARGET}_${ARG_TYPE}.cpp)
  set(code "// Generated by suite_data_resources: do not edit.\n#include \"platform/modules.h\"\n#include \"platform/resources.h\"\n\nnamespace {\n\n")
  set(table "")
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARG_RESOURCES ${i} id)
    list(GET ARG_RESOURCES ${j} file)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND code "const unsigned char kData${id}[${size}] = {\n${bytes}};\n\n")
    string(APPEND table "    {u\"${ARG_TYPE}\", MAKEINTRESOURCEW(${id}), kData${id}, sizeof kData${id}},\n")
  endforeach()
  string(APPEND code "const platform::DataResource kTable[] = {\n${table}};\n"
         "const platform::DataResourceRegistration kRegistration(kTable, sizeof kTable / sizeof kTable[0]);\n\n}  // namespace\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${code}" @ONLY)
  target_sources(${ARG_TARGET} PRIVATE ${out})
endfunction()
