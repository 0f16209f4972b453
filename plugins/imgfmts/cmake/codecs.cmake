# Codec libraries of the picture-format core.
pkg_check_modules(IMGFMTS_CODECS REQUIRED IMPORTED_TARGET libjpeg libpng libtiff-4 exiv2)
find_library(IMGFMTS_GIF_LIBRARY gif REQUIRED)
find_path(IMGFMTS_GIF_INCLUDE gif_lib.h REQUIRED)
target_include_directories(imgfmts PRIVATE ${IMGFMTS_GIF_INCLUDE})
target_link_libraries(imgfmts PUBLIC PkgConfig::IMGFMTS_CODECS ${IMGFMTS_GIF_LIBRARY})
