# kx sm9: keys, signatures and encryption on hex files; the standard's examples.
file(WRITE ${WORK}/sm9-ks.hex "000130E78459D78545CB54C587E02CF480CE0B66340F319F348A1D5B1F2DC5F4\n")
file(WRITE ${WORK}/sm9-ke.hex "0001EDEE3778F441F8DEA3D9FA0ACC4E07EE36C93F9A08618AF4AD85CEDE1C22")
file(WRITE ${WORK}/sm9-ppubs.hex
  "9F64080B3084F733E48AFF4B41B565011CE0711C5E392CFB0AB1B6791B94C408"
  "29DBA116152D1F786CE843ED24A3B573414D2177386A92DD8F14D65696EA5E32"
  "69850938ABEA0112B57329F447E3A0CBAD3E2FDB1A77F335E89E1408D0EF1C25"
  "41E00A53DDA532DA1A7CE027B7A46F741006E85F5CDFF0730E75C05FB4E3216D")
file(WRITE ${WORK}/sm9-sig.hex
  "823C4B21E4BD2DFE1ED92C606653E996668563152FC33F55D7BFBB9BD9705ADB"
  "73BF96923CE58B6AD0E13E9643A406D8EB98417C50EF1B29CEF9ADB48B6D598C"
  "856712F1C2E0968AB7769F42A99586AED139D5B8B3E15891827CC2ACED9BAA05")
file(WRITE ${WORK}/sm9-ibs.txt "Chinese IBS standard")
file(WRITE ${WORK}/sm9-ibe.txt "Chinese IBE standard")
file(WRITE ${WORK}/sm9-c-stream.hex
  "2445471164490618E1EE20528FF1D545B0F14C8BCAA44544F03DAB5DAC07D8FF"
  "42FFCA97D57CDDC05EA405F2E586FEB3A6930715532B8000759F13059ED59AC0"
  "BA672387BCD6DE5016A158A52BB2E7FC429197BCAB70B25AFEE37A2B9DB9F367"
  "1B5F5B0E951489682F3E64E1378CDD5DA9513B1C")
file(WRITE ${WORK}/sm9-c-ecb.hex
  "2445471164490618E1EE20528FF1D545B0F14C8BCAA44544F03DAB5DAC07D8FF"
  "42FFCA97D57CDDC05EA405F2E586FEB3A6930715532B8000759F13059ED59AC0"
  "FD3C98DD92C44C68332675A370CCEEDE31E0C5CD209C257601149D12B394A2BE"
  "E05B6FAC6F11B965268C994F00DBA7A8BB00FD60583546CBDF4649250863F10A")
file(WRITE ${WORK}/sm9-bad.hex "12G4")

# The published examples.
kx_check(NAME sm9-keygen-sign ARGS sm9 keygen-sign @WORK@/sm9-ks.hex Alice @WORK@/sm9-ds.hex)
kx_check(NAME sm9-verify-published ARGS sm9 verify @WORK@/sm9-ppubs.hex Alice @WORK@/sm9-sig.hex @WORK@/sm9-ibs.txt
         MATCH "signature OK")
kx_check(NAME sm9-verify-other-id ARGS sm9 verify @WORK@/sm9-ppubs.hex Bob @WORK@/sm9-sig.hex @WORK@/sm9-ibs.txt
         EXIT 1 MATCH "does not verify")
kx_check(NAME sm9-verify-other-hid ARGS sm9 verify -hid 2 @WORK@/sm9-ppubs.hex Alice @WORK@/sm9-sig.hex
         @WORK@/sm9-ibs.txt EXIT 1 MATCH "does not verify")
kx_check(NAME sm9-keygen-enc ARGS sm9 keygen-enc @WORK@/sm9-ke.hex Bob @WORK@/sm9-de.hex)
kx_check(NAME sm9-decrypt-published ARGS sm9 decrypt @WORK@/sm9-de.hex Bob @WORK@/sm9-c-stream.hex
         MATCH "^Chinese IBE standard$")
