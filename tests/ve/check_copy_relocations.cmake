# SPDX-License-Identifier: BSD-2-Clause
# Fails unless EXE holds copy relocations of the variables that the library
# must reach through their exported symbols.
execute_process(COMMAND ${READELF} -rW ${EXE} OUTPUT_VARIABLE relocs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -rW ${EXE} failed")
endif()
foreach(symbol nMp4BaseMpegRegisterAddr mp4vestat_reg1c)
  if(NOT relocs MATCHES "_COPY[^\n]*${symbol}")
    message(FATAL_ERROR "no copy relocation of ${symbol} in ${EXE}")
  endif()
endforeach()
message(STATUS "copy relocations present")
