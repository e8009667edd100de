# Build helpers shared by every component, test, benchmark and fuzz target.

add_compile_options(-Wall -Wextra)
if(QORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QORV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every directory below DIR that has a CMakeLists.txt joins the build, so a new
# component needs no edit here.
function(qorv_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# qorv_component(NAME [DEPS lib...]) : static library qorv_NAME from every .cpp
# in the calling directory; headers are included as "NAME/header.h".
function(qorv_component name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(qorv_${name} STATIC ${srcs})
    target_include_directories(qorv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qorv_${name} PUBLIC ${A_DEPS})
  else()
    add_library(qorv_${name} INTERFACE)
    target_include_directories(qorv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qorv_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# qorv_tests(NAME [DEPS lib...]) : one GoogleTest binary qorv_NAME_tests from
# every .cpp in the calling directory, each test registered with CTest.
function(qorv_tests name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(qorv_${name}_tests ${srcs})
  target_link_libraries(qorv_${name}_tests PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(qorv_${name}_tests PRIVATE
    QORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QORV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(qorv_${name}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QORV_BIN=$<TARGET_FILE:qorv>")
endfunction()

# qorv_bench(NAME SOURCES... [DEPS lib...]) : Google Benchmark program bench_NAME.
function(qorv_bench name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# qorv_fuzz(NAME SOURCES... [DEPS lib...]) : the libFuzzer target fuzz_NAME when
# QORV_FUZZ is on, and always (with tests) fuzz_replay_NAME, which runs every
# file of fuzz/NAME/corpus through the same entry point as an ordinary test.
function(qorv_fuzz name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  if(QORV_FUZZ)
    add_executable(fuzz_${name} ${A_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(QORV_TESTS)
    add_executable(fuzz_replay_${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(fuzz_replay_${name} PRIVATE ${A_DEPS})
    add_test(NAME fuzz_replay_${name}
             COMMAND fuzz_replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
endfunction()
