#!/usr/bin/python3
"""What a screen reader learns of the app over AT-SPI, for accessibility.mjs.

Runs in the test's D-Bus session, listens to the events a screen reader
listens to, and answers one JSON request per line on standard input with one
JSON line on standard output:

  {"id": 1, "cmd": "mark"}
      -> how many focus, live-region and state events have come so far
  {"id": 2, "cmd": "focus", "after": N, "settle": 0.25, "timeout": 3}
      -> the object that has focus once a focus event later than the first N
         has come and no other has followed for `settle` seconds
  {"id": 3, "cmd": "current"}
      -> the object that took focus last, as it is now
  {"id": 4, "cmd": "first_focus", "timeout": 10}
      -> the first object that took focus after the probe started
  {"id": 5, "cmd": "live", "after": N}
      -> what live regions said after the first N of them
  {"id": 6, "cmd": "states", "after": N}
      -> the checked, selected and pressed changes after the first N
  {"id": 7, "cmd": "tree", "timeout": 10}
      -> every object of the window titled argv[1], in document order, each
         with the index of its parent

Objects are described by role, name, states, attributes and the roles and
names of their ancestors up to the window. Answers are {"id", "ok": true,
"value"} or {"id", "ok": false, "error"}. The probe prints {"ready": true}
once it listens, so that the app is started after it and its first focus is
seen.
"""

import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

# The app is known by its window's title: its program name follows the
# application id, which the tests need not know.
WINDOW_TITLE = sys.argv[1] if len(sys.argv) > 1 else "Kestrova Studio"
SELECTION_STATES = ("checked", "selected", "pressed")

focus_sources = []  # the objects focus came to, in order
focus_times = []
live_said = []  # {"politeness", "text"}
state_changes = []  # {"state", "on", "name", "role"}
pending_input = b""


def safe(call, default=None):
    try:
        return call()
    except Exception:  # an object gone while asked, or an interface it lacks
        return default


def attributes(acc):
    pairs = safe(acc.getAttributes, []) or []
    return dict(pair.split(":", 1) for pair in pairs if ":" in pair)


def text_of(acc):
    text = safe(acc.queryText)
    return (safe(lambda: text.getText(0, -1), "") or "") if text is not None else ""


def ancestors(acc):
    found = []
    node = safe(lambda: acc.parent)
    while node is not None and len(found) < 60:
        role = safe(node.getRoleName, "") or ""
        found.append([role, safe(lambda n=node: n.name, "") or ""])
        if role == "frame":
            break
        node = safe(lambda n=node: n.parent)
    return found


def describe(acc, with_ancestors=True):
    """The facts a screen reader speaks of an object, as the app has them now."""
    safe(acc.clear_cache)  # states and names as they are, not as last seen
    states = safe(lambda: acc.getState().getStates(), []) or []
    relations = {}
    for relation in safe(acc.getRelationSet, []) or []:
        kind = pyatspi.relationToString(relation.getRelationType())
        targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
        relations[kind] = [safe(lambda t=t: t.name, "") or "" for t in targets]
    node = {
        "role": safe(acc.getRoleName, "") or "",
        "name": safe(lambda: acc.name, "") or "",
        "description": safe(lambda: acc.description, "") or "",
        "states": sorted(pyatspi.stateToString(s) for s in states),
        "attributes": attributes(acc),
        "relations": relations,
        "text": text_of(acc)[:200],
    }
    if with_ancestors:
        node["ancestors"] = ancestors(acc)
    return node


def live_politeness(acc):
    """How politely the live region `acc` is in speaks, or None outside one."""
    attrs = attributes(acc) if acc is not None else {}
    for key in ("container-live", "live"):
        if attrs.get(key) in ("polite", "assertive"):
            return attrs[key]
    return None


def on_focus(event):
    if event.detail1:
        focus_sources.append(event.source)
        focus_times.append(time.monotonic())


def on_state(event):
    state = event.type.split(":")[-1]
    if state in SELECTION_STATES:
        source = event.source
        state_changes.append(
            {
                "state": state,
                "on": bool(event.detail1),
                "role": safe(source.getRoleName, "") or "",
                "name": safe(lambda: source.name, "") or "",
            }
        )


