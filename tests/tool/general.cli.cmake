# General behaviour of the tool: help, version, exit codes, and the manual
# page and completion that come from the same command table as the help.
kx_check(NAME no-args EXIT 2 MATCH "usage: kx COMMAND" MATCH "commands:")
kx_check(NAME help ARGS --help MATCH "selftest +run the known-answer test" MATCH "Exit status: 0 success")
kx_check(NAME version ARGS --version MATCH "^kx \\(KxCommon\\) ${VERSION}\n$")
kx_check(NAME selftest ARGS selftest MATCH "length-query output +PASS" NOMATCH "FAIL")

# Exit codes: 0 success, 1 the operation failed, 2 usage error.
file(WRITE ${WORK}/general.txt "abc")
kx_check(NAME exit-0-hex ARGS hex -in @WORK@/general.txt MATCH "^616263\n$")
kx_check(NAME exit-1-missing-file ARGS dgst @WORK@/no-such-file EXIT 1 MATCH "no-such-file")
kx_check(NAME exit-1-bad-input ARGS asn1parse -inform der @WORK@/general.txt EXIT 1)
kx_check(NAME exit-1-bad-hex ARGS hex -d @WORK@/general.txt EXIT 1)
kx_check(NAME exit-2-unknown-command ARGS frobnicate EXIT 2 MATCH "unknown command 'frobnicate'")
kx_check(NAME exit-2-unknown-option ARGS dgst -x @WORK@/general.txt EXIT 2
         MATCH "unknown option -x" MATCH "'kx help dgst' shows its usage")
kx_check(NAME exit-2-unknown-operation ARGS sm2 frob EXIT 2 MATCH "unknown operation 'frob'"
         MATCH "operations:" NOMATCH "'kx help sm2'")
kx_check(NAME exit-2-help-unknown ARGS help frobnicate EXIT 2 MATCH "unknown command")
kx_check(NAME exit-2-help-two ARGS help dgst hmac EXIT 2)
# -h as the value of an option is that value, not a request for help.
kx_check(NAME help-value-is-not-help ARGS dgst -a -h @WORK@/general.txt EXIT 2 MATCH "unknown digest '-h'")
# Output that cannot be written is a failure, not a success.
execute_process(COMMAND ${KX} help OUTPUT_FILE /dev/full RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "write failed")
  message(SEND_ERROR "FAIL help-to-full-disk: exit ${rc}, expected 1\n  stderr: ${err}")
endif()

# One help style: `kx help CMD`, `kx CMD --help` and `kx CMD -h` print the
# same text, on standard output, with exit 0.
foreach(cmd sign sm2 enc)
  execute_process(COMMAND ${KX} help ${cmd} OUTPUT_VARIABLE want)
  foreach(form --help -h)
    execute_process(COMMAND ${KX} ${cmd} ${form} RESULT_VARIABLE rc OUTPUT_VARIABLE got)
    if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
      message(SEND_ERROR "FAIL help-forms: 'kx ${cmd} ${form}' (exit ${rc}) differs from 'kx help ${cmd}'")
    endif()
  endforeach()
endforeach()
kx_check(NAME help-sign ARGS help sign
         MATCH "^usage: kx sign -key FILE" MATCH "\n\nsign a message \\(RSA"
         MATCH "\n\noptions:\n  -key FILE  " MATCH "\n  -out FILE +write the signature to FILE")
kx_check(NAME help-family ARGS sm2 --help MATCH "operations:\n  kx sm2 keygen " MATCH "\n  -layout c1c3c2\\|c1c2c3 ")
# A family without its operation prints its help to standard error.
kx_check(NAME family-no-operation ARGS sm9 EXIT 2 MATCH "usage: kx sm9" MATCH "kx sm9 setup")

# Completion: sourced in bash, its function run on a command line.
find_program(BASH bash)
function(kx_complete line out)
  execute_process(COMMAND ${BASH} --norc -c [=[
      source "$1"; read -ra COMP_WORDS <<<"$3"; [[ "$3" == *" " ]] && COMP_WORDS+=("")
      COMP_WORDS[0]=$2; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kx; echo "${COMPREPLY[*]}"]=]
    _ ${COMPLETION} ${KX} "${line}" OUTPUT_VARIABLE reply OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${reply}" PARENT_SCOPE)
endfunction()
if(BASH)
  # line => completions, in order
  foreach(case "kx s=>selftest sign sm2 sm9 sysinfo"
               "kx help he=>help hex"
               "kx sm2 =>keygen sign verify encrypt decrypt exchange"
               "kx sm2 sign -pe=>-peer -peerid"
               "kx sm2 sign msg =>"
               "kx asn1parse -inform =>der pem"
               "kx sign -=>-key -pass -a -raw -in -out --help"
               "kx sign -key =>")
    string(FIND "${case}" "=>" at)
    string(SUBSTRING "${case}" 0 ${at} line)
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${case}" ${at} -1 want)
    kx_complete("${line}" got)
    if(NOT got STREQUAL want)
      message(SEND_ERROR "FAIL completion '${line}': '${got}', expected '${want}'")
    endif()
  endforeach()
endif()

# Every command of the table has a summary, its own help, a section in the
# manual page and a completion.
execute_process(COMMAND ${KX} help OUTPUT_VARIABLE overview)
string(REGEX MATCH "commands:\n(.*)\n\n" listing "${overview}")
string(REGEX MATCHALL "\n  [a-z0-9]+[^\n]*" rows "\n${CMAKE_MATCH_1}")
file(READ ${MAN_PAGE} man)
kx_complete("kx " completions)
string(REPLACE " " ";" completions "${completions}")
set(count 0)
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\n  ([a-z0-9]+)( +)?(.*)$" m "${row}")
  set(cmd ${CMAKE_MATCH_1})
  math(EXPR count "${count} + 1")
  if(CMAKE_MATCH_3 STREQUAL "")
    message(SEND_ERROR "FAIL table-${cmd}: no one-line description in 'kx help'")
  endif()
  execute_process(COMMAND ${KX} help ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 0 OR NOT text MATCHES "^usage: kx ${cmd}")
    message(SEND_ERROR "FAIL table-${cmd}: 'kx help ${cmd}' exit ${rc}")
  endif()
  if(NOT man MATCHES "\n\\.SS ${cmd}\n")
    message(SEND_ERROR "FAIL table-${cmd}: not in the manual page")
  endif()
  if(BASH AND NOT cmd IN_LIST completions)
    message(SEND_ERROR "FAIL table-${cmd}: not completed")
  endif()
endforeach()
if(count LESS 10)
  message(SEND_ERROR "FAIL table: only ${count} commands read from 'kx help'")
endif()

# The manual page renders without warnings (groff), when man is there.
find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
                  ${MAN} --warnings -E UTF-8 -l ${MAN_PAGE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "EXIT STATUS")
    message(SEND_ERROR "FAIL man-page: exit ${rc}\n${err}")
  endif()
endif()
