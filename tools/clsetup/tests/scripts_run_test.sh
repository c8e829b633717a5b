#!/usr/bin/env bash
# scripts/run's steps, each called alone on a private registry and data folder, without a window:
#   set-up: the camera map maps every Camera Link port of the virtual boards to the virtual camera
#           where no map file exists, the producer then finds the camera by its name, and a map
#           that exists (the user's, even an empty one) is kept byte for byte;
#   install: only the packages for building and running;
#   build: only the targets it starts (each a target of this build), with the job count of
#          CMAKE_BUILD_PARALLEL_LEVEL, else one per processor, and a clear error for a bad count.
#   a map saved while the set-up probes the ports (a serial library that saves one when its ports
#           are listed makes that window certain) is kept, never replaced;
# usage: scripts_run_test.sh SOURCE_ROOT BIN_FOLDER BUILD_FOLDER SAVING_SERIAL_FOLDER
set -uo pipefail
root=$1 bin=$2 build=$3 saving_serial=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/scripts-run-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() { # what, expected, actual
  [[ "$2" == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

# A private registry, data folder and cache for every program below.
fresh_settings() {
  local name=$1
  export VARNHOLT_REGISTRY_DIR="$scratch/$name/registry" XDG_DATA_HOME="$scratch/$name/data"
  export XDG_CACHE_HOME="$scratch/$name/cache" HOME="$scratch/$name/home"
  mkdir -p "$HOME"
  map="$XDG_DATA_HOME/varnholt/CLProtocolMap.txt"
}

# shellcheck source=../../../scripts/run
source "$root/scripts/run" || { echo "FAIL: scripts/run cannot be sourced"; exit 1; }
declare -F run_setup run_install run_build run_jobs >/dev/null || { echo "FAIL: scripts/run lacks its steps"; exit 1; }
camera="Varnholt#VirtualCL#VCL-1##"

echo "== set-up on the default virtual board: one board, one Camera Link camera"
fresh_settings default
run_setup "$bin" >"$scratch/setup.log" 2>&1 || fail "run_setup failed: $(cat "$scratch/setup.log")"
if [[ -f $map ]]; then
  expect_eq "the map file" "$(printf 'Varnholt#ZNX001.1.1:%s\r\n' "$camera")" "$(cat "$map")"
  # The producer's own discovery now names the camera (not "Unknown Device").
  found=$("$bin/discovery_probe" 1 2>&1)
  [[ $found == *"VCL-1"* && $found != *Unknown* ]] || fail "discovery after the set-up: $found"
  # A second run keeps the map it wrote.
  before=$(stat -c '%i %Y %s' "$map")
  run_setup "$bin" >/dev/null 2>&1 || fail "second run_setup failed"
  expect_eq "the map after a second set-up" "$before" "$(stat -c '%i %Y %s' "$map")"
else
  fail "no map file at $map: $(cat "$scratch/setup.log")"
fi

echo "== set-up on three boards: two Camera Link cameras, a CoaXPress one and one without a camera"
fresh_settings boards
"$bin/registry_set" HKLM 'SOFTWARE\Varnholt\VirtualBoard\Board0' Cameras multi CameraLink CameraLink
"$bin/registry_set" HKLM 'SOFTWARE\Varnholt\VirtualBoard\Board1' Model sz SXN13-CXP-Quad
"$bin/registry_set" HKLM 'SOFTWARE\Varnholt\VirtualBoard\Board1' Cameras multi CoaXPress
"$bin/registry_set" HKLM 'SOFTWARE\Varnholt\VirtualBoard\Board2' Cameras multi CameraLink
run_setup "$bin" >"$scratch/setup.log" 2>&1 || fail "run_setup failed: $(cat "$scratch/setup.log")"
ports=$(cut -d: -f1 "$map" 2>/dev/null | tr -d '\r' | tr '\n' ' ')
expected_ports=$(grep -c . <<<"$(tr ' ' '\n' <<<"$ports")")
expect_eq "mapped ports" 3 "$expected_ports"
[[ $ports == *"ZNX"*".1.1 "* ]] || fail "no port of board 1 channel 1: $ports"
expect_eq "cameras mapped" "$(printf '%s\n' "$camera" "$camera" "$camera")" "$(cut -d: -f2- "$map" | tr -d '\r')"

echo "== set-up keeps a map the user made"
users=0
for content in "Varnholt#ZNX001.1.1:Other#Camera#Model##\r\n! mine\r\n" ""; do
  fresh_settings "user$((++users))"
  mkdir -p "$(dirname "$map")"
  printf "$content" >"$map"
  chmod 0600 "$map"
  before=$(md5sum <"$map")
  run_setup "$bin" >/dev/null 2>&1 || fail "run_setup over a user's map failed"
  expect_eq "the user's map (${#content} bytes)" "$before" "$(md5sum <"$map")"
  expect_eq "its mode" 600 "$(stat -c %a "$map")"
done
# A map that is a link is the file it leads to: a link to nothing yet gets the map made there and
# stays a link; a loop of links names no file and is said so.
fresh_settings dangling
mkdir -p "$(dirname "$map")" "$scratch/dangling/real"
ln -s "$scratch/dangling/real/map.txt" "$map"
run_setup "$bin" >/dev/null 2>&1 || fail "run_setup over a dangling link failed"
[[ -L $map ]] || fail "the dangling link was replaced"
expect_eq "the map made at the link's end" "$(printf 'Varnholt#ZNX001.1.1:%s\r\n' "$camera")" \
  "$(cat "$scratch/dangling/real/map.txt" 2>/dev/null)"
fresh_settings loop
"$bin/vhinstall" >/dev/null 2>&1 || fail "vhinstall failed"
mkdir -p "$(dirname "$map")"
ln -s "$map.other" "$map"
ln -s "$map" "$map.other"
out=$("$bin/vhcameramap" 2>&1)
expect_eq "vhcameramap exit status over a loop of links" 1 $?
expect_eq "its message" "vhcameramap: cannot write $map: Too many levels of symbolic links" "$out"
[[ -L $map && -L $map.other ]] || fail "the loop of links was changed"
# A map path the user set elsewhere is the one looked at.
fresh_settings elsewhere
"$bin/registry_set" HKLM 'SOFTWARE\Varnholt\GenTL' CLProtocolMap sz "$scratch/elsewhere/maps/cameras.txt"
run_setup "$bin" >/dev/null 2>&1 || fail "run_setup with a map path of the user's failed"
[[ -f $scratch/elsewhere/maps/cameras.txt && ! -e $map ]] || fail "the map was not written where CLProtocolMap names"

echo "== a map saved while the set-up probes the ports is kept"
fresh_settings saved-meanwhile
"$bin/vhinstall" >/dev/null 2>&1 || fail "vhinstall failed"
[[ -f $saving_serial/libclsersavingduringprobe.so ]] || fail "no serial library in $saving_serial"
mkdir -p "$(dirname "$map")" # the folder that the user's save writes into
out=$(CLSERIALPATH=$saving_serial VH_TEST_MAP_SAVED_DURING_PROBE=$map "$bin/vhcameramap" 2>&1)
expect_eq "vhcameramap exit status over a map saved meanwhile" 0 $?
expect_eq "its message" "vhcameramap: $map exists and is kept" "$out"
expect_eq "the map saved meanwhile" \
  "$(printf 'Varnholt#ZNX001.1.1:Users#Own#Camera##\r\n! saved while the ports were probed\r\n' | od -c)" \
  "$(od -c <"$map")"
expect_eq "its mode" 600 "$(stat -c %a "$map")"
leftovers=$(find "$(dirname "$map")" -mindepth 1 ! -name "$(basename "$map")")
expect_eq "files beside the map" "" "$leftovers"
# The same probe with no map saved: the set-up writes its own.
fresh_settings probed-alone
"$bin/vhinstall" >/dev/null 2>&1 || fail "vhinstall failed"
CLSERIALPATH=$saving_serial "$bin/vhcameramap" >/dev/null 2>&1 || fail "vhcameramap failed without a map saved meanwhile"
expect_eq "the map of the probe alone" "$(printf 'Varnholt#ZNX001.1.1:%s\r\n' "$camera")" "$(cat "$map" 2>/dev/null)"

echo "== the set-up commands answer --help and refuse what they do not know, changing nothing"
for command in vhinstall vhcameramap; do
  for help in --help -h; do
    fresh_settings "usage-$command$help"
    out=$("$bin/$command" "$help" 2>"$scratch/usage.err")
    expect_eq "$command $help exit status" 0 $?
    [[ $out == "usage: $command"* ]] || fail "$command $help prints no usage: $out"
    [[ ! -e $VARNHOLT_REGISTRY_DIR && ! -e $map ]] || fail "$command $help changed the settings"
  done
  fresh_settings "unknown-$command"
  "$bin/$command" --frobnicate >"$scratch/usage.out" 2>"$scratch/usage.err"
  expect_eq "$command --frobnicate exit status" 2 $?
  grep -q -- "--frobnicate" "$scratch/usage.err" || fail "$command names no unknown argument: $(cat "$scratch/usage.err")"
  grep -q "usage: $command" "$scratch/usage.err" || fail "$command shows no usage for an unknown argument"
  [[ ! -e $VARNHOLT_REGISTRY_DIR && ! -e $map ]] || fail "$command --frobnicate changed the settings"
done

echo "== the commands the set-up installs come from the packages of the run group"
fresh_settings commands
"$bin/vhinstall" >"$scratch/install.log" 2>&1 || fail "vhinstall failed: $(cat "$scratch/install.log")"
running=$("$root/scripts/deps" list run)
for setting in TextEditorCommand SystemInfoCommand; do
  line=$(grep "\\$setting = " "$scratch/install.log")
  program=${line#* = }
  program=${program%% *}
  [[ -n $program ]] || { fail "vhinstall wrote no $setting: $(cat "$scratch/install.log")"; continue; }
  path=$(command -v "$program") || { fail "$setting '$program' is not installed here"; continue; }
  # A merged /usr lists /bin/x in the package of /usr/bin/x.
  package=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "${path#/usr}" 2>/dev/null)
  package=${package%%:*}
  if [[ -z $package ]]; then
    fail "$setting '$program' ($path) belongs to no package"
  elif [[ $(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null) != yes ]] &&
    ! grep -qx "$package" <<<"$running"; then
    fail "$setting '$program' needs $package, which the run group does not install"
  fi
done

echo "== install: the packages for building and running only"
all=$("$root/scripts/deps" list)
running=$("$root/scripts/deps" list run)
for package in $running; do
  grep -qx "$package" <<<"$all" || fail "$package of the run group is in no other list"
done
for package in libgtest-dev xvfb gcc-multilib qemu-user imagemagick libbenchmark-dev; do
  ! grep -qx "$package" <<<"$running" || fail "the run group installs $package"
done
for package in qtbase5-dev cmake ninja-build libqcustomplot-dev; do
  grep -qx "$package" <<<"$running" || fail "the run group lacks $package"
done
# Every package missing, as on a fresh machine: apt-get is asked for the run group, nothing more.
stubs="$scratch/stubs"
mkdir -p "$stubs"
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
printf '#!/bin/sh\n"$@"\n' >"$stubs/sudo"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$scratch/apt.log" >"$stubs/apt-get"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$scratch/cmake.log" >"$stubs/cmake"
chmod +x "$stubs"/*
PATH="$stubs:$PATH" run_install >/dev/null || fail "run_install failed"
installed=$(grep '^install' "$scratch/apt.log" | tr ' ' '\n' | grep -v '^-\|^install$' | sort)
expect_eq "apt-get install" "$(sort <<<"$running")" "$installed"

echo "== build: only what it starts, with the job count of the environment"
for target in "${run_targets[@]}"; do
  ninja -C "$build" -t query "$target" >/dev/null 2>&1 || fail "$target is not a target of this build"
  [[ $target != *_test* ]] || fail "$target is a test"
done
[[ " ${run_targets[*]} " == *" KivoCapture "* && " ${run_targets[*]} " == *" vhcameramap "* ]] ||
  fail "the program or the set-up is not built: ${run_targets[*]}"
# Every tool the capture application's menus start that this build makes, and the producer
# settings editor that a user starts after the set-up.
tools=$(grep -o '^const char\* const k[A-Za-z]*Tool = "[^"]*"' "$root/capture/shell/launcher/UtilityTools.cpp" |
  sed 's/.*= "\(.*\)"/\1/')
[[ -n $tools ]] || fail "no tool names found in the capture application's launcher"
for tool in $tools producerconfig; do
  ninja -C "$build" -t query "$tool" >/dev/null 2>&1 || continue
  [[ " ${run_targets[*]} " == *" $tool "* ]] || fail "$tool is started by the application but not built"
done
build_line() {
  : >"$scratch/cmake.log"
  PATH="$stubs:$PATH" run_build "$scratch/release" >/dev/null 2>"$scratch/build.err"
  local status=$?
  grep -- '--build' "$scratch/cmake.log"
  return $status
}
expect_eq "build with CMAKE_BUILD_PARALLEL_LEVEL=3" "--build $scratch/release -j3 --target ${run_targets[*]}" \
  "$(CMAKE_BUILD_PARALLEL_LEVEL=3 build_line)"
expect_eq "build without it" "--build $scratch/release -j$(nproc) --target ${run_targets[*]}" \
  "$(unset CMAKE_BUILD_PARALLEL_LEVEL; build_line)"
for bad in 0 x -2 "4 5"; do
  line=$(CMAKE_BUILD_PARALLEL_LEVEL=$bad build_line) && fail "CMAKE_BUILD_PARALLEL_LEVEL='$bad' was taken"
  expect_eq "no build with CMAKE_BUILD_PARALLEL_LEVEL='$bad'" "" "$line"
  grep -q "CMAKE_BUILD_PARALLEL_LEVEL" "$scratch/build.err" || fail "no message for '$bad'"
done
grep -q -- '-DVH_BUILD_TESTS=OFF' <(CMAKE_BUILD_PARALLEL_LEVEL=2 build_line; cat "$scratch/cmake.log") ||
  fail "the release is configured with the tests"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS"
