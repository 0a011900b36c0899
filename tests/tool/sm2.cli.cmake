# kx sm2 keygen | sign | verify | encrypt | decrypt | exchange.
file(WRITE ${WORK}/sm2-msg.txt "message digest")
file(WRITE ${WORK}/sm2-other.txt "message digesT")
# The key of the standard's examples, as hex fields (the private key alone).
file(WRITE ${WORK}/sm2-annex.key "d: 3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8\n")
file(WRITE ${WORK}/sm2-annex.sig
  "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
  "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA\n")
set(sm2_c1 "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0")
set(sm2_c3 "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766")
set(sm2_c2 "21886CA989CA9C7D58087307CA93092D651EFA")
file(WRITE ${WORK}/sm2-annex-c1c3c2.hex "${sm2_c1}${sm2_c3}${sm2_c2}\n")
file(WRITE ${WORK}/sm2-annex-c1c2c3.hex "${sm2_c1}${sm2_c2}${sm2_c3}\n")
file(WRITE ${WORK}/sm2-bad.key "x: 00\n")

kx_check(NAME sm2-keygen ARGS sm2 keygen MATCH "^d: [0-9A-F]+\nx: [0-9A-F]+\ny: [0-9A-F]+\n$")
kx_check(NAME sm2-keygen-a ARGS sm2 keygen -out @WORK@/sm2-a.key MATCH "^$")
kx_check(NAME sm2-keygen-b ARGS sm2 keygen -out @WORK@/sm2-b.key MATCH "^$")
kx_check(NAME sm2-no-op ARGS sm2 EXIT 2 MATCH "usage:")

# The published signature and ciphertexts.
kx_check(NAME sm2-verify-annex ARGS sm2 verify -key @WORK@/sm2-annex.key -raw -sig @WORK@/sm2-annex.sig
         @WORK@/sm2-msg.txt MATCH "Verified OK")
kx_check(NAME sm2-verify-annex-other ARGS sm2 verify -key @WORK@/sm2-annex.key -raw -sig @WORK@/sm2-annex.sig
         @WORK@/sm2-other.txt EXIT 1 MATCH "Verification failure")
foreach(layout c1c3c2 c1c2c3)
  kx_check(NAME sm2-decrypt-annex-${layout} ARGS sm2 decrypt -key @WORK@/sm2-annex.key
           @WORK@/sm2-annex-${layout}.hex MATCH "^encryption standard$")
  kx_check(NAME sm2-decrypt-annex-stated-${layout} ARGS sm2 decrypt -key @WORK@/sm2-annex.key -layout ${layout}
           @WORK@/sm2-annex-${layout}.hex MATCH "^encryption standard$")
endforeach()
kx_check(NAME sm2-decrypt-annex-wrong-layout ARGS sm2 decrypt -key @WORK@/sm2-annex.key -layout c1c2c3
         @WORK@/sm2-annex-c1c3c2.hex EXIT 1 MATCH "decryption failed")

# Round trips with fresh keys (record files).
kx_check(NAME sm2-sign ARGS sm2 sign -key @WORK@/sm2-a.key -out @WORK@/sm2-a.sig @WORK@/sm2-msg.txt MATCH "^$")
kx_check(NAME sm2-verify ARGS sm2 verify -key @WORK@/sm2-a.key -sig @WORK@/sm2-a.sig @WORK@/sm2-msg.txt
         MATCH "Verified OK")
kx_check(NAME sm2-verify-other-key ARGS sm2 verify -key @WORK@/sm2-b.key -sig @WORK@/sm2-a.sig @WORK@/sm2-msg.txt
         EXIT 1 MATCH "Verification failure")
