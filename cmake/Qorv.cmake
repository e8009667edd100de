# Build helpers shared by every component, test, benchmark and fuzz target.

add_compile_options(-Wall -Wextra)
if(QORV_WERROR)
  add_compile_options(-Werror)
endif()
if(QORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Not position-independent: a sanitized qorv as PIE spent over a second of
  # CPU per start applying its ~4 million relocations, and the tests start it
  # thousands of times.
  add_link_options(-fsanitize=address,undefined -no-pie)
endif()
if(QORV_FUZZ)
  # Line tables are all a fuzzer's stack traces need, at a fraction of the
  # compile time of full debug information. With QORV_SANITIZE as well, one
  # clang build serves the tests and the fuzz targets (as CI builds it).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()
if((QORV_SANITIZE OR QORV_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # lld links the sanitized test and fuzz programs several times faster than
  # the default linker, and they are most of the links of a test build.
  find_program(QORV_TEST_LLD ld.lld)
  if(QORV_TEST_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
if(QORV_PROFILE)
  # Profile-guided optimisation (scripts/run trains and builds it): a
  # generate build records what its runs execute into QORV_PROFILE_DIR, a use
  # build lays out and inlines by that record. Names in the record are taken
  # relative to the build tree, so the two trees share it. Code the training
  # never ran is optimised as usual, not for size.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "QORV_PROFILE needs g++ (the record is in gcc's format)")
  endif()
  set(qorv_profile_where -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  if(QORV_PROFILE STREQUAL "generate")
    add_compile_options(-fprofile-generate=${QORV_PROFILE_DIR} -fprofile-update=prefer-atomic ${qorv_profile_where})
    add_link_options(-fprofile-generate=${QORV_PROFILE_DIR})
  elseif(QORV_PROFILE STREQUAL "use")
    # A record older than a source file only leaves that file's changed
    # functions without it.
    add_compile_options(-fprofile-use=${QORV_PROFILE_DIR} -fprofile-partial-training ${qorv_profile_where}
      -Wno-missing-profile -Wno-coverage-mismatch)
    # The warnings gcc derives from the code it has inlined change with the
    # record (a value "may be used uninitialized" on a path the profile
    # inlined); they stay warnings here. The generate build, inlined as
    # usual, still holds them as errors under QORV_WERROR.
    add_compile_options(-Wno-error=maybe-uninitialized -Wno-error=array-bounds -Wno-error=stringop-overflow
      -Wno-error=stringop-overread -Wno-error=restrict -Wno-error=dangling-pointer -Wno-error=free-nonheap-object
      -Wno-error=use-after-free -Wno-error=null-dereference)
  else()
    message(FATAL_ERROR "QORV_PROFILE is generate, use or empty, not '${QORV_PROFILE}'")
  endif()
endif()
if(QORV_STATIC)
  # One section per function and object: the linker can then drop what is
  # never referenced and lay out the start-up path by the order file below.
  add_compile_options(-ffunction-sections -fdata-sections)
  find_program(QORV_LLD ld.lld)
endif()

# qorv_static_executable(TARGET) : links TARGET as a fully static, non-PIE
# executable. On this VM every first touch of a page costs tens of
# microseconds, so start-up time is mostly the number of pages touched:
#  -static             no dynamic loader: nothing to map, relocate or resolve;
#  -no-pie             absolute addresses, no self-relocation at start;
#  --gc-sections       drops unreferenced functions and data;
#  stripped            the symbol tables are kept beside it as TARGET.symbols;
#  lld + order file    places the functions a short run executes and the data
#                      it reads side by side (cmake/startup.order, written by
#                      bench/cli/startup_order.sh), so they share a few pages
#                      instead of spreading over all of the binary (the kernel
#                      maps 64 KB around each first touch, and all of it counts
#                      as the process's memory). Without ld.lld the layout is
#                      the default one.
function(qorv_static_executable target)
  target_link_options(${target} PRIVATE -static -no-pie -Wl,--gc-sections)
  if(QORV_LLD)
    set(order ${PROJECT_SOURCE_DIR}/cmake/startup.order)
    target_link_options(${target} PRIVATE -fuse-ld=lld
      -Wl,--symbol-ordering-file=${order} -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
  # The shipped binary carries no symbol tables; TARGET.symbols keeps them for
  # profilers and startup_order.sh (same layout, so addresses match).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.symbols
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# qorv_build_tool(TARGET) : a program the build runs once over a few small
# tables (it never ships): compiled without optimisation, which halves its
# compile time in a release build.
function(qorv_build_tool target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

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

# Unity builds: the files of a component (or test program) are compiled as
# one translation unit, so the headers they share are parsed once instead of
# once per file (the parser's CPU fell from 178 s to 42 s; a clean release
# build from 889 s to well under 400 s). NO_UNITY keeps a target file by
# file; give the reason there.
option(QORV_UNITY "Compile each component and test program as one translation unit" ON)
function(qorv_unity target)
  if(QORV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()

# qorv_component(NAME [DEPS lib...] [SOURCES file...] [EXCLUDE file...]) : static library qorv_NAME from every .cpp
# in the calling directory; headers are included as "NAME/header.h".
# Compiled file by file, a component of several files compiles the standard
# and fmt headers once, into a precompiled header of its own (its own
# definitions, so no mismatch): parsing them was a fifth to a third of each
# file's compile time. In one unity translation unit a precompiled header
# saves nothing and costs its own compile.
set(QORV_COMPONENT_PCH_MIN_FILES 4)
function(qorv_component_pch target)
  if(NOT QORV_UNITY)
    target_precompile_headers(${target} PRIVATE
      <algorithm> <array> <cstdint> <expected> <functional> <map> <memory> <optional>
      <span> <string> <string_view> <unordered_map> <utility> <variant> <vector> <fmt/format.h> ${ARGN})
  endif()
endfunction()
# SOURCES names the files instead (a second library of the same directory);
# EXCLUDE leaves files out of the directory's own.
function(qorv_component name)
  cmake_parse_arguments(A "NO_UNITY" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(A_SOURCES)
    list(TRANSFORM A_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(f IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(srcs)
    add_library(qorv_${name} STATIC ${srcs})
    target_include_directories(qorv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qorv_${name} PUBLIC ${A_DEPS})
    list(LENGTH srcs count)
    if(count GREATER_EQUAL QORV_COMPONENT_PCH_MIN_FILES)
      qorv_component_pch(qorv_${name})
    endif()
    if(count GREATER 1 AND NOT A_NO_UNITY)
      qorv_unity(qorv_${name})
    endif()
  else()
    add_library(qorv_${name} INTERFACE)
    target_include_directories(qorv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qorv_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# qorv_tests(NAME [SHARDS n] [TIMEOUT seconds] [DEPS lib...]) : one GoogleTest
# binary qorv_NAME_tests from every .cpp in the calling directory, registered
# with CTest as one entry (label NAME) that runs every case in one process: a
# sanitized process per case costs more than most cases. SHARDS splits a long
# program into n entries by gtest's own sharding (started first, as they are
# the long ones), so it does not hold up the end of a parallel run alone. A failing entry prints gtest's output, which names each
# failed case (ctest --output-on-failure).
# What every test program and their shared precompiled header are compiled
# with (clang refuses a header compiled with other thread settings).
function(qorv_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    QORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QORV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(${target} PRIVATE -pthread)
endfunction()

# The headers every test program reads, compiled once: parsing GoogleTest,
# the JSON library and the standard headers took a third of each test
# file's compile time. Only outside headers, so a test still includes what
# it uses of ours. Test programs take it with REUSE_FROM, so their compile
# definitions stay those above.
function(qorv_test_pch)
  if(TARGET qorv_test_pch)
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/qorv_test_pch.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "")
  endif()
  add_library(qorv_test_pch OBJECT ${stub})
  target_link_libraries(qorv_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  qorv_test_definitions(qorv_test_pch)
  target_precompile_headers(qorv_test_pch PRIVATE
    <gtest/gtest.h> <nlohmann/json.hpp>
    <algorithm> <atomic> <chrono> <cstdint> <cstdlib> <filesystem> <fstream> <functional> <map> <memory>
    <optional> <regex> <set> <sstream> <string> <string_view> <thread> <utility> <vector>)
endfunction()

function(qorv_tests name)
  qorv_test_pch()
  cmake_parse_arguments(A "NO_UNITY" "SHARDS;TIMEOUT" "DEPS" ${ARGN})
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 3600)  # a bound for a hang; a loaded 2-core machine needs far less
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(qorv_${name}_tests ${srcs})
  target_link_libraries(qorv_${name}_tests PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  qorv_test_definitions(qorv_${name}_tests)
  target_precompile_headers(qorv_${name}_tests REUSE_FROM qorv_test_pch)
  if(NOT A_NO_UNITY)
    qorv_unity(qorv_${name}_tests)
  endif()
  set(env "QORV_BIN=$<TARGET_FILE:qorv>")
  if(A_SHARDS GREATER 1)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}/${i} COMMAND qorv_${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${name}/${i} PROPERTIES LABELS ${name} TIMEOUT ${A_TIMEOUT} COST 100
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND qorv_${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES LABELS ${name} TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
  endif()
endfunction()

# qorv_bench(NAME SOURCES... [DEPS lib...]) : Google Benchmark program bench_NAME.
function(qorv_bench name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# qorv_fuzz(NAME SOURCES... [DEPS lib...]) : the libFuzzer target fuzz_NAME when
# QORV_FUZZ is on, and always (with tests) the test fuzz_replay_NAME, which runs
# every file of fuzz/NAME/corpus through the same entry point: by the fuzz
# target itself (-runs=0) when there is one, else by a program of its own.
function(qorv_fuzz name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  if(QORV_FUZZ)
    add_executable(fuzz_${name} ${A_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    if(QORV_TESTS)
      add_test(NAME fuzz_replay_${name}
               COMMAND fuzz_${name} -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    endif()
  elseif(QORV_TESTS)
    add_executable(fuzz_replay_${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(fuzz_replay_${name} PRIVATE ${A_DEPS})
    add_test(NAME fuzz_replay_${name}
             COMMAND fuzz_replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
endfunction()
