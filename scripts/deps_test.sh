#!/bin/bash
# Checks qiv_install_deps of scripts/deps.sh with stand-ins for id, dpkg-query,
# sudo and apt-get on the PATH, so that nothing is installed and no password
# is asked, whoever runs it. Prints "N passed, N failed"; fails on a failure.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
log="$work/log"

# A normal user; "have" is installed, every other package is missing.
cat > "$work/bin/id" <<'STUB'
#!/bin/sh
echo 1000
STUB
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p; do :; done
[ "$p" = have ] && printf 'install ok installed'
exit 0
STUB
# sudo lets the user in without a password when QIV_FAKE_SUDO is "open";
# otherwise -n refuses, and anything else would ask.
cat > "$work/bin/sudo" <<'STUB'
#!/bin/sh
if [ "$1" = -n ]; then
  shift
  [ "${QIV_FAKE_SUDO:-}" = open ] && exec "$@"
  echo "sudo: a password is required" >&2
  exit 1
fi
echo "asked for a password" >> "$QIV_FAKE_LOG"
exit 1
STUB
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$QIV_FAKE_LOG"
STUB
chmod +x "$work/bin/"*
export QIV_FAKE_LOG="$log"

passed=0
failed=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
    sed 's/^/  log: /' "$log" "$work/err" >&2 2>/dev/null
  fi
}
run() {  # run SUDO PACKAGE...: the status of qiv_install_deps; its output in out and err
  : > "$log"
  (PATH="$work/bin:$PATH" QIV_FAKE_SUDO=$1 bash -c '. "$0"; shift; qiv_install_deps "$@"' \
    "$here/deps.sh" "${@:2}" > "$work/out" 2> "$work/err" < /dev/null)
}

run closed have
check "every package there: nothing is run" [ $? -eq 0 -a ! -s "$log" -a ! -s "$work/err" ]

run closed have lame sox
check "sudo that would ask: the command fails" [ $? -ne 0 ]
check "sudo that would ask: nothing is asked or installed" [ ! -s "$log" ]
check "sudo that would ask: the line to run as root is printed once" \
  [ "$(grep -c '^  apt-get update && apt-get install -y lame sox$' "$work/err")" -eq 1 ]

run open have lame
check "sudo without a password: installs through it" [ $? -eq 0 ]
check "sudo without a password: updates, then installs what is missing" \
  [ "$(awk '{print $2}' "$log" | tr '\n' ' ')" = "update install " ]
check "sudo without a password: only the missing package" grep -q ' lame$' "$log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
