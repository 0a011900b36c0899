# kx pkcs12: files that `openssl pkcs12 -export` made open with the password
# given in each of its forms; the certificate written out is openssl's, and
# the key record written out signs a request that openssl verifies against
# the certificate's key. The password never shows in the output.
find_program(KX_OPENSSL openssl REQUIRED)

set(P12_PASS "Kx-cli.Secret")
execute_process(COMMAND ${KX_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
                -keyout ${WORK}/p12.pem -out ${WORK}/p12.crt -subj /CN=kx-pkcs12 -days 30
                RESULT_VARIABLE rc1 OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${KX_OPENSSL} pkcs12 -export -inkey ${WORK}/p12.pem -in ${WORK}/p12.crt
                -passout pass:${P12_PASS} -out ${WORK}/p12.p12 RESULT_VARIABLE rc2 OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${KX_OPENSSL} pkcs12 -export -inkey ${WORK}/p12.pem -in ${WORK}/p12.crt
                -passout pass: -legacy -out ${WORK}/p12-empty.p12 RESULT_VARIABLE rc3 OUTPUT_QUIET ERROR_QUIET)
if(rc1 OR rc2 OR rc3)
  message(SEND_ERROR "FAIL pkcs12-setup: openssl could not make the test files")
endif()

set(P12_SUMMARY "certificate: [0-9]+ bytes\nsubject: CN=kx-pkcs12\nkey type: 0x103\nkeyLen: 32\n")
kx_check(NAME pkcs12-pass ARGS pkcs12 -in @WORK@/p12.p12 -pass pass:${P12_PASS} MATCH "^${P12_SUMMARY}$"
         NOMATCH "Secret")
set(ENV{KX_P12_PASS} "${P12_PASS}")
kx_check(NAME pkcs12-env ARGS pkcs12 -in @WORK@/p12.p12 -pass env:KX_P12_PASS MATCH "^${P12_SUMMARY}$")
unset(ENV{KX_P12_PASS})
file(WRITE ${WORK}/p12.pass "${P12_PASS}\nnot the password\n")
kx_check(NAME pkcs12-file ARGS pkcs12 -pass file:@WORK@/p12.pass @WORK@/p12.p12 MATCH "^${P12_SUMMARY}$")
kx_check(NAME pkcs12-empty ARGS pkcs12 -in @WORK@/p12-empty.p12 MATCH "^${P12_SUMMARY}$")
kx_check(NAME pkcs12-empty-pass ARGS pkcs12 -in @WORK@/p12-empty.p12 -pass pass: MATCH "^${P12_SUMMARY}$")

# The certificate and the key record out.
kx_check(NAME pkcs12-out ARGS pkcs12 -in @WORK@/p12.p12 -pass pass:${P12_PASS} -outcert @WORK@/p12-out.crt
         -outkey @WORK@/p12-out.key MATCH "^$")
kx_file(NAME pkcs12-key-mode FILE @WORK@/p12-out.key MODE 600)
execute_process(COMMAND ${KX_OPENSSL} x509 -in ${WORK}/p12.crt -outform DER -out ${WORK}/p12-in.der)
execute_process(COMMAND ${KX_OPENSSL} x509 -in ${WORK}/p12-out.crt -outform DER -out ${WORK}/p12-out.der)
kx_file(NAME pkcs12-cert-out FILE @WORK@/p12-out.der SAME @WORK@/p12-in.der)
kx_check(NAME pkcs12-key-signs ARGS req -key @WORK@/p12-out.key -subj CN=from-pkcs12 -out @WORK@/p12-req.pem)
execute_process(COMMAND ${KX_OPENSSL} req -in ${WORK}/p12-req.pem -noout -verify -pubkey
                OUTPUT_VARIABLE reqout ERROR_VARIABLE reqerr)
execute_process(COMMAND ${KX_OPENSSL} x509 -in ${WORK}/p12.crt -noout -pubkey OUTPUT_VARIABLE certkey)
string(FIND "${reqout}" "${certkey}" at)
if(NOT "${reqout}${reqerr}" MATCHES "verify OK" OR at EQUAL -1 OR certkey STREQUAL "")
  message(SEND_ERROR "FAIL pkcs12-key-openssl: the key record does not sign for the certificate's key\n"
          "${reqout}${reqerr}")
endif()
kx_check(NAME pkcs12-key-exists ARGS pkcs12 -in @WORK@/p12.p12 -pass pass:${P12_PASS} -outkey @WORK@/p12-out.key
         EXIT 1 MATCH "exists")
kx_check(NAME pkcs12-key-force ARGS pkcs12 -in @WORK@/p12.p12 -pass pass:${P12_PASS} -outkey @WORK@/p12-out.key
         -force)
kx_file(NAME pkcs12-key-force-mode FILE @WORK@/p12-out.key MODE 600)

# Refusals.
kx_check(NAME pkcs12-wrong-pass ARGS pkcs12 -in @WORK@/p12.p12 -pass pass:Kx-wrong.Guess EXIT 1
         MATCH "MAC does not verify" NOMATCH "Guess")
kx_check(NAME pkcs12-missing ARGS pkcs12 -in @WORK@/absent.p12 EXIT 1 MATCH "absent.p12: No such file")
kx_check(NAME pkcs12-not-pkcs12 ARGS pkcs12 -in @WORK@/p12.crt EXIT 1 MATCH "not a PKCS#12 file")
kx_check(NAME pkcs12-no-input ARGS pkcs12 -pass pass:x EXIT 2 MATCH "usage: kx pkcs12")
kx_check(NAME pkcs12-bad-pass-form ARGS pkcs12 -in @WORK@/p12.p12 -pass Kx-bare.Secret EXIT 2
         MATCH "pass:TEXT, env:VARIABLE or file:PATH" NOMATCH "bare")
kx_check(NAME pkcs12-unset-env ARGS pkcs12 -in @WORK@/p12.p12 -pass env:KX_P12_UNSET EXIT 2 MATCH "not set")
kx_check(NAME pkcs12-missing-pass-file ARGS pkcs12 -in @WORK@/p12.p12 -pass file:@WORK@/absent.pass EXIT 2
         MATCH "absent.pass")
