#!/usr/bin/env bash
# The run mode a bootstrap is built for: `build --pass-through` (or the
# project key pass-through = true) writes the run-mode resource, list and
# list --json show the mode, verify fails a file whose run-mode resource
# was changed, renamed or dropped, a bootstrap used as a stub does not
# hand its mode on, and the mode survives signing with osslsigncode.
#   pass_through_check.sh PACKBOOT STUB SAMPLES_DIR WORK_DIR
set -u
check=pass_through_check
. "$(dirname "$0")/tool_check_lib.sh"
json_mode() {  # json_mode FILE: the "mode" member of list --json
  "$packboot" list --json "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["mode"])'
}
inputs=(--install "$installer" --settings "$samples/Settings" --logo "$samples/logo.bmp"
        --pack "$samples/pack1.bin")

cp "$installer" Install.exe
cat > pass.toml <<EOF
output = "from-project.exe"
stub = "$stub"
pass-through = true
[payloads]
install = "Install.exe"
EOF
cat > default.toml <<EOF
output = "from-project-default.exe"
stub = "$stub"
pass-through = false
[payloads]
install = "Install.exe"
EOF
cat > wrong.toml <<EOF
output = "wrong.exe"
stub = "$stub"
pass-through = "yes"
[payloads]
install = "Install.exe"
EOF

# Builds, each row: the file, the mode list must show, the build's command.
# Hunts an option or key that is read but not written into the bootstrap,
# a mode carried over from a bootstrap used as a stub, and a key of the
# wrong type taken for true.
expect 0 '' "$packboot" build -q --stub "$stub" "${inputs[@]}" --pass-through -o pass.exe
expect 0 '' "$packboot" build -q --stub "$stub" "${inputs[@]}" -o default.exe
expect 0 '' "$packboot" build -q pass.toml
expect 0 '' "$packboot" build -q default.toml
expect 0 '' "$packboot" build -q --stub pass.exe "${inputs[@]}" -o restubbed.exe
expect 0 '' "$packboot" build -q default.toml --pass-through -o option-over-project.exe
expect 2 'pass-through must be true or false, not a string' "$packboot" build -q wrong.toml
[ -e wrong.exe ] && { echo "pass_through_check: a refused build left wrong.exe"; fail=1; }
while read -r file mode; do
  expect 0 "^mode: $mode\$" "$packboot" list "$file"
  expect 0 '^[0-9]+ payloads? match the digests build recorded$' "$packboot" verify "$file"
  got=$(json_mode "$file")
  [ "$got" = "$mode" ] || { echo "pass_through_check: list --json $file says mode $got, not $mode"; fail=1; }
done <<'ROWS'
pass.exe pass-through
default.exe default
from-project.exe pass-through
from-project-default.exe default
restubbed.exe default
option-over-project.exe pass-through
ROWS

# Damaged copies of pass.exe, each row: the copy, what is changed (the
# mode's text, or its name in the resource table, in UTF-16), to what, the
# mode list then shows, and the reason verify must give. Hunts a verify
# that passes a bootstrap whose run mode was changed since it was built
# (the digest record must cover the resource, and its bytes are checked
# against the mode's text), and a list that shows a mode the bootstrap
# would not run in.
while read -r copy find replace mode reason; do
  python3 - pass.exe "$copy" "$find" "$replace" <<'PY' || fail=1
import sys
data = bytearray(open(sys.argv[1], "rb").read())
def encode(text):
    return text[2:].encode("utf-16-le") if text.startswith("u:") else text.encode()
find, replace = encode(sys.argv[3]), encode(sys.argv[4])
at = data.find(find)
if at < 0 or data.find(find, at + 1) >= 0 or len(find) != len(replace):
    sys.exit("pass_through_check: %s is not once in the bootstrap" % sys.argv[3])
data[at:at + len(find)] = replace
open(sys.argv[2], "wb").write(data)
PY
  expect 1 "$reason" "$packboot" verify "$copy"
  expect 1 "$reason" "$packboot" list --check "$copy"
  expect 0 "^mode: $mode\$" "$packboot" list "$copy"
done <<'ROWS'
changed-text.exe pass-through pass-thrOugh pass-through run-mode resource BOOTSTRAPMODE holds 12 bytes other than
renamed.exe u:BOOTSTRAPMODE u:BOOTSTRAPMODF default BOOTSTRAPMODE.*(no longer carries|Missing|missing)
ROWS

# Signed afterwards: the mode is still there, the file still verifies, the
# signature holds. Hunts a mode kept where the signature does not reach.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Packboot Test Publisher" \
  -addext "extendedKeyUsage=codeSigning" -keyout key.pem -out cert.pem >/dev/null 2>&1 || {
  echo "pass_through_check: openssl could not make a certificate"; exit 1; }
expect 0 '' osslsigncode sign -certs cert.pem -key key.pem -n "Packboot test" -in pass.exe -out signed.exe
expect 0 'Signature verification: ok' osslsigncode verify -CAfile cert.pem -in signed.exe
expect 0 '^mode: pass-through$' "$packboot" list signed.exe
expect 0 '^[0-9]+ payloads? match the digests build recorded$' "$packboot" verify signed.exe
[ "$(json_mode signed.exe)" = pass-through ] || { echo "pass_through_check: signed.exe lost its mode"; fail=1; }
[ $fail = 0 ] && echo "pass_through_check: ok"
exit $fail
