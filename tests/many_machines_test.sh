#!/usr/bin/env bash
# The README's recipes for several machines, run as written against a second host for real: an
# sshd of the test's own on 127.0.0.1 (its own port, host key and config, a key-only login),
# stopped by its process id. Every file of a tree whose folders many files share must come back
# with exactly its direct listing, run after run; a file the host cannot read and a host without
# vo.ded must each end the run with a status and a message that say so.
# Usage: many_machines_test.sh README VO_DED
# MANY_MACHINES_FILES (default 30: five in each of the six folders, each file a job of GNU
# parallel's at about 0.4 s of processor) and MANY_MACHINES_RUNS (default 2) size the tree and
# the runs of the copying recipe.
set -uo pipefail
source "$(dirname "$0")/checks.sh"
readme=$(realpath "$1")
vo_ded=$(realpath "$2")
files_wanted=${MANY_MACHINES_FILES:-30}
runs=${MANY_MACHINES_RUNS:-2}

sshd=$(command -v sshd || echo /usr/sbin/sshd)
for tool in "$sshd" ssh ssh-keygen rsync parallel; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (bash scripts/setup.sh installs openssh-server, rsync, parallel)"
    exit "$skip"
  fi
done

failed=0

work=$(mktemp -d)
sshd_pid=
stop_sshd() {
  if [ -n "$sshd_pid" ]; then
    # The copying recipe's folders on the host, in the login's home: gone if nothing else is there.
    ssh -F "$work/ssh/config" host1 'rmdir .parallel/tmp/keep .parallel/tmp .parallel' 2>/dev/null
    kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  fi
  sshd_pid=
}
trap 'stop_sshd; rm -rf "$work"' EXIT
chmod 755 "$work"

# The host: a login key, a host key, the tool on the PATH its sessions get (on one port) or not
# (on the other), and a HOME of its own so that no shell start-up file of this machine's user
# runs. sshd refuses a config or key that others may write.
mkdir -m 700 "$work/ssh" "$work/remote-home"
mkdir -m 755 "$work/remote-bin"
ln -s "$vo_ded" "$work/remote-bin/vo.ded"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/login_key" || exit 1
cp "$work/ssh/login_key.pub" "$work/ssh/authorized_keys"
user=$(id -un)

# A port of its own: the first that sshd can listen on, from a random start.
start_sshd() {
  local port=$1
  cat >"$work/ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
Port $((port + 1))
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
UsePAM no
PidFile none
StrictModes no
MaxStartups 64
SetEnv PATH=$work/remote-bin:/usr/bin:/bin HOME=$work/remote-home
Match LocalPort $((port + 1))
  SetEnv PATH=/usr/bin:/bin HOME=$work/remote-home
EOF
  # Root on the host may not read what its mode forbids, as a user elsewhere may not: the
  # sessions run without the capabilities that pass over a file's mode.
  local -a drop=()
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p /run/sshd  # the privilege separation folder Debian's sshd wants as root
    command -v setpriv >/dev/null && drop=(setpriv --bounding-set -dac_override,-dac_read_search)
  fi
  "${drop[@]}" "$sshd" -D -e -f "$work/ssh/sshd_config" 2>"$work/sshd.log" &
  sshd_pid=$!
  local i
  for i in $(seq 50); do
    grep -q "Server listening on 127.0.0.1 port $((port + 1))" "$work/sshd.log" && return 0
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_sshd
  return 1
}
port=
for try in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 20000))
  if start_sshd "$candidate"; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  echo "SKIP: sshd cannot run here: $(tail -n 3 "$work/sshd.log")"
  exit "$skip"
fi
cat >"$work/ssh/config" <<EOF
Host host1 bare
  HostName 127.0.0.1
  User $user
  IdentityFile $work/ssh/login_key
  IdentitiesOnly yes
  BatchMode yes
  UserKnownHostsFile $work/ssh/known_hosts
  StrictHostKeyChecking yes
Host host1
  Port $port
Host bare
  Port $((port + 1))
EOF
for p in "$port" "$((port + 1))"; do
  echo "[127.0.0.1]:$p $(cut -d' ' -f1,2 "$work/ssh/host_key.pub")" >>"$work/ssh/known_hosts"
done
# GNU parallel's ssh and rsync reach the host through this config; the recipes stay as written.
export PARALLEL_SSH="ssh -F $work/ssh/config"
if ! out=$(ssh -F "$work/ssh/config" host1 vo.ded -h 2>&1); then
  fail "ssh host1 vo.ded -h: $out"
  cat "$work/sshd.log"
  exit 1
fi

# This machine's side: the tool on its PATH, a HOME of its own (the recipes name ~/corpus).
mkdir -p "$work/home/bin"
ln -s "$vo_ded" "$work/home/bin/vo.ded"
export HOME=$work/home PATH=$work/home/bin:$PATH LC_ALL=C VO_DED_PROGRESS=0

