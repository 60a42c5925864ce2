# Installation layout and packages. The version comes from project() alone.
#   native: two components, each a .deb of its own (installed under /usr):
#           console  bin/fillmeter, share/man/man1/fillmeter.1.gz, the shell completions,
#                    lib/systemd/system/fillmeter-metrics.{service,timer}
#                    -> fillmeter_<version>_amd64.deb, for servers: only the C library
#           window   libexec/fillmeter/fillmeter-window
#                    -> fillmeter-window_<version>_amd64.deb, with X and the C++ runtime
#           each with share/doc/<package>/copyright and changelog.gz
#   win64:  bin/fillmeter.exe, README.txt, LICENSE.txt; `cpack` makes
#           fillmeter-<version>-win64.zip with the three side by side
# The man page and the Windows README are written with @PROJECT_VERSION@ and filled in here.

set(FILLMETER_DOC_DIR ${PROJECT_SOURCE_DIR}/doc)
# The .deb installs under /usr.
set(FILLMETER_PACKAGE_PREFIX /usr)

set(CPACK_PACKAGE_NAME fillmeter)
set(CPACK_PACKAGE_VENDOR "fillmeter developers")
set(CPACK_PACKAGE_CONTACT "fillmeter developers <fillmeter@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ASCII bar chart of disk usage by mount point")
# The long description becomes the .deb's Description body (no semicolons: CMake lists).
set(CPACK_PACKAGE_DESCRIPTION
    "fillmeter shows how full the mounted file systems are: one line per mount\n\
point with its type, used percentage, an ASCII bar and the used and total\n\
sizes. With arguments it prints the report on the console. Started without\n\
arguments under X it opens a small window with the same report, colour\n\
themes, a screenshot option and an optional CSV log.")
# Binaries built with debug information are shipped stripped.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Windows users get a flat folder: the program next to its README, with CR LF line ends
  # so that every editor shows the text as written.
  configure_file(${FILLMETER_DOC_DIR}/README-windows.txt ${CMAKE_BINARY_DIR}/doc/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/doc/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/doc/README.txt ${CMAKE_BINARY_DIR}/doc/LICENSE.txt
          DESTINATION .)
  # app/ installs the program into bin/ as on every other system; in the staging tree of
  # the .zip it is moved up beside the README before the archive is made.
  file(WRITE ${CMAKE_BINARY_DIR}/cpack-flatten.cmake [=[
set(stage ${CPACK_TEMPORARY_DIRECTORY})
if(EXISTS ${stage}/bin/fillmeter.exe)
  file(RENAME ${stage}/bin/fillmeter.exe ${stage}/fillmeter.exe)
  file(REMOVE_RECURSE ${stage}/bin)
endif()
]=])
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/cpack-flatten.cmake)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  # The man page is installed compressed, as man-db and Debian expect.
  find_program(FILLMETER_GZIP gzip REQUIRED)
  configure_file(${FILLMETER_DOC_DIR}/fillmeter.1 ${CMAKE_BINARY_DIR}/doc/fillmeter.1 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/fillmeter.1.gz
    COMMAND ${FILLMETER_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/doc/fillmeter.1
    DEPENDS ${CMAKE_BINARY_DIR}/doc/fillmeter.1
    COMMENT "Compressing the man page")
  add_custom_target(fillmeter_man ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/fillmeter.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/fillmeter.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT console)
  # The shell completions (app/CMakeLists.txt) go with the console program too.

  # A systemd service and timer that write the metrics for the node exporter every minute,
  # installed but not enabled: the administrator turns them on. The service names the
  # program where this install puts it (CMAKE_INSTALL_PREFIX, or the package's /usr).
  configure_file(${PROJECT_SOURCE_DIR}/dist/fillmeter-metrics.service
                 ${CMAKE_BINARY_DIR}/dist/fillmeter-metrics.service.in COPYONLY)
  install(CODE "
    set(FILLMETER_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(${CMAKE_BINARY_DIR}/dist/fillmeter-metrics.service.in
                   ${CMAKE_BINARY_DIR}/dist/fillmeter-metrics.service @ONLY)"
          COMPONENT console)
  install(FILES ${CMAKE_BINARY_DIR}/dist/fillmeter-metrics.service
                ${PROJECT_SOURCE_DIR}/dist/fillmeter-metrics.timer
          DESTINATION lib/systemd/system COMPONENT console)

  # Each package's copyright (machine-readable, the licence in full) and its changelog,
  # compressed as Debian keeps them.
  configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog ${CMAKE_BINARY_DIR}/dist/changelog
                 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/dist/changelog.gz
    COMMAND ${FILLMETER_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/dist/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(fillmeter_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog.gz)
  foreach(component IN ITEMS console window)
    set(package fillmeter)
    if(component STREQUAL window)
      set(package fillmeter-window)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()

  # Stripped as Debian strips its own programs: the compiler's .comment section goes too.
  find_program(FILLMETER_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY} REQUIRED)
  file(WRITE ${CMAKE_BINARY_DIR}/cpack-strip-comment.cmake "
file(GLOB_RECURSE programs LIST_DIRECTORIES false \${CPACK_TEMPORARY_DIRECTORY}/*)
list(FILTER programs INCLUDE REGEX \"/(bin|libexec/fillmeter)/[^/]+\$\")
foreach(p IN LISTS programs)
  execute_process(COMMAND ${FILLMETER_OBJCOPY} --remove-section=.comment \${p} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/cpack-strip-comment.cmake)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL console window)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is computed from the libraries each program really links (the console program:
  # the C library; the window program: libX11 and the C and C++ runtimes), never written by
  # hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME fillmeter)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_RECOMMENDS fillmeter-window)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/prerm
                                                 ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME fillmeter-window)
  set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
  # The window program is started by the console program of the same build.
  set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fillmeter (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_CONSOLE_DESCRIPTION
      "fillmeter shows how full the mounted file systems are: one line per mount\n\
point with its type, used percentage, an ASCII bar and the used and total\n\
sizes, as JSON, or as metrics for the node exporter, which a systemd timer\n\
can write every minute. This package needs nothing but the C library. The\n\
window comes in fillmeter-window.")
  set(CPACK_COMPONENT_WINDOW_DESCRIPTION
      "fillmeter's window: the report in a small window under X, with colour\n\
themes, a screenshot option and an optional CSV log.")
  set(CPACK_PACKAGING_INSTALL_PREFIX ${FILLMETER_PACKAGE_PREFIX})
  # The staging tree is reached through DESTDIR, so that the install prefix the unit is
  # made with is the package's own.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX ${FILLMETER_PACKAGE_PREFIX})
endif()

include(CPack)
