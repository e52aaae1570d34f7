# Helpers shared by every CMakeLists.txt under native/.

# jb_test(<name> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest executable registered with CTest. Tests run with the source
# tree as working directory so fixtures can be found by relative path.
function(jb_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
endfunction()

# jb_bench(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark executable; `./jb bench` runs every one listed in
# <build>/benchmarks.txt.
function(jb_bench name)
  if(NOT JB_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY JB_BENCHMARKS "$<TARGET_FILE:${name}>")
endfunction()
