# Adds tests/hang to a build whose tests/CMakeLists.txt does not list the folder (yet):
#   cmake -DCMAKE_PROJECT_fillmeter_INCLUDE=<root>/tests/hang/include.cmake ...
# Its rules are read once the whole tree has been, when fillmeter_core, GoogleTest and
# fm_gtest exist; a tree that lists the folder already is left alone.
function(fm_add_hang_tests)
  if(FILLMETER_TESTS AND FILLMETER_HAVE_GTEST AND NOT TARGET hang_tests)
    include(${CMAKE_SOURCE_DIR}/tests/hang/CMakeLists.txt)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL fm_add_hang_tests)
