# Shared build settings and the three helpers every folder uses.

add_library(suite_options INTERFACE)
target_compile_options(suite_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough)
if(SUITE_WERROR)
  target_compile_options(suite_options INTERFACE -Werror)
endif()
if(SUITE_SANITIZE)
  target_compile_options(suite_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(suite_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=all)
endif()
target_include_directories(suite_options INTERFACE ${PROJECT_SOURCE_DIR})

# suite_library(name SOURCES a.cpp b.cpp DEPS other_lib)
function(suite_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC suite_options ${ARG_DEPS})
endfunction()

# suite_test(name SOURCES a_test.cpp DEPS lib): one test executable per library folder.
# POSTGRES: the tests named …/Postgres share one PostgreSQL server, so they run as one test
# in one process instead of one process each.
function(suite_test name)
  cmake_parse_arguments(ARG "POSTGRES" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE suite_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    SUITE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_POSTGRES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-*/Postgres"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTIES TIMEOUT 300)
    add_test(NAME ${name}.Postgres COMMAND ${name} --gtest_filter=*/Postgres
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${name}.Postgres PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# suite_benchmark(name SOURCES a_bench.cpp DEPS lib SMOKE regex): built and run by hand. SMOKE
# names one small case that the test run starts once, so that a benchmark which aborts or
# reports an error is seen before someone needs its figures.
function(suite_benchmark name)
  cmake_parse_arguments(ARG "" "SMOKE" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE suite_options ${ARG_DEPS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(ARG_SMOKE)
    # About one iteration, unless the case fixes its own count.
    add_test(NAME bench.${name}
      COMMAND ${name} "--benchmark_filter=${ARG_SMOKE}" --benchmark_min_time=0.0001
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    # SkipWithError and a filter that matches nothing both end with status 0.
    set_tests_properties(bench.${name} PROPERTIES TIMEOUT 60 LABELS bench
      FAIL_REGULAR_EXPRESSION "ERROR OCCURRED;Failed to match any benchmarks")
  endif()
endfunction()