kx_check(NAME sm2-sign-hex ARGS sm2 sign -key @WORK@/sm2-a.key @WORK@/sm2-msg.txt MATCH "^[0-9A-F]+\n$")
foreach(layout c1c3c2 c1c2c3)
  kx_check(NAME sm2-encrypt-${layout} ARGS sm2 encrypt -key @WORK@/sm2-b.key -layout ${layout}
           -out @WORK@/sm2-${layout}.bin @WORK@/sm2-msg.txt MATCH "^$")
  kx_check(NAME sm2-decrypt-${layout} ARGS sm2 decrypt -key @WORK@/sm2-b.key @WORK@/sm2-${layout}.bin
           MATCH "^message digest$")
  kx_check(NAME sm2-decrypt-${layout}-other-key ARGS sm2 decrypt -key @WORK@/sm2-a.key @WORK@/sm2-${layout}.bin
           EXIT 1 MATCH "decryption failed")
endforeach()
kx_check(NAME sm2-encrypt-hex ARGS sm2 encrypt -key @WORK@/sm2-b.key @WORK@/sm2-msg.txt MATCH "^[0-9A-F]+\n$")

kx_check(NAME sm2-exchange ARGS sm2 exchange -key @WORK@/sm2-a.key -peer @WORK@/sm2-b.key -id alice -peerid bob
         MATCH "RA: [0-9A-F]+\nRB: [0-9A-F]+\nkey: [0-9A-F]+\n$")
kx_check(NAME sm2-exchange-old-spellings ARGS sm2 exchange -key @WORK@/sm2-a.key -peer @WORK@/sm2-b.key -ida alice
         -idb bob MATCH "key: [0-9A-F]+")
kx_check(NAME sm2-exchange-hex-fields ARGS sm2 exchange -key @WORK@/sm2-annex.key -peer @WORK@/sm2-a.key
         MATCH "key: [0-9A-F]+")

# The signer's identity enters Z; an empty message signs SM3(Z).
kx_check(NAME sm2-sign-id ARGS sm2 sign -key @WORK@/sm2-a.key -id alice@example.org -out @WORK@/sm2-id.sig
         -in @WORK@/sm2-msg.txt)
kx_check(NAME sm2-verify-id ARGS sm2 verify -key @WORK@/sm2-a.key -id alice@example.org -sig @WORK@/sm2-id.sig
         @WORK@/sm2-msg.txt MATCH "Verified OK")
kx_check(NAME sm2-verify-default-id ARGS sm2 verify -key @WORK@/sm2-a.key -sig @WORK@/sm2-id.sig @WORK@/sm2-msg.txt
         EXIT 1 MATCH "Verification failure")
file(WRITE ${WORK}/sm2-empty.txt "")
kx_check(NAME sm2-sign-empty ARGS sm2 sign -key @WORK@/sm2-a.key -out @WORK@/sm2-empty.sig @WORK@/sm2-empty.txt)
kx_check(NAME sm2-verify-empty ARGS sm2 verify -key @WORK@/sm2-a.key -sig @WORK@/sm2-empty.sig -
         INPUT @WORK@/sm2-empty.txt MATCH "Verified OK")

# Signing and verifying stream the message.
kx_bounded(NAME sm2-sign-streams FROM "cat /dev/zero" ARGS sm2 sign -key @WORK@/sm2-a.key -out @WORK@/sm2-big.sig
           BYTES 0)
kx_bounded(NAME sm2-verify-streams FROM "cat /dev/zero" ARGS sm2 verify -key @WORK@/sm2-a.key -sig @WORK@/sm2-big.sig
           BYTES 12)

# Key files: mode 0600, never overwritten without -force.
kx_file(NAME sm2-keygen-mode FILE @WORK@/sm2-a.key MODE 600)
kx_check(NAME sm2-keygen-exists ARGS sm2 keygen -out @WORK@/sm2-a.key EXIT 1 MATCH "exists")
kx_check(NAME sm2-keygen-still-a ARGS sm2 verify -key @WORK@/sm2-a.key -sig @WORK@/sm2-a.sig @WORK@/sm2-msg.txt
         MATCH "Verified OK")
file(CREATE_LINK ${WORK}/sm2-a.key ${WORK}/sm2-link.key SYMBOLIC)
kx_check(NAME sm2-keygen-symlink ARGS sm2 keygen -out @WORK@/sm2-link.key -force EXIT 1 MATCH "symbolic link")
kx_check(NAME sm2-keygen-force ARGS sm2 keygen -out @WORK@/sm2-b.key -force MATCH "^$")
kx_file(NAME sm2-keygen-force-mode FILE @WORK@/sm2-b.key MODE 600)

