# Installation layout and packages. The version comes from project() alone.
#   native: bin/fillmeter, libexec/fillmeter/fillmeter-window, share/man/man1/fillmeter.1.gz,
#           lib/systemd/system/fillmeter-metrics.{service,timer}; `cpack` makes
#           fillmeter_<version>_amd64.deb (installed under /usr)
#   win64:  bin/fillmeter.exe, README.txt; `cpack` makes fillmeter-<version>-win64.zip
#           with fillmeter.exe and README.txt side by side
# The man page and the Windows README are written with @PROJECT_VERSION@ and filled in here.

set(FILLMETER_DOC_DIR ${PROJECT_SOURCE_DIR}/doc)
# The .deb installs under /usr; the units name the program where the package puts it.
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
  install(FILES ${CMAKE_BINARY_DIR}/doc/README.txt DESTINATION .)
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
  install(FILES ${CMAKE_BINARY_DIR}/doc/fillmeter.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # A systemd service and timer that write the metrics for the node exporter every minute,
  # installed but not enabled: the administrator turns them on.
  set(FILLMETER_BINDIR ${FILLMETER_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR})
  configure_file(${PROJECT_SOURCE_DIR}/dist/fillmeter-metrics.service
                 ${CMAKE_BINARY_DIR}/dist/fillmeter-metrics.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/dist/fillmeter-metrics.service
                ${PROJECT_SOURCE_DIR}/dist/fillmeter-metrics.timer
          DESTINATION lib/systemd/system)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is computed from the libraries the program really links (libX11 and the C and
  # C++ runtimes), never written by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${FILLMETER_PACKAGE_PREFIX})
endif()

include(CPack)