# What a screen reader says of a live region: the text put into it, or the
# object added to it (or added with a live region of its own).
def on_live(event):
    if event.type.startswith("object:announcement"):
        said, politeness = str(event.any_data or ""), "announcement"
    elif event.type.startswith("object:text-changed"):
        said, politeness = str(event.any_data or ""), live_politeness(event.source)
    else:
        child = event.any_data if hasattr(event.any_data, "getRoleName") else None
        politeness = live_politeness(event.source) or live_politeness(child)
        said = (text_of(child) or safe(lambda: child.name, "") or "") if child is not None else ""
    if politeness and said.strip():
        live_said.append({"politeness": politeness, "text": said.strip()})


def find_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(safe(lambda: desktop.childCount, 0)):
        app = safe(lambda i=i: desktop.getChildAtIndex(i))
        for j in range(safe(lambda a=app: a.childCount, 0) if app is not None else 0):
            window = safe(lambda a=app, j=j: a.getChildAtIndex(j))
            if window is not None and safe(lambda w=window: w.name) == WINDOW_TITLE:
                return window
    return None


def walk(acc, parent, out, depth):
    if acc is None or depth > 80:
        return
    entry = describe(acc, with_ancestors=False)
    entry["parent"] = parent
    index = len(out)
    out.append(entry)
    for i in range(safe(lambda: acc.childCount, 0) or 0):
        walk(safe(lambda i=i: acc.getChildAtIndex(i)), index, out, depth + 1)


def tree():
    window = find_window()
    if window is None:
        return None
    out = []
    walk(window, -1, out, 0)
    return out


def reply(request_id, value=None, error=None):
    message = {"id": request_id, "ok": error is None}
    if error is None:
        message["value"] = value
    else:
        message["error"] = error
    sys.stdout.write(json.dumps(message, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def answer_when(request_id, check, timeout, what):
    """Answers with check()'s first value that is not None, or fails after `timeout`."""
    deadline = time.monotonic() + timeout

    def poll():
        value = check()
        if value is not None:
            reply(request_id, value)
            return False
        if time.monotonic() > deadline:
            reply(request_id, error=f"no {what} within {timeout} s")
            return False
        return True

    if poll():
        GLib.timeout_add(50, poll)


def handle(request):
    request_id = request.get("id")
    cmd = request.get("cmd")
    after = int(request.get("after", 0))
    timeout = float(request.get("timeout", 3))
    if cmd == "mark":
        reply(request_id, {"focus": len(focus_sources), "live": len(live_said), "states": len(state_changes)})
    elif cmd == "focus":
        settle = float(request.get("settle", 0.25))

        def settled():
            if len(focus_sources) <= after or time.monotonic() - focus_times[-1] < settle:
                return None
            return describe(focus_sources[-1])

        answer_when(request_id, settled, timeout, f"focus event after the first {after}")
    elif cmd == "current":
        reply(request_id, describe(focus_sources[-1]) if focus_sources else None)
    elif cmd == "first_focus":
        answer_when(request_id, lambda: describe(focus_sources[0]) if focus_sources else None, timeout, "focus")
    elif cmd == "live":
        reply(request_id, live_said[after:])
    elif cmd == "states":
        reply(request_id, state_changes[after:])
    elif cmd == "tree":
        answer_when(request_id, tree, timeout, f"window {WINDOW_TITLE!r}")
    else:
        reply(request_id, error=f"unknown command {cmd!r}")


def on_input(source, condition):
    global pending_input
    chunk = os.read(sys.stdin.fileno(), 65536) if condition & GLib.IO_IN else b""
    if not chunk:  # the test has ended
        pyatspi.Registry.stop()
        return False
    pending_input += chunk
    *lines, pending_input = pending_input.split(b"\n")
    for line in lines:
        try:
            request = json.loads(line)
        except ValueError as error:
            reply(None, error=f"not JSON: {error}")
            continue
        try:
            handle(request)
        except Exception as error:  # one failed request must not end the probe
            reply(request.get("id"), error=repr(error))
    return True


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
pyatspi.Registry.registerEventListener(on_state, *(f"object:state-changed:{s}" for s in SELECTION_STATES))
pyatspi.Registry.registerEventListener(
    on_live, "object:text-changed:insert", "object:children-changed:add", "object:announcement"
)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_input)
print(json.dumps({"ready": True}), flush=True)
pyatspi.Registry.start()
