"""Reads rescue's page as the browser left it (chromium --dump-dom) and checks it against
the JSON report of the same run; used by tests/e2e/rescue_page.sh.

  rescue_page.py dom DOM REPORT       the grid, the bands (links, labels), the marks, the
                                      breaks, the close views, the deck and the provenance
                                      against the report; a fragment numbered from its end
  rescue_page.py layout DOM WIDTH     the probe's measures: no sideways scroll, the timelines
                                      within the window WIDTH wide
  rescue_page.py empty DOM TAKES      a page of no tape file: TAKES lanes, no cell, no band
  rescue_page.py names DOM NAME...    each take's label is NAME as text; no element of markup
                                      the names hold
  rescue_page.py cells DOM            each cell's status and box (from the probe's data-box)
  rescue_page.py pixels CELLS RGB W   each cell's colour in the screenshot (raw RGB, W wide)
Each prints what is wrong and exits 1, or prints nothing (cells: its list) and exits 0.
"""
import json
import re
import sys
from html.parser import HTMLParser

COLOURS = {"verified": (0x2E, 0x9E, 0x44), "combined": (0x2A, 0xA7, 0xC9),
           "repaired": (0xB0, 0x5C, 0xD6), "conflict": (0xE8, 0xB4, 0x00),
           "unverified": (0xD4, 0x3C, 0x3C), "missing": (0x8C, 0x8C, 0x8C)}
