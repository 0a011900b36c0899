# Shared by the round trips between kx and the openssl command: each case is
# a few steps, each step one run of kx or openssl whose exit status (and
# output, when asked) is checked. Every case ends in one line of the table
#   | what | direction | algorithm | PASS or FAIL |
# that the test prints.
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set_property(GLOBAL PROPERTY rt_failed 0)

function(rt_begin what direction alg)
  set_property(GLOBAL PROPERTY rt_case "| ${what} | ${direction} | ${alg} |")
  set_property(GLOBAL PROPERTY rt_ok TRUE)
endfunction()

# Ends the test: it fails when a case did.
function(rt_finish)
  get_property(failed GLOBAL PROPERTY rt_failed)
  if(failed)
    message(FATAL_ERROR "some round trips failed")
  endif()
endfunction()

function(rt_end)
  get_property(row GLOBAL PROPERTY rt_case)
  get_property(ok GLOBAL PROPERTY rt_ok)
  if(ok)
    message("${row} PASS |")
  else()
    message("${row} FAIL |")
    set_property(GLOBAL PROPERTY rt_failed 1)
  endif()
endfunction()

# step([EXIT code] [MATCH regex] [ENV VAR=value] COMMAND kx|openssl ARGS...)
# runs in ${WORK}.
function(step)
  cmake_parse_arguments(S "" "EXIT;MATCH" "COMMAND;ENV" ${ARGN})
  if(NOT DEFINED S_EXIT)
    set(S_EXIT 0)
  endif()
  list(POP_FRONT S_COMMAND program)
  if(program STREQUAL "kx")
    set(program ${KX})
  elseif(program STREQUAL "openssl")
    set(program ${OPENSSL})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${S_ENV} ${program} ${S_COMMAND} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(why "")
  if(NOT rc STREQUAL "${S_EXIT}")
    set(why "exit ${rc}, expected ${S_EXIT}")
  elseif(DEFINED S_MATCH AND NOT "${out}${err}" MATCHES "${S_MATCH}")
    set(why "output does not match '${S_MATCH}'")
  endif()
  if(why)
    rt_fail("${why}\n  ${program} ${S_COMMAND}\n  stdout: ${out}\n  stderr: ${err}")
  endif()
endfunction()

function(rt_fail why)
  get_property(row GLOBAL PROPERTY rt_case)
  message(SEND_ERROR "FAIL ${row}: ${why}")
  set_property(GLOBAL PROPERTY rt_ok FALSE)
endfunction()

# Fails the case unless the files (in ${WORK}) have the same bytes.
function(same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b} RESULT_VARIABLE differ)
  if(differ)
    rt_fail("${a} and ${b} differ")
  endif()
endfunction()

# The canonical DER openssl writes for a key file (private, or with -pubin
# public), to compare what kx wrote with what openssl started from.
function(canonical in out)
  step(COMMAND openssl pkey ${ARGN} -in ${in} -outform DER -out ${out})
endfunction()
