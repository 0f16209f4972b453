# The screenshot test drives the SDL2 presenter with SDL's own events.
function(suite_gui_tests_use_sdl)
  if(TARGET gui_tests)
    target_link_libraries(gui_tests PRIVATE PkgConfig::SUITE_SDL2)
  endif()
endfunction()
cmake_language(DEFER CALL suite_gui_tests_use_sdl)
# The shared test helpers (reading back saved screens).
cmake_language(DEFER CALL suite_link_testing gui_tests)