# The map's letters: combined is S (soft), C being conflict's.
LETTERS = {"verified": "V", "combined": "S", "repaired": "R", "conflict": "C",
           "unverified": "U", "missing": "M"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children, self.text = [], ""

    def classes(self):
        return self.attrs.get("class", "").split()

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def up(self, tag, cls):
        node = self.parent
        while node is not None and not (node.tag == tag and cls in node.classes()):
            node = node.parent
        return node


class Tree(HTMLParser):
    VOID = {"meta", "br", "img", "link", "input", "hr", "rect", "path"}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = Node("#root", [], None)
        self.at = self.root
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        node = self.at
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.at = node.parent

    def handle_data(self, data):
        self.at.text += data


def fail(message):
    print(message)
    sys.exit(1)


def load(path):
    with open(path, encoding="utf-8") as f:
        return Tree(f.read()).root


def cells(root):
    return [n for n in root.walk() if n.tag == "g" and "cell" in n.classes()]


def bands(root):
    return [n for n in root.walk() if n.tag == "g" and "band" in n.classes()]


def lanes(root):
    return {int(n.attrs["data-take"]): n for n in root.walk()
            if n.tag == "g" and "lane" in n.classes()}


def marks(lane):
    """Every mark of a lane: (x, status)."""
    found = []
    for node in lane.walk():
        if node.tag == "path" and "marks" in node.classes():
            status = [c for c in node.classes() if c != "marks"][0]
            for x in re.findall(r"M([-0-9.]+) ", node.attrs["d"]):
                found.append((float(x), status))
    return found


def check_dom(dom, report_path):
    root = load(dom)
    with open(report_path, encoding="utf-8") as f:
        report = json.load(f)
    takes = [t["name"] for t in report["inputs"]]
    lane = lanes(root)
    if sorted(lane) != list(range(len(takes))):
        fail("lanes %s for %d takes" % (sorted(lane), len(takes)))
    if len({lane[t].attrs["data-scale"] for t in lane}) != 1:
        fail("the takes are not on one scale")
    grids = {int(n.attrs["data-file"]): n for n in root.walk()
             if n.tag == "svg" and "grid" in n.classes()}
    if sorted(grids) != [f["number"] for f in report["files"]]:
        fail("grids of files %s, the report's %s" % (sorted(grids), [f["number"] for f in report["files"]]))
    band_count = 0
    for f in report["files"]:
        # One cell per record, in order, with the report's status, and its letter.
        want = [(r["number"], r["status"]) for r in f["records"]]
        got = [(int(c.attrs["data-record"]), c.attrs["data-status"]) for c in cells(grids[f["number"]])]
        if got != want:
            fail("file %d: grid %s, the report %s" % (f["number"], got, want))
        for cell in cells(grids[f["number"]]):
            letter = [n for n in cell.children if n.tag == "text"][0].text
            if letter != LETTERS[cell.attrs["data-status"]]:
                fail("file %d, cell %s: letter %r" % (f["number"], cell.attrs["data-record"], letter))
        # One band per take that holds it, where the report puts it; hatched for a fragment.
        for place in f["positions"]:
            t = takes.index(place["take"])
            x0, scale = float(lane[t].attrs["data-x0"]), float(lane[t].attrs["data-scale"])
            found = [b for b in bands(root)
                     if int(b.attrs["data-file"]) == f["number"] and int(b.attrs["data-take"]) == t]
            if len(found) != 1:
                fail("file %d: %d bands on %s" % (f["number"], len(found), place["take"]))
            rect = [n for n in found[0].children if n.tag == "rect"][0]
            left, width = float(rect.attrs["x"]), float(rect.attrs["width"])
            if abs(left - (x0 + place["start_seconds"] * scale)) > 1 or \
                    abs(width - (place["end_seconds"] - place["start_seconds"]) * scale) > 1:
                fail("file %d on %s: band %.1f+%.1f, the report %.3f to %.3f s" %
                     (f["number"], place["take"], left, width, place["start_seconds"], place["end_seconds"]))
            # A link to its file's part of the page, and its file's number on it or beside it.
            link = found[0].parent
            if link.tag != "a" or link.attrs.get("href") != "#file%02d" % f["number"] or \
                    not any(n.attrs.get("id") == "file%02d" % f["number"] for n in root.walk()):
                fail("file %d on %s: the band is no link to its file" % (f["number"], place["take"]))
            label = [n for n in found[0].children if n.tag == "text"]
            if len(label) != 1 or label[0].text != "%02d" % f["number"]:
                fail("file %d on %s: the band is not labelled" % (f["number"], place["take"]))
            # Every break in the signal within it, across the take's level where it lies.
            drawn = [n for n in lane[t].walk() if n.tag == "path" and "break" in n.classes()]
            for at in place["breaks"]:
                x = x0 + at * scale
                if not any(abs(float(re.match(r"M([-0-9.]+) ", n.attrs["d"]).group(1)) - x) <= 1
                           for n in drawn):
                    fail("file %d on %s: no break drawn at %.3f s" % (f["number"], place["take"], at))
            hatched = "fragment" in found[0].classes()
            if hatched != (not place["counted"] or f["status"] == "fragment"):
                fail("file %d on %s: hatched %s" % (f["number"], place["take"], hatched))
            band_count += 1
        # Every record's place in the report is a mark of its status on its take's lane.
        for r in f["records"]:
            if r["take"] is None:
                continue
            t = takes.index(r["take"])
            x = float(lane[t].attrs["data-x0"]) + r["start_seconds"] * float(lane[t].attrs["data-scale"])
            if not any(abs(mx - x) <= 1 and status == r["status"] for mx, status in marks(lane[t])):
                fail("file %d, record %d: no %s mark at x %.1f in %s" %
                     (f["number"], r["number"], r["status"], x, r["take"]))
    check_close_views(root, report)
    check_deck(root, report)
    check_provenance(root, report)
    check_from_end(root, report, grids)
    breaks = sum(len(p["breaks"]) for f in report["files"] for p in f["positions"])
    drawn = [n for n in root.walk() if n.tag == "path" and "break" in n.classes() and n.up("g", "lane")]
    if len(drawn) != breaks:
        fail("%d breaks drawn on the takes, the report gives %d" % (len(drawn), breaks))
    if band_count != len(bands(root)):
        fail("%d bands, the report places files %d times" % (len(bands(root)), band_count))
    # Which files are whole and which need another take, in words.
    words = " ".join(n.text for n in root.walk() if n.tag == "p")
    whole = ", ".join("%02d" % f["number"] for f in report["files"] if f["status"] == "whole")
    other = ", ".join("%02d" % f["number"] for f in report["files"] if f["status"] != "whole")
    if whole and "Whole, every record verified: %s." % whole not in words:
        fail("the page does not say that %s are whole" % whole)
    if other and "Need another take: %s " % other not in words:
        fail("the page does not say that %s need another take" % other)
    if "Exit status %d:" % report["exit_status"] not in words:
        fail("the page does not give the exit status %d" % report["exit_status"])


def check_close_views(root, report):
    """A close view per record not verified; where the report's copy failed, its signal with
    the bits that make that copy: the data mark, 64 bytes summing to the check byte computed,
    the check byte read."""
    sections = {(int(n.attrs["data-file"]), int(n.attrs["data-record"])): n for n in root.walk()
                if n.tag == "section" and "record" in n.classes()}
    takes = [t["name"] for t in report["inputs"]]
    for f in report["files"]:
        for r in f["records"]:
            key = (f["number"], r["number"])
            if r["status"] == "verified":
                if key in sections and r["evidence"] != "one copy, borne out by the other" and \
                        "data-asked" not in sections[key].attrs:
                    fail("file %d, record %d: a close view of a record verified by two copies" % key)
                continue
            if key not in sections:
                fail("file %d, record %d (%s): no close view" % (key + (r["status"],)))
            section = sections[key]
            if section.attrs["data-status"] != r["status"]:
                fail("file %d, record %d: close view of a %s record" % (key + (section.attrs["data-status"],)))
            figures = [n for n in section.walk() if n.tag == "figure"]
            for figure in figures:
                bits = "".join(n.text for n in figure.walk() if n.tag == "text" and "bits" in n.classes())
                if len(bits) != 8 * 66 or not bits.startswith("11111111"):
                    fail("file %d, record %d: a close view of %d bits %r..." % (key + (len(bits), bits[:16])))
            if r["take"] is None or r["check_read"] == r["check_computed"]:
                continue
            source = [n for n in figures if n.attrs["data-source"] == "1"]
            if len(source) != 1:
                fail("file %d, record %d: %d close views of the copy saved" % (key + (len(source),)))
            figure = source[0]
            if int(figure.attrs["data-take"]) != takes.index(r["take"]) or \
                    int(figure.attrs["data-copy"]) != r["copy"] or \
                    abs(float(figure.attrs["data-start"]) - r["start_seconds"]) > 1e-5 or \
                    abs(float(figure.attrs["data-end"]) - r["end_seconds"]) > 1e-5:
                fail("file %d, record %d: the close view is of another copy: %s" % (key + (figure.attrs,)))
            bits = "".join(n.text for n in figure.walk() if n.tag == "text" and "bits" in n.classes())
            values = [int(bits[i:i + 8], 2) for i in range(8, len(bits), 8)]
            if sum(values[:64]) % 256 != r["check_computed"] or values[64] != r["check_read"]:
                fail("file %d, record %d: the close view's bits sum to %02x with check byte %02x, "
                     "the report's copy %02x and %02x" % (key + (sum(values[:64]) % 256, values[64],
                                                                 r["check_computed"], r["check_read"])))
    extra = set(sections) - {(f["number"], r["number"]) for f in report["files"] for r in f["records"]}
    if extra:
        fail("close views of records the report does not hold: %s" % sorted(extra))


def check_asked(dom, report_path, file_number, record_number, data_path):
    """The close view of a verified record asked for with --close-view: both its copies on the
    take, the one saved among them, each the bits of the record's data as it was recorded
    (the data mark, its 64 bytes, the check byte)."""
    root = load(dom)
    with open(report_path, encoding="utf-8") as f:
        report = json.load(f)
    key = (int(file_number), int(record_number))
    with open(data_path, "rb") as f:
        data = list(f.read()[(key[1] - 1) * 64:key[1] * 64])
    r = [r for f in report["files"] if f["number"] == key[0] for r in f["records"] if r["number"] == key[1]]
    if len(r) != 1 or r[0]["status"] != "verified":
        fail("file %d, record %d: not a verified record in the report" % key)
    r = r[0]
    sections = [n for n in root.walk() if n.tag == "section" and "record" in n.classes() and
                (int(n.attrs["data-file"]), int(n.attrs["data-record"])) == key]
    if len(sections) != 1 or sections[0].attrs.get("data-asked") != "1" or \
            sections[0].attrs["data-status"] != "verified":
        fail("file %d, record %d: %d close views asked for" % (key + (len(sections),)))
    figures = [n for n in sections[0].walk() if n.tag == "figure"]
    if sorted(int(n.attrs["data-copy"]) for n in figures) != [1, 2]:
        fail("file %d, record %d: close views of copies %s" % (key + ([n.attrs["data-copy"] for n in figures],)))
    for figure in figures:
        bits = "".join(n.text for n in figure.walk() if n.tag == "text" and "bits" in n.classes())
        values = [int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)]
        if len(bits) != 8 * 66 or values[0] != 0xFF or values[1:65] != data or \
                values[65] != sum(data) % 256:
            fail("file %d, record %d, copy %s: the close view's bits are not the record's" %
                 (key + (figure.attrs["data-copy"],)))
    source = [n for n in figures if n.attrs["data-source"] == "1"]
    if len(source) != 1 or int(source[0].attrs["data-copy"]) != r["copy"] or \
            abs(float(source[0].attrs["data-start"]) - r["start_seconds"]) > 1e-5:
        fail("file %d, record %d: the copy saved is not shown as the report's" % key)


