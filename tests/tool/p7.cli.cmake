# kx p7 and kx envelope: signed messages made by kx verify with
# `openssl cms -verify`, attached and detached; openssl's read and verify
# in kx; SM2 with the GM/T types; keys sealed in the CFCA envelope and
# taken out again.
find_program(KX_OPENSSL openssl REQUIRED)

foreach(alg rsa1024 sm2 p256)
  kx_check(NAME p7-genkey-${alg} ARGS genkey ${alg} -out @WORK@/p7-${alg}.key MATCH "^$")
  kx_check(NAME p7-cert-${alg} ARGS cert issue -key @WORK@/p7-${alg}.key -issuer "CN=Kx P7 CA" -subj "CN=P7 ${alg}"
           -usage sign -outform der -out @WORK@/p7-${alg}.der @WORK@/p7-${alg}.key)
endforeach()
file(WRITE ${WORK}/p7-content.txt "content signed by kx\n")
file(WRITE ${WORK}/p7-other.txt "content signed by kx!\n")

# kx signs, openssl verifies (the signer is not under a trusted CA: -noverify).
function(p7_openssl_verifies name)
  execute_process(COMMAND ${KX_OPENSSL} cms -verify -noverify -binary -inform DER -in ${WORK}/p7-${name}.der ${ARGN}
                  -out ${WORK}/p7-${name}.out RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/p7-${name}.out ${WORK}/p7-content.txt
                  RESULT_VARIABLE differ)
  if(NOT rc EQUAL 0 OR differ)
    message(SEND_ERROR "FAIL p7-${name}-openssl: openssl cms -verify says: ${out}${err}")
  endif()
endfunction()

foreach(alg rsa1024 p256)
  kx_check(NAME p7-sign-${alg} ARGS p7 sign -key @WORK@/p7-${alg}.key -cert @WORK@/p7-${alg}.der
           -out @WORK@/p7-${alg}-attached.der @WORK@/p7-content.txt MATCH "^$")
  p7_openssl_verifies(${alg}-attached)
  kx_check(NAME p7-sign-${alg}-detached ARGS p7 sign -key @WORK@/p7-${alg}.key -cert @WORK@/p7-${alg}.der
           -detached -a sha384 -out @WORK@/p7-${alg}-detached.der @WORK@/p7-content.txt)
  p7_openssl_verifies(${alg}-detached -content ${WORK}/p7-content.txt)
  kx_check(NAME p7-verify-${alg} ARGS p7 verify -out @WORK@/p7-${alg}.content @WORK@/p7-${alg}-attached.der
           MATCH "^verify OK\n$")
  kx_file(NAME p7-verify-${alg}-content FILE @WORK@/p7-${alg}.content SAME @WORK@/p7-content.txt)
  kx_check(NAME p7-verify-${alg}-detached ARGS p7 verify -content @WORK@/p7-content.txt
           @WORK@/p7-${alg}-detached.der MATCH "^verify OK\n$")
  kx_check(NAME p7-verify-${alg}-changed ARGS p7 verify -content @WORK@/p7-other.txt
           @WORK@/p7-${alg}-detached.der EXIT 1 MATCH "verify failure")
endforeach()
kx_check(NAME p7-show-rsa ARGS p7 show @WORK@/p7-rsa1024-attached.der
         MATCH "type: signedData\ncontent: 21 bytes\ncertificates: 1\n  0: CN=P7 rsa1024\nsigner: RSA with sha256, signature 128 bytes\n")
kx_check(NAME p7-show-p256-detached ARGS p7 show @WORK@/p7-p256-detached.der
         MATCH "content: 0 bytes \\(detached or empty\\)\n" MATCH "signer: ECDSA with sha384")
kx_check(NAME p7-verify-detached-alone ARGS p7 verify @WORK@/p7-rsa1024-detached.der EXIT 2
         MATCH "-content FILE")

# PEM out, read back.
kx_check(NAME p7-sign-pem ARGS p7 sign -key @WORK@/p7-rsa1024.key -cert @WORK@/p7-rsa1024.der -outform pem
         -out @WORK@/p7-rsa.pem @WORK@/p7-content.txt)
kx_check(NAME p7-verify-pem ARGS p7 verify @WORK@/p7-rsa.pem MATCH "verify OK")

