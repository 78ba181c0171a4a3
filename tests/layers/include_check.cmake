# Compiles one include in the include folder of one layer and checks that it compiles (EXPECT ok)
# or that the compiler cannot find it (EXPECT refused).
# cmake -DCXX=... -DLAYERS=... -DLAYER=... -DHEADER=... -DEXPECT=ok|refused -P include_check.cmake
file(WRITE "${WORK}/probe_${LAYER}.cpp" "#include \"${HEADER}\"\n")
execute_process(
  COMMAND "${CXX}" -std=c++20 -fsyntax-only -I "${LAYERS}/${LAYER}" "${WORK}/probe_${LAYER}.cpp"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "ok" AND NOT status EQUAL 0)
  message(FATAL_ERROR "layer ${LAYER} cannot include ${HEADER}:\n${err}")
endif()
if(EXPECT STREQUAL "refused")
  if(status EQUAL 0)
    message(FATAL_ERROR "layer ${LAYER} may include ${HEADER}, which lies above it")
  endif()
  if(NOT err MATCHES "No such file")
    message(FATAL_ERROR "including ${HEADER} in layer ${LAYER} failed for another reason:\n${err}")
  endif()
endif()
