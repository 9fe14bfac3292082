#!/bin/sh
# Writes the generated sessions of bench_compare: output of the kinds of programs that
# colour every cell, written by small generators rather than recorded (no such program
# need be installed), as NAME-COLSxROWS.raw files in the layout of the recorded sessions:
# - truecolor: full-screen redraws of a box-drawn dashboard, every cell its own 38;2 and
#   48;2 colours (as btop draws its graphs);
# - rain: a matrix rain, glyphs placed with CUP in shades of green from the 256-colour
#   table, old ones fading and erased;
# - palette: 256-colour tables printed line after line, scrolling into history;
# - cjk: CJK, emoji with ZWJ and variation selectors, and combining marks in a scrolling
#   log with coloured prefixes;
# - journal: journal-like log lines with coloured severities, scrolling;
# - meters: a top-like table redrawn in place, SGR per field, with bar meters;
# - halfblock: a picture drawn in upper half blocks, as terminal image viewers draw one,
#   every cell its own pair of 256-colour foreground and background, redrawn as it moves.
# Each is written at 80x24, 120x40 and 200x60 from a seed of its own per size, so the
# files differ in their bytes, not only their length.
#
#   tools/replay/record-generated.sh DIR [SEED]
#
# Needs python3. bench_compare reads DIR with NUVIX_RECORDED_SESSIONS=DIR.
set -eu

dir=${1:?usage: record-generated.sh DIR [SEED]}
seed=${2:-1}
mkdir -p "$dir"

python3 - "$dir" "$seed" <<'EOF'
import random, sys

out_dir, seed = sys.argv[1], int(sys.argv[2])
ESC = "\x1b"
BOX = "─│┌┐└┘├┤┬┴┼━┃╭╮╰╯"
BARS = " ▁▂▃▄▅▆▇█"
KANA = "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ0123456789"
CJK = "日本語の文章を表示します中文字符测试한국어텍스트漢字仮名交じり文"
EMOJI = ["😀", "👍🏽", "👨‍👩‍👧", "❤️", "🇯🇵", "🏳️‍🌈", "✨", "🐍", "☕"]
COMBINING = ["e\u0301", "a\u0308", "n\u0303", "o\u0302\u0323", "Z\u0335"]


def cup(r, c):
    return f"{ESC}[{r};{c}H"


def truecolor(rng, cols, rows, frames):
    out = [f"{ESC}[?1049h{ESC}[?25l"]
    for f in range(frames):
        out.append(f"{ESC}[H")
        for y in range(rows):
            line = []
            for x in range(cols):
                edge = y in (0, rows - 1) or x in (0, cols - 1) or x == cols // 2
                ch = BOX[rng.randrange(len(BOX))] if edge else BARS[(x * 3 + y + f) % len(BARS)]
                fr, fg, fb = (x * 7 + f) % 256, (y * 11 + f * 3) % 256, rng.randrange(256)
                br, bg, bb = (f + y) % 64, (x + f) % 48, (x * y) % 80
                line.append(f"{ESC}[38;2;{fr};{fg};{fb};48;2;{br};{bg};{bb}m{ch}")
            out.append("".join(line))
            if y < rows - 1:
                out.append("\r\n")
    out.append(f"{ESC}[0m{ESC}[?25h{ESC}[?1049l")
    return "".join(out)


def rain(rng, cols, rows, frames):
    out = [f"{ESC}[?1049h{ESC}[?25l{ESC}[2J"]
    drops = [rng.randrange(rows) for _ in range(cols)]
    for _ in range(frames):
        for x in range(0, cols, 2):
            if rng.random() < 0.3:
                continue
            y = drops[x]
            out.append(cup(y + 1, x + 1) + f"{ESC}[1;38;5;{rng.choice((46, 82, 118, 156))}m" +
                       rng.choice(KANA))
            tail = (y - rng.randrange(4, rows)) % rows
            out.append(cup(tail + 1, x + 1) + f"{ESC}[0;38;5;{rng.choice((22, 28, 34))}m" +
                       rng.choice(KANA))
            out.append(cup((tail - 3) % rows + 1, x + 1) + f"{ESC}[0m ")
            drops[x] = (y + 1) % rows
    out.append(f"{ESC}[0m{ESC}[?25h{ESC}[?1049l")
    return "".join(out)


