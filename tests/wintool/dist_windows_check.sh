#!/usr/bin/env bash
# What `make dist-windows` puts in its zip, and that the quick start in it
# works as written:
#   dist_windows_check.sh WINE_RUN PREFIX SOURCE_DIR BIN_DIR WORK
# - the zip is made twice by scripts/dist-windows.sh (what make dist-windows
#   runs) and is the same bytes both times;
# - it holds exactly packboot.exe, bootstrap-stub.exe, README.txt,
#   LICENSE.txt, THIRD-PARTY-NOTICES.txt and packboot-VERSION-source.tar.gz
#   in one folder named for the version, the two programs the same bytes as
#   the build's; the notices name every library the linker put into the
#   two programs (tests/package/notices_check.py), and the source archive
#   holds the tree the relinking steps of the notices build from;
# - README.txt is the Windows quick start (packboot.exe, a project file,
#   signtool, what the bootstrap does; nothing of make, Debian or man),
#   both texts with CR LF line ends;
# - every "packboot.exe build" command of README.txt, run by cmd under
#   64-bit Wine from the unpacked zip, builds a bootstrap (the stub found
#   beside packboot.exe) that the Linux tool verifies, with the version
#   text the example gives; its example project file is used as printed.
# Hunts: the Linux README shipped to Windows users, a program missing from
# the zip or an old build of it, a zip that changes from run to run, a
# quick start whose commands or project file do not work, a zip without the
# notice of a library linked into its programs or without the source its
# notices point to.
set -u
wine_run=$1 prefix=$2 src=$3 bin=$4 work=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
zip=$(bash "$src/scripts/dist-windows.sh" "$bin" "$work/dist") || { echo "dist-windows.sh failed"; exit 1; }
# Two seconds later (a zip's clock resolution), so a date taken from the
# clock would differ.
sleep 2
again=$(bash "$src/scripts/dist-windows.sh" "$bin" "$work/dist-again") || { echo "dist-windows.sh failed"; exit 1; }
cmp -s "$zip" "$again" || fail "two runs of dist-windows.sh made different zips"
version=$("$bin/packboot" --version | awk '{print $2}')
[ "$(basename "$zip")" = "packboot-$version-windows-x86_64.zip" ] || fail "the zip is named $(basename "$zip")"

# The zip's entries and texts, read by python3's zipfile; the README's
# build commands and project file are written out for the runs below.
/usr/bin/python3 - "$zip" "$version" "$bin" "$src/LICENSE" "$work" <<'PY' || fail "the zip's contents (above)"
import os, re, sys, zipfile
zip_path, version, bin_dir, licence, work = sys.argv[1:]
folder = "packboot-%s/" % version
problems = []
with zipfile.ZipFile(zip_path) as z:
    names = sorted(z.namelist())
    want = sorted(folder + n for n in ("packboot.exe", "bootstrap-stub.exe", "README.txt", "LICENSE.txt",
                                       "THIRD-PARTY-NOTICES.txt", "packboot-%s-source.tar.gz" % version))
    if names != want:
        problems.append("entries %s, not %s" % (names, want))
    z.extractall(os.path.join(work, "unzipped"))
    read = lambda name: z.read(folder + name) if folder + name in names else b""
    for program in ("packboot.exe", "bootstrap-stub.exe"):
        with open(os.path.join(bin_dir, program), "rb") as f:
            if read(program) != f.read():
                problems.append(program + " is not the build's")
    readme, licence_txt = read("README.txt"), read("LICENSE.txt")
    notices = read("THIRD-PARTY-NOTICES.txt")
    source = read("packboot-%s-source.tar.gz" % version)
with open(licence, "rb") as f:
    if licence_txt != f.read().replace(b"\n", b"\r\n"):
        problems.append("LICENSE.txt is not LICENSE with CR LF line ends")
import io, tarfile
try:
    with tarfile.open(fileobj=io.BytesIO(source), mode="r:gz") as tar:
        held = set(tar.getnames())
except tarfile.TarError as error:
    held = set()
    problems.append("the source archive cannot be read: %s" % error)
for needed in ("CMakeLists.txt", "Makefile", "tools/third_party.toml", "tools/digest/CMakeLists.txt",
               "scripts/install-deps.sh"):
    if "packboot-%s/%s" % (version, needed) not in held:
        problems.append("the source archive lacks " + needed)
for needed in (b"GNU LESSER GENERAL PUBLIC LICENSE", b"PACKBOOT_GCRYPT_LIBRARY", b"source.tar.gz"):
    if needed not in notices:
        problems.append("THIRD-PARTY-NOTICES.txt does not say " + needed.decode())
for name, data in (("README.txt", readme), ("LICENSE.txt", licence_txt), ("THIRD-PARTY-NOTICES.txt", notices)):
    if re.search(rb"(?<!\r)\n", data):
        problems.append(name + " has a line end without CR")
