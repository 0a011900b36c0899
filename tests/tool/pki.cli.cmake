# kx asn1parse: the element tree of DER and PEM input.
set(tree_hex "3010020105060355040 30C024869A0020500")
file(WRITE ${WORK}/tree.hex "${tree_hex}")
execute_process(COMMAND ${KX} hex -d INPUT_FILE ${WORK}/tree.hex OUTPUT_FILE ${WORK}/tree.der)
file(WRITE ${WORK}/tree.pem "-----BEGIN TEST-----\nMBACAQUGA1UE\nAwwCSGmgAgUA\n-----END TEST-----\n")
file(WRITE ${WORK}/bare.b64 "MBACAQUGA1UEAwwCSGmgAgUA\n")
file(WRITE ${WORK}/bad.pem "-----BEGIN TEST-----\nMBAC*QUGA1UE\n-----END TEST-----\n")
file(WRITE ${WORK}/cut.hex "300402010506")
execute_process(COMMAND ${KX} hex -d INPUT_FILE ${WORK}/cut.hex OUTPUT_FILE ${WORK}/cut.der)

set(tree_lines
    "^    0:d=0  hl=2 l=  16 cons: SEQUENCE\n"
    "    2:d=1  hl=2 l=   1 prim: INTEGER           :05\n"
    "    5:d=1  hl=2 l=   3 prim: OBJECT            :commonName\n"
    "   10:d=1  hl=2 l=   2 prim: UTF8STRING        :Hi\n"
    "   14:d=1  hl=2 l=   2 cons: cont \\[ 0 \\]\n"
    "   16:d=2  hl=2 l=   0 prim: NULL\n$")
string(CONCAT tree_out ${tree_lines})

kx_check(NAME asn1parse-der ARGS asn1parse -inform der -in @WORK@/tree.der MATCH "${tree_out}")
kx_check(NAME asn1parse-pem ARGS asn1parse -in @WORK@/tree.pem MATCH "${tree_out}")
kx_check(NAME asn1parse-stdin-base64 ARGS asn1parse INPUT @WORK@/bare.b64 MATCH "${tree_out}")
# The BEGIN and END lines of a PEM block carry the same label, and the END
# line is there; text before the block is ignored.
file(WRITE ${WORK}/other-end.pem "-----BEGIN TEST-----\nMBACAQUGA1UE\nAwwCSGmgAgUA\n-----END OTHER-----\n")
file(WRITE ${WORK}/no-end.pem "-----BEGIN TEST-----\nMBACAQUGA1UE\nAwwCSGmgAgUA\n")
file(WRITE ${WORK}/preamble.pem
     "Certificate:\n  some text\n-----BEGIN TEST-----\nMBACAQUGA1UE\nAwwCSGmgAgUA\n-----END TEST-----\n")
kx_check(NAME asn1parse-pem-labels-differ ARGS asn1parse -in @WORK@/other-end.pem EXIT 1
         MATCH "END line does not match its BEGIN line")
kx_check(NAME asn1parse-pem-no-end ARGS asn1parse -in @WORK@/no-end.pem EXIT 1 MATCH "no END line")
kx_check(NAME asn1parse-pem-preamble ARGS asn1parse @WORK@/preamble.pem MATCH "${tree_out}")
kx_check(NAME asn1parse-bad-pem ARGS asn1parse -in @WORK@/bad.pem EXIT 1 MATCH "invalid PEM")
kx_check(NAME asn1parse-malformed ARGS asn1parse -inform der -in @WORK@/cut.der EXIT 1
         MATCH "INTEGER +:05\n" MATCH "malformed element at offset 5")
kx_check(NAME asn1parse-bad-form ARGS asn1parse -inform txt -in @WORK@/tree.der EXIT 2 MATCH "der or pem")
kx_check(NAME asn1parse-missing ARGS asn1parse -in @WORK@/none.der EXIT 1 MATCH "No such file")
kx_check(NAME pki-selftest ARGS selftest MATCH "DER encodings +PASS")
