# The explorer module's classes (sessions, items, folders, commands) in the
# ftpshell library beside the FTP client.
file(GLOB ftpshell_explorer_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/explorer/*.cpp)
target_sources(ftpshell PRIVATE ${ftpshell_explorer_srcs})
