# The HTML control lays out and paints pages with litehtml.
find_package(litehtml REQUIRED)
target_link_libraries(platform PRIVATE litehtml)