if not readme.startswith(b"\xef\xbb\xbf"):
    problems.append("README.txt has no UTF-8 byte order mark")
text = readme.decode("utf-8", "replace").replace("\r\n", "\n")
for needed in ("Version " + version + ".", "packboot.exe build", "bootstrap-stub.exe", ".toml",
               "signtool sign", "signtool verify", "Install.exe", "~PB",
               "packboot.exe verify", "--strip-signature"):
    if needed not in text:
        problems.append("README.txt does not mention " + needed)
for linux in ("make ", "apt-get", "Debian", "man ", "build/bin", "sudo", "@VERSION@", ".deb"):
    if linux in text:
        problems.append("README.txt says " + linux.strip())
# Every build command as printed: the lines after one that ends in " ^"
# continue it.
commands = []
lines = text.split("\n")
for i, line in enumerate(lines):
    if line.startswith("  packboot.exe build"):
        command = line.strip()
        while command.endswith("^"):
            i += 1
            command = command[:-1] + lines[i].strip()
        commands.append(command)
if len(commands) != 3:
    problems.append("README.txt has %d build commands, not 3 (options, project, folder)" % len(commands))
for n, command in enumerate(commands):
    with open(os.path.join(work, "command%d.txt" % n), "w") as f:
        f.write(command)
# The example project file: the indented block after "Save this as".
start = text.find("Save this as")
block = text[start:text.find("and build it:", start)].split("\n")[1:]
toml = "\n".join(l[2:] for l in block if l.startswith("  ") or not l.strip()).strip() + "\n"
if start < 0 or "[payloads]" not in toml:
    problems.append("README.txt has no example project file")
with open(os.path.join(work, "setup.toml"), "w", encoding="utf-8") as f:
    f.write(toml)
for p in problems:
    print("  " + p)
sys.exit(1 if problems else 0)
PY

trees=$(cd "$bin/.." && pwd)
python3 "$src/tests/package/notices_check.py" "$src/tools/third_party.toml" \
  packboot.exe="$trees/wintool:packboot.map" bootstrap-stub.exe="$trees/win:bootstrap-stub.map" \
  --notices "$work/unzipped/packboot-$version/THIRD-PARTY-NOTICES.txt" packboot.exe,bootstrap-stub.exe ||
  fail "the zip's notices (above)"

# One folder per command, holding what the command names, relative to it.
tools_dir=$(winepath_of() { echo "Z:${1//\//\\}"; }; winepath_of "$work/unzipped/packboot-$version")
for n in 0 1 2; do
  [ -f "$work/command$n.txt" ] || continue
  run=$work/run$n
  mkdir -p "$run/data" "$run/myaddon/bin" "$run/myaddon/art" "$run/myaddon/data" "$run/myaddon/out" \
    "$run/myaddon/files"
  for folder in "$run" "$run/myaddon/bin" "$run/myaddon/files"; do
    cp "$bin/demo-installer.exe" "$folder/Install.exe"
    cp "$bin/demo-uninstaller.exe" "$folder/UnInstall.exe"
  done
  for folder in "$run" "$run/myaddon" "$run/myaddon/files"; do
    cp "$src/samples/Settings" "$folder/Settings"
  done
  cp "$src/samples/logo.bmp" "$run/logo.bmp"
  cp "$src/samples/logo.bmp" "$run/myaddon/art/logo.bmp"
  python3 "$src/resources/make_icon.py" "$run/product.ico"
  cp "$run/product.ico" "$run/myaddon/art/product.ico"
  for folder in "$run/data" "$run/myaddon/data"; do
    printf 'base pack\n' >"$folder/base.pak"
    printf 'extra pack\n' >"$folder/extra.pak"
  done
  cp "$work/setup.toml" "$run/myaddon/setup.toml"
  printf '@set PATH=%s;%%PATH%%\r\n%s\r\n@exit /b %%errorlevel%%\r\n' "$tools_dir" \
    "$(cat "$work/command$n.txt")" >"$run/build.bat"
  out=$(cd "$run" && "$wine_run" --win64 "$prefix" cmd /c build.bat 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "README command $((n + 1)) exited $status: $(cat "$work/command$n.txt"): $out"
  built=$run/setup.exe
  [ -f "$built" ] || built=$run/myaddon/out/setup.exe
  if [ ! -f "$built" ]; then
    fail "README command $((n + 1)) wrote no setup.exe: $(cat "$work/command$n.txt")"
    continue
  fi
  "$bin/packboot" verify -q "$built" >/dev/null || fail "README command $((n + 1)) built a bootstrap verify refuses"
  "$bin/packboot" list "$built" | grep -q "ProductName: My Add-on" ||
    fail "README command $((n + 1)) built a bootstrap without its ProductName: $("$bin/packboot" list "$built")"
done

[ $failures -eq 0 ] && rm -rf "$work"
exit $((failures != 0))
