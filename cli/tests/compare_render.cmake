# Renders with the command-line tool and with the reference program, which calls RenderFrame
# and SaveBitmap directly, and requires byte-identical files.
#   EMULATOR, CLI, WORKDIR as in run_case.cmake
#   ARGS          the tool's arguments ("|"-separated); OUT is where they make it write
#   OUT           the file the tool writes, relative to WORKDIR
#   REFERENCE     the reference program; REF_ARGS its arguments after the output file
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" ref_args "${REF_ARGS}")

execute_process(COMMAND ${EMULATOR} "${CLI}" ${args}
  WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
string(REPLACE "\r" "" out "${out}")
message("tool: exit status ${status}\nstdout:\n${out}\nstderr:\n${err}")
execute_process(COMMAND ${EMULATOR} "${REFERENCE}" reference.bmp ${ref_args}
  WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE ref_status ERROR_VARIABLE ref_err TIMEOUT 300)

set(failed "")
if(NOT status EQUAL 0)
  string(APPEND failed "the tool exited with ${status}\n")
endif()
if(NOT err STREQUAL "")
  string(APPEND failed "the tool wrote to stderr\n")
endif()
if(NOT ref_status EQUAL 0)
  string(APPEND failed "the reference program exited with ${ref_status}: ${ref_err}\n")
endif()
if(NOT out MATCHES "render time [0-9]+\\.[0-9]+ s")
  string(APPEND failed "stdout shows no render time\n")
endif()
string(FIND "${out}" "saved ${OUT}\n" at)
if(at LESS 0)
  string(APPEND failed "stdout does not name ${OUT}\n")
endif()
if(NOT EXISTS "${WORKDIR}/${OUT}")
  string(APPEND failed "the tool wrote no ${OUT}\n")
elseif(NOT failed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORKDIR}/${OUT}" "${WORKDIR}/reference.bmp"
    RESULT_VARIABLE differ)
  if(differ)
    string(APPEND failed "${OUT} differs from the reference render\n")
  endif()
endif()
file(GLOB left RELATIVE "${WORKDIR}" "${WORKDIR}/*")
list(LENGTH left count)
if(NOT count EQUAL 2)
  string(APPEND failed "the folder holds '${left}', expected only ${OUT} and reference.bmp\n")
endif()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
