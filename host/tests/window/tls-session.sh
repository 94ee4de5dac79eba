#!/usr/bin/env bash
# Runs a command in a private mount namespace where the machine trusts one
# more certificate authority, made for the run, and where the name
# kestrova-test.localdomain means 127.0.0.1. Both are copies bound over
# /etc/ssl/certs/ca-certificates.crt and /etc/hosts inside the namespace only,
# so OpenSSL (the host) and GnuTLS (the web view) see them and the machine's
# own files never change. The certificates are in KESTROVA_TLS_DIR:
#
#   ca.pem                 the run's authority
#   named.pem, named.key   kestrova-test.localdomain and 127.0.0.1, by the authority
#   self.pem, self.key     127.0.0.1, self-signed
#   other.pem, other.key   127.0.0.1, self-signed, a different key
#
#   host/tests/window/tls-session.sh node host/tests/window/tls.mjs <app>
set -euo pipefail
if [ -z "${KESTROVA_IN_TLS_SESSION:-}" ]; then
  # As root a mount namespace will do; anyone else gets one inside a user
  # namespace of their own, where they may bind files too.
  namespace=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "tls-session.sh: needs a private mount namespace (${namespace[*]})" >&2
    exit 1
  fi
  exec env KESTROVA_IN_TLS_SESSION=1 "${namespace[@]}" -- "$0" "$@"
fi

KESTROVA_TLS_DIR=$(mktemp -d)
export KESTROVA_TLS_DIR
trap 'rm -rf "$KESTROVA_TLS_DIR"' EXIT
cd "$KESTROVA_TLS_DIR"

quiet() { "$@" >/dev/null 2>&1; }
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=Kestrova Test Authority" -keyout ca.key -out ca.pem
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=kestrova-test.localdomain" -keyout named.key -out named.csr
printf 'subjectAltName=DNS:kestrova-test.localdomain,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >named.ext
quiet openssl x509 -req -in named.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile named.ext -out named.pem
for name in self other; do
  quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=Kestrova Test ($name)" -addext "subjectAltName=IP:127.0.0.1" -keyout $name.key -out $name.pem
done

cat /etc/ssl/certs/ca-certificates.crt ca.pem >bundle.crt
mount --bind bundle.crt /etc/ssl/certs/ca-certificates.crt
{
  cat /etc/hosts
  echo "127.0.0.1 kestrova-test.localdomain"
} >hosts
mount --bind hosts /etc/hosts

cd - >/dev/null
"$@"
