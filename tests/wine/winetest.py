"""Runs Windows programs under Wine on a private X display and drives their
windows with uidriver.exe, for the self-extractor's UI tests.

One WineSession holds, for its whole life:
  - an Xvfb display on a free display number;
  - a private 32-bit Wine prefix under the work folder, created once and kept
    for later runs (creating one takes tens of seconds, starting in it well
    under one);
  - a persistent wine server, so that each program started does not pay for
    the server and Wine's own services starting again;
  - an exclusive lock on the prefix, because programs of two sessions sharing
    one server would see each other's windows.
Leaving the session kills every Windows process of the prefix, the server and
the display.  Should the test process itself be killed (a ctest timeout),
Xvfb and the server die with it, and the next session kills whatever Windows
processes of the prefix were left.

    with WineSession(work_dir, driver_exe) as wine:
        program = wine.start(exe, "-info")
        seen = wine.drive("wait", "--caption", CAPTION, "dump", "click", "OK", "wait-gone")
        seen.message_text, seen.buttons
        program.wait()

A test that takes several steps keeps one driver running (wine.session()).
The session also takes screenshots of the virtual display (ImageMagick's
import; read_png reads them back), runs Wine's reg.exe, and starts programs
with extra environment variables, such as UIWATCH_LOG for uidriver's
"watch" step (read_watch_log).  The prefix's drive A: is a floppy drive.
"""

import argparse
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CAPTION = "Arcova Self-Extractor"

# Generous: the machine may be busy building while the tests run.
PREFIX_INIT_TIMEOUT = 300
START_TIMEOUT = 30
EXIT_TIMEOUT = 30
DRIVER_TIMEOUT = 60


# Registry values the prefix is made with: (key, value name, data).
PREFIX_SETTINGS = (
    # Xvfb runs no window manager.  A managed window that closes makes Wine
    # wait two seconds for a window manager's answer; unmanaged ones do not.
    (r"HKCU\Software\Wine\X11 Driver", "Managed", "N"),
    # Drive A: is a floppy drive; the spanned-set tests map it to a folder
    # per disk (uidriver's map-drive step).
    (r"HKLM\Software\Wine\Drives", "a:", "floppy"),
) + tuple(
    # Characters that the dialog fonts lack (Chinese, Japanese) are drawn
    # from a CJK font linked to them, as Windows links its own;
    # scripts/lib/deps.sh installs it.
    (r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink", face,
     "wqy-zenhei.ttc,WenQuanYi Zen Hei", "REG_MULTI_SZ")
    for face in ("Tahoma", "Microsoft Sans Serif"))


class WineError(Exception):
    pass


