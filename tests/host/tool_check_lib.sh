# Shared start of the tool checks that build bootstraps from the stub and
# the demo installer (signing_check.sh, pass_through_check.sh): sourced with
# the check's name in $check and its arguments PACKBOOT STUB SAMPLES_DIR
# WORK_DIR. Sets packboot, stub, samples, work and installer; fails (exit 1)
# when the stub or the installer was not built, since the check would
# otherwise prove nothing; starts in an empty WORK_DIR with fail=0.
packboot=$1 stub=$2 samples=$3 work=$4
installer=$(dirname "$stub")/demo-installer.exe
[ -f "$stub" ] && [ -f "$installer" ] || {
  echo "$check: FAIL: $stub or $installer not built (make test-host builds them in the Windows tree)"; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail=0

expect() {  # expect STATUS PATTERN COMMAND...: runs COMMAND, checks status and output
  local want=$1 pattern=$2; shift 2
  local out status
  out=$("$@" 2>&1); status=$?
  if [ "$status" != "$want" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "$check: '$*' gave status $status (wanted $want), output:"; echo "$out" | sed 's/^/    /'
    fail=1
  fi
}
