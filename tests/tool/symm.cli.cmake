# kx enc and kx mac. Encryption is compared byte for byte with `openssl enc`
# (legacy provider for DES, RC2 and RC4), and decrypted back.
find_program(KX_OPENSSL openssl REQUIRED)
set(KX_OSSL_PROVIDERS -provider legacy -provider default)

string(REPEAT "The quick brown fox jumps over the lazy dog. 0123456789abcdef!!\n" 2100 symm_text)
file(WRITE ${WORK}/symm-big.txt "${symm_text}")        # 134400 bytes: several read chunks
file(WRITE ${WORK}/symm-odd.txt "${symm_text}odd tail!") # not a multiple of any block
file(WRITE ${WORK}/symm-small.txt "Now is the time for all ")
file(WRITE ${WORK}/symm-empty.txt "")

# kx enc against openssl enc, then kx enc -d back to the input.
function(symm_vs_openssl name cipher key iv input)
  set(opts ${ARGN})
  set(ivargs "")
  if(iv)
    set(ivargs -iv ${iv})
  endif()
  set(kx_out ${WORK}/symm-${name}.kx)
  set(ossl_out ${WORK}/symm-${name}.ossl)
  execute_process(COMMAND ${KX} enc -c ${cipher} -k ${key} ${ivargs} ${opts} -in ${input} -out ${kx_out}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "FAIL symm-${name}: kx enc exit ${rc}: ${err}")
    return()
  endif()
  execute_process(COMMAND ${KX_OPENSSL} enc -${cipher} -K ${key} ${ivargs} ${opts} ${KX_OSSL_PROVIDERS}
                          -in ${input} -out ${ossl_out}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "FAIL symm-${name}: openssl enc exit ${rc}: ${err}")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${kx_out} ${ossl_out} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(SEND_ERROR "FAIL symm-${name}: kx enc and openssl enc differ")
  endif()
  list(FIND opts -d decrypting)
  if(decrypting EQUAL -1)
    execute_process(COMMAND ${KX} enc -d -c ${cipher} -k ${key} ${ivargs} ${opts} -in ${kx_out}
                            -out ${kx_out}.back RESULT_VARIABLE rc)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${input} ${kx_out}.back RESULT_VARIABLE same)
    if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
      message(SEND_ERROR "FAIL symm-${name}: kx enc -d does not give the input back")
    endif()
  endif()
endfunction()

set(K8 0123456789abcdef)
set(K16 2b7e151628aed2a6abf7158809cf4f3c)
set(K24 8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b)
set(K32 603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4)
set(IV8 1234567890abcdef)
set(IV16 000102030405060708090a0b0c0d0e0f)

symm_vs_openssl(des-cbc des-cbc ${K8} ${IV8} ${WORK}/symm-odd.txt)
symm_vs_openssl(des-ecb des-ecb ${K8} "" ${WORK}/symm-odd.txt)
symm_vs_openssl(des-ede-cbc des-ede-cbc ${K16} ${IV8} ${WORK}/symm-big.txt)
symm_vs_openssl(des-ede des-ede ${K16} "" ${WORK}/symm-small.txt)
symm_vs_openssl(des-ede3-cbc des-ede3-cbc ${K24} ${IV8} ${WORK}/symm-odd.txt)
symm_vs_openssl(aes-128-cbc aes-128-cbc ${K16} ${IV16} ${WORK}/symm-odd.txt)
symm_vs_openssl(aes-192-ecb aes-192-ecb ${K24} "" ${WORK}/symm-big.txt)
symm_vs_openssl(aes-256-cbc aes-256-cbc ${K32} ${IV16} ${WORK}/symm-big.txt)
symm_vs_openssl(aes-256-cbc-nopad aes-256-cbc ${K32} ${IV16} ${WORK}/symm-big.txt -nopad)
symm_vs_openssl(aes-128-cbc-empty aes-128-cbc ${K16} ${IV16} ${WORK}/symm-empty.txt)
symm_vs_openssl(sm4-cbc sm4-cbc ${K16} ${IV16} ${WORK}/symm-odd.txt)
symm_vs_openssl(sm4-ecb sm4-ecb ${K16} "" ${WORK}/symm-small.txt)
symm_vs_openssl(rc2-cbc rc2-cbc ${K16} ${IV8} ${WORK}/symm-odd.txt)
symm_vs_openssl(rc2-40-cbc rc2-40-cbc 0123456789 ${IV8} ${WORK}/symm-small.txt)
symm_vs_openssl(rc2-64-cbc rc2-64-cbc ${K8} ${IV8} ${WORK}/symm-big.txt)
symm_vs_openssl(rc4 rc4 ${K16} "" ${WORK}/symm-odd.txt)
# Decrypting what openssl encrypted.
symm_vs_openssl(sm4-cbc-decrypt sm4-cbc ${K16} ${IV16} ${WORK}/symm-aes-128-cbc.kx -d -nopad)

kx_check(NAME enc-unknown-cipher ARGS enc -c des-xyz -k ${K8} EXIT 2 MATCH "unknown cipher")
kx_check(NAME enc-short-key ARGS enc -c aes-128-cbc -k 0011 -iv ${IV16} EXIT 2 MATCH "key must be 16 bytes")
kx_check(NAME enc-missing-iv ARGS enc -c aes-128-cbc -k ${K16} EXIT 2 MATCH "iv missing")
kx_check(NAME enc-nopad-partial ARGS enc -c aes-128-ecb -k ${K16} -nopad -in @WORK@/symm-odd.txt
         -out @WORK@/symm-partial EXIT 1 MATCH "not a multiple of the block size")
