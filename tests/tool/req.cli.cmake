# kx req: requests built from key records and signed through the dispatcher
# pass `openssl req -verify` (whose exit status says nothing: its verdict is
# in the text); requests read back show their fields and verdict.
find_program(KX_OPENSSL openssl REQUIRED)

foreach(alg sm2 p256 secp256k1 rsa1024)
  kx_check(NAME req-genkey-${alg} ARGS genkey ${alg} -out @WORK@/req-${alg}.key MATCH "^$")
endforeach()

# Builds a request with kx and has openssl verify it.
function(req_vs_openssl name key)
  set(vfyopt "")
  if(key STREQUAL "sm2")
    set(vfyopt -vfyopt distid:1234567812345678)
  endif()
  kx_check(NAME req-${name} ARGS req -key @WORK@/req-${key}.key -subj "C=CN,O=Kx Org,CN=Alice" ${ARGN}
           -out @WORK@/req-${name}.pem MATCH "^$")
  execute_process(COMMAND ${KX_OPENSSL} req -in ${WORK}/req-${name}.pem -noout -verify ${vfyopt}
                  -subject -nameopt RFC2253
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT "${out}${err}" MATCHES "verify OK" OR NOT "${out}${err}" MATCHES "subject=CN=Alice,O=Kx Org,C=CN")
    message(SEND_ERROR "FAIL req-${name}-openssl: openssl req -verify says: ${out}${err}")
  endif()
  kx_check(NAME req-${name}-verify ARGS req -verify -in @WORK@/req-${name}.pem
           MATCH "subject: C=CN,O=Kx Org,CN=Alice\n" MATCH "self-signature: verify OK")
endfunction()

req_vs_openssl(sm2 sm2)
req_vs_openssl(p256-sha384 p256 -a sha384)
req_vs_openssl(k256 secp256k1)
req_vs_openssl(rsa-sha1 rsa1024 -a sha1)
req_vs_openssl(sm2-second-rsa sm2 -key2 @WORK@/req-rsa1024.key)
req_vs_openssl(p256-second-sm2 p256 -key2 @WORK@/req-sm2.key)

kx_check(NAME req-show-second-key ARGS req @WORK@/req-sm2-second-rsa.pem
         MATCH "public key: SM2\n  x: [0-9A-F]+\n  y: [0-9A-F]+\nsecond key: RSA-1024\n  n: [0-9A-F]+\n  e: 010001\n")

# DER out and in; the SM2 form with a challenge password of the command line.
kx_check(NAME req-der ARGS req -key @WORK@/req-p256.key -subj CN=Bob -outform der -out @WORK@/req-p256.der)
kx_check(NAME req-der-verify ARGS req -verify @WORK@/req-p256.der MATCH "subject: CN=Bob\npublic key: P-256\n")
kx_check(NAME req-sm2-form ARGS req -key @WORK@/req-sm2.key -subj CN=Bob -key2 @WORK@/req-sm2.key -sm2form
         -challenge abc123 -outform der -out @WORK@/req-sm2form.der)
kx_check(NAME req-sm2-form-parsed ARGS asn1parse -inform der @WORK@/req-sm2form.der
         MATCH "PRINTABLESTRING   :abc123\n" MATCH "OBJECT            :sm2EncryptionKey\n")
kx_check(NAME req-sm2-form-verify ARGS req -verify @WORK@/req-sm2form.der MATCH "self-signature: verify OK")

# A changed subject byte: shown, and refused by -verify.
file(READ ${WORK}/req-p256.der hex HEX)
string(REPLACE "0c03426f62" "0c03426f63" hex "${hex}")  # CN=Bob -> CN=Boc
file(WRITE ${WORK}/req-tampered.hex "${hex}")
execute_process(COMMAND ${KX} hex -d INPUT_FILE ${WORK}/req-tampered.hex OUTPUT_FILE ${WORK}/req-tampered.der)
kx_check(NAME req-tampered-shown ARGS req @WORK@/req-tampered.der MATCH "subject: CN=Boc\n"
         MATCH "self-signature: verify failure")
kx_check(NAME req-tampered-verify ARGS req -verify @WORK@/req-tampered.der EXIT 1 MATCH "verify failure")

# Refusals.
kx_check(NAME req-no-subject ARGS req -key @WORK@/req-p256.key EXIT 2 MATCH "-subj")
kx_check(NAME req-both ARGS req -key @WORK@/req-p256.key -subj CN=A -in @WORK@/req-p256.der EXIT 2
         MATCH "not both")
kx_check(NAME req-bad-digest ARGS req -key @WORK@/req-p256.key -subj CN=A -a sha3 EXIT 2 MATCH "unknown digest")
kx_check(NAME req-sm2-sha256 ARGS req -key @WORK@/req-sm2.key -subj CN=A -a sha256 EXIT 1
         MATCH "assembling the request failed")
kx_check(NAME req-bad-challenge ARGS req -key @WORK@/req-sm2.key -subj CN=A -challenge short EXIT 2
         MATCH "six PrintableString")
kx_check(NAME req-not-a-key ARGS req -key @WORK@/req-p256.der -subj CN=A EXIT 1 MATCH "not a certificate this tool reads")
kx_check(NAME req-not-a-request ARGS req @WORK@/req-p256.key EXIT 1
         MATCH "neither a DER request nor a PEM CERTIFICATE REQUEST")
string(SUBSTRING "${hex}" 0 120 cut)
file(WRITE ${WORK}/req-cut.hex "${cut}")
execute_process(COMMAND ${KX} hex -d INPUT_FILE ${WORK}/req-cut.hex OUTPUT_FILE ${WORK}/req-cut.der)
kx_check(NAME req-malformed ARGS req @WORK@/req-cut.der EXIT 1 MATCH "reading the request failed \\(0xE0600003\\)")
kx_check(NAME req-missing ARGS req -verify @WORK@/req-none.pem EXIT 1 MATCH "No such file")
kx_check(NAME req-selftest ARGS selftest MATCH "PKCS#10 requests +PASS")
