#!/usr/bin/env bash
# The app beside the terminals a Linux user would pick (alacritty, xterm), in one run:
# each on an X display of its own (Xvfb, software GL), connected through ssh to a local
# OpenSSH server on 127.0.0.1 and into one tmux session at 71x48, whose pane runs
# app_compare_pane. app_compare_probe measures each terminal: key (for velmoterm, a tap
# on its on-screen key) to echo, server byte to screen, the CPU to show 50 MB of real
# programs' output and the peak RSS after it, and the CPU while idle with a blinking
# cursor; a table of the figures beside the goals ends the run.
#
#   bench/app_compare/run.sh [--app VELMOTERM] [--base-app VELMOTERM] [--keys VELMOTERM_KEYS]
#       [--samples N] [--idle-seconds S] [--megabytes N] [--cpus LIST] [--rounds N]
#       [--terminals "velmoterm alacritty xterm"]
#
# --app defaults to this tree's release build (built here when missing); --keys to the
# velmoterm-keys beside the app, else this tree's. --base-app adds a second build of the
# app ("base" in the table), measured in the same run as the first to compare the two.
# --cpus pins each terminal and its X server to those cores (taskset's list), so that
# builds and runs of others beside take less from the figures. --rounds measures the
# terminals that many times, every other round in the opposite order (a table each round). The app's frames are
# counted by its frame completions' wake-ups, for its CPU per frame: tmux passes on less of
# the file to a terminal that falls behind, so the CPU to show it swings with what tmux
# passed. It installs alacritty and xterm when they are missing. The probe's figures and
# the terminals' logs stay in a folder of the run's own below
# build/release/bench/app_compare/runs/, named at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build/release/bench/app_compare"

app=""
keys=""
samples=40
idle_seconds=20
megabytes=50
terminals="velmoterm alacritty xterm"
base_app=""
cpus=""
rounds=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --app) app=$(realpath "$2"); shift 2 ;;
    --keys) keys=$(realpath "$2"); shift 2 ;;
    --samples) samples=$2; shift 2 ;;
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    --megabytes) megabytes=$2; shift 2 ;;
    --terminals) terminals=$2; shift 2 ;;
    --base-app) base_app=$(realpath "$2"); shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "app_compare: unknown argument $1" >&2; exit 2 ;;
  esac
done

say() { echo "app_compare: $*" >&2; }
[[ -z $base_app ]] || terminals="${terminals/velmoterm/velmoterm base}"
# pinned COMMAND...: COMMAND on the cores of --cpus, if any, in place of the shell that
# runs it (started with &, its process is then the command's: $! is its PID).
pinned() {
  if [[ -n $cpus ]]; then exec taskset -c "$cpus" "$@"; else exec "$@"; fi
}

# The peers, from Debian's archive: they are no dependency of the product.
missing=()
command -v alacritty >/dev/null || missing+=(alacritty)
command -v xterm >/dev/null || missing+=(xterm)
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/tmp/app_compare-apt.log 2>&1 || {
    $sudo apt-get update -qq >>/tmp/app_compare-apt.log 2>&1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >>/tmp/app_compare-apt.log 2>&1
  }
fi

# The probe, the pane program and (unless given) the app, built once at a time: others
# run this harness from the same tree against their own builds.
mkdir -p "$out"
(
  flock 9
  cd "$root"
  [[ -f build/release/build.ninja ]] || cmake --preset release >/dev/null
  targets=(app_compare_probe app_compare_pane)
  [[ -n $app ]] || targets+=(velmoterm)
  [[ -n $keys || (-n $app && -x "$(dirname "$app")/../tools/keyboard/velmoterm-keys") ]] ||
    targets+=(velmoterm-keys)
  cmake --build --preset release -j 6 --target "${targets[@]}" >"$out/build.log" 2>&1 ||
    { tail -30 "$out/build.log" >&2; exit 1; }
) 9>"$out/.lock"
probe="$out/app_compare_probe"
pane="$out/app_compare_pane"
[[ -n $app ]] || app="$root/build/release/bin/velmoterm"
if [[ -z $keys ]]; then
  keys="$(dirname "$app")/../tools/keyboard/velmoterm-keys"
  [[ -x $keys ]] || keys="$root/build/release/tools/keyboard/velmoterm-keys"
