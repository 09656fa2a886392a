#!/usr/bin/env python3
"""A map maker's editor session on the sample, long enough to show what short
tests miss: the program in a real window on a private virtual X display
(Xvfb), driven with xdotool as tests/Src/vlProgramRun.h drives it. Rounds of
every brush by key (raise, lower, flatten, smooth, water, flood, the type
brush with its terrain type, path, ramp, vertex push), the placement and
scatter brushes with their class, the select brush, the move, turn and scale
gizmos, Delete, the deletion and prefab brushes, size and strength keys,
undo and redo many times, toolbar buttons, Ctrl+S, Escape and F9 out of the
editor and back, until the minutes are over; then a save, the menu's Quit
and a restart that must load the saved map's objects.

The program's logs (log-first.log, log-second.log) and standard error
(stderr-*: the sanitizers' reports, with the sanitizer build) are kept in
WORK_DIR; the last lines printed count the log's error lines. SEED picks the
pointer positions (default 88).

usage: tools/editorSession.py PROGRAM DATA_DIR WORK_DIR [MINUTES]
  e.g. tools/editorSession.py build/test/Src/vellora3 data /tmp/session 10"""
import glob, os, random, re, shutil, signal, struct, subprocess, sys, time

program, data, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
minutes = float(sys.argv[4]) if len(sys.argv) > 4 else 10
random.seed(int(os.environ.get("SEED", "88")))

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work + "/run")
game = work + "/game"
shutil.copytree(data, game)
home = work + "/home"
env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
           XDG_RUNTIME_DIR=work + "/run", SDL_VIDEODRIVER="x11", LIBGL_ALWAYS_SOFTWARE="1", LP_NUM_THREADS="2",
           ALSOFT_CONF=work + "/silent.conf", DBUS_SESSION_BUS_ADDRESS="unix:path=" + work + "/run/nobus",
           LSAN_OPTIONS="suppressions=" + work + "/lsan.supp",
           ASAN_OPTIONS="detect_leaks=1:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
open(work + "/silent.conf", "w").write("[general]\ndrivers=null\n")
open(work + "/lsan.supp", "w").write("leak:libdbus\nleak:libX11\nleak:libxcb\n")
logs_dir = home + "/data/Vellora3 Demo/logs"

# The probe (F8): every tree and house, the selection's size and the pixel of
# the last placed object, as the editor window tests have it.
with open(game + "/Data/ZOK/autorun.lua", "a") as f:
    f.write("""
local probeKb = terminal.KbEvent
function terminal.KbEvent(name, char, key, repeated)
  if name == 'KbdKeyDown' and key == const.vkF8 then
    local n = 0
    for _, class in ipairs({'Tree', 'House'}) do n = n + #game.GetObjects{classes = class} end
    local placed, at = editor.GetLastPlacedObjects()[1]
    if placed and game.IsValid(placed) then
      local p = placed:GetPos()
      at = GameToScreen(point(p:x(), p:y(), terrain.GetHeight(p)))
    end
    SampleSay('editor: probe: objects ' .. n .. '; selected ' .. #editor.GetSel() .. '; placed at ' ..
      (at and at:x() .. ' ' .. at:y() or 'none') .. ';')
    return 'break'
  end
  return probeKb(name, char, key, repeated)
end
""")

xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
display = ":" + xvfb.stdout.readline().decode().strip()
env["DISPLAY"] = display
proc = None
wid = None
seen = 0
counts = {}


def cleanup():
    if proc and proc.poll() is None:
        proc.kill()
    xvfb.terminate()


import atexit
atexit.register(cleanup)


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def log_text():
    files = sorted(glob.glob(logs_dir + "/*.log"))
    return open(files[-1], errors="replace").read() if files else ""


def wait(pattern, seconds=60):
    """Waits for the pattern in the log after what earlier waits read."""
    global seen
    deadline = time.time() + seconds
    while True:
        text = log_text()
        m = re.compile(pattern).search(text, min(seen, len(text)))
        if m:
            seen = m.end()
            return m
        if time.time() > deadline or proc.poll() is not None:
            return None
        time.sleep(0.1)


def start(tag):
    global proc, wid, seen
    seen = 0
    shutil.rmtree(logs_dir, ignore_errors=True)
    proc = subprocess.Popen([program], cwd=game, env=env, stdout=open(work + "/stdout-" + tag, "w"),
                            stderr=open(work + "/stderr-" + tag, "w"))
    wid = None
    deadline = time.time() + 120
    while not wid and time.time() < deadline:
        out = subprocess.run(["xdotool", "search", "--classname", "^vellora3$"], env=env, capture_output=True,
                             text=True).stdout.split()
        wid = out[0] if out else None
        time.sleep(0.2)
    assert wid, "no window"
    xdo("windowfocus", wid)
    assert wait("main loop starts", 120), "no main loop"
    wait("sample: editor: the vertex push raised", 300)
    time.sleep(2)