def check_deck(root, report):
    """A row of the deck per take read, with the report's speed and a point of its curve per
    point of the report's drift; each file's speed on each take where the report gives one."""
    rows = {int(n.attrs["data-take"]): n for n in root.walk()
            if n.tag == "tr" and "data-take" in n.attrs and n.up("table", "deck") is not None}
    for t, take in enumerate(report["inputs"]):
        deck = take["deck"]
        if deck is None:
            if t in rows:
                fail("take %d: a deck row for a take not read" % t)
            continue
        if t not in rows:
            fail("take %d: no row in the deck" % t)
        row, speed = rows[t], deck["speed"]
        if speed is None:
            if "data-cells" in row.attrs:
                fail("take %d: a speed on the page, none in the report" % t)
            continue
        if abs(float(row.attrs["data-cells"]) - speed["cells_per_second"]) > 0.001:
            fail("take %d: %s cells a second on the page, %s in the report" %
                 (t, row.attrs["data-cells"], speed["cells_per_second"]))
        curve = [n for n in row.walk() if n.tag == "svg" and "drift" in n.classes()]
        if len(curve) != 1 or int(curve[0].attrs["data-points"]) != len(deck["drift"]):
            fail("take %d: the drift curve is not the report's %d points" % (t, len(deck["drift"])))
    names = [t["name"] for t in report["inputs"]]
    spans = {(int(n.attrs["data-take"]), n.up("p", "filedeck")): n for n in root.walk()
             if n.tag == "span" and "speed" in n.classes()}
    paragraphs = [n for n in root.walk() if n.tag == "p" and "filedeck" in n.classes()]
    for f in report["files"]:
        heading = [n for n in root.walk() if n.tag == "h2" and n.attrs.get("id") == "file%02d" % f["number"]]
        after = [p for p in paragraphs if heading and p.parent is heading[0].parent and
                 p.parent.children.index(p) > p.parent.children.index(heading[0])]
        for place in f["positions"]:
            if place["speed"] is None:
                continue
            t = names.index(place["take"])
            found = [n for (take, p), n in spans.items() if take == t and after and p is after[0]]
            if len(found) != 1 or abs(float(found[0].attrs["data-cells"]) -
                                      place["speed"]["cells_per_second"]) > 0.001:
                fail("file %d on %s: the page does not give its speed" % (f["number"], place["take"]))


