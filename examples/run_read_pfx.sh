#!/bin/sh
# Runs example_read_pfx on a PKCS#12 file made here with openssl: an RSA key
# and a self-signed certificate, exported with a password. Exits 77 (the
# test is skipped) when openssl is not installed.
# Usage: run_read_pfx.sh EXAMPLE WORKDIR
set -eu
example=$1
work=$2
if ! command -v openssl >/dev/null 2>&1; then
    echo "openssl not found: example.read_pfx skipped"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/C=CN/O=Example/CN=Alice" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -name alice \
    -passout pass:example-password -out "$work/alice.p12"
"$example" "$work/alice.p12" example-password
