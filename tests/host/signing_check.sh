#!/usr/bin/env bash
# A bootstrap made by `packboot build` can be signed afterwards with
# osslsigncode and the signature verifies; packboot refuses to rebuild a
# signed file (the signature would no longer match) unless told to strip
# it, and the stripped output carries no certificate.
#   signing_check.sh PACKBOOT STUB SAMPLES_DIR WORK_DIR
set -u
check=signing_check
. "$(dirname "$0")/tool_check_lib.sh"

# A throwaway self-signed code-signing certificate.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Packboot Test Publisher" \
  -addext "extendedKeyUsage=codeSigning" -keyout key.pem -out cert.pem >/dev/null 2>&1 || {
  echo "signing_check: openssl could not make a certificate"; exit 1; }

expect 0 '' "$packboot" build --stub "$stub" --install "$installer" --settings "$samples/Settings" \
  --logo "$samples/logo.bmp" --pack "$samples/pack1.bin" -o out.exe
expect 0 '^signature: none$' "$packboot" list out.exe
expect 0 '' osslsigncode sign -certs cert.pem -key key.pem -n "Packboot test" -in out.exe -out signed.exe
expect 0 'Signature verification: ok' osslsigncode verify -CAfile cert.pem -in signed.exe
# The signed file is still a readable bootstrap with sound payloads.
expect 0 '3 packed payloads ok, 0 bad; 1 numbered pack' "$packboot" verify signed.exe
expect 0 '^signature: signed by CN=Packboot Test Publisher, .*; the signature covers this file' "$packboot" list signed.exe
# The signed file's payloads all match the digests build recorded.
expect 0 '^[0-9]+ payloads match the digests build recorded$' "$packboot" verify signed.exe
# One byte changed inside its pack: the signature no longer verifies, and
# packboot's verify names the pack (the block checks alone pass it).
python3 - signed.exe "$samples/pack1.bin" damaged.exe <<'PY' || fail=1
import sys
data = bytearray(open(sys.argv[1], "rb").read())
pack = open(sys.argv[2], "rb").read()
at = data.find(pack)
if at < 0:
    sys.exit("signing_check: the pack is not in the signed file")
data[at + len(pack) // 2] ^= 0x01
open(sys.argv[3], "wb").write(data)
PY
expect 1 'bad pack PACK1 in .*damaged\.exe: its bytes differ from the SHA-256 build recorded' \
  "$packboot" verify damaged.exe
expect 1 'bad pack PACK1' "$packboot" list --check damaged.exe
expect 1 'MISMATCH|[Ff]ailed' osslsigncode verify -CAfile cert.pem -in damaged.exe
# The sample bootstrap, made by packboot build too, has every payload
# matched against its record.
bootstrap=$(dirname "$stub")/bootstrap.exe
expect 0 '^5 payloads match the digests build recorded$' "$packboot" verify "$bootstrap"
# A bootstrap without the record (out.exe with the record's name and text
# replaced, as another tool would leave a resource of its own) fails the
# check, saying why, unless the publisher accepts it with
# --allow-unrecorded: it then verifies, and says its packs were not
# checked; signed, the same.
python3 - out.exe recordless.exe <<'PY' || fail=1
import sys
data = bytearray(open(sys.argv[1], "rb").read())
for old, new in (("PACKBOOTDIGESTS".encode("utf-16-le"), "OTHERTOOLSTEXTS".encode("utf-16-le")),
                 (b"Packboot payload digests 1\n", b"Another tool's own text 1\n\n")):
    at = data.find(old)
    if at < 0 or len(old) != len(new):
        sys.exit("signing_check: no digest record in out.exe")
    data[at:at + len(old)] = new
open(sys.argv[2], "wb").write(data)
PY
expect 1 'no payload digest record.*--allow-unrecorded' "$packboot" verify recordless.exe
expect 0 '^packs not checked: ' "$packboot" verify --allow-unrecorded recordless.exe
expect 0 '^payload digests: none' "$packboot" list recordless.exe
expect 0 '' osslsigncode sign -certs cert.pem -key key.pem -in recordless.exe -out old-signed.exe
expect 0 '^packs not checked: ' "$packboot" verify --allow-unrecorded old-signed.exe
# A record whose name lost one byte is damaged, not absent: the check fails
# whatever is given.
python3 - out.exe near.exe <<'PY' || fail=1
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find("PACKBOOTDIGESTS".encode("utf-16-le"))
if at < 0:
    sys.exit("signing_check: no digest record name in out.exe")
data[at:at + 2] = "Q".encode("utf-16-le")
open(sys.argv[2], "wb").write(data)
PY
expect 1 'digest record is damaged.*QACKBOOTDIGESTS' "$packboot" verify --allow-unrecorded near.exe
# Rebuilding it: refused, with the reason and the way out.
expect 1 'signed.*does not survive.*--strip-signature' \
  "$packboot" build --stub signed.exe --install "$installer" --settings "$samples/Settings" -o again.exe
[ -e again.exe ] && { echo "signing_check: a refused build left again.exe"; fail=1; }
expect 0 '' "$packboot" build --stub signed.exe --strip-signature --install "$installer" \
  --settings "$samples/Settings" -o stripped.exe
expect 1 'No signature found|no signature|MISMATCH|Failed' osslsigncode verify -CAfile cert.pem -in stripped.exe
# And the stripped output can be signed again.
expect 0 '' osslsigncode sign -certs cert.pem -key key.pem -in stripped.exe -out resigned.exe
expect 0 'Signature verification: ok' osslsigncode verify -CAfile cert.pem -in resigned.exe
[ $fail = 0 ] && echo "signing_check: ok"
exit $fail
