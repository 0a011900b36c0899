# The ABI of LIB as abidw records it, and what changed against BASELINE.
#   MODE=check     fails unless the only changes are added functions
#   MODE=baseline  writes BASELINE from LIB; refuses an incompatible change
#                  under the same SONAME unless KX_ABI_ACCEPT=1 is set
# The record holds the exported functions and the types they reach, and
# leaves out what differs between builds of the same ABI: internal
# functions and types (--exported-interfaces-only; types not defined in the
# public headers, so opaque handles stay opaque), file paths and source
# locations, undefined symbols, DT_NEEDED entries. Type ids are content
# hashes, so an addition changes few lines.
cmake_minimum_required(VERSION 3.20)

# abidw of LIB into `out`, with the source root taken off the paths left.
function(abi_dump out)
  execute_process(COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed
                          --drop-undefined-syms --drop-private-types --headers-dir ${HEADERS}
                          --exported-interfaces-only --type-id-style hash --out-file ${out}.raw ${LIB}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "abidw failed on ${LIB} (${rc}): ${err}")
  endif()
  file(READ ${out}.raw text)
  string(REPLACE "'${SOURCE}/" "'" text "${text}")
  file(WRITE ${out} "${text}")
  file(REMOVE ${out}.raw)
endfunction()

function(abi_soname file out)
  file(STRINGS ${file} line LIMIT_COUNT 1 REGEX "<abi-corpus ")
  string(REGEX MATCH "soname='([^']*)'" m "${line}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# abidiff of `old` and `new`, added functions left out of the verdict:
# sets `rc` (0: compatible) and `report`.
function(abi_diff old new)
  execute_process(COMMAND ${ABIDIFF} --no-added-syms ${old} ${new}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${code} PARENT_SCOPE)
  set(report "${out}${err}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(current ${WORK}/current.abi)
abi_dump(${current})
abi_soname(${current} soname)

if(MODE STREQUAL "baseline")
  if(EXISTS ${BASELINE})
    abi_soname(${BASELINE} old_soname)
    if(old_soname STREQUAL soname)
      abi_diff(${BASELINE} ${current})
      if(NOT rc EQUAL 0 AND NOT "$ENV{KX_ABI_ACCEPT}" STREQUAL "1")
        message(FATAL_ERROR
          "The ABI of ${soname} changed incompatibly; the baseline is left as it was.\n${report}\n"
          "Callers built against the old ABI would break. Raise the SONAME (the major version in the "
          "top-level project() call) and run `make abi-baseline` again; or, for a change known not to "
          "affect callers, run `KX_ABI_ACCEPT=1 make abi-baseline`.")
      endif()
    endif()
  endif()
  file(COPY_FILE ${current} ${BASELINE})
  file(SIZE ${BASELINE} size)
  message(STATUS "ABI baseline of ${soname} written to ${BASELINE} (${size} bytes)")
  return()
endif()

if(NOT EXISTS ${BASELINE})
  message(FATAL_ERROR "No ABI baseline (${BASELINE}): run `make abi-baseline`.")
endif()
abi_soname(${BASELINE} old_soname)
if(NOT old_soname STREQUAL soname)
  message(FATAL_ERROR "The SONAME is ${soname}, the baseline is of ${old_soname}: once the break that "
                      "raised it is complete, record the new ABI with `make abi-baseline`.")
endif()
abi_diff(${BASELINE} ${current})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR
    "ABI break: ${LIB} is not compatible with the baseline ${BASELINE}.\n${report}\n"
    "A function was removed or changed, or a public type changed its layout. Callers built against "
    "${soname} would break. Undo the change; or, if the break is meant, raise the SONAME (the major "
    "version in the top-level project() call) and record the new ABI with `make abi-baseline` "
    "(docs/ARCHITECTURE.md, \"The ABI guard\").")
endif()
# Additions pass; say which, so that a reviewer sees them.
execute_process(COMMAND ${ABIDIFF} ${BASELINE} ${current} OUTPUT_VARIABLE out ERROR_QUIET)
string(REGEX MATCHALL "\\[A\\] '[^']*'" added "${out}")
list(LENGTH added n)
message(STATUS "ABI compatible with the baseline of ${soname}; ${n} function(s) added since")
foreach(a IN LISTS added)
  message(STATUS "  ${a}")
endforeach()