# make_tree N: a tree of N files whose folders many files share: text of both kinds, files
# without text, empty ones, names with spaces and a leading dash, a real executable; sets files
# and expected, every file's direct listing with its name and a tab before each line.
make_tree() {
  local i d
  rm -rf "$corpus"
  for ((i = 0; i < $1; i++)); do
    d="$corpus/dir $((i % 6))/sub$((i % 3))"
    mkdir -p "$d"
    case $((i % 5)) in
      0) printf 'file %d text\n\0W\0i\0d\0e\0 \0%d\0' "$i" "$((i % 10))" >"$d/f$i.bin" ;;
      1) printf '\0\001\002' >"$d/-no text $i" ;;
      2) : >"$d/empty $i" ;;
      3) head -c $((1000 + i * 37)) /dev/urandom >"$d/random$i" ;;
      4) cp "$vo_ded" "$d/tool$i" ;;
    esac
  done
  mapfile -d '' files < <(cd "$corpus" && find . -type f -print0 | sort -z)
  expected=$(cd "$corpus" && for f in "${files[@]}"; do
    vo.ded "$f" | while IFS= read -r line; do printf '%s\t%s\n' "$f" "$line"; done
  done | sort)
}
# The tree lies outside HOME, as a mount point would: GNU parallel takes a folder under HOME for
# the same folder under the host's HOME. ~/corpus, which the copying recipe names, leads to it.
corpus=$work/corpus
ln -s "$corpus" "$HOME/corpus"
make_tree "$files_wanted"

# The README's recipes: copying each file to the host, and a tree every host mounts at
# /mnt/corpus, here ~/corpus, which both hosts see alike.
copy=$(fenced_block "$readme" '--transferfile')
shared=$(fenced_block "$readme" 'cd /mnt/corpus' | sed "s|/mnt/corpus|$corpus|")
[ -n "$copy" ] || fail "no recipe with parallel --transferfile in the README"
[ -n "$shared" ] || fail "no recipe for a tree on /mnt/corpus in the README"

# run_recipe SCRIPT HOSTS: SCRIPT with its hosts line set to HOSTS; sets status.
run_recipe() {
  rm -f "$HOME/corpus-listing.txt" "$HOME/corpus-jobs.txt"
  (cd "$HOME" && hosts=$2 bash -c "$(grep -v '^hosts=' <<<"$1")") 2>"$work/stderr"
  status=$?
}

# check WHAT: every file's lines exactly as a direct run gives them, one job per file, all done.
check() {
  local what=$1 got
  got=$(sort "$HOME/corpus-listing.txt")
  if [ "$got" != "$expected" ]; then
    fail "$what: the listing differs from the direct one"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") | head -n 10
  fi
  [ "$status" -eq 0 ] || fail "$what: status $status; $(head -n 3 "$work/stderr")"
  # GNU parallel runs a job again where ssh failed to start it, so a file may have two lines.
  local done
  done=$(awk -F '\t' 'NR > 1 && $7 == 0 { print $9 }' "$HOME/corpus-jobs.txt" | sort -u | wc -l)
  if [ "$done" -ne "${#files[@]}" ]; then
    fail "$what: $done files listed by a job that ended with 0, of ${#files[@]}"
    awk -F '\t' 'NR == 1 || $7 != 0' "$HOME/corpus-jobs.txt" | head -n 5
  fi
  echo "ok: $what (${#files[@]} files)"
}

for ((run = 1; run <= runs; run++)); do
  run_recipe "$copy" host1
  check "copied to host1, run $run"
done
run_recipe "$shared" :,host1
check "read in place by this machine and host1"
hosts_used=$(awk -F '\t' 'NR > 1 { print $2 }' "$HOME/corpus-jobs.txt" | sort -u | tr '\n' ' ')
[ "$hosts_used" = ": host1 " ] || fail "the jobs ran on '$hosts_used', not on both hosts"

# The failures, on a small tree: each of its files is a job that fails.
make_tree 6

# A file the host cannot read: the status counts it, the message names it, the job log lists it.
secret="$corpus/dir 0/sub0/f0.bin"
chmod 000 "$secret"
for way in copy shared; do
  run_recipe "${!way}" host1
  [ "$status" -eq 1 ] || fail "$way, an unreadable file: status $status, not 1"
  grep -qE "vo.ded: ./dir 0/sub0/f0.bin: (Permission denied|No such file)" "$work/stderr" ||
    fail "$way, an unreadable file: no message; $(head -n 3 "$work/stderr")"
  [[ $(awk -F '\t' 'NR > 1 && $7 != 0 { print $9 }' "$HOME/corpus-jobs.txt") == *f0.bin* ]] ||
    fail "$way: the job log does not name the failed file"
  echo "ok: $way, a file the host cannot read"
done
chmod 644 "$secret"

# A host without vo.ded: every job fails, and says why.
run_recipe "$shared" bare
[ "$status" -eq "$(( ${#files[@]} > 100 ? 101 : ${#files[@]} ))" ] ||
  fail "a host without vo.ded: status $status for ${#files[@]} files"
grep -q 'vo.ded: .*not found' "$work/stderr" ||
  fail "a host without vo.ded: no message; $(head -n 3 "$work/stderr")"
echo "ok: a host without vo.ded"

stop_sshd
exit "$failed"
