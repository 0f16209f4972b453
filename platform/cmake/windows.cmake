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
target_link_libraries(platform PUBLIC PkgConfig::SUITE_FREETYPE PkgConfig::SUITE_FONTCONFIG PkgConfig::SUITE_PNG)