# SM2 with SM3: the GM/T types, which openssl does not know; kx verifies.
kx_check(NAME p7-sign-sm2 ARGS p7 sign -key @WORK@/p7-sm2.key -cert @WORK@/p7-sm2.der -out @WORK@/p7-sm2.p7
         @WORK@/p7-content.txt)
kx_check(NAME p7-show-sm2 ARGS p7 show @WORK@/p7-sm2.p7 MATCH "type: signedData \\(GM/T 0010\\)\n"
         MATCH "signer: SM2 with sm3, signature 64 bytes\n")
kx_check(NAME p7-verify-sm2 ARGS p7 verify @WORK@/p7-sm2.p7 MATCH "verify OK")
kx_check(NAME p7-asn1-sm2 ARGS asn1parse -inform der @WORK@/p7-sm2.p7 MATCH "OBJECT +:gm-pkcs7-signedData\n"
         MATCH "OBJECT +:gm-pkcs7-data\n" MATCH "OBJECT +:sm3\n")

# openssl signs, kx reads and verifies.
execute_process(COMMAND ${KX_OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${WORK}/p7-ossl.key
                -subj "/CN=OpenSSL Signer" -days 2 -out ${WORK}/p7-ossl.pem RESULT_VARIABLE rc1 ERROR_QUIET)
execute_process(COMMAND ${KX_OPENSSL} smime -sign -noattr -nodetach -binary -outform DER -in ${WORK}/p7-content.txt
                -signer ${WORK}/p7-ossl.pem -inkey ${WORK}/p7-ossl.key -out ${WORK}/p7-ossl.der
                RESULT_VARIABLE rc2 ERROR_QUIET)
execute_process(COMMAND ${KX_OPENSSL} cms -sign -binary -outform DER -in ${WORK}/p7-content.txt
                -signer ${WORK}/p7-ossl.pem -inkey ${WORK}/p7-ossl.key -out ${WORK}/p7-ossl-attrs.der
                RESULT_VARIABLE rc3 ERROR_QUIET)
execute_process(COMMAND ${KX_OPENSSL} crl2pkcs7 -nocrl -certfile ${WORK}/p7-ossl.pem -outform DER
                -out ${WORK}/p7-ossl-certs.der RESULT_VARIABLE rc4 ERROR_QUIET)
execute_process(COMMAND ${KX_OPENSSL} cms -EncryptedData_encrypt -aes128 -secretkey 000102030405060708090A0B0C0D0E0F
                -binary -outform DER -in ${WORK}/p7-content.txt -out ${WORK}/p7-ossl-encrypted.der
                RESULT_VARIABLE rc5 ERROR_QUIET)
if(NOT "${rc1}${rc2}${rc3}${rc4}${rc5}" STREQUAL "00000")
  message(SEND_ERROR "FAIL p7-openssl-made: the openssl command could not make the messages")
endif()
kx_check(NAME p7-verify-openssl ARGS p7 verify @WORK@/p7-ossl.der MATCH "verify OK")
kx_check(NAME p7-show-openssl ARGS p7 show @WORK@/p7-ossl.der
         MATCH "  0: CN=OpenSSL Signer\nsigner: RSA with sha256, signature 256 bytes\n")
kx_check(NAME p7-show-attributes ARGS p7 show @WORK@/p7-ossl-attrs.der MATCH "signer: not read")
kx_check(NAME p7-verify-attributes ARGS p7 verify -content @WORK@/p7-content.txt @WORK@/p7-ossl-attrs.der EXIT 1
         MATCH "no signature that can be checked")
kx_check(NAME p7-show-certs-only ARGS p7 show @WORK@/p7-ossl-certs.der
         MATCH "certificates: 1\n" MATCH "signer: none \\(certificates only\\)")
# Encrypted data under a key, not a password: the type shows, the content does not open.
kx_check(NAME p7-show-encrypted ARGS p7 show @WORK@/p7-ossl-encrypted.der MATCH "^type: encryptedData\n$")
kx_check(NAME p7-show-encrypted-pass ARGS p7 show -pass secret @WORK@/p7-ossl-encrypted.der EXIT 1
         MATCH "decrypting")

# Refusals.
kx_check(NAME p7-no-op ARGS p7 EXIT 2 MATCH "kx p7 sign")
kx_check(NAME p7-sign-no-cert ARGS p7 sign -key @WORK@/p7-rsa1024.key @WORK@/p7-content.txt EXIT 2 MATCH "-cert")
kx_check(NAME p7-sign-bad-digest ARGS p7 sign -key @WORK@/p7-rsa1024.key -cert @WORK@/p7-rsa1024.der -a sha3
         @WORK@/p7-content.txt EXIT 2 MATCH "unknown digest")
kx_check(NAME p7-show-junk ARGS p7 show @WORK@/p7-content.txt EXIT 1 MATCH "invalid PEM")
kx_check(NAME p7-show-missing ARGS p7 show @WORK@/p7-none.der EXIT 1 MATCH "No such file")

# ---- the CFCA envelope -------------------------------------------------------------

kx_check(NAME envelope-genkey-rsa ARGS genkey rsa1024 -out @WORK@/env-rsa.key)
kx_check(NAME envelope-genkey-sm2 ARGS genkey sm2 -out @WORK@/env-sm2.key)
kx_check(NAME envelope-seal-rsa ARGS envelope seal -key @WORK@/p7-rsa1024.key -in @WORK@/env-rsa.key
         -out @WORK@/env-rsa.der MATCH "^$")
kx_check(NAME envelope-asn1-rsa ARGS asn1parse -inform der @WORK@/env-rsa.der MATCH "INTEGER +:01\n"
         MATCH "OBJECT +:rsaEncryption\n" MATCH "OBJECT +:cfca-des-ede3\n")
kx_check(NAME envelope-open-rsa ARGS envelope open -key @WORK@/p7-rsa1024.key -in @WORK@/env-rsa.der
         -out @WORK@/env-rsa.back MATCH "^$")
kx_file(NAME envelope-open-rsa-mode FILE @WORK@/env-rsa.back MODE 600)
# The key taken out signs what the sealed key verifies.
kx_check(NAME envelope-rsa-sign ARGS sign -key @WORK@/env-rsa.back -out @WORK@/env-rsa.sig @WORK@/p7-content.txt)
kx_check(NAME envelope-rsa-verify ARGS verify -key @WORK@/env-rsa.key -sig @WORK@/env-rsa.sig @WORK@/p7-content.txt)

# SM2, sealed for the recipient's certificate; the record comes back as it was.
kx_check(NAME envelope-seal-sm2 ARGS envelope seal -key @WORK@/p7-sm2.der -in @WORK@/env-sm2.key
         -out @WORK@/env-sm2.der)
kx_check(NAME envelope-open-sm2 ARGS envelope open -key @WORK@/p7-sm2.key @WORK@/env-sm2.der
         -out @WORK@/env-sm2.back)
kx_file(NAME envelope-sm2-same FILE @WORK@/env-sm2.back SAME @WORK@/env-sm2.key)

kx_check(NAME envelope-open-exists ARGS envelope open -key @WORK@/p7-sm2.key @WORK@/env-sm2.der
         -out @WORK@/env-sm2.back EXIT 1)
kx_check(NAME envelope-open-force ARGS envelope open -key @WORK@/p7-sm2.key @WORK@/env-sm2.der
         -out @WORK@/env-sm2.back -force)
kx_check(NAME envelope-open-wrong-type ARGS envelope open -key @WORK@/p7-sm2.key @WORK@/env-rsa.der
         -out @WORK@/env-wrong.key EXIT 1 MATCH "for an RSA recipient")
kx_check(NAME envelope-open-wrong-key ARGS envelope open -key @WORK@/env-rsa.key @WORK@/env-rsa.der
         -out @WORK@/env-wrong.key EXIT 1 MATCH "opening the envelope failed")
kx_file(NAME envelope-wrong-absent FILE @WORK@/env-wrong.key ABSENT)
kx_check(NAME envelope-seal-sm2-into-rsa ARGS envelope seal -key @WORK@/p7-rsa1024.key -in @WORK@/env-sm2.key
         EXIT 1 MATCH "sealing the key failed \\(0xE0600003\\)")
kx_check(NAME envelope-open-junk ARGS envelope open -key @WORK@/p7-sm2.key @WORK@/p7-content.txt
         -out @WORK@/env-junk.key EXIT 1 MATCH "reading the envelope failed")
kx_check(NAME envelope-no-op ARGS envelope EXIT 2 MATCH "kx envelope seal")

kx_check(NAME p7-selftest ARGS selftest MATCH "PKCS#7 messages +PASS" MATCH "CFCA envelope +PASS")
