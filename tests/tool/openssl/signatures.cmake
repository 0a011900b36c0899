# Signatures both ways: kx sign verified by openssl dgst -verify, openssl
# dgst -sign verified by kx verify. ECDSA and SM2 signatures are DER; SM2
# uses the identity 1234567812345678 on both sides (kx's default).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(WRITE ${WORK}/msg.txt "a message signed by one tool and checked by the other\n")

# kx ALG | openssl genpkey arguments | digest | openssl -sigopt
set(cases
  "rsa2048|-algorithm RSA -pkeyopt rsa_keygen_bits:2048|sha256|"
  "p256|-algorithm EC -pkeyopt ec_paramgen_curve:P-256|sha256|"
  "p384|-algorithm EC -pkeyopt ec_paramgen_curve:P-384|sha384|"
  "secp256k1|-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1|sha256|"
  "sm2|-algorithm SM2|sm3|-sigopt distid:1234567812345678")

foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 alg)
  list(GET entry 1 gen)
  list(GET entry 2 md)
  list(GET entry 3 sigopt)
  separate_arguments(gen)
  separate_arguments(sigopt)

  rt_begin("kx sign -> openssl dgst -verify" "kx -> openssl" "${alg} ${md}")
  step(COMMAND kx genkey ${alg} -out kx-${alg}.pem)
  step(COMMAND kx pkey -in kx-${alg}.pem -pubout -out kx-${alg}.pub)
  step(COMMAND kx sign -key kx-${alg}.pem -a ${md} -out kx-${alg}.sig msg.txt)
  step(COMMAND openssl dgst -${md} -verify kx-${alg}.pub ${sigopt} -signature kx-${alg}.sig msg.txt
       MATCH "Verified OK")
  rt_end()

  rt_begin("openssl dgst -sign -> kx verify" "openssl -> kx" "${alg} ${md}")
  step(COMMAND openssl genpkey ${gen} -out os-${alg}.pem)
  step(COMMAND openssl pkey -in os-${alg}.pem -pubout -out os-${alg}.pub)
  step(COMMAND openssl dgst -${md} -sign os-${alg}.pem ${sigopt} -out os-${alg}.sig msg.txt)
  step(COMMAND kx verify -key os-${alg}.pub -a ${md} -sig os-${alg}.sig msg.txt MATCH "Verified OK")
  step(COMMAND kx verify -key os-${alg}.pem -a ${md} -sig os-${alg}.sig msg.txt MATCH "Verified OK")
  step(COMMAND kx verify -key os-${alg}.pub -a ${md} -sig os-${alg}.sig kx-${alg}.pub EXIT 1
       MATCH "Verification failure")
  rt_end()

  rt_begin("openssl dgst -sign with a key kx genkey wrote -> kx verify" "kx key -> openssl -> kx" "${alg} ${md}")
  step(COMMAND openssl dgst -${md} -sign kx-${alg}.pem ${sigopt} -out kx-os-${alg}.sig msg.txt)
  step(COMMAND kx verify -key kx-${alg}.pub -a ${md} -sig kx-os-${alg}.sig msg.txt MATCH "Verified OK")
  rt_end()
endforeach()

# -raw: r || s, which openssl does not read; kx verify takes it with -raw only.
rt_begin("kx sign -raw -> kx verify -raw (DER expected without it)" "kx -> kx" "p256 sha256")
step(COMMAND kx sign -key kx-p256.pem -raw -out raw.sig msg.txt)
step(COMMAND kx verify -key kx-p256.pub -raw -sig raw.sig msg.txt MATCH "Verified OK")
step(COMMAND kx verify -key kx-p256.pub -sig raw.sig msg.txt EXIT 1 MATCH "not a DER signature")
step(COMMAND openssl dgst -sha256 -verify kx-p256.pub -signature raw.sig msg.txt EXIT 1)
rt_end()

# kx sm2 sign and verify speak the same DER as openssl.
rt_begin("kx sm2 sign -> openssl dgst -verify; openssl dgst -sign -> kx sm2 verify" "both" "sm2 sm3")
step(COMMAND kx sm2 sign -key kx-sm2.pem -out sm2cmd.sig msg.txt)
step(COMMAND openssl dgst -sm3 -verify kx-sm2.pub -sigopt distid:1234567812345678 -signature sm2cmd.sig msg.txt
     MATCH "Verified OK")
step(COMMAND kx sm2 verify -key os-sm2.pub -sig os-sm2.sig msg.txt MATCH "Verified OK")
rt_end()

rt_finish()
