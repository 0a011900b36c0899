# kx genkey, kx sign, kx verify.
file(WRITE ${WORK}/message.txt "a message to be signed")
file(WRITE ${WORK}/other.txt "another message")
file(WRITE ${WORK}/short.key "not a key record")
file(WRITE ${WORK}/empty.txt "")

kx_check(NAME genkey-p256 ARGS genkey p256 -text
         MATCH "type: 0x103\nkeyLen: 32\nx: [0-9A-F]+\ny: [0-9A-F]+\nd: [0-9A-F]+\n$")
kx_check(NAME genkey-rsa1024 ARGS genkey rsa1024 -text MATCH "type: 0x001\nkeyLen: 128\ne: 00010001\nn: [0-9A-F]+\n"
         MATCH "qInv: [0-9A-F]+\n$")
kx_check(NAME genkey-sm2 ARGS genkey sm2 -text MATCH "type: 0x002\nkeyLen: 32\n")
kx_check(NAME genkey-unknown ARGS genkey rsa3072 EXIT 2 MATCH "unknown key type")
kx_check(NAME genkey-no-type ARGS genkey EXIT 2)

foreach(alg p256 p521 secp224k1 rsa1024)
  kx_check(NAME genkey-${alg}-out ARGS genkey ${alg} -out @WORK@/${alg}.key MATCH "^$")
  kx_check(NAME sign-${alg} ARGS sign -key @WORK@/${alg}.key -a sha384 -out @WORK@/${alg}.sig @WORK@/message.txt)
  kx_check(NAME verify-${alg} ARGS verify -key @WORK@/${alg}.key -a sha384 -sig @WORK@/${alg}.sig @WORK@/message.txt
           MATCH "Verified OK")
  kx_check(NAME verify-${alg}-other-message ARGS verify -key @WORK@/${alg}.key -a sha384 -sig @WORK@/${alg}.sig
           @WORK@/other.txt EXIT 1 MATCH "Verification failure")
  kx_check(NAME verify-${alg}-other-digest ARGS verify -key @WORK@/${alg}.key -a sha256 -sig @WORK@/${alg}.sig
           @WORK@/message.txt EXIT 1 MATCH "Verification failure")
endforeach()

# SM2 keys go through the same dispatcher (SM3 over Z || message, the default
# identity), so `kx sm2` verifies what `kx sign` made and the other way round.
kx_check(NAME genkey-sm2-out ARGS genkey sm2 -out @WORK@/sm2.key MATCH "^$")
kx_check(NAME sign-sm2 ARGS sign -key @WORK@/sm2.key -out @WORK@/sm2.sig @WORK@/message.txt MATCH "^$")
kx_check(NAME verify-sm2 ARGS verify -key @WORK@/sm2.key -sig @WORK@/sm2.sig @WORK@/message.txt MATCH "Verified OK")
kx_check(NAME verify-sm2-other-message ARGS verify -key @WORK@/sm2.key -sig @WORK@/sm2.sig -in @WORK@/other.txt
         EXIT 1 MATCH "Verification failure")
kx_check(NAME verify-sm2-by-sm2-command ARGS sm2 verify -key @WORK@/sm2.key -sig @WORK@/sm2.sig @WORK@/message.txt
         MATCH "Verified OK")
kx_check(NAME sm2-sign-for-verify ARGS sm2 sign -key @WORK@/sm2.key -out @WORK@/sm2-cmd.sig @WORK@/message.txt)
kx_check(NAME verify-sm2-command-signature ARGS verify -key @WORK@/sm2.key -a sm3 -sig @WORK@/sm2-cmd.sig
         @WORK@/message.txt MATCH "Verified OK")
kx_check(NAME sign-sm2-other-digest ARGS sign -key @WORK@/sm2.key -a sha256 @WORK@/message.txt EXIT 2
         MATCH "SM2 keys sign with sm3")