fi

# The output to show: the recordings of real programs (the corpus, then the sessions of
# full-screen programs), repeated to the size asked.
input="$out/cat-${megabytes}MB.raw"
(
  flock 9
  if [[ ! -s $input ]]; then
    tmp=$(mktemp -d /tmp/app_compare-input-XXXXXX)
    tar -xJf "$root/bench/compare/recorded.tar.xz" -C "$tmp"
    tar -xJf "$root/bench/compare/sessions.tar.xz" -C "$tmp"
    cat "$tmp/recorded.raw" "$tmp"/sessions/*.raw >"$tmp/once"
    bytes=$((megabytes * 1000000))
    repeats=$((bytes / $(stat -c %s "$tmp/once") + 1))
    for _ in $(seq "$repeats"); do cat "$tmp/once"; done | head -c "$bytes" >"$tmp/all" || true
    mv "$tmp/all" "$input"
    rm -rf "$tmp"
  fi
) 9>"$out/.lock"

# This run's figures and logs, in a folder of its own (runs may go on side by side).
mkdir -p "$out/runs"
runs=$(mktemp -d "$out/runs/$(date -u +%Y%m%d-%H%M%S)-XXXX")

# shellcheck source=scripts/local-sshd.sh
source "$root/scripts/local-sshd.sh"
xvfb_pid=""
term_pid=""
stop_terminal() {
  local pid
  for pid in $term_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || continue
    wait "$pid" 2>/dev/null || true
  done
  term_pid=""
  xvfb_pid=""
  return 0
}
trap 'stop_terminal || true; stop_local_server' EXIT
trap 'exit 130' INT TERM
start_local_server app_compare >/dev/null

# One tmux session for all, its pane the program the probe talks to.
session=velmoterm-main
mkfifo "$work/commands" "$work/replies"
tmuxw() { TMUX_TMPDIR="$work/tmux" tmux -u "$@"; }
tmuxw -f /dev/null new-session -d -s "$session" -x 71 -y 48 "$pane $work/commands $work/replies"
tmuxw set-option -g status off
tmuxw set-option -g window-size latest
ssh_command="ssh -F /dev/null -i $work/identity -o IdentitiesOnly=yes \
-o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes -p $sshd_port -t \
127.0.0.1 tmux -u attach-session -t $session"

clients() { tmuxw list-clients -F '#{client_width}x#{client_height}' 2>/dev/null; }
attached() { [[ -n $(clients) ]]; }
detached() { [[ -z $(clients) ]]; }
at_size() { [[ $(clients) == 71x48 ]]; }

# until SECONDS COMMAND...: COMMAND holds within SECONDS (polled every 0.1 s).
until_true() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb on a free display number; sets display and xvfb_pid.
start_display() {
  local numbers="$runs/display-$1"
  pinned Xvfb -displayfd 5 -screen 0 1600x1600x24 -dpi 96 -nolisten tcp 5>"$numbers" \
    >"$runs/xvfb-$1.log" 2>&1 &
  xvfb_pid=$!
  until_true 10 test -s "$numbers" || { say "Xvfb did not start"; return 1; }
  display=":$(head -1 "$numbers")"
  answers() { DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1; }
  until_true 10 answers || { say "Xvfb on $display does not answer"; return 1; }
}

window_of() { DISPLAY=$display xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1; }

# The app's grid from its last size report: "COLUMNS ROWS CELL_WIDTH CELL_HEIGHT".
app_grid() {
  grep -o 'quantization grid cols=[0-9]* rows=[0-9]* cell_px=[0-9]*x[0-9]*' "$1" | tail -1 |
    sed -E 's/.*cols=([0-9]+) rows=([0-9]+) cell_px=([0-9]+)x([0-9]+)/\1 \2 \3 \4/'
}

# Resizes the app's window (there is no window manager) until its grid is 71x48.
fit_app() {
  local window=$1 log=$2 cols rows cw ch WIDTH HEIGHT
  for _ in 1 2 3 4; do
    read -r cols rows cw ch <<<"$(app_grid "$log")"
    [[ -n ${ch:-} ]] || return 1
    ((cols == 71 && rows == 48)) && return 0
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
    DISPLAY=$display xdotool windowsize --sync "$window" $((WIDTH + (71 - cols) * cw)) \
      $((HEIGHT + (48 - rows) * ch)) 2>/dev/null || true
    sleep 1
  done
  read -r cols rows _ _ <<<"$(app_grid "$log")"
  ((cols == 71 && rows == 48))
}

# launch NAME LOG: starts the terminal on $display; sets term_pid.
launch() {
  local name=$1 log=$2 binary=$app
  [[ $name != base ]] || binary=$base_app
  # Every terminal starts with an empty Mesa shader cache of its own: the peers would
  # otherwise find the user's, filled by their earlier runs, while the app's cache folder is
  # the run's (a filled cache saves some 6 MB of peak RSS).
  local env=(env DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
    MESA_SHADER_CACHE_DIR="$runs/mesa-shader-cache-$name")
  case $name in
    velmoterm | base)
      pinned "${env[@]}" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
        XDG_CACHE_HOME="$work/cache" "$binary" >"$log" 2>&1 &
      ;;
    alacritty)
      cat >"$runs/alacritty.yml" <<EOF
env:
  TERM: xterm-256color
window:
  dimensions: { columns: 71, lines: 48 }
font:
  normal: { family: JetBrains Mono }
  size: 7
cursor:
  style: { shape: Block, blinking: Always }
  blink_timeout: 0
EOF
      # shellcheck disable=SC2086
      pinned "${env[@]}" alacritty --config-file "$runs/alacritty.yml" -e $ssh_command >"$log" 2>&1 &
      ;;
    xterm)
      # shellcheck disable=SC2086
      pinned "${env[@]}" xterm -geometry 71x48 -fa 'JetBrains Mono' -fs 7 \
        -xrm 'XTerm*cursorBlink: always' \
        -e $ssh_command >"$log" 2>&1 &
      ;;
  esac
  term_pid=$!
}

# measure NAME: starts the terminal on a display of its own, waits until its tmux client
# shows the pane at 71x48, focuses it and runs the probe; the figures go to NAME.txt.
measure() {
  local name=$1 log="$runs/$1.log" window="" tap=() attempt
  # The window, or an end of the process that shows none (then a second start: with
  # other displays coming and going beside, a client may miss its display's start).
  shown() {
    window=$(window_of "$term_pid")
    [[ -n $window ]] || ! kill -0 "$term_pid" 2>/dev/null
  }
  for attempt in 1 2; do
    start_display "$name" || return 1
    launch "$name" "$log"
    until_true 60 shown || true
    [[ -n $window ]] && break
    say "$name: no window (start $attempt): $(tail -1 "$log")"
    cp "$log" "$log.$attempt"
    stop_terminal
    [[ $attempt == 1 ]] || return 1
  done
  until_true 60 attached || { say "$name: its tmux client never attached"; return 1; }
  if [[ $name == velmoterm || $name == base ]]; then
    reported() { [[ -n $(app_grid "$log") ]]; }
    until_true 30 reported || { say "velmoterm: no grid report"; return 1; }
    fit_app "$window" "$log" || say "velmoterm: its grid is not 71x48: $(app_grid "$log")"
    local WIDTH HEIGHT x y
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
    { read -r x y; tap+=(--tap-a "$x,$y"); read -r x y; tap+=(--tap-b "$x,$y"); } \
      < <("$keys" "$WIDTH" "$HEIGHT" ab)
  fi
  # The state of a user typing: the window has the keyboard focus.
  DISPLAY=$display xdotool windowfocus --sync "$window" 2>/dev/null || true
  if ! until_true 20 at_size; then
    # The window could not be sized to 71x48: tmux's window is held at that size instead.
    say "$name: its tmux client is $(clients), not 71x48: the tmux window is held at 71x48"
    tmuxw set-option -g window-size manual
    tmuxw resize-window -t "$session" -x 71 -y 48
  fi
  "$probe" --display "$display" --window "$window" --pid "$term_pid" \
    --commands "$work/commands" --replies "$work/replies" --samples "$samples" \
    --cat "$input" --idle-seconds "$idle_seconds" --tmux-pid "$(tmuxw display-message -p '#{pid}')" \
    "${tap[@]}" >"$runs/$name.txt" ||
    { say "$name: the probe failed"; return 1; }
  echo "client $(clients)" >>"$runs/$name.txt"
  echo "tmux_window $(tmuxw display-message -p -t "$session" '#{window_width}x#{window_height}')" >>"$runs/$name.txt"
  local focus
  focus=$(DISPLAY=$display xdotool getwindowfocus 2>/dev/null || true)
  echo "x_focus $([[ $focus == "$window" ]] && echo yes || echo no)" >>"$runs/$name.txt"
}

# fig NAME KEY: a figure of a terminal's run, or "-".
fig() {
  local v
  v=$(awk -v k="$2" '$1 == k { print $2 }' "$runs/$1.txt" 2>/dev/null | tail -1)
  echo "${v:--}"
}
cell() { awk '$1 == "cell" { print $4 "x" $5 }' "$runs/$1.txt" 2>/dev/null | grep . || echo -; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
# meets VALUE LIMIT: "yes" when VALUE <= LIMIT
meets() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else print (a <= b ? "yes" : "no") }'; }
half() { awk -v a="$1" 'BEGIN { if (a == "-") print "-"; else printf "%.2f", a / 2 }'; }
is_app() { [[ $1 == velmoterm || $1 == base ]]; }
# taken/missed latency samples of a terminal: "key+byte taken, missed"
taken() {
  local k=key
  is_app "$1" && k=tap
  echo "$(fig "$1" ${k}_echo_samples)+$(fig "$1" byte_echo_samples)/$(fig "$1" ${k}_echo_missed)+$(fig "$1" byte_echo_missed)"
}
# A figure of each terminal; the app's under the tap's name where the peers' is a key's.
each() {
  local t key=$1
  for t in $terminals; do
    if is_app "$t"; then printf '|%s' "$(fig "$t" "${key/key_/tap_}")"; else printf '|%s' "$(fig "$t" "$key")"; fi
  done
}
each_of() {
  local t
  for t in $terminals; do printf '|%s' "$("$@" "$t")"; done
}
cores() { ratio "$(fig "$1" cat_cpu_s)" "$(fig "$1" cat_wall_s)"; }
where() { echo "$(fig "$1" tmux_window), $(fig "$1" client)"; }
# The goal column against alacritty's figure, and the app against alacritty (and base).
against() {
  local key=$1 goal=$2 v a b
  v=$(fig velmoterm "${key/key_/tap_}")
  a=$(fig alacritty "$key")
  b=$(fig base "${key/key_/tap_}")
  case $goal in
    same) printf '|<= %s|%s' "$a" "$(meets "$v" "$a")" ;;
    half) printf '|<= %s|%s' "$(half "$a")" "$(meets "$v" "$(half "$a")")" ;;
    *) printf '|%s|%s' "$goal" "$([[ $goal == - ]] && echo - || meets "$v" "$goal")" ;;
  esac
  printf '|%s' "$(ratio "$v" "$a")"
  [[ -z $base_app ]] || printf '|%s' "$(ratio "$v" "$b")"
}
table() {
  local header t
  header=""
  for t in $terminals; do header+="|$t"; done
  header+="|goal|met|velmoterm/alacritty"
  [[ -z $base_app ]] || header+="|velmoterm/base"
  {
    echo "$header"
    echo "tap/key to echo, median (ms)$(each key_echo_median_ms)$(against key_echo_median_ms same)"
    echo "tap/key to the pane program, median (ms)$(each key_to_server_median_ms)$(against key_to_server_median_ms -)"
    echo "server byte to screen, median (ms)$(each byte_echo_median_ms)$(against byte_echo_median_ms -)"
    echo "CPU to show ${megabytes} MB (s)$(each cat_cpu_s)$(against cat_cpu_s half)"
    echo "  what tmux sent the terminal meanwhile (MB)$(each cat_tmux_sent_mb)$(against cat_tmux_sent_mb -)"
    echo "  CPU per MB tmux sent (ms)$(each cat_cpu_ms_per_sent_mb)$(against cat_cpu_ms_per_sent_mb half)"
    echo "  frames the app drew meanwhile$(each cat_frames)$(against cat_frames -)"
    echo "  CPU per frame the app drew (ms)$(each cat_cpu_ms_per_frame)$(against cat_cpu_ms_per_frame -)"
    echo "wall time to show ${megabytes} MB (s)$(each cat_wall_s)$(against cat_wall_s -)"
    echo "  CPU over that wall time (cores)$(each_of cores)|-|-|-$([[ -z $base_app ]] || echo "|-")"
    echo "peak RSS (MB)$(each peak_rss_mb)$(against peak_rss_mb same)"
    echo "idle CPU, blinking cursor (% of a core)$(each idle_cpu_percent)$(against idle_cpu_percent 0.5)"
    echo "changes of the cell in 2 s without input$(each cell_changes_while_still)|0|-|-$([[ -z $base_app ]] || echo "|-")"
    echo "echo samples taken/missed (key+byte)$(each_of taken)|-|-|-$([[ -z $base_app ]] || echo "|-")"
    echo "tmux window, terminal's client$(each_of where)|71x48|-|-$([[ -z $base_app ]] || echo "|-")"
    echo "top left cell found (pixels)$(each_of cell)|-|-|-$([[ -z $base_app ]] || echo "|-")"
    echo "X keyboard focus on its window at the end$(each x_focus)|-|-|-$([[ -z $base_app ]] || echo "|-")"
    echo "cursor changes seen while idle$(each idle_cursor_changes)|-|-|-$([[ -z $base_app ]] || echo "|-")"
  } | column -t -s '|'
  # Each thread's CPU while the file was shown (seconds, and its wake-ups).
  for t in $terminals; do
    [[ -s $runs/$t.txt ]] || continue
    echo "app_compare: $t's threads during the cat (CPU s/wake-ups):$(awk '$1 == "cat_thread" { printf " %s=%s/%s", $2, $3, $4 }' "$runs/$t.txt")"
  done
}

top=$runs
for round in $(seq "$rounds"); do
  runs=$top
  ((rounds == 1)) || { runs="$top/round-$round"; mkdir -p "$runs"; }
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  # Every other round the other way round, so that no terminal always follows another.
  order=$terminals
  ((round % 2 == 1)) || order=$(echo "$terminals" | tr ' ' '\n' | tac | tr '\n' ' ')
  for t in $order; do
    say "measuring $t${cpus:+ on cores $cpus}$( ((rounds == 1)) || echo ", round $round of $rounds")"
    measure "$t" || say "$t: no figures (see $runs)"
    stop_terminal
    until_true 20 detached || true
    tmuxw set-option -g window-size latest
  done
  echo
  echo "app_compare: $(date -u '+%Y-%m-%d %H:%M UTC'), $app${base_app:+ (base $base_app)}, one tmux session at 71x48 through ssh to 127.0.0.1, ${megabytes} MB$( ((rounds == 1)) || echo ", round $round of $rounds")"
  echo "app_compare: load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after; the run may use $(nproc) cores${cpus:+, the terminals pinned to $cpus}"
  table
done
echo "app_compare: figures and logs in $top"
