# SM2 ciphertexts both ways: kx sm2 encrypt -outform der read by openssl
# pkeyutl -decrypt, openssl pkeyutl -encrypt read by kx sm2 decrypt.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(WRITE ${WORK}/msg.txt "encryption standard")

rt_begin("kx sm2 encrypt -outform der -> openssl pkeyutl -decrypt" "kx -> openssl" "sm2")
step(COMMAND kx genkey sm2 -out kx.pem)
step(COMMAND kx pkey -in kx.pem -pubout -out kx.pub)
foreach(layout c1c3c2 c1c2c3)
  step(COMMAND kx sm2 encrypt -key kx.pub -layout ${layout} -outform der -out kx-${layout}.der msg.txt)
  step(COMMAND openssl pkeyutl -decrypt -inkey kx.pem -in kx-${layout}.der MATCH "^encryption standard$")
endforeach()
rt_end()

rt_begin("openssl pkeyutl -encrypt -> kx sm2 decrypt (detected, -inform der)" "openssl -> kx" "sm2")
step(COMMAND openssl genpkey -algorithm SM2 -out os.pem)
step(COMMAND openssl pkey -in os.pem -pubout -out os.pub)
step(COMMAND openssl pkeyutl -encrypt -pubin -inkey os.pub -in msg.txt -out os.der)
step(COMMAND kx sm2 decrypt -key os.pem os.der MATCH "^encryption standard$")
step(COMMAND kx sm2 decrypt -key os.pem -inform der os.der MATCH "^encryption standard$")
step(COMMAND kx sm2 decrypt -key kx.pem os.der EXIT 1 MATCH "decryption failed")
step(COMMAND kx sm2 decrypt -key os.pem -inform der msg.txt EXIT 1 MATCH "not a DER SM2 ciphertext")
rt_end()

rt_finish()
