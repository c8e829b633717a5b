#!/usr/bin/python3
"""KivoCapture end to end, as an operator drives it, on the virtual board.

  kivocapture_operator.py --program KIVOCAPTURE --vhinstall VHINSTALL --output DIR

Run inside its own D-Bus session (dbus-run-session) on an X display. The program is found and
worked through the accessibility tree that Qt publishes over AT-SPI (the names an operator reads on
the screen); a tree row is chosen with a real mouse click (xdotool), as the tree acts on a press.
The steps: settings of a fresh installation in a scratch home (vhinstall), the program started,
the camera's stream row connected, live acquisition, the histogram turned on, a screenshot of the
live window, a snap of 10 frames seen as the "Sequence: ..." row, one image saved as TIFF through
the program's file dialog. Judges from outside the program: xdotool/xwininfo for the histogram's
window, tiffinfo for the file's layout, numpy for its pixels against the virtual camera's pattern
(sample (x, y) of frame f is (x + y + f) mod 2^bits, the frame counter is in the first pixel).
Exits 0 when every judgement holds, 1 when one fails, 77 when the machine cannot run it.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


class Failure(Exception):
    pass


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def wait_for(what, condition, limit=60.0, poll=0.2):
    """Polls the condition until it gives a true value (returned) or the time is up (Failure)."""
    end = time.monotonic() + limit
    while True:
        try:
            value = condition()
        except Failure:
            raise
        except Exception as error:  # the accessible tree changes under our feet: ask again
            value = None
            last_error = error
        else:
            last_error = None
        if value:
            return value
        if time.monotonic() > end:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {limit:.0f} s waiting for {what}{detail}")
        time.sleep(poll)


def run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, text=True, **kwargs)


# ---------------------------------------------------------------------------------------------
# The program's accessible tree (AT-SPI).

class Accessible:
    """The KivoCapture application in the accessibility bus, looked up afresh at every question."""

    def __init__(self, pyatspi, atspi, glib, pid):
        self.pyatspi = pyatspi
        self.atspi = atspi
        self.glib = glib
        self.pid = pid

    def application(self):
        # Applications join the desktop through events, which only a turn of the main loop takes in.
        context = self.glib.MainContext.default()
        while context.iteration(False):
            pass
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            try:
                if app.get_process_id() == self.pid:
                    # The program's tree changes all the time; no answer may come from a cache.
                    app.set_cache_mask(self.atspi.Cache.NONE)
                    return app
            except Exception:
                continue
        return None

    def find_all(self, predicate, root=None, limit=5000):
        root = root if root is not None else self.application()
        if root is None:
            return []
        found, stack, seen = [], [root], 0
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            try:
                if predicate(node):
                    found.append(node)
                count = node.childCount
            except Exception:
                continue
            for i in reversed(range(min(count, 500))):
                try:
                    child = node.getChildAtIndex(i)
                except Exception:
                    child = None
                if child is not None:
                    stack.append(child)
        return found

    def find(self, predicate, root=None):
        found = self.find_all(predicate, root)
        return found[0] if found else None

    def role(self, node):
        return node.getRoleName()

    def showing(self, node):
        return node.getState().contains(self.pyatspi.STATE_SHOWING)

    def enabled(self, node):
        return node.getState().contains(self.pyatspi.STATE_ENABLED)

    def checked(self, node):
        states = node.getState()
        return states.contains(self.pyatspi.STATE_CHECKED) or states.contains(self.pyatspi.STATE_PRESSED)

    def do_action(self, node, *names):
        action = node.queryAction()
        available = [action.getName(i) for i in range(action.nActions)]
        for name in names:
            for i, have in enumerate(available):
                if have.lower() == name.lower():
                    action.doAction(i)
                    return
        raise Failure(f"'{node.name}' offers none of the actions {names} (it has {available})")

    def extents(self, node):
        e = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height


    def dump(self, node=None, depth=0, out=None):
        """The tree below the node as text, for the log of a failed run."""
        lines = out if out is not None else []
        node = node if node is not None else self.application()
        if node is None:
            return "(the program is not in the accessibility tree)"
        try:
            text = f"{'  ' * depth}[{node.getRoleName()}] '{node.name}'"
            states = node.getState()
            if states.contains(self.pyatspi.STATE_SHOWING):
                text += " showing"
            if states.contains(self.pyatspi.STATE_CHECKED):
                text += " checked"
            if not states.contains(self.pyatspi.STATE_ENABLED):
                text += " disabled"
            lines.append(text)
            for i in range(min(node.childCount, 200)):
                child = node.getChildAtIndex(i)
                if child is not None:
                    self.dump(child, depth + 1, lines)
        except Exception as error:
            lines.append(f"{'  ' * depth}(gone: {error})")
        return "\n".join(lines) if out is None else ""


# ---------------------------------------------------------------------------------------------
# The operator's session.

class Operator:
    def __init__(self, ui, program, output):
        self.ui = ui
        self.program = program
        self.output = output

    def alive(self):
        if self.program.poll() is not None:
            raise Failure(f"KivoCapture ended during the run (exit status {self.program.returncode}); "
                          f"see {self.output}/kivocapture_operator.log")

    def expect(self, what, condition, limit=60.0):
        def guarded():
            self.alive()
            return condition()
        log(f"waiting for {what}")
        return wait_for(what, guarded, limit)

    # The main window's parts, by the names the operator reads.
    def window(self):
        # Titled "KivoCapture", or "KivoCapture - [row]" once a row's display is current.
        return self.ui.find(lambda n: n.getRoleName() == "frame" and
                            (n.name == "KivoCapture" or (n.name or "").startswith("KivoCapture - ")))

    def tool(self, name):
        """A tool bar button (the tool bar shows the actions' names as accessible names)."""
        bar = self.ui.find(lambda n: n.getRoleName() == "tool bar", self.window())
        return self.ui.find(lambda n: n.name == name and n.getRoleName() != "tool bar", bar) if bar else None

    def menu_item(self, name):
        bar = self.ui.find(lambda n: n.getRoleName() == "menu bar", self.window())
        return self.ui.find(lambda n: n.getRoleName() == "menu item" and n.name == name, bar) if bar else None

    def tree_rows(self):
        tree = self.ui.find(lambda n: n.getRoleName() in ("tree", "tree table") and n.name == "treeView")
        if tree is None:
            return []
        return [n for n in self.ui.find_all(lambda n: n.getRoleName() in ("table cell", "tree item"), tree)]

    def row(self, predicate):
        for node in self.tree_rows():
            if predicate(node.name or ""):
                return node
        return None

    def row_names(self):
        return [n.name for n in self.tree_rows()]

    def console_messages(self):
        """The texts of the Console's table cells, in order."""
        dock = self.ui.find(lambda n: n.getRoleName() == "frame" and n.name == "Console", self.window())
        if dock is None:
            return []
        return [n.name for n in self.ui.find_all(lambda n: n.getRoleName() == "table cell", dock) if n.name]

    # Acting as the operator.
    def click(self, node, what):
        """A left click in the middle of the node, with the real pointer."""
        x, y, w, h = self.ui.extents(node)
        if w <= 0 or h <= 0:
            raise Failure(f"{what} is not on the screen (extents {x},{y},{w},{h})")
        cx, cy = x + min(w // 2, 60), y + h // 2
        result = run(["xdotool", "mousemove", "--sync", str(cx), str(cy), "click", "1"])
        if result.returncode != 0:
            raise Failure(f"xdotool could not click {what}: {result.stderr.strip()}")

    def select_row(self, predicate, what):
        node = self.expect(f"the tree row {what}", lambda: self.row(predicate), 120)
        self.click(node, f"the tree row {what}")
        self.expect(f"the tree row {what} selected",
                    lambda: (lambda r: r is not None and r.getState().contains(self.ui.pyatspi.STATE_SELECTED))(
                        self.row(predicate)), 60)
        return node

    def press_tool(self, name, want_checked=None):
        """Clicks the tool bar button once it can be pressed; for a toggle, waits for its new state."""
        button = self.expect(f"the tool bar's \"{name}\" enabled",
                             lambda: (lambda b: b if b is not None and self.ui.enabled(b) else None)(self.tool(name)),
                             120)
        # A click, as the operator's: the button's accessible Toggle only flips its state, while the
        # program listens for the action being triggered.
        self.click(button, f"the tool bar's \"{name}\"")
        if want_checked is not None:
            self.expect(f"\"{name}\" {'checked' if want_checked else 'unchecked'}",
                        lambda: (lambda b: b is not None and self.ui.checked(b) == want_checked)(self.tool(name)),
                        120)

    def explore(self):
        print(self.ui.dump(), flush=True)


STREAM_ROW = "Channel #"  # the camera channel's row (the stream of the board's one camera)


def answer_firmware_question(op):
    """The board's firmware differs from the library's: the operator keeps it (No)."""
    alert = op.ui.find(lambda n: n.getRoleName() == "alert" and op.ui.showing(n))
    if alert is None:
        return False
    button = op.ui.find(lambda n: n.getRoleName() == "push button" and n.name.replace("&", "") == "No", alert)
    if button is None:
        raise Failure("a question came up without a No button: " + op.ui.dump(alert))
    op.click(button, "the firmware question's No")
    return True


def connected(op):
    answer_firmware_question(op)
    live = op.tool("Live Start/Stop")
    return live is not None and op.ui.enabled(live)


def save_image_through_dialog(op, path):
    """Save Image As... from the File menu, the file's name written into the program's dialog."""
    item = op.expect("\"Save  Image As...\" enabled",
                     lambda: (lambda m: m if m is not None and op.ui.enabled(m) else None)(
                         op.menu_item("Save  Image As...")), 60)
    # The dialog runs inside the triggered action, so the call gets no answer while it is open
    # (and may time out): it is made aside, and only the dialog and the file judge it.
    def press():
        try:
            op.ui.do_action(item, "Press")
        except Exception as error:
            log(f"(Save Image As... answered late: {str(error)[:60]})")
    worker = threading.Thread(target=press, daemon=True)
    worker.start()
    dialog = op.expect("the \"Save Image To ...\" dialog",
                       lambda: op.ui.find(lambda n: n.getRoleName() in ("dialog", "file chooser", "frame")
                                          and n.name == "Save Image To ..." and op.ui.showing(n)), 60)
    entry = op.expect("the dialog's file name field",
                      lambda: op.ui.find(lambda n: n.getRoleName() == "text" and "name" in (n.name or "").lower()
                                         and op.ui.showing(n), dialog), 30)
    entry.queryEditableText().setTextContents(path)
    save = op.expect("the dialog's Save button",
                     lambda: op.ui.find(lambda n: n.getRoleName() == "push button"
                                        and n.name.replace("&", "") == "Save" and op.ui.enabled(n), dialog), 30)
    op.click(save, "the dialog's Save button")
    op.expect("the saved image on disk", lambda: os.path.isfile(path) and os.path.getsize(path) > 0, 60)
    op.expect("the console's \"Image saved to disk.\"",
              lambda: "Image saved to disk." in op.console_messages(), 60)


def operate(op, args):
    """The operator's steps, each judged before the next."""
    op.expect("the KivoCapture window in the accessibility tree",
              lambda: (lambda w: w is not None and op.ui.showing(w))(op.window()), 120)
    # The virtual board's camera channel: chosen in the device list and connected.
    op.select_row(lambda name: STREAM_ROW in name, "of the camera channel")
    op.press_tool("Connect/Disconnect", want_checked=True)
    op.expect("the stream connected (Live enabled)", lambda: connected(op), 180)
    if args.explore:
        run(["import", "-window", "root", os.path.join(args.output, "explore.png")])
        op.explore()
    # What the operator reads in the stream's feature browser: the camera's geometry and format.
    geometry = op.expect("the feature browser's Width, Height and Pixel Format",
                         lambda: feature_values(op, ("Width", "Height", "Pixel Format")), 120)
    log(f"feature browser: {geometry}")

    # Live, with the histogram.
    op.press_tool("Live Start/Stop", want_checked=True)
    op.press_tool("Histogram", want_checked=True)
    histogram = op.expect("the histogram's window on the screen",
                          lambda: window_on_screen_ending(" - Histogram"), 60)
    # A floating window opens at the screen's corner over the tool bar; the operator moves it aside.
    run(["xdotool", "windowmove", "--sync", histogram, "420", "540"])
    main_window = window_on_screen_starting("KivoCapture")
    shot = os.path.join(args.output, "kivocapture_live.png")
    taken = run(["import", "-window", "root", shot])
    if taken.returncode != 0 or not os.path.isfile(shot):
        raise Failure(f"no screenshot of the live window: {taken.stderr.strip()}")
    log(f"screenshot of the live window ({main_window}): {shot}")
    op.press_tool("Live Start/Stop", want_checked=False)

    # A snap of 10 frames: the buffer count first, then Single Sequence; it ends as a sequence row.
    spin = op.expect("the buffer count enabled",
                     lambda: op.ui.find(lambda n: n.getRoleName() == "spin button" and op.ui.enabled(n),
                                        op.window()), 60)
    spin.queryValue().currentValue = 10.0
    op.expect("the buffer count at 10", lambda: op.ui.find(
        lambda n: n.getRoleName() == "spin button" and round(n.queryValue().currentValue) == 10, op.window()), 30)
    op.press_tool("Single Sequence")
    sequence = op.expect("the snap's \"Sequence: ...\" row",
                         lambda: op.row(lambda name: name.startswith("Sequence: ")), 180)
    log(f"sequence row: {sequence.name}")
    op.expect("the snap ended (Single Sequence unchecked)",
              lambda: (lambda b: b is not None and not op.ui.checked(b))(op.tool("Single Sequence")), 60)

    # One image of the camera's stream saved as TIFF.
    op.select_row(lambda name: STREAM_ROW in name and not name.startswith("Sequence: "), "of the camera channel")
    saved = os.path.join(args.output, "kivocapture_operator_saved.tif")
    if os.path.exists(saved):
        os.remove(saved)
    save_image_through_dialog(op, saved)
    judge_saved_image(saved, int(geometry["Width"]), int(geometry["Height"]), geometry["Pixel Format"])


def feature_values(op, names):
    """The values the feature browser shows beside the features' names, when it shows them all."""
    tree = op.ui.find(lambda n: n.getRoleName() in ("tree", "tree table") and n.name == "featureBrowserTreeView")
    if tree is None:
        return None
    cells = [n.name or "" for n in op.ui.find_all(lambda n: n.getRoleName() == "table cell", tree)]
    values = {}
    for i in range(0, len(cells) - 1):
        if cells[i] in names and cells[i] not in values and cells[i + 1]:
            values[cells[i]] = cells[i + 1]
    return values if len(values) == len(names) else None


def window_on_screen_starting(prefix):
    found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(prefix)}"])
    ids = found.stdout.split()
    return ids[0] if found.returncode == 0 and ids else None


def window_on_screen_ending(suffix):
    found = run(["xdotool", "search", "--onlyvisible", "--name", f"{re.escape(suffix)}$"])
    ids = found.stdout.split()
    return ids[0] if found.returncode == 0 and ids else None


def judge_saved_image(path, want_width, want_height, want_format):
    """tiffinfo for the file's layout, numpy for its pixels against the virtual camera's pattern."""
    info = run(["tiffinfo", path])
    if info.returncode != 0:
        raise Failure(f"tiffinfo cannot read {path}: {info.stderr.strip()}")
    text = info.stdout
    log("tiffinfo: " + " | ".join(line.strip() for line in text.splitlines()[:8]))
    size = re.search(r"Image Width:\s*(\d+)\s+Image Length:\s*(\d+)", text)
    bits = re.search(r"Bits/Sample:\s*(\d+)", text)
    samples = re.search(r"Samples/Pixel:\s*(\d+)", text)
    # tiffinfo leaves out fields at their defaults: one sample per pixel.
    samples_per_pixel = int(samples.group(1)) if samples else 1
    if not (size and bits):
        raise Failure(f"tiffinfo does not give the layout of {path}:\n{text}")
    width, height = int(size.group(1)), int(size.group(2))
    grey = re.search(r"Photometric Interpretation:\s*min-is-black", text)
    if (int(bits.group(1)), samples_per_pixel) != (8, 1) or not grey:
        raise Failure(f"the saved image is not 8-bit grey (Mono8): {bits.group(1)} bits, {samples_per_pixel} "
                      "samples per pixel")
    if (width, height) != (want_width, want_height):
        raise Failure(f"the saved image is {width} x {height}, the camera sends {want_width} x {want_height}")
    if want_format != "Mono8":
        raise Failure(f"the camera sends {want_format}; this judge knows the pattern of Mono8")
    import numpy as np
    from PIL import Image
    pixels = np.asarray(Image.open(path))
    if pixels.shape != (height, width):
        raise Failure(f"PIL reads {pixels.shape}, tiffinfo says {height} x {width}")
    # The camera sends (x + y + frame) mod 256; the frame counter is the first pixel's value.
    frame = int(pixels[0, 0])
    y, x = np.mgrid[0:height, 0:width]
    expected = ((x + y + frame) % 256).astype(np.uint8)
    wrong = int(np.count_nonzero(pixels != expected))
    if wrong:
        at = np.argwhere(pixels != expected)[0]
        raise Failure(f"{wrong} of {width * height} pixels differ from the camera's frame {frame}; first at "
                      f"x={at[1]} y={at[0]}: {pixels[at[0], at[1]]} instead of {expected[at[0], at[1]]}")
    log(f"saved image: {width} x {height} Mono8, the camera's pattern of frame {frame}")


def outer(args):
    """Prepares the scratch home and runs the session inside a D-Bus session of its own."""
    if not os.environ.get("DISPLAY"):
        print("SKIP: no display (the test scripts run the GUI tests under xvfb-run)")
        return SKIP
    if run(["timeout", "20", "xwininfo", "-root"]).returncode != 0:
        print(f"SKIP: the display {os.environ['DISPLAY']} does not answer")
        return SKIP
    missing = [t for t in ("dbus-run-session", "dbus-send", "xdotool", "xwininfo", "tiffinfo", "import")
               if shutil.which(t) is None]
    if missing:
        print(f"FAIL: missing tools {missing} (scripts/deps install)")
        return 1
    scratch = tempfile.mkdtemp(prefix="kivocapture-operator-")
    env = dict(os.environ)
    # The settings (registry stand-in, Qt settings, the producer's files) of this run only: the
    # machine's own are never read or changed.
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=runtime)
    env.pop("VARNHOLT_REGISTRY_DIR", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    command = ["dbus-run-session", "--", sys.executable, "-u", "-W", "ignore", os.path.abspath(__file__),
               "--in-session", "--program", args.program, "--vhinstall", args.vhinstall, "--output", args.output]
    if args.explore:
        command.append("--explore")
    code = subprocess.run(command, env=env, check=False).returncode
    if code == 0 and not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)
    else:
        print(f"scratch home kept: {scratch}")
    return code