def _die_with_parent():
    """Runs in the child before exec: SIGTERM it when the test process dies."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise WineError("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(0.02)


def _stop(process, timeout=10):
    """Terminates a child and reaps it; kills it if it will not go."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _processes_of_prefix(prefix):
    """Ids of this user's live Wine processes (the loader, the server, every
    Windows program) started with WINEPREFIX=prefix.  Other programs that
    merely inherited the variable, like a shell, are not counted."""
    wanted = b"WINEPREFIX=" + os.fsencode(prefix)
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.stat("/proc/" + name).st_uid != os.getuid():
                continue
            if not os.path.basename(os.readlink("/proc/%s/exe" % name)).startswith("wine"):
                continue
            with open("/proc/%s/environ" % name, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    with open("/proc/%s/stat" % name, "rb") as f:
                        if f.read().rsplit(b")", 1)[1].split()[0] != b"Z":
                            found.append(int(name))
        except OSError:  # gone meanwhile, or not ours to read
            pass
    return found


def _kill_processes_of_prefix(prefix):
    """Kills what is left of a prefix's processes.  Needed after a test run
    was killed: its server died with it, but Windows processes whose server
    is gone do not always exit."""
    for pid in _processes_of_prefix(prefix):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    _wait_for(lambda: not _processes_of_prefix(prefix), EXIT_TIMEOUT, "the prefix's processes to end")


# ---------------------------------------------------------------- display

class Display:
    """An Xvfb server.  -displayfd makes Xvfb choose a free display number and
    report it only once it accepts connections, so no polling or guessing."""

    def __init__(self, width=1024, height=768):
        self.size = (width, height)
        self.process = None
        self.name = None

    def start(self, timeout=START_TIMEOUT):
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % self.size,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise WineError("Xvfb did not report a display within %ss" % timeout)
                chunk = os.read(read_end, 16)
                if not chunk:
                    self.log.seek(0)
                    raise WineError("Xvfb failed to start: %s" % self.log.read().decode(errors="replace"))
                number += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()

    def stop(self):
        if self.process:
            _stop(self.process)
            self.process = None
            self.log.close()


# ---------------------------------------------------------------- driver output

_ESCAPE = re.compile(r"\\(\\|s|n|r|t|x[0-9a-fA-F]{2})")
_ESCAPED = {"\\": "\\", "s": " ", "n": "\n", "r": "\r", "t": "\t"}


def _unescape(value):
    return _ESCAPE.sub(lambda m: _ESCAPED.get(m.group(1)) or chr(int(m.group(1)[1:], 16)), value)


def parse_records(text):
    """Driver output lines -> [(kind, {key: value})]."""
    records = []
    for line in text.splitlines():
        kind, *fields = line.split(" ")
        if kind:
            records.append((kind, dict((k, _unescape(v)) for k, _, v in (f.partition("=") for f in fields))))
    return records


class DriverResult:
    """What one driver run (or one session line) reported."""

    def __init__(self, output):
        self.output = output
        self.records = parse_records(output)

    def _all(self, kind):
        return [fields for k, fields in self.records if k == kind]

    @property
    def ok(self):
        return not self.errors and bool(self._all("ok"))

    @property
    def errors(self):
        return self._all("error")

    @property
    def window(self):
        """The last window dumped: hwnd, pid, class, enabled, rect, caption."""
        windows = self._all("window")
        return windows[-1] if windows else None

    @property
    def window_rect(self):
        """The last window dumped: (x, y, width, height) on the screen."""
        return tuple(int(n) for n in self.window["rect"].split(",")) if self.window else None

    @property
    def caption(self):
        return self.window["caption"] if self.window else None

    @property
    def controls(self):
        """The controls of the last window dumped: id, class, style, state,
        rect and client (the whole window and its client area: x, y, width,
        height on the screen), text."""
        controls = []
        for kind, fields in self.records:
            if kind == "window":
                controls = []
            elif kind == "control":
                fields = dict(fields, id=int(fields["id"]), style=int(fields["style"], 16),
                              state=set(fields["state"].split(",")),
                              rect=tuple(int(n) for n in fields["rect"].split(",")),
                              client=tuple(int(n) for n in fields["client"].split(",")))
                controls.append(fields)
        return controls

    def control(self, control_id):
        """The control of the last window dumped with this id, or None."""
        for c in self.controls:
            if c["id"] == control_id:
                return c
        return None

    @property
    def hwnd(self):
        """The window the last "wait" found, as the driver names it."""
        waits = [fields["hwnd"] for kind, fields in self.records
                 if kind == "ok" and fields.get("step") == "wait"]
        return waits[-1] if waits else None

    @property
    def texts(self):
        """{control id: text} from "read" steps."""
        return {int(fields["id"]): fields["text"] for fields in self._all("text")}

    @property
    def results(self):
        """The values that "send" steps reported."""
        return [int(fields["value"]) for fields in self._all("result")]

    @property
    def colors(self):
        """{name: (r, g, b)} from a "colors" step."""
        return {fields["name"]: tuple(bytes.fromhex(fields["rgb"])) for fields in self._all("color")}

    @property
    def buttons(self):
        """Texts of the visible buttons, '&' marks removed, in window order."""
        return [c["text"].replace("&&", "\0").replace("&", "").replace("\0", "&")
                for c in self.controls if c["class"].lower() == "button" and "visible" in c["state"]]

    def text_of(self, control_id):
        c = self.control(control_id)
        return c["text"] if c else None

    @property
    def message_text(self):
        """The text of a message box (its Static control 0xFFFF)."""
        return self.text_of(0xFFFF)

    @property
    def seen(self):
        """Windows listed by "list", or by a "wait" that timed out."""
        return self._all("seen")


def _quote(token):
    return '"' + token.replace("\\", "\\\\").replace('"', '\\"') + '"'


# ---------------------------------------------------------------- programs

class WineProcess:
    """A Windows program started with `wine` in the background."""

    def __init__(self, session, argv, cwd, stdin=subprocess.DEVNULL, stdout=None, env=None):
        self.argv = argv
        self._err = tempfile.TemporaryFile()
        self._out = tempfile.TemporaryFile() if stdout is None else stdout
        self.popen = subprocess.Popen(
            ["wine"] + argv, cwd=cwd, env=dict(session.env, **(env or {})), stdin=stdin,
            stdout=self._out, stderr=self._err, start_new_session=True)
        session._processes.append(self)

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=EXIT_TIMEOUT):
        """Waits for the program to end and returns its exit code."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WineError("%s still running after %ss; stderr: %s" % (self.argv, timeout, self.stderr))

    def kill(self):
        if self.running():
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait()

    def close(self):
        """Kills the program if it still runs and releases its files."""
        self.kill()
        for handle in (self._out, self._err, self.popen.stdin, self.popen.stdout):
            if hasattr(handle, "close"):
                handle.close()

    def _read(self, handle):
        if handle is None or not hasattr(handle, "seek"):
            return ""
        handle.seek(0)
        return handle.read().decode(errors="replace")

    @property
    def stdout(self):
        return self._read(self._out)

    @property
    def stderr(self):
        return self._read(self._err)


class DriverSession:
    """A uidriver.exe kept running and fed one line of steps at a time, for a
    test that decides its next step from what it saw (one Wine start-up)."""

    def __init__(self, session):
        self.process = WineProcess(session, [session.driver, "-"], session.work_dir,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._buffer = b""

    def step(self, *tokens, timeout=DRIVER_TIMEOUT):
        popen = self.process.popen
        popen.stdin.write((" ".join(_quote(t) for t in tokens) + "\n").encode())
        popen.stdin.flush()
        deadline = time.monotonic() + timeout
        fd = popen.stdout.fileno()
        lines = []
        while True:
            while b"\n" in self._buffer:
                line, _, self._buffer = self._buffer.partition(b"\n")
                if line == b"end":
                    return DriverResult(b"\n".join(lines).decode())
                lines.append(line)
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise WineError("driver gave no answer within %ss to %s" % (timeout, tokens))
            chunk = os.read(fd, 65536)
            if not chunk:
                raise WineError("driver ended; stderr: %s" % self.process.stderr)
            self._buffer += chunk

    def close(self):
        """Ends the driver: it stops when its input ends."""
        if self.process.running():
            self.process.popen.stdin.close()
            self.process.wait()
        self.process.close()


# ---------------------------------------------------------------- session

class WineSession:
    """A display, a prefix and a wine server for one test run.

    work_dir holds the prefix (kept between runs), the lock and a private
    HOME, so that Wine writes nothing into the user's own home folder."""

    def __init__(self, work_dir, driver):
        self.work_dir = os.path.abspath(work_dir)
        self.driver = os.path.abspath(driver)
        self.prefix = os.path.join(self.work_dir, "prefix")
        self.display = Display()
        self.server = None
        self._lock = None
        self._processes = []
        home = os.path.join(self.work_dir, "home")
        self.env = dict(
            os.environ, WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all", HOME=home,
            # No installer prompts for Mono and Gecko, no menu entries.
            WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    # ---- life cycle

    def __enter__(self):
        try:
            self.open()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def open(self):
        if not os.path.exists(self.driver):
            raise WineError("driver not found: %s" % self.driver)
        os.makedirs(self.env["HOME"], exist_ok=True)
        self._lock = open(os.path.join(self.work_dir, "prefix.lock"), "w")
        fcntl.flock(self._lock, fcntl.LOCK_EX)
        # Holding the lock, any process of this prefix is a leftover.
        self._kill_server()
        _kill_processes_of_prefix(self.prefix)
        self.display.start()
        self.env["DISPLAY"] = self.display.name
        self._ensure_prefix()
        self.server = subprocess.Popen(
            ["wineserver", "--foreground", "--persistent"], env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)

    def close(self):
        for process in self._processes:
            if process.popen.stdin:
                process.popen.stdin.close()
        if self.server:
            self._kill_server()
            try:
                self.server.wait(EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                _stop(self.server)
            self.server = None
        for process in self._processes:
            process.close()
        self._processes = []
        _kill_processes_of_prefix(self.prefix)
        self.display.stop()
        if self._lock:
            self._lock.close()
            self._lock = None

    def _kill_server(self):
        subprocess.run(["wineserver", "--kill"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=EXIT_TIMEOUT)

    def _ensure_prefix(self):
        """Creates the prefix once.  Its stamp names the Wine version and the
        settings it was made with; a missing or different stamp (an
        interrupted creation, a Wine upgrade) makes it again from scratch."""
        version = subprocess.run(["wine", "--version"], env=self.env, capture_output=True,
                                 text=True, timeout=START_TIMEOUT).stdout.strip()
        wanted = "%s\n%r\n" % (version, PREFIX_SETTINGS)
        stamp = os.path.join(self.prefix, "arcova-prefix-ready")
        try:
            with open(stamp) as f:
                if f.read() == wanted:
                    return
        except OSError:
            pass
        shutil.rmtree(self.prefix, ignore_errors=True)
        deadline = time.monotonic() + PREFIX_INIT_TIMEOUT
        self._run_checked(["wineboot", "--init"], deadline)
        for key, name, value, *kind in PREFIX_SETTINGS:
            self._run_checked(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"]
                              + (["/t", kind[0]] if kind else []), deadline)
        # The server writes the registry out only when it stops.
        self._run_checked(["wineserver", "--wait"], deadline)
        with open(stamp, "w") as f:
            f.write(wanted)

    def _run_checked(self, argv, deadline):
        done = subprocess.run(argv, env=self.env, capture_output=True,
                              timeout=max(deadline - time.monotonic(), 10))
        if done.returncode != 0:
            raise WineError("%s failed (exit %s): %s" % (
                " ".join(argv), done.returncode, done.stderr.decode(errors="replace")))

    # ---- programs and the driver

    def start(self, exe, *args, cwd=None, env=None, stdout=None):
        """Starts a Windows program; returns a WineProcess.  env adds to or
        replaces variables of the session's environment (UIWATCH_LOG names
        the file that uidriver's "watch" step records the program's texts in,
        see read_watch_log).  Its standard output goes to a file that
        WineProcess.stdout reads, or to `stdout` (subprocess.DEVNULL: to no
        file or pipe at all)."""
        if os.sep in exe:
            exe = os.path.abspath(exe)  # else a program of the prefix, like reg.exe
        return WineProcess(self, [exe] + list(args), cwd or self.work_dir, stdout=stdout, env=env)

    def reg(self, *args, env=None):
        """Runs Wine's reg.exe with these arguments (add, delete, ...) and
        waits for it; returns its exit code."""
        program = self.start("reg", *args, env=env)
        try:
            return program.wait()
        finally:
            program.close()
            self._processes.remove(program)

    def screenshot(self, path, rect=None):
        """Saves the virtual screen, or the rectangle (x, y, width, height)
        of it, as a PNG file."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        argv = ["import", "-display", self.display.name, "-window", "root"]
        if rect:
            argv += ["-crop", "%dx%d+%d+%d" % (rect[2], rect[3], rect[0], rect[1]), "+repage"]
        # PNG24: plain RGB, never a palette, so that read_png can read it.
        subprocess.run(argv + ["PNG24:" + path], check=True, capture_output=True,
                       timeout=START_TIMEOUT)
        return path

    def drive(self, *tokens, check=True, timeout=DRIVER_TIMEOUT):
        """Runs uidriver.exe once with the given steps; returns a DriverResult.
        With check, a failing step raises WineError carrying the output."""
        driver = WineProcess(self, [self.driver] + list(tokens), self.work_dir)
        try:
            code = driver.wait(timeout)
            result = DriverResult(driver.stdout)
            if check and (code != 0 or not result.ok):
                raise WineError("driver %s failed (exit %s):\n%s%s" % (
                    " ".join(tokens), code, result.output, driver.stderr))
        finally:
            driver.close()
            self._processes.remove(driver)
        return result

    def answer(self, button, caption=CAPTION, timeout_ms=15000):
        """Waits for a box with this caption, reads it, presses the button
        and waits for the box to close; returns what the box showed."""
        return self.drive("wait", "--caption", caption, "--timeout", str(timeout_ms), "dump",
                          "click", button, "wait-gone", "--timeout", str(timeout_ms))

    def session(self):
        """A driver kept running between steps; see DriverSession."""
        return DriverSession(self)


def read_watch_log(path):
    """The records uiwatch.dll wrote: [(text, control id, window class)]."""
    try:
        with open(path, encoding="utf-8") as f:
            records = parse_records(f.read())
    except FileNotFoundError:
        return []
    return [(fields["text"], int(fields["id"]), fields["class"])
            for kind, fields in records if kind == "settext"]


def read_png(path):
    """An 8-bit RGB PNG without interlacing, as screenshot() writes it:
    (width, height, rows), each row a bytes object of r, g, b triples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise WineError("%s is no PNG file" % path)
    at, packed, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise WineError("%s: only 8-bit RGB PNG without interlacing is read" % path)
    raw, stride, rows, previous = zlib.decompress(packed), width * 3, [], bytes(width * 3)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - 3] if x >= 3 else 0
            up, corner = previous[x], previous[x - 3] if x >= 3 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = bytes(row)
        rows.append(previous)
    return width, height, rows


def parse_args(*paths):
    """Reads --driver and --work, plus the named path options, from the
    command line; returns them and the arguments left for unittest."""
    parser = argparse.ArgumentParser()
    for name in ("--driver", "--work") + paths:
        parser.add_argument(name, required=True)
    args, rest = parser.parse_known_args()
    return args, sys.argv[:1] + rest
