# Writes the CTest file of one test executable: one test per GoogleTest suite.
# Run by CMake after the executable is linked (see tessal_add_test_dir):
#   cmake -D TEST_EXECUTABLE=<file> -D TEST_TARGET=<name> -D CTEST_FILE=<out>
#         -D WORKING_DIR=<dir> -D LABELS=<label> -D ENVIRONMENT=<A=1|B=2>
#         -D COUNTS_DIR=<dir> -D TIMEOUT=<s> -P TessalSuiteTests.cmake
# (the environment's entries are separated by "|": a ";" would split the
# argument on its way through the build tool).
#
# A test is named "<target>/<suite>" (suite names repeat across executables)
# and runs `<executable> --gtest_filter=<suite>.*`. Suites whose every test is
# disabled get no test.

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${listing}\n${errors}")
endif()

# The listing: "Suite." lines (with "  # TypeParam = ..." after typed
# suites), then each test indented by two spaces.
# Brackets (in printed parameters) would keep CMake from splitting the lines.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
      set(suite "")
    endif()
  endif()
endforeach()

string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
set(script "# Generated from ${TEST_EXECUTABLE}'s test listing; do not edit.\n")
foreach(suite IN LISTS suites)
  set(name "${TEST_TARGET}/${suite}")
  string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" counts "${name}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " LABELS [==[${LABELS}]==]"
    " TIMEOUT ${TIMEOUT}"
    " SKIP_RETURN_CODE 77"
    " ENVIRONMENT [==[${ENVIRONMENT};TESSAL_TEST_COUNTS_FILE=${COUNTS_DIR}/${counts}.counts]==])\n")
endforeach()
# Written beside and renamed into place: a CTest run that starts while this
# executable is being linked (scripts/test starts the whole-program tests
# before the rest of the build is done) reads the old file or the new one,
# never half of one.
file(WRITE "${CTEST_FILE}.new" "${script}")
file(RENAME "${CTEST_FILE}.new" "${CTEST_FILE}")