def palette(rng, cols, rows, lines):
    out = []
    for n in range(lines):
        start = rng.randrange(256)
        cells = []
        for x in range(0, cols - 8, 4):
            c = (start + x // 4) % 256
            cells.append(f"{ESC}[48;5;{c}m{ESC}[38;5;{255 - c}m{c:4d}")
        out.append(f"{ESC}[0m{n:6d} " + "".join(cells) + f"{ESC}[0m\r\n")
    return "".join(out)


def cjk(rng, cols, rows, lines):
    out = []
    for n in range(lines):
        parts = [f"{ESC}[38;5;{rng.randrange(16, 232)}m[{n:05d}]{ESC}[0m "]
        width = 8
        while width < cols - 12:
            k = rng.random()
            if k < 0.5:
                s = "".join(rng.choice(CJK) for _ in range(rng.randrange(2, 8)))
                width += 2 * len(s)
            elif k < 0.7:
                s = rng.choice(EMOJI)
                width += 2
            elif k < 0.85:
                s = rng.choice(COMBINING)
                width += 1
            else:
                s = "text"
                width += 4
            parts.append(s + " ")
            width += 1
        out.append("".join(parts) + "\r\n")
    return "".join(out)


def journal(rng, cols, rows, lines):
    sev = [("31", "ERROR"), ("33", "WARN"), ("32", "INFO"), ("2", "DEBUG")]
    units = ["sshd", "systemd", "kernel", "nginx", "cron", "dbus-daemon", "NetworkManager"]
    out = []
    for n in range(lines):
        code, name = rng.choice(sev)
        msg = " ".join(rng.choice(["connection", "from", "port", "accepted", "session",
                                   "opened", "for", "user", "closed", "timeout", "0x%x" % n])
                       for _ in range(rng.randrange(3, 14)))
        out.append(f"{ESC}[2mDec 17 {n // 3600 % 24:02d}:{n // 60 % 60:02d}:{n % 60:02d}{ESC}[0m "
                   f"host {ESC}[1m{rng.choice(units)}[{rng.randrange(1, 65535)}]{ESC}[0m: "
                   f"{ESC}[{code}m{name}{ESC}[0m {msg}\r\n")
    return "".join(out)


def meters(rng, cols, rows, frames):
    out = [f"{ESC}[?1049h{ESC}[H{ESC}[2J"]
    for _ in range(frames):
        out.append(f"{ESC}[H")
        for cpu in range(4):
            used = rng.randrange(cols // 2 - 10)
            out.append(f"{ESC}[36m{cpu:3d}{ESC}[0m[{ESC}[32m" + "|" * (used // 2) +
                       f"{ESC}[31m" + "|" * (used - used // 2) + f"{ESC}[0m" +
                       " " * (cols // 2 - 10 - used) + f"{rng.randrange(100):3d}%]{ESC}[K\r\n")
        out.append(f"{ESC}[30;42m  PID USER      PRI  NI  VIRT   RES S CPU% MEM%   TIME+  Command"
                   f"{ESC}[K{ESC}[0m\r\n")
        for y in range(rows - 6):
            sel = f"{ESC}[30;46m" if y == 3 else ""
            out.append(f"{sel}{rng.randrange(1, 99999):5d} {ESC}[33mroot{ESC}[0m{sel}      20   0 "
                       f"{rng.randrange(9999):4d}M {ESC}[1m{rng.randrange(999):4d}M{ESC}[0m{sel} "
                       f"{rng.choice('SRD')} {rng.random() * 100:4.1f} {rng.random() * 9:4.1f} "
                       f"{rng.randrange(99)}:{rng.randrange(60):02d}.{rng.randrange(100):02d} "
                       f"{ESC}[32m/usr/bin/prog{ESC}[0m{sel} --flag{y}{ESC}[K{ESC}[0m\r\n")
    out.append(f"{ESC}[?1049l")
    return "".join(out)


def halfblock(rng, cols, rows, frames):
    # The colour cube index of a pixel of a smooth picture with grain.
    def pixel(x, y, f):
        r = (x * 5 // cols + f) % 6
        g = (y * 5 // (2 * rows) + rng.randrange(2)) % 6
        b = ((x + y + f) // 7 + rng.randrange(2)) % 6
        return 16 + 36 * r + 6 * g + b
    out = [f"{ESC}[?1049h{ESC}[?25l"]
    for f in range(frames):
        out.append(f"{ESC}[H")
        for y in range(rows):
            line = [f"{ESC}[38;5;{pixel(x, 2 * y, f)};48;5;{pixel(x, 2 * y + 1, f)}m\u2580"
                    for x in range(cols)]
            out.append("".join(line) + f"{ESC}[0m")
            if y < rows - 1:
                out.append("\r\n")
    out.append(f"{ESC}[0m{ESC}[?25h{ESC}[?1049l")
    return "".join(out)


KINDS = [("truecolor", truecolor, 6), ("rain", rain, 400), ("palette", palette, 1500),
         ("cjk", cjk, 1500), ("journal", journal, 3000), ("meters", meters, 60),
         ("halfblock", halfblock, 8)]
for size_index, (cols, rows) in enumerate(((80, 24), (120, 40), (200, 60))):
    for kind_index, (name, make, amount) in enumerate(KINDS):
        rng = random.Random(seed * 1000 + size_index * 10 + kind_index)
        text = make(rng, cols, rows, amount)
        with open(f"{out_dir}/{name}-{cols}x{rows}.raw", "wb") as f:
            f.write(text.encode("utf-8"))
EOF