def window_on_screen(title):
    """The X window id of a visible window of that title, or None."""
    found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"])
    ids = found.stdout.split()
    return ids[0] if found.returncode == 0 and ids else None


def inner(args):
    os.makedirs(args.output, exist_ok=True)
    env = dict(os.environ)

    # What an installation leaves, written into the scratch home.
    setup = run([args.vhinstall], env=env)
    print(setup.stdout + setup.stderr, end="")
    if setup.returncode != 0:
        print(f"FAIL: vhinstall exited with {setup.returncode}")
        return 1

    program_env = dict(env)
    # Qt publishes its windows over AT-SPI when the accessibility bus comes up; it needs no screen reader.
    program_env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    # Qt's and the desktop libraries' allocations kept until exit are not this program's leaks.
    program_env["ASAN_OPTIONS"] = program_env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    log_path = os.path.join(args.output, "kivocapture_operator.log")
    code = 0
    with open(log_path, "w") as program_log:
        program = subprocess.Popen([args.program], env=program_env, stdout=program_log, stderr=subprocess.STDOUT)
        op = None
        try:
            op = Operator(None, program, args.output)
            op.expect("the KivoCapture window on the screen", lambda: window_on_screen("KivoCapture"), 180)
            # The accessibility bus starts only now: Qt connects to it when it appears. A bus that is
            # there while Qt starts is found too early (Qt registers before its connection is up,
            # and its windows never appear on the bus).
            try:
                import pyatspi
                from gi.repository import Atspi, GLib
            except ImportError as error:
                raise Failure(f"no AT-SPI for Python ({error}); scripts/deps install")
            op.ui = Accessible(pyatspi, Atspi, GLib, program.pid)
            operate(op, args)
            print("PASS: the operator's run of KivoCapture")
        except Failure as failure:
            code = 1
            print(f"FAIL: {failure}")
            if op is not None and op.ui is not None:
                print("The program's window as the accessibility tree shows it:")
                try:
                    print(op.ui.dump())
                except Exception as error:
                    print(f"(no tree: {error})")
            shot = os.path.join(args.output, "kivocapture_operator_failure.png")
            run(["import", "-window", "root", shot])
            print(f"screen at the failure: {shot}; the program's output: {log_path}")
        finally:
            if program.poll() is None:
                program.terminate()
                try:
                    program.wait(30)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the KivoCapture program")
    parser.add_argument("--vhinstall", required=True, help="the installation's settings writer")
    parser.add_argument("--output", required=True, help="folder of the screenshot and the saved image")
    parser.add_argument("--in-session", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--keep", action="store_true", help="keep the scratch home")
    parser.add_argument("--explore", action="store_true", help="print the accessible tree at the end")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.vhinstall = os.path.abspath(args.vhinstall)
    args.output = os.path.abspath(args.output)
    return inner(args) if args.in_session else outer(args)


if __name__ == "__main__":
    sys.exit(main())
