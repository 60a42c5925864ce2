# GoogleTest from Debian's source package, built with the same compiler as the code under
# test, so the Windows tests are real gtest programs run under Wine.
set(FILLMETER_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(EXISTS ${FILLMETER_GTEST_SRC}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${FILLMETER_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(FILLMETER_HAVE_GTEST ON)
else()
  message(WARNING "GoogleTest sources not found in ${FILLMETER_GTEST_SRC} "
                  "(apt-get install googletest): tests are not built")
  set(FILLMETER_HAVE_GTEST OFF)
endif()
