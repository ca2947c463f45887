# The Debian packages each script needs, and the routine that installs the
# missing ones. Sourced by scripts/run, scripts/test and scripts/fuzz.

# Every build: compiler and build tools, zlib, Qt 6 Widgets for the programs
# and libxcb, with which they ask whether an X server answers before Qt
# connects to it, and Google Benchmark with the two libraries the benchmarks
# measure against (expat, libmagic found through pkg-config).
qiv_build_packages="cmake ninja-build g++ pkg-config zlib1g-dev qt6-base-dev libxcb1-dev libbenchmark-dev libexpat1-dev libmagic-dev"
# The explorer opens files with their associated program through xdg-open;
# xvfb gives the programs with windows a display where there is none
# (xvfb-run -a, as the README starts them).
qiv_run_packages="$qiv_build_packages xdg-utils xvfb"
# The tests also make real files with the programs users make them with, so
# the tests that read such files run on every test run; acl's setfacl and
# getfacl give folders default access lists and read back what a save left;
# Xvfb is the fresh X server the window programs are started on.
qiv_test_tools="imagemagick sox lame vorbis-tools flac ffmpeg ghostscript libgsf-bin libimage-exiftool-perl acl xvfb"
qiv_test_packages="$qiv_build_packages libgtest-dev $qiv_test_tools"
# The fuzz build has no tests, benchmarks, windows or shell host (it turns
# QIV_QT off, so not even where Qt is installed): clang, its libFuzzer and
# sanitizer runtime, and zlib.
qiv_fuzz_packages="cmake ninja-build clang libclang-rt-14-dev zlib1g-dev"

# qiv_install_deps PACKAGE...
#   Installs the packages that are missing, as root or through sudo where
#   sudo lets this user in without asking for anything. Otherwise prints the
#   command that installs them as root and fails. Nothing is asked when every
#   package is there.
qiv_install_deps() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1 || ! sudo -n true >/dev/null 2>&1; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Install them as root, then run this script again:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo -n)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  # Quiet: apt's and dpkg's progress lines go nowhere, errors still show.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 "${missing[@]}" >/dev/null
}
