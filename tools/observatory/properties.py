"""INDIGO properties of the simulated devices: vectors of items with a state,
their XML (def, set) and the rules a client change goes through."""

import xml.etree.ElementTree as ET


def esc(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("'", "&apos;").replace('"', "&quot;"))


TAGS = {"text": "Text", "number": "Number", "switch": "Switch", "light": "Light", "blob": "BLOB"}


class Item:
    def __init__(self, name, label=None, value=None, lo=0.0, hi=0.0, step=0.0, fmt="%g"):
        self.name = name
        self.label = label if label is not None else name
        self.value = value
        self.target = None   # numbers: what was asked, when it differs from the value (an exposure counting down)
        self.lo, self.hi, self.step, self.fmt = lo, hi, step, fmt
        self.url = ""        # BLOB items
        self.format = ""
        self.size = 0
        self.data = b""      # BLOB data received from a client


class Property:
    def __init__(self, device, name, kind, items, perm="rw", rule="OneOfMany", group="Main", label=None, state="Idle"):
        self.device, self.name, self.kind = device, name, kind
        self.items = items
        self.perm, self.rule, self.group = perm, rule, group
        self.label = label or name
        self.state = state

    def item(self, name):
        for i in self.items:
            if i.name == name:
                return i
        return None

    def get(self, name, default=None):
        i = self.item(name)
        return i.value if i is not None else default

    def on(self):
        return [i.name for i in self.items if i.value]

    def def_xml(self):
        tag = TAGS[self.kind]
        attrs = "device='%s' name='%s' group='%s' label='%s' state='%s'" % (
            esc(self.device), esc(self.name), esc(self.group), esc(self.label), self.state)
        if self.kind != "light":
            attrs += " perm='%s'" % self.perm
        if self.kind == "switch":
            attrs += " rule='%s'" % self.rule
        body = []
        for i in self.items:
            if self.kind == "number":
                body.append("<defNumber name='%s' label='%s' format='%s' min='%.10g' max='%.10g' step='%.10g' target='%.10g'>%.10g</defNumber>" % (
                    esc(i.name), esc(i.label), esc(i.fmt), i.lo, i.hi, i.step, number_target(i), i.value))
            elif self.kind == "blob":
                body.append("<defBLOB name='%s' label='%s'/>" % (esc(i.name), esc(i.label)))
            else:
                body.append("<def%s name='%s' label='%s'>%s</def%s>" % (tag, esc(i.name), esc(i.label), esc(self.value_text(i)), tag))
        return "<def%sVector %s>%s</def%sVector>" % (tag, attrs, "".join(body), tag)

    def set_xml(self, message=None):
        """The whole vector as a set element, with the message when given; BLOBs
        go through the wire's blob_update."""
        tag = TAGS[self.kind]
        body = []
        for i in self.items:
            if self.kind == "number":
                body.append("<oneNumber name='%s' target='%.10g'>%.10g</oneNumber>" % (esc(i.name), number_target(i), i.value))
            elif self.kind == "blob":
                continue    # a state change only; data go through the wire's publish_blob
            else:
                body.append("<one%s name='%s'>%s</one%s>" % (tag, esc(i.name), esc(self.value_text(i)), tag))
        said = " message='%s'" % esc(message) if message else ""
        return "<set%sVector device='%s' name='%s' state='%s'%s>%s</set%sVector>" % (
            tag, esc(self.device), esc(self.name), self.state, said, "".join(body), tag)

    def value_text(self, i):
        if self.kind == "switch":
            return "On" if i.value else "Off"
        if self.kind == "light":
            return i.value or "Idle"
        return "" if i.value is None else str(i.value)

    def apply(self, values):
        """A client's new values (name -> text), with the switch rule. Returns the
        names of the items that were changed; unknown items are ignored."""
        changed = []
        if self.kind == "switch":
            turned_on = [n for n, v in values.items() if v == "On" and self.item(n)]
            if self.rule in ("OneOfMany", "AtMostOne") and turned_on:
                for i in self.items:
                    i.value = i.name == turned_on[-1]
                return [turned_on[-1]]
            for n, v in values.items():
                i = self.item(n)
                if i is not None:
                    if self.rule == "OneOfMany" and v != "On":
                        continue    # one item must stay on
                    i.value = v == "On"
                    changed.append(n)
            return changed
        for n, v in values.items():
            i = self.item(n)
            if i is None:
                continue
            if self.kind == "number":
                try:
                    x = float(v)
                except ValueError:
                    continue
                if x != x:
                    continue
                if i.hi > i.lo:
                    x = min(max(x, i.lo), i.hi)
                i.value, i.target = x, None
            elif self.kind == "text":
                i.value = v
            changed.append(n)
        return changed


def number_target(i):
    return i.value if i.target is None else i.target


def parse_change(element):
    """(device, name, {item: text}) of a new*Vector element; BLOB items give
    (format, bytes) in place of text."""
    import base64
    values = {}
    for child in element:
        name = child.get("name")
        if name is None:
            continue
        if element.tag == "newBLOBVector":
            text = "".join((child.text or "").split())
            try:
                data = base64.b64decode(text, validate=False)
            except (ValueError, TypeError):
                data = b""
            values[name] = (child.get("format") or "", data)
        else:
            values[name] = (child.text or "").strip()
    return element.get("device"), element.get("name"), values


def number(device, name, items, **kw):
    """items: (name, value, min, max, step) or (name, label, value, min, max, step)."""
    out = []
    for t in items:
        if isinstance(t[1], str):
            out.append(Item(t[0], t[1], float(t[2]), t[3], t[4], t[5]))
        else:
            out.append(Item(t[0], t[0], float(t[1]), t[2], t[3], t[4]))
    return Property(device, name, "number", out, **kw)


def switch(device, name, items, rule="OneOfMany", **kw):
    """items: (name, label, on) or (name, on)."""
    out = [Item(t[0], t[1], t[2]) if len(t) == 3 else Item(t[0], t[0], t[1]) for t in items]
    return Property(device, name, "switch", out, rule=rule, **kw)


def text(device, name, items, **kw):
    """items: (name, label, value) or (name, value)."""
    out = [Item(t[0], t[1], t[2]) if len(t) == 3 else Item(t[0], t[0], t[1]) for t in items]
    return Property(device, name, "text", out, **kw)


def light(device, name, items, **kw):
    return Property(device, name, "light", [Item(n, n, v) for n, v in items], perm="ro", **kw)


def blob(device, name, items, perm="ro", **kw):
    return Property(device, name, "blob", [Item(n) for n in items], perm=perm, group=kw.pop("group", "Image"), **kw)


def element(xml):
    return ET.fromstring(xml)