def key(*keys):
    for k in keys:
        counts[k] = counts.get(k, 0) + 1
    xdo("key", "--delay", "80", *keys)
    time.sleep(0.15)


def move(x, y):
    xdo("mousemove", "--window", wid, x, y)


def click(x, y, button=1):
    move(x, y)
    time.sleep(0.1)
    xdo("click", button)
    counts["click"] = counts.get("click", 0) + 1
    time.sleep(0.2)


def drag(x0, y0, x1, y1, steps=8):
    move(x0, y0)
    time.sleep(0.1)
    xdo("mousedown", 1)
    for i in range(1, steps + 1):
        move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        time.sleep(0.05)
    time.sleep(0.1)
    xdo("mouseup", 1)
    counts["drag"] = counts.get("drag", 0) + 1
    time.sleep(0.3)


def rnd():
    return random.randint(150, 880), random.randint(160, 620)


def probe():
    key("F8")
    m = wait(r"sample: editor: probe: objects (\d+); selected (\d+); placed at (none|-?\d+ -?\d+);", 30)
    if not m:
        return None
    placed = None if m.group(3) == "none" else tuple(map(int, m.group(3).split()))
    return int(m.group(1)), int(m.group(2)), placed


def grab():
    path = work + "/w.xwd"
    subprocess.run(["xwd", "-silent", "-id", wid, "-out", path], env=env)
    b = open(path, "rb").read()
    w = struct.unpack(">25I", b[:100])
    header, width, height, bpl, ncolours = w[0], w[4], w[5], w[12], w[19]
    return b[header + ncolours * 12:], width, height, bpl, w[7]


def find_arrow(cx, cy, radius=160):
    """The farthest pixel of the move gizmo's red x arrow near the point."""
    try:
        pix, width, height, bpl, order = grab()
    except Exception:
        return None
    best, at = -1, None
    for y in range(max(0, cy - radius), min(height, cy + radius)):
        row = y * bpl
        for x in range(max(0, cx - radius), min(width, cx + radius)):
            p = pix[row + 4 * x: row + 4 * x + 4]
            r, g, bl = (p[2], p[1], p[0]) if order == 0 else (p[1], p[2], p[3])
            if abs(r - 0xC0) <= 24 and g <= 24 and bl <= 24:
                d = (x - cx) ** 2 + (y - cy) ** 2
                if d > best:
                    best, at = d, (x, y)
    return at


def brush(k, name):
    key(k)
    return wait("sample: editor: " + ("" if name.startswith("flooded") else "brush ") + name, 20)


def terrain_round():
    for k, name in [("1", "Raise"), ("2", "Lower"), ("3", "Flatten"), ("4", "Smooth"), ("5", "Water\\+"),
                    ("6", "Water-"), ("7", "flooded at"), ("8", "Type"), ("9", "Path"), ("0", "Ramp"),
                    ("v", "Vertex")]:
        brush(k, name)
        if k == "8":
            key(random.choice(["comma", "period"]))
        if random.random() < 0.5:
            key(random.choice(["bracketleft", "bracketright", "minus", "equal"]))
        x, y = rnd()
        if k == "7":
            click(x, y)
        else:
            drag(x, y, x + random.randint(-120, 120), y + random.randint(-80, 80))


