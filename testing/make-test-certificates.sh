#!/bin/sh
# Makes the certificates the https tests use, in DIR (made when missing):
#   ca.pem                    a private CA, to be trusted through SSL_CERT_FILE
#   server.pem, server.key    signed by that CA for localhost and 127.0.0.1
#   elsewhere.pem, .key       signed by that CA, but for elsewhere.example only
#   self.pem, self.key        self-signed, for localhost and 127.0.0.1
#   other.pem, other.key      another self-signed one, for the same names
# Nothing here is trusted by the machine: the tests point at ca.pem themselves.
set -eu
dir=${1:?usage: make-test-certificates.sh DIR}
mkdir -p "$dir"
cd "$dir"
names="subjectAltName=DNS:localhost,IP:127.0.0.1"
quiet() { "$@" 2>/dev/null >/dev/null; }

quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=Kestrova Test CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=localhost" -keyout server.key -out server.csr
printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" >server.ext
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem
printf 'subjectAltName=DNS:elsewhere.example\n' >elsewhere.ext
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=elsewhere.example" -keyout elsewhere.key -out elsewhere.csr
quiet openssl x509 -req -in elsewhere.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile elsewhere.ext -out elsewhere.pem
for name in self other; do
  quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=localhost/O=Kestrova $name" -keyout "$name.key" -out "$name.pem" -addext "$names"
done
