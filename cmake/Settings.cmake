# Settings and warnings shared by every target of the project.
add_library(tovra_settings INTERFACE)
target_compile_features(tovra_settings INTERFACE cxx_std_20)
target_include_directories(tovra_settings INTERFACE ${PROJECT_SOURCE_DIR})

add_library(tovra_warnings INTERFACE)
target_compile_options(tovra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual
  -Wno-missing-field-initializers)

option(TOVRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TOVRA_SANITIZE)
  target_compile_options(tovra_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(tovra_settings INTERFACE -fsanitize=address,undefined)
endif()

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
  target_link_libraries(${name} PRIVATE tovra_settings tovra_warnings ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TOVRA_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "LC_ALL=C")
endfunction()