def objects_round():
    brush("p", "Place")
    for _ in range(3):
        if random.random() < 0.5:
            key(random.choice(["comma", "period"]))
        click(*rnd())
    # Off the map: the sky above the horizon.
    click(500, 40)
    brush("o", "Scatter")
    key(random.choice(["comma", "period"]))
    x, y = rnd()
    drag(x, y, x + 40, y + 20)
    brush("p", "Place")
    click(*rnd())
    pr = probe()
    if pr and pr[2]:
        hx, hy = pr[2][0], pr[2][1] - 8
        brush("s", "Select")
        click(hx, hy)
        for k, name in [("g", "Move"), ("r", "Turn"), ("t", "Scale")]:
            brush(k, name)
            time.sleep(0.5)
            if k == "g":
                arrow = find_arrow(hx, hy)
                if arrow:
                    ax, ay = arrow
                    drag(ax, ay, ax + (ax - hx) // 2, ay + (ay - hy) // 2)
                    continue
            drag(hx + random.randint(-40, 40), hy + random.randint(-40, 40), hx + random.randint(-100, 100),
                 hy + random.randint(-100, 100))
        if random.random() < 0.5:
            key("Delete")
    # A box selection, moved by a drag, then deleted.
    brush("s", "Select")
    x, y = rnd()
    drag(x, y, x + 200, y + 150)
    if random.random() < 0.5:
        drag(x + 100, y + 75, x + 140, y + 95)
    key("Delete")
    brush("x", "Delete")
    x, y = rnd()
    drag(x, y, x + 60, y + 30)
    brush("f", "Prefab")
    x, y = rnd()
    drag(x, y, x + 80, y + 60)


def history_round():
    for _ in range(random.randint(4, 14)):
        key("ctrl+z")
    for _ in range(random.randint(2, 14)):
        key("ctrl+y")


def toolbar_round():
    for _ in range(5):
        i = random.randint(0, 18)
        click(20 + 40 * i, 11)
        x, y = rnd()
        drag(x, y, x + 30, y + 30)


def probe_ok():
    return probe() is not None


def enter():
    key("F9")
    return wait("sample: editor: entered", 30)


begin = time.time()
start("first")
startup = time.time() - begin
editor_begin = time.time()
assert enter(), "the editor did not start"
rounds = 0
while time.time() - editor_begin < minutes * 60:
    rounds += 1
    terrain_round()
    objects_round()
    history_round()
    toolbar_round()
    key("ctrl+s")
    wait(r"map object\(s\) written to|map save", 30)
    if rounds % 2:
        key("Escape")
        wait("play: menu opened", 20)
        time.sleep(1)
        key("Escape")
        wait("play: menu closed", 20)
    else:
        key("F9")
        wait("sample: editor: left", 20)
        time.sleep(1)
    enter()
    if proc.poll() is not None:
        print("the program ended during round", rounds)
        break
editor_time = time.time() - editor_begin
# Save, then the menu's Quit.
key("ctrl+s")
saved = wait(r"(\d+) map object\(s\) written to ([^\n]*)", 60)
pr = probe()
key("Escape")
m = wait(r"Quit at \((\d+), (\d+)\)", 20)
if m:
    click(int(m.group(1)), int(m.group(2)))
code = None
try:
    code = proc.wait(120)
except subprocess.TimeoutExpired:
    proc.send_signal(signal.SIGTERM)
shutil.copy(sorted(glob.glob(logs_dir + "/*.log"))[-1], work + "/log-first.log")
print("first run: startup %.0f s, editor %.0f s, %d rounds, exit %s, saved %s, probe %s" %
      (startup, editor_time, rounds, code, saved and saved.group(0), pr))

start("second")
loaded = wait(r"map object\(s\) from [^\n]*", 5) or re.search(r"\d+ map object\(s\) from [^\n]*", log_text())
pr2 = probe()
enter()
terrain_round()
history_round()
key("ctrl+s")
wait(r"map object\(s\) written to", 30)
key("Escape")
m = wait(r"Quit at \((\d+), (\d+)\)", 20)
if m:
    click(int(m.group(1)), int(m.group(2)))
try:
    code2 = proc.wait(120)
except subprocess.TimeoutExpired:
    code2 = None
    proc.send_signal(signal.SIGTERM)
shutil.copy(sorted(glob.glob(logs_dir + "/*.log"))[-1], work + "/log-second.log")
print("second run: loaded %s, probe %s, exit %s" % (loaded and loaded.group(0), pr2, code2))
print("inputs:", sorted(counts.items()))
for name in ("log-first.log", "log-second.log"):
    lines = open(work + "/" + name, errors="replace").read().splitlines()
    errors, deliberate, block = 0, 0, False
    for l in lines:
        # The sample's start shows a script error on purpose and says so
        # first; its lines run to the blank line after its stack dump.
        if "the script error that follows is deliberate" in l:
            block = True
            continue
        if block and not l.strip():
            block = False
        if re.match(r"\[[^\]]*Error\]", l) or "runtime error:" in l:
            if block:
                deliberate += 1
            else:
                errors += 1
    print("%s: %d lines, %d error lines (and %d of the sample's deliberate one)" %
          (name, len(lines), errors, deliberate))
for name in ("stderr-first", "stderr-second"):
    text = open(work + "/" + name, errors="replace").read()
    print("%s: %d sanitizer reports" % (name, text.count("ERROR: ") + text.count("runtime error:")))
xvfb.terminate()