kx_check(NAME sm9-decrypt-published-ecb ARGS sm9 decrypt -c ecb @WORK@/sm9-de.hex Bob @WORK@/sm9-c-ecb.hex
         MATCH "^Chinese IBE standard$")
kx_check(NAME sm9-decrypt-wrong-id ARGS sm9 decrypt @WORK@/sm9-de.hex Bobby @WORK@/sm9-c-stream.hex
         EXIT 1 MATCH "does not authenticate")

# A fresh system: sign and verify, encrypt and decrypt with every cipher.
kx_check(NAME sm9-setup-sign ARGS sm9 setup @WORK@/sm9-ms.hex @WORK@/sm9-ps.hex)
kx_check(NAME sm9-setup-enc ARGS sm9 setup -e @WORK@/sm9-me.hex @WORK@/sm9-pe.hex)
kx_check(NAME sm9-new-sign-key ARGS sm9 keygen-sign -hid 7 @WORK@/sm9-ms.hex carol@example.org @WORK@/sm9-cs.hex)
kx_check(NAME sm9-new-enc-key ARGS sm9 keygen-enc @WORK@/sm9-me.hex carol@example.org @WORK@/sm9-ce.hex)
kx_check(NAME sm9-sign ARGS sm9 sign -out @WORK@/sm9-new.sig @WORK@/sm9-ps.hex @WORK@/sm9-cs.hex @WORK@/sm9-ibs.txt)
kx_check(NAME sm9-verify ARGS sm9 verify -hid 7 @WORK@/sm9-ps.hex carol@example.org @WORK@/sm9-new.sig
         @WORK@/sm9-ibs.txt MATCH "signature OK")
kx_check(NAME sm9-verify-other-message ARGS sm9 verify -hid 7 @WORK@/sm9-ps.hex carol@example.org
         @WORK@/sm9-new.sig @WORK@/sm9-ibe.txt EXIT 1 MATCH "does not verify")
foreach(c stream ecb cbc)
  kx_check(NAME sm9-encrypt-${c} ARGS sm9 encrypt -c ${c} -out @WORK@/sm9-new-${c}.hex @WORK@/sm9-pe.hex
           carol@example.org @WORK@/sm9-ibe.txt)
  kx_check(NAME sm9-decrypt-${c} ARGS sm9 decrypt -c ${c} @WORK@/sm9-ce.hex carol@example.org
           @WORK@/sm9-new-${c}.hex MATCH "^Chinese IBE standard$")
endforeach()
kx_check(NAME sm9-encrypt-cbc-iv ARGS sm9 encrypt -c cbc -iv 000102030405060708090A0B0C0D0E0F
         -out @WORK@/sm9-new-iv.hex @WORK@/sm9-pe.hex carol@example.org @WORK@/sm9-ibe.txt)
kx_check(NAME sm9-decrypt-cbc-iv ARGS sm9 decrypt -c cbc -iv 000102030405060708090A0B0C0D0E0F @WORK@/sm9-ce.hex
         carol@example.org @WORK@/sm9-new-iv.hex MATCH "^Chinese IBE standard$")

# The spellings of earlier versions still work.
kx_check(NAME sm9-old-spellings-sign ARGS sm9 sign -o @WORK@/sm9-old.sig @WORK@/sm9-ps.hex @WORK@/sm9-cs.hex
         @WORK@/sm9-ibs.txt)
kx_check(NAME sm9-old-spellings-verify ARGS sm9 verify --hid 7 @WORK@/sm9-ps.hex carol@example.org @WORK@/sm9-old.sig
         @WORK@/sm9-ibs.txt MATCH "signature OK")
kx_check(NAME sm9-old-spellings-decrypt ARGS sm9 decrypt -c cbc --iv 000102030405060708090A0B0C0D0E0F
         @WORK@/sm9-ce.hex carol@example.org @WORK@/sm9-new-iv.hex MATCH "^Chinese IBE standard$")

