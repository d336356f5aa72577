# Helpers that turn the tree's conventions into targets.
#
# Tests live beside their component in a `tests/` folder. Each such folder
# becomes one GoogleTest executable. Under ThreadSanitizer, files named
# `*_threads_test.cpp` go into a second executable, `<name>_threads`, which the
# `tsan` preset builds alone (target `tsan_tests`) so that race checks do not
# cost a second full build. The other presets compile them into the folder's
# one executable: a second executable per folder cost its own link and its own
# parse of GoogleTest, the support files and the headers under test.
#
# CTest runs each test suite in a process of its own (test "<target>/<suite>",
# `--gtest_filter=<suite>.*`): a sanitizer build's process start and leak check
# cost about 0.9 s, and most tests take a few milliseconds, so one process per
# test spent most of a run starting processes. Executables whose tests each
# take many seconds (whole programs started end to end) ask for
# ONE_PROCESS_PER_TEST: there a start costs nothing next to the test, and the
# tests spread over the cores one by one. Run a single test of a suite with
# the executable's own `--gtest_filter=<suite>.<test>`.

include(GoogleTest)

# What every test needs from its environment, carried by the tests themselves
# (CTest's ENVIRONMENT property) so that a plain `ctest --preset dev` runs them
# exactly as scripts/test does:
# - no real sound device: SDL's dummy audio driver (a test that wants another
#   driver sets it itself);
# - a sanitizer finding fails the test instead of being printed and passed.
# DUSKWARD_UPDATE_HOST: a real client a test starts checks for updates on a
# closed loopback port, never on the makers' host.
set(TESSAL_TEST_ENVIRONMENT
  "SDL_AUDIODRIVER=dummy"
  "DUSKWARD_UPDATE_HOST=https://127.0.0.1:9"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
# Each test's process writes its passed, failed and skipped counts to a file of
# its own here (cmake/test_main.cpp); scripts/test sums them.
set(TESSAL_TEST_COUNTS_DIR "${CMAKE_BINARY_DIR}/test-counts")
file(MAKE_DIRECTORY "${TESSAL_TEST_COUNTS_DIR}")
# A suite's process runs all of its tests: its time limit is a test's, times
# the few long ones a suite may hold.
set(TESSAL_SUITE_TIMEOUT 900)
# Test sources per unity batch: every test source parses GoogleTest, GoogleMock
# and the headers under test, and instantiates the same matchers and
# containers; a batch does that once. Sixteen took 18 % less CPU than eight
# for the dev build's test executables; thirty-two pay only with g++'s
# collector tuned, where memory allows (TessalCompilerMemory.cmake).
if(TESSAL_HAVE_ROOMY_COMPILES)
  set(TESSAL_UNITY_BATCH 32)
else()
  set(TESSAL_UNITY_BATCH 16)
endif()
# Library sources per unity batch. A library source parses most of the engine's
# headers and instantiates the same JSON, logging and container code as its
# neighbours. The dev build's libraries take 1,100 CPU s file by file, 550 in
# batches of sixteen, 460 in batches of thirty-two and 350 in batches of
# sixty-four; they are compiled again for the tsan and fuzz presets. Where
# memory allows larger units (TessalCompilerMemory.cmake), a library is one
# batch of up to 128. A larger batch makes an edit of one source recompile its
# whole batch (a minute or more): a developer working on one library may
# prefer -DTESSAL_UNITY_LIB_BATCH=8, or -DTESSAL_UNITY_LIBS=OFF.
if(TESSAL_HAVE_ROOMY_COMPILES)
  set(tessal_lib_batch 128)
else()
  set(tessal_lib_batch 64)
endif()
set(TESSAL_UNITY_LIB_BATCH ${tessal_lib_batch} CACHE STRING "Library sources per unity batch")
# Whole-program tests (the client and the server child it starts, on the real
# clock) run in this many lanes: one at a time on two cores, beside the other
# tests. Each uses about 0.6 of a core on average but runs its frames on
# time only when a core is free for it at once; counted as one CTest slot
# each with no lanes, `ctest -j <cores>` ran as many of them as cores, frames
# stretched, and the tests' timing checks (a turn per held second, a
# footstep heard in the render) failed under the load alone. Counted as two
# slots each they were safe but left a core idle beside each on two cores.
# `nproc` counts the cores this process may use (a CI job pinned to two
# cores of a larger machine gets one lane).
execute_process(COMMAND nproc OUTPUT_VARIABLE tessal_cores OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE tessal_nproc_status)
if(NOT tessal_nproc_status EQUAL 0 OR NOT tessal_cores MATCHES "^[0-9]+$")
  cmake_host_system_information(RESULT tessal_cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
math(EXPR tessal_lanes "${tessal_cores} / 2")
if(tessal_lanes LESS 1)
  set(tessal_lanes 1)
endif()
# A whole-program test's typical time in seconds, its CTest COST.
set(TESSAL_WHOLE_PROGRAM_COST 40)
set(TESSAL_WHOLE_PROGRAM_LANES ${tessal_lanes} CACHE STRING
  "Whole-program tests that CTest runs at once (default: half the usable cores)")

# tessal_unity_library(<target>): compiles the library in unity batches when
# TESSAL_UNITY_LIBS is on. Every source of a library then shares a translation
# unit with its neighbours, so a file's own helpers (anonymous namespace or
# static) must carry names no other file of the library uses at the same scope.
# Sources with compile definitions of their own stay alone (CMake leaves them
# out of the batches).
function(tessal_unity_library target)
  if(TESSAL_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSAL_UNITY_LIB_BATCH})
  endif()
endfunction()

# Test executables are linked position-dependent. CTest starts each test in a
# process of its own (some 1,300 starts per run), and a position-independent
# sanitizer build of the server or client tests carries about five million
# relative relocations (the sanitizers' per-check data) that the loader applies
# at every start: about 0.6 s of CPU per test, several minutes per CI run on
# two cores, and a slower link as well. Tests do not need address
# randomisation of their own image; the programs themselves stay PIE.
# ThreadSanitizer's memory layout expects PIE, so its builds keep it.
if(TESSAL_SANITIZE MATCHES "thread")
  set(TESSAL_TEST_NO_PIE OFF)
else()
  set(TESSAL_TEST_NO_PIE ON)
endif()

if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()
if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

# The test programs' precompiled headers: GoogleTest, GoogleMock, JSON and the
# standard headers nearly every test source parses, parsed once per build
# tree instead of once per translation unit (5 % of the test programs'
# CPU time in the unity sanitizer build, 852 s against 812; more when each
# source is compiled on its own). One program compiles them
# and every test program reuses its file, so they must share its flags: a
# test program or source with flags of its own that the headers depend on
# (an optimisation level, a library's -D_REENTRANT) opts out with
# tessal_test_without_pch(). fmt_extern.hpp comes first: a precompiled header
# cannot follow other code, so the test programs drop the global -include of
# it (see CMakeLists.txt) and link fmt, whose FMT_SHARED the header reads.
function(tessal_add_test_pch)
  tessal_add_shared_pch(tessal_test_pch
    LIBS GTest::gtest GTest::gmock nlohmann_json::nlohmann_json
    HEADERS <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
      <algorithm> <atomic> <chrono> <cmath> <filesystem> <fstream> <functional> <map> <memory> <mutex>
      <optional> <set> <sstream> <string> <thread> <unordered_map> <variant> <vector>)
endfunction()

function(tessal_use_test_pch target)
  tessal_use_shared_pch(${target} tessal_test_pch)
endfunction()

# tessal_add_shared_pch(<name> LIBS <targets...> HEADERS <headers...>): a
# program of its own that precompiles `HEADERS` (after fmt_extern.hpp) with
# the flags `LIBS` give, for tessal_use_shared_pch() to reuse.
function(tessal_add_shared_pch name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  # Written only when missing or different, so a new configure step does not
  # make the program (and what waits on it) build again.
  set(main ${CMAKE_BINARY_DIR}/generated/${name}_main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(${name} EXCLUDE_FROM_ALL ${main})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} fmt::fmt)
  set_target_properties(${name} PROPERTIES TESSAL_SHARED_PCH ON)
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/fmt_extern.hpp ${ARG_HEADERS})
endfunction()

