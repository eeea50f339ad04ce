# The layer check on a small tree: an include that reaches upwards fails the check with its file
# named; one of the same layer or below passes.
#   cmake -DWORK=<empty folder> -DCHECK=cmake/CheckLayers.cmake -P tests/cmake/CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})

# Lower: low/ (Low.cpp and Low.h); Upper: high/, using Lower; Named: the file low/Named.cpp.
file(WRITE ${WORK}/rules.cmake "
set(MV_LAYERS Lower Upper Named)
set(MV_LAYER_Lower_FOLDERS low)
set(MV_LAYER_Lower_EXCLUDE low/Named)
set(MV_LAYER_Lower_REACH Lower)
set(MV_LAYER_Upper_FOLDERS high)
set(MV_LAYER_Upper_REACH Upper Lower)
set(MV_LAYER_Named_FILES low/Named)
set(MV_LAYER_Named_REACH Named Lower Upper)
")
file(WRITE ${WORK}/low/Low.h "#pragma once\n")
file(WRITE ${WORK}/low/Named.cpp "#include \"high/High.h\"\n")
file(WRITE ${WORK}/high/High.h "#include \"low/Low.h\"\n#include \"Local.h\"\n")
file(WRITE ${WORK}/high/Local.h "#pragma once\n")

function(check expect_success expected_text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DMV_SOURCE_DIR=${WORK} -DMV_LAYER_RULES=${WORK}/rules.cmake
            -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  if(expect_success AND NOT result EQUAL 0)
    message(FATAL_ERROR "the check failed where it should pass: ${text}")
  elseif(NOT expect_success AND result EQUAL 0)
    message(FATAL_ERROR "the check passed where it should fail: ${text}")
  endif()
  if(NOT text MATCHES "${expected_text}")
    message(FATAL_ERROR "expected \"${expected_text}\" in: ${text}")
  endif()
endfunction()

# Upwards only through a file named by another layer: passes.
check(TRUE "")

file(WRITE ${WORK}/low/Low.cpp "#include \"low/Low.h\"\n#include \"high/High.h\"\n")
check(FALSE "low/Low.cpp includes high/High.h \\(Upper\\), but Lower may include only Lower")

file(WRITE ${WORK}/low/Low.cpp "#include \"low/Low.h\"\n")
check(TRUE "")