def check_provenance(root, report):
    """The run's date and command line, and every take's size and SHA-256, as the report
    gives them."""
    run = [n for n in root.walk() if n.tag == "p" and "run" in n.classes()]
    if len(run) != 1:
        fail("no line of the run")
    date = [n.text for n in run[0].walk() if n.tag == "span" and "date" in n.classes()]
    command = [n.text for n in run[0].walk() if n.tag == "code" and "command" in n.classes()]
    # Control characters are shown as caret pairs, as on the terminal.
    shown = "".join("^" + chr(ord(c) ^ 0x40) if ord(c) < 32 or ord(c) == 127 else c
                    for c in report["run"]["command_line"] or "")
    if date != [report["run"]["date"]] or command != ([shown] if shown else []):
        fail("the run: %s, %s; the report %s" % (date, command, report["run"]))
    rows = {int(n.attrs["data-take"]): n for n in root.walk()
            if n.tag == "tr" and "data-take" in n.attrs and n.up("table", "provenance") is not None}
    for t, take in enumerate(report["inputs"]):
        cells = [n for n in rows[t].children if n.tag == "td"] if t in rows else []
        sha = [n.text for n in rows[t].walk() if n.tag == "code"] if t in rows else []
        if len(cells) != 4 or sha != [take["sha256"]] or \
                (take["read"] and cells[1].text != str(take["size"])):
            fail("take %d: the page's provenance is not the report's" % t)