# tessal_use_shared_pch(<target> <pch program>): `target` reuses the headers
# the program precompiled, in place of the global -include of fmt_extern.hpp.
function(tessal_use_shared_pch target from)
  set_target_properties(${target} PROPERTIES TESSAL_SHARED_PCH ON)
  target_precompile_headers(${target} REUSE_FROM ${from})
  target_link_libraries(${target} PRIVATE fmt::fmt)
endfunction()

# tessal_test_without_pch(TARGET <test program> | SOURCES <files...>): a test
# program or some of its sources compiled without the shared precompiled
# headers (with fmt_extern.hpp included as in every other source).
function(tessal_test_without_pch)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES" ${ARGN})
  if(ARG_TARGET AND TARGET ${ARG_TARGET})
    set_target_properties(${ARG_TARGET} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON TESSAL_SHARED_PCH OFF)
  endif()
  if(ARG_SOURCES)
    set_property(SOURCE ${ARG_SOURCES} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    set_property(SOURCE ${ARG_SOURCES} APPEND PROPERTY COMPILE_OPTIONS
      -include ${CMAKE_SOURCE_DIR}/cmake/fmt_extern.hpp)
  endif()
endfunction()

# tessal_add_test_dir(NAME <name> DIR <dir> LIBS <targets...> [ONE_PROCESS_PER_TEST]
#                     [SERIAL_TESTS <suite.test>...])
# SERIAL_TESTS (with ONE_PROCESS_PER_TEST): tests that CTest runs with no
# other test beside them. They carry the label `whole_program_serial` as well,
# so that scripts/test, which runs the whole-program tests in a CTest run of
# their own beside the other tests', can run them apart once both have ended.
function(tessal_add_test_dir)
  cmake_parse_arguments(ARG "ONE_PROCESS_PER_TEST" "NAME;DIR" "LIBS;SERIAL_TESTS" ${ARGN})
  if(NOT TESSAL_BUILD_TESTS OR TESSAL_FUZZ)
    return()
  endif()
  file(GLOB all_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  file(GLOB thread_sources CONFIGURE_DEPENDS ${ARG_DIR}/*_threads_test.cpp)
  file(GLOB helper_sources CONFIGURE_DEPENDS ${ARG_DIR}/support/*.cpp)
  set(plain_sources ${all_sources})
  if(NOT TESSAL_SANITIZE MATCHES "thread")
    set(thread_sources "")
  elseif(thread_sources)
    list(REMOVE_ITEM plain_sources ${thread_sources})
  endif()
  foreach(kind plain thread)
    set(sources ${${kind}_sources})
    if(NOT sources)
      continue()
    endif()
    set(target ${ARG_NAME})
    if(kind STREQUAL "thread")
      set(target ${ARG_NAME}_threads)
    endif()
    if(NOT TARGET tessal_test_main)
      # The entry and the leak-check suppressions, compiled once for every
      # test executable (an object library: the suppressions are found by the
      # sanitizer at run time, never referenced, so they must not sit in an
      # archive the linker may skip).
      add_library(tessal_test_main OBJECT
        ${CMAKE_SOURCE_DIR}/cmake/test_main.cpp
        ${CMAKE_SOURCE_DIR}/scripts/sanitizers/lsan_suppressions.cpp)
      target_link_libraries(tessal_test_main PUBLIC GTest::gtest GTest::gmock)
      tessal_add_test_pch()
    endif()
    add_executable(${target} ${sources} ${helper_sources})
    target_link_libraries(${target} PRIVATE tessal_test_main ${ARG_LIBS} GTest::gtest GTest::gmock)
    tessal_use_test_pch(${target})
    if(TESSAL_UNITY_TESTS)
      # Every test source parses GoogleTest, GoogleMock and the headers of the
      # code under test again: compiled in batches, each batch parses them once.
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSAL_UNITY_BATCH})
    endif()
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_compile_definitions(${target} PRIVATE
      TESSAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TESSAL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(TESSAL_TEST_NO_PIE)
      target_link_options(${target} PRIVATE -no-pie)
    endif()
    set(labels ${ARG_NAME})
    if(kind STREQUAL "thread")
      set(labels threads)
      add_dependencies(tsan_tests ${target})
    endif()
    if(NOT ARG_ONE_PROCESS_PER_TEST)
      string(REPLACE ";" "|" environment "${TESSAL_TEST_ENVIRONMENT}")
      set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
          -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
          -D "TEST_TARGET=${target}"
          -D "CTEST_FILE=${ctest_file}"
          -D "WORKING_DIR=${CMAKE_BINARY_DIR}"
          -D "LABELS=${labels}"
          -D "ENVIRONMENT=${environment}"
          -D "COUNTS_DIR=${TESSAL_TEST_COUNTS_DIR}"
          -D "TIMEOUT=${TESSAL_SUITE_TIMEOUT}"
          -P ${CMAKE_SOURCE_DIR}/cmake/TessalSuiteTests.cmake
        BYPRODUCTS ${ctest_file}
        VERBATIM)
      # Read by CTest; before the first build there is nothing to run yet.
      set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
      file(WRITE "${include_file}"
        "if(EXISTS \"${ctest_file}\")\n"
        "  include(\"${ctest_file}\")\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
      continue()
    endif()
    # Each of these tests runs whole programs on the real clock: each holds
    # one of TESSAL_WHOLE_PROGRAM_LANES locks, dealt in turn. They take about
    # half of the dev tests' time one after another, so they start first
    # (CTest runs the costliest first) and the short tests fill the other
    # slots beside them; started in test order, they ran last, one lane
    # busy and the rest of the machine waiting for them.
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS "${labels}" TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
    # The environment is a list, which the discovery script would split into
    # separate properties; so it is set by a file of our own that CTest reads
    # after the discovered tests (whose names the discovery leaves in
    # <target>_TESTS), with each test's own counts file and lane.
    set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
    file(WRITE "${environment_file}"
      "set(lane 0)\n"
      "foreach(test IN LISTS ${target}_TESTS)\n"
      "  string(REGEX REPLACE \"[^A-Za-z0-9_.-]\" \"_\" counts \"\${test}\")\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES COST ${TESSAL_WHOLE_PROGRAM_COST}\n"
      "    RESOURCE_LOCK \"whole_program_lane_\${lane}\" ENVIRONMENT\n"
      "    \"${TESSAL_TEST_ENVIRONMENT};TESSAL_TEST_COUNTS_FILE=${TESSAL_TEST_COUNTS_DIR}/\${counts}.counts\")\n"
      "  math(EXPR lane \"(\${lane} + 1) % ${TESSAL_WHOLE_PROGRAM_LANES}\")\n"
      "endforeach()\n")
    foreach(serial IN LISTS ARG_SERIAL_TESTS)
      file(APPEND "${environment_file}"
        "list(FIND ${target}_TESTS \"${serial}\" at)\n"
        "if(NOT at EQUAL -1)\n"
        "  set_tests_properties(\"${serial}\" PROPERTIES RUN_SERIAL TRUE\n"
        "    LABELS \"${labels};whole_program_serial\")\n"
        "endif()\n")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
  endforeach()
endfunction()

# tessal_add_test_support(NAME <name> SOURCES <files...> LIBS <targets...>)
# Test beds that several test programs share (a recording sound engine, a
# stand-in map): compiled once into a static library that those programs
# link, instead of once into each of them. Built only for the programs that
# link it, with the test programs' include paths and definitions.
function(tessal_add_test_support)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TESSAL_BUILD_TESTS OR TESSAL_FUZZ)
    return()
  endif()
  add_library(${ARG_NAME} STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(${ARG_NAME} PRIVATE
    TESSAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TESSAL_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# tessal_add_fuzzer(NAME <name> SOURCE <file> LIBS <targets...>)
# Built only with TESSAL_FUZZ (the `fuzz` preset, clang). scripts/test runs each
# for a bounded time.
function(tessal_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "LIBS" ${ARGN})
  if(NOT TESSAL_FUZZ)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCE})
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(fuzzers ${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY TESSAL_FUZZERS ${ARG_NAME})
endfunction()
