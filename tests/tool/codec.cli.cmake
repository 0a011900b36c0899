# kx hex, kx base64, kx rand.
file(WRITE ${WORK}/abc.txt "abc")
file(WRITE ${WORK}/hex-spaced.txt "61 62\n63\n")
file(WRITE ${WORK}/hex-bad.txt "6G")
file(WRITE ${WORK}/hex-odd.txt "616")
file(WRITE ${WORK}/foobar.txt "foobar")
file(WRITE ${WORK}/b64-lines.txt "Zm9v\nYmE=\n")
file(WRITE ${WORK}/b64-bad.txt "Zm9v!")
file(WRITE ${WORK}/b64-badpad.txt "Zm=v")
file(WRITE ${WORK}/empty.txt "")

kx_check(NAME hex-encode ARGS hex INPUT @WORK@/abc.txt MATCH "^616263\n$")
kx_check(NAME hex-encode-file ARGS hex @WORK@/abc.txt MATCH "^616263\n$")
kx_check(NAME hex-decode ARGS hex -d INPUT @WORK@/hex-spaced.txt MATCH "^abc$")
kx_check(NAME hex-decode-bad ARGS hex -d INPUT @WORK@/hex-bad.txt EXIT 1 MATCH "invalid hex")
kx_check(NAME hex-decode-odd ARGS hex -d INPUT @WORK@/hex-odd.txt EXIT 1 MATCH "invalid hex")
kx_check(NAME hex-empty ARGS hex INPUT @WORK@/empty.txt MATCH "^\n$")
kx_check(NAME hex-missing-file ARGS hex @WORK@/no-such-file EXIT 1 MATCH "No such file")
kx_check(NAME hex-bad-option ARGS hex -x EXIT 2 MATCH "unknown option")

kx_check(NAME base64-encode ARGS base64 INPUT @WORK@/foobar.txt MATCH "^Zm9vYmFy\n$")
kx_check(NAME base64-decode ARGS base64 -d INPUT @WORK@/b64-lines.txt MATCH "^fooba$")
kx_check(NAME base64-decode-bad ARGS base64 -d INPUT @WORK@/b64-bad.txt EXIT 1 MATCH "invalid Base64")
kx_check(NAME base64-decode-badpad ARGS base64 -d INPUT @WORK@/b64-badpad.txt EXIT 1 MATCH "invalid Base64")
kx_check(NAME base64-empty ARGS base64 INPUT @WORK@/empty.txt MATCH "^\n$")

kx_check(NAME rand ARGS rand 16 MATCH "^[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]\n$")
kx_check(NAME rand-zero ARGS rand 0 MATCH "^\n$")
kx_check(NAME rand-bad ARGS rand 12x EXIT 2 MATCH "N must be")
kx_check(NAME rand-negative ARGS rand -1 EXIT 2)
kx_check(NAME rand-no-arg ARGS rand EXIT 2)

kx_check(NAME selftest-codec ARGS selftest MATCH "Base64 +PASS" MATCH "paddings +PASS" NOMATCH "FAIL")

# Options shared with the other commands, and output files.
kx_check(NAME hex-in-option ARGS hex -in @WORK@/abc.txt MATCH "^616263\n$")
kx_check(NAME hex-input-twice ARGS hex -in @WORK@/abc.txt @WORK@/abc.txt EXIT 2 MATCH "given twice")
kx_check(NAME hex-out-option ARGS hex -d -in @WORK@/hex-spaced.txt -out @WORK@/hex-out.txt MATCH "^$")
kx_file(NAME hex-out-file FILE @WORK@/hex-out.txt SAME @WORK@/abc.txt)
kx_check(NAME hex-decode-bad-to-file ARGS hex -d -in @WORK@/hex-bad.txt -out @WORK@/hex-bad.out EXIT 1)
kx_file(NAME hex-decode-bad-no-file FILE @WORK@/hex-bad.out ABSENT)

# Base64: an unpadded last group is read, padding only ends the text, and the
# encoding of input spanning several read chunks equals `openssl base64 -A`.
file(WRITE ${WORK}/b64-unpadded.txt "Zm9v\nYmE")
file(WRITE ${WORK}/b64-after-pad.txt "Zg==Zm9v")
file(WRITE ${WORK}/b64-lone.txt "Zm9vY")
kx_check(NAME base64-decode-unpadded ARGS base64 -d @WORK@/b64-unpadded.txt MATCH "^fooba$")
kx_check(NAME base64-decode-after-pad ARGS base64 -d @WORK@/b64-after-pad.txt EXIT 1 MATCH "invalid Base64")
kx_check(NAME base64-decode-lone-char ARGS base64 -d @WORK@/b64-lone.txt EXIT 1 MATCH "invalid Base64")
string(REPEAT "0123456789abcdefghijklmnopqrstuvwxyz!" 5000 codec_text)  # 185000 bytes, not a multiple of 3
file(WRITE ${WORK}/codec-big.txt "${codec_text}")
find_program(KX_OPENSSL openssl REQUIRED)
execute_process(COMMAND ${KX_OPENSSL} base64 -A -in ${WORK}/codec-big.txt -out ${WORK}/codec-big.ossl)
file(APPEND ${WORK}/codec-big.ossl "\n")
kx_check(NAME base64-big ARGS base64 -in @WORK@/codec-big.txt -out @WORK@/codec-big.b64)
kx_file(NAME base64-big-as-openssl FILE @WORK@/codec-big.b64 SAME @WORK@/codec-big.ossl)
kx_check(NAME base64-big-back ARGS base64 -d @WORK@/codec-big.b64 -out @WORK@/codec-big.back)
kx_file(NAME base64-big-round-trip FILE @WORK@/codec-big.back SAME @WORK@/codec-big.txt)
kx_check(NAME hex-big ARGS hex @WORK@/codec-big.txt -out @WORK@/codec-big.hex)
kx_check(NAME hex-big-back ARGS hex -d @WORK@/codec-big.hex -out @WORK@/codec-big.hback)
kx_file(NAME hex-big-round-trip FILE @WORK@/codec-big.hback SAME @WORK@/codec-big.txt)

# The filters stream: 64 MiB through each within a 48 MiB address space.
kx_bounded(NAME hex-streams FROM "cat /dev/zero" ARGS hex BYTES 134217729)
kx_bounded(NAME hex-decode-streams FROM "tr '\\0' a </dev/zero" ARGS hex -d BYTES 33554432)
kx_bounded(NAME base64-streams FROM "cat /dev/zero" ARGS base64 BYTES 89478489)
kx_bounded(NAME base64-decode-streams FROM "tr '\\0' A </dev/zero" ARGS base64 -d BYTES 50331648)