# Private keys: new files of mode 0600; an existing file is replaced only with
# -force, and a symbolic link is never written through.
kx_file(NAME genkey-mode FILE @WORK@/p256.key MODE 600)
file(COPY_FILE ${WORK}/p256.key ${WORK}/p256-before.key)
kx_check(NAME genkey-exists ARGS genkey p256 -out @WORK@/p256.key EXIT 1 MATCH "p256.key exists \\(-force")
kx_file(NAME genkey-exists-kept FILE @WORK@/p256.key SAME @WORK@/p256-before.key)
file(WRITE ${WORK}/victim.txt "not to be overwritten")
file(CHMOD ${WORK}/victim.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CREATE_LINK ${WORK}/victim.txt ${WORK}/link.key SYMBOLIC)
file(CREATE_LINK ${WORK}/absent.txt ${WORK}/dangling.key SYMBOLIC)
foreach(force "" -force)
  kx_check(NAME genkey-symlink${force} ARGS genkey p256 -out @WORK@/link.key ${force} EXIT 1 MATCH "symbolic link")
  kx_check(NAME genkey-dangling-symlink${force} ARGS genkey p256 -out @WORK@/dangling.key ${force} EXIT 1
           MATCH "symbolic link")
endforeach()
kx_file(NAME genkey-symlink-target-kept FILE @WORK@/victim.txt MODE 644)
kx_file(NAME genkey-dangling-target-absent FILE @WORK@/absent.txt ABSENT)
file(READ ${WORK}/victim.txt victim)
if(NOT victim STREQUAL "not to be overwritten")
  message(SEND_ERROR "FAIL genkey-symlink: the link's target was written")
endif()
file(CHMOD ${WORK}/p256.key PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
kx_check(NAME genkey-force ARGS genkey p256 -out @WORK@/p256.key -force MATCH "^$")
kx_file(NAME genkey-force-mode FILE @WORK@/p256.key MODE 600)
kx_check(NAME genkey-force-new-key ARGS sign -key @WORK@/p256.key -a sha384 -out @WORK@/p256-new.sig
         @WORK@/message.txt)
kx_check(NAME genkey-force-replaced ARGS verify -key @WORK@/p256-before.key -a sha384 -sig @WORK@/p256-new.sig
         @WORK@/message.txt EXIT 1 MATCH "Verification failure")

kx_check(NAME sign-hex-to-stdout ARGS sign -key @WORK@/p256.key @WORK@/message.txt MATCH "^[0-9a-f]+\n$")
kx_check(NAME sign-rsa-sm3 ARGS sign -key @WORK@/rsa1024.key -a sm3 @WORK@/message.txt EXIT 1 MATCH "no DigestInfo")
kx_check(NAME sign-unknown-digest ARGS sign -key @WORK@/p256.key -a whirlpool @WORK@/message.txt EXIT 2)
kx_check(NAME sign-not-a-key ARGS sign -key @WORK@/short.key @WORK@/message.txt EXIT 1 MATCH "not a key in PEM or DER")
kx_check(NAME sign-no-key ARGS sign @WORK@/message.txt EXIT 2)
kx_check(NAME sign-empty-message ARGS sign -key @WORK@/p256.key @WORK@/empty.txt EXIT 1 MATCH "non-empty")
kx_check(NAME sign-input-twice ARGS sign -key @WORK@/p256.key -in @WORK@/message.txt @WORK@/other.txt EXIT 2
         MATCH "given twice")
kx_check(NAME verify-not-der ARGS verify -key @WORK@/p256.key -sig @WORK@/message.txt @WORK@/message.txt
         EXIT 1 MATCH "not a DER signature")
kx_check(NAME verify-short-signature ARGS verify -key @WORK@/p256.key -raw -sig @WORK@/message.txt @WORK@/message.txt
         EXIT 1 MATCH "not 64 bytes")
kx_check(NAME verify-no-sig ARGS verify -key @WORK@/p256.key @WORK@/message.txt EXIT 2)

kx_check(NAME selftest-asym ARGS selftest MATCH "big numbers +PASS" MATCH "RSA-1024 +PASS"
         MATCH "ECDSA P-521 +PASS" MATCH "SM2 signature equations +PASS" NOMATCH "FAIL")

# Key files: PKCS#8 PEM by default, the other forms on request, and kx pkey
# between them; every form reads back as the same key.
kx_check(NAME genkey-pem-stdout ARGS genkey p256
         MATCH "^-----BEGIN PRIVATE KEY-----\n[A-Za-z0-9+/=\n]+-----END PRIVATE KEY-----\n$")
kx_check(NAME genkey-bad-outform ARGS genkey p256 -outform jwk EXIT 2 MATCH "-outform must be pem, der or record")
kx_check(NAME pkey-key-pem ARGS genkey secp256k1 -out @WORK@/conv.pem MATCH "^$")
# form | kx pkey options
foreach(case "der|-outform der" "record|-outform record" "pub|-pubout" "pubder|-pubout -outform der"
             "pubrec|-pubout -outform record")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 form)
  list(GET case 1 opts)
  separate_arguments(opts)
  kx_check(NAME pkey-to-${form} ARGS pkey ${opts} -out @WORK@/conv.${form} @WORK@/conv.pem MATCH "^$")
