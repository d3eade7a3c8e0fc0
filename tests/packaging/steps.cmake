# SPDX-License-Identifier: BSD-2-Clause
# Shared by the packaging scripts (cmake -P).

# run(what command...): runs a step of the scenario; a failure stops the
# script with the step's command and output. The step's standard output is
# left in run_output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
  set(run_output "${out}" PARENT_SCOPE)
endfunction()
