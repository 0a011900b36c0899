# kx cert issue and kx cert show; the openssl command reads and verifies
# what kx issued.
find_program(KX_OPENSSL openssl REQUIRED)

kx_check(NAME cert-ca-key ARGS genkey p256 -out @WORK@/cert-ca.key)
kx_check(NAME cert-sm2-key ARGS genkey sm2 -out @WORK@/cert-sm2.key)
kx_check(NAME cert-rsa-key ARGS genkey rsa1024 -out @WORK@/cert-rsa.key)

# With an issuer name (KxCaSetParam and KxCertConstruct), PEM by default.
kx_check(NAME cert-issue-construct
         ARGS cert issue -key @WORK@/cert-ca.key -issuer "C=CN,CN=Kx Tool CA" -subj "C=CN,O=Kx Org,CN=Tool Subject"
              -usage sign -out @WORK@/cert-construct.pem @WORK@/cert-sm2.key MATCH "^$")
kx_check(NAME cert-show-construct ARGS cert show -key @WORK@/cert-ca.key @WORK@/cert-construct.pem
         MATCH "Version: 3 \\(0x2\\)\n" MATCH "Signature Algorithm: ecdsa-with-SHA256\n"
         MATCH "Issuer: C=CN,CN=Kx Tool CA\n" MATCH "Subject: C=CN,O=Kx Org,CN=Tool Subject\n"
         MATCH "ASN1 OID: SM2\n" MATCH "X509v3 Key Usage:\n +Digital Signature, Non Repudiation\n"
         MATCH "X509v3 Subject Key Identifier:\n +[0-9A-F:]+\n" MATCH "Signature verified with")
kx_check(NAME cert-show-wrong-key ARGS cert show -key @WORK@/cert-sm2.key @WORK@/cert-construct.pem EXIT 1
         MATCH "Signature verification failed")
execute_process(COMMAND ${KX_OPENSSL} x509 -in ${WORK}/cert-construct.pem -noout -subject -issuer -ext keyUsage
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "subject=C = CN, O = Kx Org, CN = Tool Subject\nissuer=C = CN, CN = Kx Tool CA\n"
   OR NOT out MATCHES "Digital Signature, Non Repudiation")
  message(SEND_ERROR "FAIL cert-openssl-reads-construct: ${rc} ${out} ${err}")
endif()

# Under a CA certificate (KxCertConstructEx: its subject becomes the issuer),
# for an SPKI in PEM made by openssl; DER out.
execute_process(COMMAND ${KX_OPENSSL} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${WORK}/cert-leaf.pem
                RESULT_VARIABLE rc1 ERROR_QUIET)
execute_process(COMMAND ${KX_OPENSSL} pkey -in ${WORK}/cert-leaf.pem -pubout -out ${WORK}/cert-leaf.pub
                RESULT_VARIABLE rc2 ERROR_QUIET)
if(NOT "${rc1}${rc2}" STREQUAL "00")
  message(SEND_ERROR "FAIL cert-openssl-key: the openssl command could not make a key")
endif()
kx_check(NAME cert-issue-ex
         ARGS cert issue -key @WORK@/cert-ca.key -CA @WORK@/cert-construct.pem -subj "CN=Leaf" -usage encipher
              -outform der -out @WORK@/cert-ex.der -in @WORK@/cert-leaf.pub)