endforeach()
kx_file(NAME pkey-private-mode FILE @WORK@/conv.der MODE 600)
file(READ ${WORK}/conv.pub pub)
if(NOT pub MATCHES "^-----BEGIN PUBLIC KEY-----\n")
  message(SEND_ERROR "FAIL pkey-pubout-pem: ${pub}")
endif()
kx_check(NAME pkey-der-back ARGS pkey -in @WORK@/conv.der -out @WORK@/conv-der.pem)
kx_file(NAME pkey-der-same FILE @WORK@/conv-der.pem SAME @WORK@/conv.pem)
kx_check(NAME pkey-record-back ARGS pkey -in @WORK@/conv.record -out @WORK@/conv-record.pem)
kx_file(NAME pkey-record-same FILE @WORK@/conv-record.pem SAME @WORK@/conv.pem)
foreach(form pubder pubrec)
  kx_check(NAME pkey-${form}-back ARGS pkey @WORK@/conv.${form} -out @WORK@/conv-${form}.pub)
  kx_file(NAME pkey-${form}-same FILE @WORK@/conv-${form}.pub SAME @WORK@/conv.pub)
endforeach()
kx_check(NAME pkey-exists ARGS pkey -out @WORK@/conv.der -outform der @WORK@/conv.pem EXIT 1 MATCH "exists")
kx_check(NAME sign-with-pem ARGS sign -key @WORK@/conv.pem -out @WORK@/conv.sig @WORK@/message.txt)
foreach(form pem der record pub pubder pubrec)
  set(file @WORK@/conv.${form})
  kx_check(NAME verify-with-${form} ARGS verify -key ${file} -sig @WORK@/conv.sig @WORK@/message.txt
           MATCH "Verified OK")
endforeach()
kx_check(NAME sign-with-public-key ARGS sign -key @WORK@/conv.pub @WORK@/message.txt EXIT 1
         MATCH "a public key; this needs the private key")

# What the reader refuses, and why.
file(WRITE ${WORK}/request.pem "-----BEGIN CERTIFICATE REQUEST-----\nMAA=\n-----END CERTIFICATE REQUEST-----\n")
file(WRITE ${WORK}/legacy.pem "-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nMAA=\n-----END EC PRIVATE KEY-----\n")
file(WRITE ${WORK}/cut.pem "-----BEGIN PRIVATE KEY-----\nMAA=\n")
file(WRITE ${WORK}/bad-pkcs8.pem "-----BEGIN PRIVATE KEY-----\nMAMCAQA=\n-----END PRIVATE KEY-----\n")
file(WRITE ${WORK}/bad-pass.txt "")
# file | what kx says
foreach(case "request.pem|holds no key this tool reads" "legacy.pem|encrypted the traditional way"
             "cut.pem|no END line" "bad-pkcs8.pem|not a PKCS#8 private key this tool reads")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 file)
  list(GET case 1 why)
  kx_check(NAME pkey-refuses-${file} ARGS pkey @WORK@/${file} EXIT 1 MATCH "${why}")
endforeach()
kx_check(NAME pkey-passout ARGS pkey -passout pass:pw -out @WORK@/conv-enc.pem @WORK@/conv.pem)
kx_check(NAME pkey-passout-back ARGS pkey -pass pass:pw -out @WORK@/conv-dec.pem @WORK@/conv-enc.pem)
kx_file(NAME pkey-passout-same FILE @WORK@/conv-dec.pem SAME @WORK@/conv.pem)
kx_check(NAME pkey-passout-record ARGS pkey -passout pass:pw -outform record @WORK@/conv.pem EXIT 1
         MATCH "not the key record")
kx_check(NAME pkey-bad-pass-spelling ARGS pkey -pass secret @WORK@/conv.pem EXIT 1 MATCH "pass:TEXT, env:VARIABLE")
kx_check(NAME pkey-pass-env-unset ARGS pkey -pass env:KX_NO_SUCH_VARIABLE @WORK@/conv.pem EXIT 1 MATCH "not set")
