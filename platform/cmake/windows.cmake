# Window system, GDI and display: FreeType text with fontconfig lookup, PNG
# saving of the headless screen, and the SDL2 presenter.
if(NOT TARGET PkgConfig::SUITE_FREETYPE)
  pkg_check_modules(SUITE_FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
endif()
if(NOT TARGET PkgConfig::SUITE_FONTCONFIG)
  pkg_check_modules(SUITE_FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
endif()
if(NOT TARGET PkgConfig::SUITE_PNG)
  pkg_check_modules(SUITE_PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
endif()
# Private: their include paths stay out of everything that builds on platform.
target_link_libraries(platform PRIVATE PkgConfig::SUITE_FREETYPE PkgConfig::SUITE_FONTCONFIG PkgConfig::SUITE_PNG)
if(NOT TARGET PkgConfig::SUITE_SDL2)
  pkg_check_modules(SUITE_SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
endif()
target_link_libraries(platform PRIVATE PkgConfig::SUITE_SDL2)
# Music and sounds through SDL2_mixer. Only programs that play sound load it
# (and the MIDI synthesiser and its libraries behind it): as-needed linking.
if(NOT TARGET PkgConfig::SUITE_SDL2_MIXER)
  pkg_check_modules(SUITE_SDL2_MIXER REQUIRED IMPORTED_TARGET GLOBAL SDL2_mixer)
endif()
target_link_libraries(platform PRIVATE "-Wl,--push-state,--as-needed" PkgConfig::SUITE_SDL2_MIXER
                      "-Wl,--pop-state")
