# Fails when a header of the machine pulls in the syntax tree: what runs
# compiled code must build without the front end's headers (and each change
# to the tree would otherwise rebuild every user of the machine).
# Usage: cmake -DCXX=compiler -DSRC=source/src -P headers_without_tree.cmake
file(GLOB headers ${SRC}/vm/*.h ${SRC}/values/*.h ${SRC}/ir/*.h)
set(bad "")
foreach(h IN LISTS headers)
  execute_process(COMMAND ${CXX} -std=c++23 -I${SRC} -M -x c++ ${h}
                  OUTPUT_VARIABLE deps ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${h} does not preprocess:\n${err}")
  endif()
  string(REGEX MATCHALL "${SRC}/ast/[A-Za-z0-9_./]+" tree "${deps}")
  if(tree)
    list(REMOVE_DUPLICATES tree)
    string(APPEND bad "${h} includes ${tree}\n")
  endif()
endforeach()
# Nor does any file of the machine name the tree, the checker, the parser
# or the settings itself: it runs IR and knows no source.
file(GLOB machine ${SRC}/vm/*.h ${SRC}/vm/*.cpp ${SRC}/values/*.h ${SRC}/values/*.cpp)
foreach(f IN LISTS machine)
  file(STRINGS ${f} lines REGEX "^#include \"(ast|sema|parser|config)/")
  if(lines)
    string(APPEND bad "${f}: ${lines}\n")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "the machine includes the front end:\n${bad}")
endif()
list(LENGTH headers n)
message(STATUS "${n} headers, none includes the syntax tree")