kx_check(NAME cert-show-ex-der ARGS cert show -key @WORK@/cert-ca.key @WORK@/cert-ex.der
         MATCH "Issuer: C=CN,O=Kx Org,CN=Tool Subject
" MATCH "Subject: CN=Leaf
" MATCH "ASN1 OID: prime256v1
"
         MATCH "Key Encipherment, Data Encipherment
" MATCH "Signature verified")
execute_process(COMMAND ${KX_OPENSSL} x509 -inform DER -in ${WORK}/cert-ex.der -noout -pubkey
                OUTPUT_FILE ${WORK}/cert-ex.pub RESULT_VARIABLE rc)
kx_file(NAME cert-ex-key-is-openssls FILE @WORK@/cert-ex.pub SAME @WORK@/cert-leaf.pub)

# An RSA subject from its key record, the default usage; shown from standard input.
kx_check(NAME cert-issue-rsa
         ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=Kx Tool CA" -subj "CN=RSA,OID.2.5.4.9=Main St"
              -out @WORK@/cert-rsa.pem @WORK@/cert-rsa.key)
kx_check(NAME cert-show-stdin ARGS cert show INPUT @WORK@/cert-rsa.pem
         MATCH "Subject: CN=RSA,OID.2.5.4.9=Main St
" MATCH "Public-Key: \\(1024 bit\\)
"
         MATCH "Exponent: 65537 \\(0x10001\\)
"
         MATCH "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment
")

# Refusals.
string(REPEAT "a" 300 KX_LONG_ISSUER)
file(WRITE ${WORK}/cert-junk.der "0junk")
kx_check(NAME cert-no-op ARGS cert EXIT 2 MATCH "kx cert issue")
kx_check(NAME cert-issue-no-key ARGS cert issue -issuer "CN=x" -subj "CN=y" @WORK@/cert-sm2.key EXIT 2
         MATCH "a CA key")
kx_check(NAME cert-issue-both ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=x" -CA @WORK@/cert-ex.der
         -subj "CN=y" @WORK@/cert-sm2.key EXIT 2 MATCH "either the CA certificate")
kx_check(NAME cert-issue-no-subject ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=x" @WORK@/cert-sm2.key
         EXIT 2 MATCH "a subject")
kx_check(NAME cert-issue-bad-usage ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=x" -subj "CN=y" -usage any
         @WORK@/cert-sm2.key EXIT 2 MATCH "-usage must be")
# A private key as the subject's key: its public half is certified.
kx_check(NAME cert-issue-private-pem ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=x" -subj "CN=y"
         -out @WORK@/cert-private.pem @WORK@/cert-leaf.pem MATCH "^$")
execute_process(COMMAND ${KX_OPENSSL} x509 -in ${WORK}/cert-private.pem -noout -pubkey
                OUTPUT_FILE ${WORK}/cert-private.pub RESULT_VARIABLE rc)
kx_file(NAME cert-private-key-is-the-public-half FILE @WORK@/cert-private.pub SAME @WORK@/cert-leaf.pub)
file(WRITE ${WORK}/cert-garbage.key "neither a key nor a certificate")
kx_check(NAME cert-issue-not-a-key ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=x" -subj "CN=y"
         @WORK@/cert-garbage.key EXIT 1 MATCH "not a key in PEM or DER")
kx_check(NAME cert-issue-bad-ca ARGS cert issue -key @WORK@/cert-ca.key -CA @WORK@/cert-leaf.pub -subj "CN=y"
         @WORK@/cert-sm2.key EXIT 1 MATCH "issuing the certificate failed")
kx_check(NAME cert-issue-long-issuer ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=${KX_LONG_ISSUER}"
         -subj "CN=y" @WORK@/cert-sm2.key EXIT 1 MATCH "storing the CA parameters failed")
kx_check(NAME cert-show-junk ARGS cert show @WORK@/cert-junk.der EXIT 1 MATCH "not a certificate")
kx_check(NAME cert-show-missing ARGS cert show @WORK@/none.der EXIT 1 MATCH "No such file")
kx_check(NAME cert-selftest ARGS selftest MATCH "X.509 certificates +PASS")

# From a PKCS#10 request: one made by openssl and one made by kx req. The
# request's key and name become the subject's; a request whose signature
# does not verify is refused.
execute_process(COMMAND ${KX_OPENSSL} req -new -key ${WORK}/cert-leaf.pem -subj "/C=CN/CN=From OpenSSL"
                        -outform DER -out ${WORK}/cert-openssl.req RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "FAIL cert-openssl-req: the openssl command could not make a request")
endif()
kx_check(NAME cert-issue-from-openssl-req
         ARGS cert issue -key @WORK@/cert-ca.key -CA @WORK@/cert-construct.pem -req @WORK@/cert-openssl.req
              -out @WORK@/cert-from-req.pem)
kx_check(NAME cert-show-from-req ARGS cert show -key @WORK@/cert-ca.key @WORK@/cert-from-req.pem
         MATCH "Subject: C=CN,CN=From OpenSSL\n" MATCH "ASN1 OID: prime256v1\n" MATCH "Signature verified")
execute_process(COMMAND ${KX_OPENSSL} x509 -in ${WORK}/cert-from-req.pem -noout -pubkey
                OUTPUT_FILE ${WORK}/cert-from-req.pub RESULT_VARIABLE rc)
kx_file(NAME cert-from-req-key-is-the-requests FILE @WORK@/cert-from-req.pub SAME @WORK@/cert-leaf.pub)
kx_check(NAME cert-kx-req ARGS req -key @WORK@/cert-sm2.key -subj "CN=From kx" -out @WORK@/cert-kx.req)
kx_check(NAME cert-issue-from-kx-req
         ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=Kx Tool CA" -req @WORK@/cert-kx.req -subj "CN=Renamed"
              -out @WORK@/cert-from-kx-req.pem)
kx_check(NAME cert-show-from-kx-req ARGS cert show @WORK@/cert-from-kx-req.pem
         MATCH "Subject: CN=Renamed\n" MATCH "ASN1 OID: SM2\n")
file(READ ${WORK}/cert-openssl.req req HEX)
string(LENGTH "${req}" n)
math(EXPR last "${n} - 2")
string(SUBSTRING "${req}" 0 ${last} head)
string(SUBSTRING "${req}" ${last} 2 tail)
if(tail STREQUAL "00")
  set(tail "01")
else()
  set(tail "00")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${head}${tail}")
file(WRITE ${WORK}/cert-bad.req "")
execute_process(COMMAND printf "${bytes}" OUTPUT_FILE ${WORK}/cert-bad.req)
kx_check(NAME cert-issue-from-bad-req
         ARGS cert issue -key @WORK@/cert-ca.key -issuer "CN=Kx Tool CA" -req @WORK@/cert-bad.req EXIT 1
         MATCH "reading the request")
