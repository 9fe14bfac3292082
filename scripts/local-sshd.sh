# Sourced by scripts/run and bench/app_compare/run.sh: an OpenSSH server on 127.0.0.1 on a
# free port, in a private temporary folder (0700) holding a generated host key, a
# generated identity and velmoterm's settings pointing at the server.
#
#   start_local_server NAME   sets work (the folder), sshd_pid, sshd_port, exports
#                             XDG_CONFIG_HOME="$work/config"; NAME prefixes its message
#   stop_local_server         stops the server and the folder's tmux server, removes it
#
# In the folder: identity (the OpenSSH private key), known_hosts (the server's key for
# ssh's UserKnownHostsFile), tmux/ (the sessions' TMUX_TMPDIR), home/ (their HOME).

work=""
sshd_pid=""
sshd_port=""

free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# The 32-byte Ed25519 seed of an unencrypted OpenSSH private key with an empty comment,
# in base64: the app's identity file holds the seed alone.
seed_of_key() {
  sed -e '1d' -e '$d' "$1" | base64 -d | tail -c +162 | head -c 32 | base64 -w0
}

start_local_server() {
  local name=$1
  work=$(mktemp -d "/tmp/velmoterm-$name-XXXXXX")
  chmod 700 "$work"
  mkdir -p "$work/tmux" "$work/home" "$work/config/velmoterm"
  chmod 700 "$work/tmux" "$work/home" "$work/config" "$work/config/velmoterm"
  ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/host_ed25519"
  ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/identity"
  cp "$work/identity.pub" "$work/authorized_keys"
  local user host_key
  sshd_port=$(free_port)
  user=$(id -un)
  host_key=$(cut -d' ' -f1,2 "$work/host_ed25519.pub")
  echo "[127.0.0.1]:$sshd_port $host_key" >"$work/known_hosts"
  [[ -d /run/sshd ]] || mkdir -p /run/sshd
  cat >"$work/sshd_config" <<CONFIG
Port $sshd_port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
UsePAM no
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
X11Forwarding no
AllowTcpForwarding no
PrintMotd no
PrintLastLog no
SetEnv TMUX_TMPDIR=$work/tmux HOME=$work/home
CONFIG
  /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 100); do
    grep -q "Server listening" "$work/sshd.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "Server listening" "$work/sshd.log" || { cat "$work/sshd.log" >&2; exit 1; }
  (umask 077
    seed_of_key "$work/identity" >"$work/config/velmoterm/ssh_identity"
    printf '{"ssh": {"host": "127.0.0.1", "port": %s, "user": "%s", "knownHostKey": "%s"}}\n' \
      "$sshd_port" "$user" "$host_key" >"$work/config/velmoterm/settings.json")
  export XDG_CONFIG_HOME="$work/config"
  echo "$name: local OpenSSH server on 127.0.0.1:$sshd_port for $user (stopped with the app)"
}

stop_local_server() {
  [[ -n "$sshd_pid" ]] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  # The tmux server of the local session runs below the folder's socket directory.
  [[ -n "$work" ]] && TMUX_TMPDIR="$work/tmux" tmux kill-server 2>/dev/null
  [[ -n "$work" ]] && rm -rf "$work"
  return 0
}
