# Compiles the film session with the layers below ui and ui's own folder in view, but not
# platform/, so that the session stays apart from any window.
# cmake -DCXX=... -DLAYERS=... -DSOURCE=... -DWORK=... -DEXTRA=dir|dir -P session_check.cmake
set(view "${WORK}/session_view")
file(REMOVE_RECURSE "${view}")
file(MAKE_DIRECTORY "${view}")
file(CREATE_LINK "${SOURCE}/src/ui" "${view}/ui" SYMBOLIC)
set(includes -I "${LAYERS}/print" -I "${view}")
string(REPLACE "|" ";" extra "${EXTRA}")
foreach(dir ${extra})
  list(APPEND includes -I "${dir}")
endforeach()
execute_process(
  COMMAND "${CXX}" -std=c++20 -fsyntax-only ${includes} "${SOURCE}/src/ui/film_session.cpp"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the film session needs more than the layers below ui:\n${err}")
endif()