def check_from_end(root, report, grids):
    """A fragment whose end a take holds is numbered from it: its cells, its rows' labels,
    and a line that says the file's start is missing."""
    for f in report["files"]:
        grid = grids[f["number"]]
        numbered = [c.attrs.get("data-from-end") for c in cells(grid)]
        rows = [n.text for n in grid.walk() if n.tag == "text" and "row" in n.classes()]
        said = [n for n in grid.parent.walk() if n.tag == "p" and "fromend" in n.classes()]
        if not f["from_end"]:
            if any(numbered) or said:
                fail("file %d: numbered from an end no take holds" % f["number"])
            continue
        want = [str(r["from_end"]) for r in f["records"]]
        if numbered != want or not rows or rows[0].split("\u2013")[0] != str(len(want)) or \
                len(said) != 1 or "start" not in said[0].text:
            fail("file %d: not numbered from its end: %s, rows %s" % (f["number"], numbered, rows))


def check_text_map(text_path, dom, report_path):
    """The text's record map of a fragment numbered from its end: the page's words above it,
    its rows labelled as the page's grid labels them (from the end), a letter per record in
    the report's order with its status."""
    root = load(dom)
    with open(report_path, encoding="utf-8") as f:
        report = json.load(f)
    with open(text_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    (fragment,) = [f for f in report["files"] if f["from_end"]]
    grid = [n for n in root.walk() if n.tag == "svg" and "grid" in n.classes() and
            int(n.attrs["data-file"]) == fragment["number"]][0]
    said = [n.text for n in grid.parent.walk() if n.tag == "p" and "fromend" in n.classes()]
    rows = [n.text.replace("\u2013", "-") for n in grid.walk() if n.tag == "text" and "row" in n.classes()]
    if said[0] not in lines:
        fail("the text does not say what the page says of the fragment: %r" % said[0])
    start = lines.index(said[0]) + 1
    got_rows, letters = [], ""
    for line in lines[start:start + (len(fragment["records"]) + 15) // 16]:
        match = re.match(r"^\s*(\d+)-\s*(\d+)\s+((?:\s[A-Z])+)$", line)
        if not match:
            fail("not a row of the map: %r" % line)
        got_rows.append("%s-%s" % match.group(1, 2))
        letters += match.group(3).replace(" ", "")
    # Rows of 16 (the page's grid holds more), labelled by the from_end numbers the report
    # gives their first and last records, the first as the page's first row begins.
    records = fragment["records"]
    want_rows = ["%d-%d" % (records[i]["from_end"], records[min(i + 15, len(records) - 1)]["from_end"])
                 for i in range(0, len(records), 16)]
    want = "".join(LETTERS[r["status"]] for r in records)
    if got_rows != want_rows or got_rows[0].split("-")[0] != rows[0].split("-")[0] or letters != want:
        fail("the text's map: rows %s, %s; the report's %s, %s; the page's rows %s" %
             (got_rows, letters, want_rows, want, rows))
    # Each record line names the record as the page does, from the end too.
    for r in records:
        if r["status"] != "verified" and not any(
                line.startswith("record %d, %d from the end: " % (r["number"], r["from_end"])) or
                re.match(r"records \d+\u2013\d+, \d+\u2013\d+ from the end: ", line) for line in lines):
            fail("no line of record %d, %d from the end" % (r["number"], r["from_end"]))


def check_layout(dom, width):
    """What the probe measured in the browser: the page no wider than the window, the
    timelines within it."""
    root = load(dom)
    body = [n for n in root.walk() if n.tag == "body"][0]
    width = int(width)
    scroll, right = int(body.attrs["data-scroll-width"]), float(body.attrs["data-timelines-right"])
    if scroll > width or right > width:
        fail("at %d px: the page is %d px wide, the timelines end at %.0f px" % (width, scroll, right))


def check_empty(dom, takes):
    root = load(dom)
    if len(lanes(root)) != int(takes) or cells(root) or bands(root):
        fail("%d lanes, %d cells, %d bands" % (len(lanes(root)), len(cells(root)), len(bands(root))))
    if not any("No tape file was found" in n.text for n in root.walk()):
        fail("no word that no tape file was found")


def check_names(dom, names):
    root = load(dom)
    lane = lanes(root)
    for t, name in enumerate(names):
        label = [n for n in lane[t].children if n.tag == "text" and "name" in n.classes()][0]
        if label.text != name:
            fail("take %d: label %r, not %r" % (t, label.text, name))
    tags = {n.tag for n in root.walk()}
    for name in names:
        for tag in re.findall(r"<([a-z]+)", name):
            if tag in tags:
                fail("a <%s> element: the name %r was taken for markup" % (tag, name))


def list_cells(dom):
    for cell in cells(load(dom)):
        rect = [n for n in cell.children if n.tag == "rect"][0]
        print(cell.attrs["data-status"], rect.attrs["data-box"])


def check_pixels(cell_list, rgb, width):
    width = int(width)
    with open(rgb, "rb") as f:
        pixels = f.read()
    seen = set()
    with open(cell_list, encoding="utf-8") as f:
        for line in f:
            status, box = line.split()
            left, top = (float(v) for v in box.split(","))
            # Inside the cell, clear of its white edge and of its letter.
            x, y = int(left) + 3, int(top) + 3
            at = (y * width + x) * 3
            colour = tuple(pixels[at:at + 3])
            if any(abs(a - b) > 6 for a, b in zip(colour, COLOURS[status])):
                fail("%s cell at %d,%d: #%02x%02x%02x on the screen" % ((status, x, y) + colour))
            seen.add(status)
    if not seen:
        fail("no cells")


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"dom": check_dom, "empty": check_empty, "cells": list_cells, "pixels": check_pixels,
     "layout": check_layout, "asked": check_asked, "textmap": check_text_map,
     "names": lambda dom, *names: check_names(dom, list(names))}[command](*args)
