# The shared library "ZCrypting" (LoadLibraryW("ZCrypting.dll") finds
# ZCrypting.so). It carries its own copy of the base library and of the
# engine (bound inside it, nothing of them exported), and calls the platform
# layer of the program that loads it: a program that loads it is linked with
# suite_host_modules.
add_library(ZCrypting SHARED ${CMAKE_CURRENT_SOURCE_DIR}/module/Exports.cpp)
target_include_directories(ZCrypting PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include ${CMAKE_BINARY_DIR}/generated)
add_dependencies(ZCrypting crypting deviceui base)
target_link_libraries(ZCrypting PRIVATE $<TARGET_FILE:crypting> $<TARGET_FILE:deviceui> $<TARGET_FILE:base>)
target_link_options(ZCrypting PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/module/ZCrypting.map")
set_target_properties(ZCrypting PROPERTIES PREFIX "" OUTPUT_NAME ZCrypting
                      LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/module/ZCrypting.map
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/crypting/module)
# Objects cross between the program and the library only through their
# virtual slots; the vptr check would need the other side's type records.
if(SUITE_SANITIZE)
  target_compile_options(ZCrypting PRIVATE -fno-sanitize=vptr)
endif()
suite_string_table(TARGET ZCrypting SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings/crypting.strings)
# Its dialogs and the device UI library's menu bars.
set(CRYPTING_DIALOGS ${CMAKE_CURRENT_SOURCE_DIR}/resources/crypting.dialogs
                     ${SUITE_ROOT}/deviceui/resources/deviceui.dialogs)
suite_resources(TARGET ZCrypting SOURCES ${CRYPTING_DIALOGS})

# The tests (made after this file) load the library.
function(crypting_setup_tests)
  if(TARGET crypting_tests)
    suite_host_modules(crypting_tests)
    # The dialog tests run the templates and texts from the test program itself.
    suite_resources(TARGET crypting_tests SOURCES ${SUITE_ROOT}/crypting/resources/crypting.dialogs
                                                  ${SUITE_ROOT}/deviceui/resources/deviceui.dialogs)
    suite_string_table(TARGET crypting_tests SOURCES ${SUITE_ROOT}/crypting/strings/crypting.strings)
    add_dependencies(crypting_tests ZCrypting)
  endif()
endfunction()
cmake_language(DEFER CALL crypting_setup_tests)
