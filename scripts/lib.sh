# What the build-and-test scripts share: installing what is missing, the native suites run against
# another build, that build's unit tests, and the real executables every build lists. Sourced, not
# run: it defines functions and sets nothing else. The comparisons themselves, and Wine's set-up,
# are in scripts/cross-checks.sh, which this sources.
source "$(dirname "${BASH_SOURCE[0]}")/cross-checks.sh"

# apt_install PACKAGE...: installs Debian's PACKAGEs with apt-get, through sudo unless root. A
# package of the i386 architecture (Wine's 32-bit part) needs apt told of that architecture first.
apt_install() {
  local -a sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if [[ " $* " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
      --no-install-recommends "$@"
}

# need_commands WHAT PACKAGES COMMAND...: every COMMAND on the PATH, installed from the Debian
# PACKAGES (one word, spaces between) where one is missing. Without them nothing of WHAT can be
# checked: returns 1, saying so, rather than let a script pass on tests that did not run.
need_commands() {
  local what=$1 packages=$2 tool
  shift 2
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "== installing $packages"
      # shellcheck disable=SC2086  # one word per package
      apt_install $packages || true
      break
    fi
  done
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "FAILED: $tool is missing and could not be installed (Debian packages $packages);" \
        "$what is not tested"
      return 1
    fi
  done
}

# unit_tests BUILD WALK... [-- COMMAND...]: BUILD's tests under ctest, then COMMAND where given (a
# share of them run apart), every line of theirs in one log, printed whole if any fails and
# otherwise as ctest's summary alone; then the differential test must have compared each WALK (a
# walk the build can run) with the reference. Returns 1 on any failure.
unit_tests() {
  local build=$1 log status=0
  shift
  local -a walks=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    walks+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  log=$(mktemp)
  if ctest --test-dir "$build" --output-on-failure -V >"$log" 2>&1 &&
    { [ $# -eq 0 ] || "$@" >>"$log" 2>&1; }; then
    grep -E '^[0-9]+% tests passed' "$log"
    walks_compared "$log" "${walks[@]}" || status=1
  else
    cat "$log"
    status=1
  fi
  rm -f "$log"
  return "$status"
}

# native_suites_against NATIVE COMMAND SUITE...: the end-to-end SUITEs of the native build folder
# NATIVE (configured if it is not yet, then the suites built, with the vo.ded they compare
# against), each run against COMMAND: the other build, with what starts it. Returns 1 if any
# suite fails, once all have run.
native_suites_against() {
  local native=$1 command=$2 suite status=0
  shift 2
  [ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$native" -j"$(nproc)" --target "$@" vo.ded || return 1
  for suite in "$@"; do
    VO_DED_COMMAND="$command" "$native/tests/$suite" || status=1
  done
  return "$status"
}

# real_executables FILE...: the FILEs (the builds' own programs) and the real executables of this
# machine that each build's listing is compared on, those it has: /bin/ls, the largest libLLVM
# (tens of MiB: more records than any test makes) and Wine's shell32.dll (a PE with UTF-16
# resources). One a line, largest first, so that the first is the one to flood a pipe with.
real_executables() {
  local llvm shell32=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll
  local -a files=("$@" /bin/ls)
  llvm=$(find /usr/lib -name 'libLLVM*.so*' -type f -printf '%s %p\n' 2>/dev/null |
    sort -n | tail -n 1 | cut -d' ' -f2- || true)
  [ -n "$llvm" ] && files+=("$llvm")
  [ -f "$shell32" ] && files+=("$shell32")
  ls -S -- "${files[@]}"
}
