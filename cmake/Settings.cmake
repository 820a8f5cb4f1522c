# Settings and warnings shared by every target of the project.
add_library(tovra_settings INTERFACE)
target_compile_features(tovra_settings INTERFACE cxx_std_20)
target_include_directories(tovra_settings INTERFACE ${PROJECT_SOURCE_DIR})

add_library(tovra_warnings INTERFACE)
target_compile_options(tovra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual
  -Wno-missing-field-initializers)

# Debian's hardening flags (dpkg-buildflags): fortified libc calls where the
# optimiser can see buffer sizes, stack protection, and read-only relocations
# bound at start. Debug builds have no optimiser to fortify with.
option(TOVRA_HARDEN "Build with Debian's hardening flags" ON)
if(TOVRA_HARDEN)
  target_compile_options(tovra_settings INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
                             -Wformat -Werror=format-security>)
  target_link_options(tovra_settings INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()

option(TOVRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Findings abort, so that a test run fails on the first one.
if(TOVRA_SANITIZE)
  target_compile_options(tovra_settings INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  target_link_options(tovra_settings INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
option(TOVRA_FUZZ "Build libFuzzer targets (clang only); otherwise tests replay their corpora" OFF)
option(TOVRA_TSAN "Build with ThreadSanitizer" OFF)
if(TOVRA_TSAN)
  target_compile_options(tovra_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tovra_settings INTERFACE -fsanitize=thread)
endif()

# tovra_light_debug_info(FILE...)  line tables only for files whose templates
# (Asio, Beast) make full debug information cost minutes and gigabytes.
function(tovra_light_debug_info)
  if(CMAKE_BUILD_TYPE MATCHES "RelWithDebInfo|Debug")
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS -g1)
  endif()
endfunction()

# tovra_library(NAME SOURCES ... [DEPS ...])  one library per folder.
function(tovra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC tovra_settings ${ARG_DEPS} PRIVATE tovra_warnings)
endfunction()

# tovra_test(NAME SOURCES ... [DEPS ...])  one test executable per folder.
function(tovra_test name)
  if(NOT TOVRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tovra_settings tovra_warnings ${ARG_DEPS} tovra_testcore GTest::gtest GTest::gtest_main
                        GTest::gmock)
  # TOVRA_TESTDATA: the folder's own fuzz corpora and golden files;
  # TOVRA_VECTORS: the tables of cases, one copy for every test that reads them.
  target_compile_definitions(${name} PRIVATE TOVRA_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
                                             TOVRA_VECTORS="${PROJECT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "LC_ALL=C")
endfunction()

# tovra_unprivileged_test(TEST FILTER)  runs the tests of the executable TEST
# that FILTER selects once more as an ordinary user: tests of permissions skip
# when run as root, and CI runs the suite as root.
function(tovra_unprivileged_test name filter)
  if(NOT TOVRA_TESTS)
    return()
  endif()
  add_test(NAME ${name}_unprivileged
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/unprivileged $<TARGET_FILE:${name}> --gtest_filter=${filter})
  set_tests_properties(${name}_unprivileged PROPERTIES ENVIRONMENT "LC_ALL=C")
endfunction()

# tovra_fuzz(NAME [CORPUS folder] DEPS ...)  the libFuzzer entry point NAME.cpp
# beside the code, with its corpus in testdata/fuzz/FOLDER (default: NAME
# without "fuzz_"). With TOVRA_FUZZ (clang) it becomes a fuzzer; in a test build
# it becomes NAME_replay, which runs the corpus as part of the suite.
function(tovra_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "DEPS" ${ARGN})
  if(NOT ARG_CORPUS)
    string(REGEX REPLACE "^fuzz_" "" ARG_CORPUS ${name})
  endif()
  if(TOVRA_FUZZ)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE tovra_settings tovra_warnings ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(TOVRA_TESTS)
    add_executable(${name}_replay ${name}.cpp ${PROJECT_SOURCE_DIR}/internal/testutil/fuzz_replay.cpp)
    target_link_libraries(${name}_replay PRIVATE tovra_settings tovra_warnings ${ARG_DEPS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${ARG_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES ENVIRONMENT "LC_ALL=C")
  endif()
endfunction()