# A block whose plaintext ends in 0x20: no valid padding byte.
file(WRITE ${WORK}/symm-block.txt "0123456789abcde ")
execute_process(COMMAND ${KX} enc -nopad -c aes-128-cbc -k ${K16} -iv ${IV16} -in ${WORK}/symm-block.txt
                -out ${WORK}/symm-badpad.kx)
kx_check(NAME enc-bad-decrypt ARGS enc -d -c aes-128-cbc -k ${K16} -iv ${IV16}
         -in @WORK@/symm-badpad.kx -out @WORK@/symm-garbage EXIT 1 MATCH "bad decrypt")
kx_file(NAME enc-bad-decrypt-no-file FILE @WORK@/symm-garbage ABSENT)
# Several blocks before the bad one: their plaintext must not stay behind in
# the output file either, and the last block is never shown.
file(WRITE ${WORK}/symm-blocks.txt "${symm_text}0123456789abcde ")
execute_process(COMMAND ${KX} enc -nopad -c aes-128-cbc -k ${K16} -iv ${IV16} -in ${WORK}/symm-blocks.txt
                -out ${WORK}/symm-badpad-long.kx)
kx_check(NAME enc-bad-decrypt-long ARGS enc -d -c aes-128-cbc -k ${K16} -iv ${IV16}
         -in @WORK@/symm-badpad-long.kx -out @WORK@/symm-garbage-long EXIT 1 MATCH "bad decrypt")
kx_file(NAME enc-bad-decrypt-long-no-file FILE @WORK@/symm-garbage-long ABSENT)
kx_check(NAME enc-bad-decrypt-stdout ARGS enc -d -c aes-128-cbc -k ${K16} -iv ${IV16} @WORK@/symm-badpad-long.kx
         EXIT 1 MATCH "lazy dog. 0123456789abcdef!!\nkx: bad decrypt" NOMATCH "abcde ")
file(WRITE ${WORK}/symm-kept.txt "kept")
kx_check(NAME enc-missing-input-output ARGS enc -c aes-128-ecb -k ${K16} -in @WORK@/no-such-file
         -out @WORK@/symm-no-output EXIT 1 MATCH "No such file")
kx_file(NAME enc-missing-input-no-file FILE @WORK@/symm-no-output ABSENT)
kx_check(NAME enc-missing-input ARGS enc -c rc4 -k ${K16} -in @WORK@/no-such-file EXIT 1 MATCH "No such file")

# Retail MAC (two-key triple DES) of "Now is the time for all ", zero IV.
kx_check(NAME mac-retail ARGS mac -c des-ede -k 0123456789abcdeffedcba9876543210 -iv 0000000000000000
         @WORK@/symm-small.txt MATCH "^e9086230\n$")
kx_check(NAME mac-stdin ARGS mac -c des-ede -k 0123456789abcdeffedcba9876543210 -iv 0000000000000000 -
         INPUT @WORK@/symm-small.txt MATCH "^e9086230\n$")
kx_check(NAME mac-in-option ARGS mac -c des-ede -k 0123456789abcdeffedcba9876543210 -iv 0000000000000000
         -in @WORK@/symm-small.txt MATCH "^e9086230\n$")
# A MAC over several read chunks: CBC-MAC with padding method 2 is the first 4
# bytes of the last block of `openssl enc -nopad` over data || 80 00 ...
foreach(cipher aes-128 sm4)
  file(READ ${WORK}/symm-odd.txt odd_hex HEX)
  string(LENGTH "${odd_hex}" n)
  math(EXPR zeros "(32 - (${n} + 2) % 32) % 32")
  string(REPEAT "0" ${zeros} pad)
  file(WRITE ${WORK}/symm-mac-padded.hex "${odd_hex}80${pad}")
  execute_process(COMMAND ${KX} hex -d INPUT_FILE ${WORK}/symm-mac-padded.hex OUTPUT_FILE ${WORK}/symm-mac-padded)
  execute_process(COMMAND ${KX_OPENSSL} enc -${cipher}-cbc -nopad -K ${K16} -iv ${IV16} -in ${WORK}/symm-mac-padded
                  -out ${WORK}/symm-mac.ossl)
  file(READ ${WORK}/symm-mac.ossl ossl_hex HEX)
  string(LENGTH "${ossl_hex}" n)
  math(EXPR at "${n} - 32")
  string(SUBSTRING "${ossl_hex}" ${at} 8 expected)
  kx_check(NAME mac-${cipher}-as-openssl ARGS mac -c ${cipher} -k ${K16} -iv ${IV16} @WORK@/symm-odd.txt
           MATCH "^${expected}\n$")
endforeach()
kx_bounded(NAME mac-streams FROM "cat /dev/zero" ARGS mac -c des-ede -k 0123456789abcdeffedcba9876543210
           -iv 0000000000000000 BYTES 9)
kx_check(NAME mac-empty ARGS mac -c aes-128 -k ${K16} -iv ${IV16} @WORK@/symm-empty.txt EXIT 1 MATCH "1 byte")
kx_check(NAME mac-no-iv ARGS mac -c sm4 -k ${K16} @WORK@/symm-small.txt EXIT 2 MATCH "iv missing")

kx_check(NAME selftest-symm ARGS selftest MATCH "SM4 +PASS" MATCH "retail MAC +PASS"
         MATCH "cipher context +PASS" NOMATCH "FAIL")
