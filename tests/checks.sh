# What the shell tests share: a failure told and counted, expected and actual text compared, and
# the README's recipes read as a user would copy them. Sourced, not run: it defines functions and
# the status of a skipped test; the script that sources it starts with failed=0 and ends with
# exit "$failed".

skip=77  # CTest's SKIP_RETURN_CODE for these tests (tests/CMakeLists.txt)

# fail WHAT: says what failed; the script goes on, to tell every failure, and ends non-zero.
fail() {
  echo "FAIL: $*"
  failed=1
}

# expect_same WHAT EXPECTED ACTUAL: fails WHAT, with the two side by side, when they differ.
expect_same() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    fail "$what"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
  fi
}

# fenced_block DOC PATTERN: the fenced sh block of the Markdown file DOC that holds PATTERN.
fenced_block() {
  awk -v pattern="$2" '
    /^```sh$/ { inside = 1; block = ""; next }
    /^```$/ && inside { if (index(block, pattern)) printf "%s", block; inside = 0; next }
    inside { block = block $0 "\n" }' "$1"
}