# Refusals.
kx_check(NAME sm2-sign-no-key ARGS sm2 sign @WORK@/sm2-msg.txt EXIT 2 MATCH "-key")
kx_check(NAME sm2-sign-bad-key ARGS sm2 sign -key @WORK@/sm2-bad.key @WORK@/sm2-msg.txt EXIT 1 MATCH "not a key in PEM")
kx_check(NAME sm2-genkey-p256 ARGS genkey p256 -out @WORK@/sm2-p256.key MATCH "^$")
kx_check(NAME sm2-sign-not-sm2 ARGS sm2 sign -key @WORK@/sm2-p256.key @WORK@/sm2-msg.txt EXIT 1 MATCH "not an SM2 key")
kx_check(NAME sm2-encrypt-bad-layout ARGS sm2 encrypt -key @WORK@/sm2-b.key -layout c2c1c3 @WORK@/sm2-msg.txt EXIT 2)
kx_check(NAME sm2-decrypt-short ARGS sm2 decrypt -key @WORK@/sm2-b.key @WORK@/sm2-msg.txt EXIT 1
         MATCH "not an SM2 ciphertext")
kx_check(NAME sm2-verify-no-sig ARGS sm2 verify -key @WORK@/sm2-a.key @WORK@/sm2-msg.txt EXIT 2)

kx_check(NAME selftest-sm2 ARGS selftest MATCH "SM2 signature +PASS" MATCH "SM2 encryption +PASS"
         MATCH "SM2 key exchange +PASS" MATCH "public-key dispatch +PASS" NOMATCH "FAIL")

# DER signatures by default, r || s with -raw; DER ciphertexts on request,
# detected when decrypting.
kx_check(NAME sm2-sign-raw ARGS sm2 sign -key @WORK@/sm2-a.key -raw -out @WORK@/sm2-raw.sig @WORK@/sm2-msg.txt)
kx_check(NAME sm2-verify-raw ARGS sm2 verify -key @WORK@/sm2-a.key -raw -sig @WORK@/sm2-raw.sig @WORK@/sm2-msg.txt
         MATCH "Verified OK")
kx_check(NAME sm2-verify-raw-as-der ARGS sm2 verify -key @WORK@/sm2-a.key -sig @WORK@/sm2-raw.sig @WORK@/sm2-msg.txt
         EXIT 1 MATCH "not a DER signature")
kx_check(NAME sm2-sign-der-hex ARGS sm2 sign -key @WORK@/sm2-a.key @WORK@/sm2-msg.txt MATCH "^30[0-9A-F]+\n$")
foreach(layout c1c3c2 c1c2c3)
  kx_check(NAME sm2-encrypt-der-${layout} ARGS sm2 encrypt -key @WORK@/sm2-b.key -layout ${layout} -outform der
           -out @WORK@/sm2-${layout}.der @WORK@/sm2-msg.txt MATCH "^$")
  kx_check(NAME sm2-decrypt-der-${layout} ARGS sm2 decrypt -key @WORK@/sm2-b.key @WORK@/sm2-${layout}.der
           MATCH "^message digest$")
endforeach()
kx_check(NAME sm2-decrypt-inform-der ARGS sm2 decrypt -key @WORK@/sm2-b.key -inform der @WORK@/sm2-c1c3c2.der
         MATCH "^message digest$")
kx_check(NAME sm2-decrypt-raw-as-der ARGS sm2 decrypt -key @WORK@/sm2-b.key -inform der @WORK@/sm2-c1c3c2.bin
         EXIT 1 MATCH "not a DER SM2 ciphertext")
kx_check(NAME sm2-encrypt-bad-outform ARGS sm2 encrypt -key @WORK@/sm2-b.key -outform pem @WORK@/sm2-msg.txt EXIT 2)