# Master and user keys: mode 0600, never overwritten without -force.
kx_file(NAME sm9-master-mode FILE @WORK@/sm9-ms.hex MODE 600)
kx_file(NAME sm9-user-key-mode FILE @WORK@/sm9-cs.hex MODE 600)
file(COPY_FILE ${WORK}/sm9-ms.hex ${WORK}/sm9-ms-before.hex)
kx_check(NAME sm9-setup-exists ARGS sm9 setup @WORK@/sm9-ms.hex @WORK@/sm9-ps2.hex EXIT 1 MATCH "sm9-ms.hex exists")
kx_file(NAME sm9-setup-exists-kept FILE @WORK@/sm9-ms.hex SAME @WORK@/sm9-ms-before.hex)
kx_check(NAME sm9-keygen-exists ARGS sm9 keygen-enc @WORK@/sm9-me.hex carol@example.org @WORK@/sm9-ce.hex EXIT 1
         MATCH "exists")
file(CREATE_LINK ${WORK}/sm9-ms.hex ${WORK}/sm9-link.hex SYMBOLIC)
kx_check(NAME sm9-keygen-symlink ARGS sm9 keygen-sign -force @WORK@/sm9-ms.hex a @WORK@/sm9-link.hex EXIT 1
         MATCH "symbolic link")
kx_file(NAME sm9-keygen-symlink-kept FILE @WORK@/sm9-ms.hex SAME @WORK@/sm9-ms-before.hex)
kx_check(NAME sm9-setup-force ARGS sm9 setup -force @WORK@/sm9-ms.hex @WORK@/sm9-ps.hex)
kx_check(NAME sm9-keygen-force ARGS sm9 keygen-sign -force -hid 7 @WORK@/sm9-ms.hex carol@example.org
         @WORK@/sm9-cs.hex)
kx_check(NAME sm9-forced-keys-sign ARGS sm9 sign -out @WORK@/sm9-forced.sig @WORK@/sm9-ps.hex @WORK@/sm9-cs.hex
         @WORK@/sm9-ibs.txt)
kx_check(NAME sm9-forced-keys-verify ARGS sm9 verify -hid 7 @WORK@/sm9-ps.hex carol@example.org
         @WORK@/sm9-forced.sig @WORK@/sm9-ibs.txt MATCH "signature OK")
kx_check(NAME sm9-forced-keys-old-signature ARGS sm9 verify -hid 7 @WORK@/sm9-ps.hex carol@example.org
         @WORK@/sm9-new.sig @WORK@/sm9-ibs.txt EXIT 1 MATCH "does not verify")

# Usage and input errors.
kx_check(NAME sm9-no-op ARGS sm9 EXIT 2 MATCH "kx sm9 setup")
kx_check(NAME sm9-bad-cipher ARGS sm9 encrypt -c des @WORK@/sm9-pe.hex a @WORK@/sm9-ibe.txt EXIT 2 MATCH "-c must be")
kx_check(NAME sm9-bad-hid ARGS sm9 keygen-sign -hid 300 @WORK@/sm9-ms.hex a @WORK@/x EXIT 2 MATCH "-hid must be")
kx_check(NAME sm9-bad-key-file ARGS sm9 keygen-sign @WORK@/sm9-bad.hex a @WORK@/x EXIT 1 MATCH "not a master key")
kx_check(NAME sm9-missing-file ARGS sm9 sign @WORK@/nothing.hex @WORK@/sm9-cs.hex @WORK@/sm9-ibs.txt EXIT 1
         MATCH "No such file")
kx_check(NAME sm9-selftest ARGS selftest MATCH "SM9 signature +PASS" "SM9 key exchange +PASS"
         "SM9 key encapsulation +PASS" "SM9 encryption +PASS")
