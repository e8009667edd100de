#!/usr/bin/env python3
"""Parses the pages `qorv ycf --html` and `qorv quiltar` write and checks
their structure: well nested elements, the tables and their cells, the
figures, escaping of hostile texts, and the one pinned, hash-checked script.

Usage: check_pages.py QORV_BINARY
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from html.parser import HTMLParser

QORV = None
VOID = {"meta", "br", "img", "input", "link", "hr", "col", "source", "area", "base", "wbr"}
CHART_URL = re.compile(r"^https://[a-z.]+/npm/chart\.js@4\.\d+\.\d+/dist/chart\.umd\.min\.js$")


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children = []  # Nodes and texts

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def find_all(self, tag):
        for c in self.children:
            if isinstance(c, Node):
                if c.tag == tag:
                    yield c
                yield from c.find_all(tag)

    def walk(self):
        for c in self.children:
            if isinstance(c, Node):
                yield c
                yield from c.walk()

    def elems(self, tag=None):
        return [c for c in self.children if isinstance(c, Node) and (tag is None or c.tag == tag)]


class TreeBuilder(HTMLParser):
    """A strict tree: every non-void element must be closed in order."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.cur = self.root
        self.doctype = None
        self.errors = []

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.cur)
        self.cur.children.append(node)
        if tag not in VOID:
            self.cur = node

    def handle_startendtag(self, tag, attrs):
        self.cur.children.append(Node(tag, attrs, self.cur))

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if self.cur.tag != tag:
            self.errors.append(f"</{tag}> closes <{self.cur.tag}>")
            return
        self.cur = self.cur.parent

    def handle_data(self, data):
        self.cur.children.append(data)


def parse(page):
    b = TreeBuilder()
    b.feed(page)
    b.close()
    if b.cur is not b.root:
        b.errors.append(f"<{b.cur.tag}> left open")
    return b


def run(args, cwd):
    return subprocess.run([QORV, "--no-color"] + args, cwd=cwd, capture_output=True, text=True)


def cells(row):
    return [td.text().strip() for td in row.elems("td")]


def table_after(body, heading_prefix):
    """The table that follows the h2 whose text starts with the prefix."""
    kids = body.elems()
    for i, k in enumerate(kids):
        if k.tag == "h2" and k.text().startswith(heading_prefix):
            for later in kids[i + 1:]:
                if later.tag == "table":
                    return later
    raise AssertionError(f"no table after {heading_prefix!r}")


def body_rows(table):
    (thead,) = table.elems("thead")
    (tbody,) = table.elems("tbody")
    head = [th.text() for th in thead.elems("tr")[0].elems("th")]
    return head, tbody.elems("tr")


PLAYBOOK = """check contain
  do
    edr isolate "host-7"
    firewall block "203.0.113.9"
  end
  alert high "contained"
end
check record_it
  evidence record "done"
end
"""
HOSTILE_NAME = "<script>alert(1)<\u2044script><img src=x onerror=alert(2)>&amp;'\".qorv"


class Pages(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w", encoding="utf-8") as f:
            f.write(text)

    def document(self, page):
        doc = parse(page)
        self.assertEqual(doc.errors, [])
        self.assertEqual(doc.doctype, "DOCTYPE html")
        (html,) = doc.root.elems("html")
        self.assertEqual(html.attrs.get("lang"), "en")
        head, body = html.elems()
        self.assertEqual((head.tag, body.tag), ("head", "body"))
        self.assertEqual(head.elems("meta")[0].attrs.get("charset"), "UTF-8")
        # No handler attribute anywhere: a crafted text never becomes markup.
        for node in html.walk():
            for name in node.attrs:
                self.assertFalse(name.startswith("on"), f"{node.tag} has {name}")
        return html, head, body

    def compliance_page(self, name):
        r = run(["ycf", "--html", name], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(r.stdout.endswith("\n"))
        return self.document(r.stdout)

    def test_compliance_page_structure(self):
        self.write("p.qorv", PLAYBOOK)
        html, head, body = self.compliance_page("p.qorv")
        self.assertEqual(head.elems("title")[0].text(), "YCF Report \u2014 p.qorv")
        self.assertEqual(body.elems("h1")[0].text(), "YCF Report \u2014 p.qorv")
        self.assertEqual(list(html.find_all("script")), [])
        self.assertEqual([n for n in html.find_all("link")], [])

        (grid,) = [d for d in body.elems("div") if d.attrs.get("class") == "summary-grid"]
        cards = [(c.elems("div")[0].text(), c.elems("div")[1].text()) for c in grid.elems("div")]
        self.assertEqual(cards, [("27", "Total Controls"), ("14", "Satisfied"), ("13", "Gaps"), ("52%", "Coverage")])

        head_cells, rows = body_rows(table_after(body, "Coverage by Framework"))
        self.assertEqual(head_cells, ["Framework", "Controls", "Coverage"])
        got = []
        for row in rows:
            name, count, cov = row.elems("td")
            (outer,) = cov.elems("div")
            (inner,) = outer.elems("div")
            self.assertEqual(outer.attrs["class"], "bar-outer")
            got.append((name.text(), count.text(), inner.attrs["style"], cov.text().strip()))
        self.assertEqual(got, [
            ("NIST CSF", "3/7", "width:43%;background:#da3633", "43%"),
            ("SOC 2", "4/6", "width:67%;background:#e3b341", "67%"),
            ("ISO 27001", "2/5", "width:40%;background:#da3633", "40%"),
            ("PCI-DSS", "3/5", "width:60%;background:#e3b341", "60%"),
            ("GDPR", "2/4", "width:50%;background:#e3b341", "50%"),
        ])

        head_cells, rows = body_rows(table_after(body, "Satisfied Controls"))
        self.assertEqual(head_cells, ["Control ID", "Framework", "Title", "Matched Verb", "Check Block"])
        self.assertEqual(len(rows), 14)
        self.assertEqual(cells(rows[0]), ["DE.CM-1", "NIST CSF", "Network is monitored", "firewall.block", "contain"])
        self.assertIn(["CC8.1", "SOC 2", "Changes are authorized and monitored", "evidence", "record_it"],
                      [cells(r) for r in rows])
        for r in rows:
            self.assertEqual(r.elems("td")[0].elems("span")[0].attrs["class"], "badge badge-green")

        self.assertTrue(any(h.text() == "Gaps (13)" for h in body.elems("h2")))
        head_cells, rows = body_rows(table_after(body, "Gaps ("))
        self.assertEqual(head_cells, ["Control ID", "Framework", "Title", "Risk", "Remediation"])
        self.assertEqual(len(rows), 13)
        first = rows[0]
        self.assertEqual(cells(first)[:4], ["PR.AC-3", "NIST CSF", "Remote access is managed", "MEDIUM"])
        self.assertEqual(first.elems("td")[3].elems("span")[0].attrs["class"], "badge badge-yellow")
        risks = {cells(r)[0]: cells(r)[3] for r in rows}
        self.assertEqual(risks["RC.RP-1"], "HIGH")
        self.assertEqual(risks["A.10.1.1"], "HIGH")
        self.assertEqual(risks["A.12.6.1"], "MEDIUM")
        self.assertEqual(body.elems("footer")[0].text(),
                         "Generated by qorv-ycf \u2014 Qorv Yarrowmont Compliance Framework")

    def test_compliance_page_hostile_file_name(self):
        self.write(HOSTILE_NAME, PLAYBOOK)
        html, head, body = self.compliance_page(HOSTILE_NAME)
        want = "YCF Report \u2014 " + HOSTILE_NAME
        self.assertEqual(head.elems("title")[0].text(), want)
        self.assertEqual(body.elems("h1")[0].text(), want)
        self.assertEqual(list(html.find_all("script")), [])
        self.assertEqual(list(html.find_all("img")), [])

    def incident_page(self, args):
        r = run(["quiltar"] + args, self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = [a for i, a in enumerate(args) if i > 0 and args[i - 1] == "-o"]
        with open(os.path.join(self.dir, out[0] if out else "quiltar_report.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertFalse(page.endswith("\n"))
        return self.document(page)

    def test_incident_page_structure(self):
        self.write("p.qorv", PLAYBOOK)
        html, head, body = self.incident_page(["p.qorv"])
        self.assertEqual(head.elems("title")[0].text(), "Qorv Incident Report")
        scripts = list(html.find_all("script"))
        self.assertEqual(len(scripts), 2)
        lib, chart = scripts
        self.assertIs(lib.parent, head)
        self.assertRegex(lib.attrs["src"], CHART_URL)
        self.assertRegex(lib.attrs["integrity"], r"^sha384-[A-Za-z0-9+/]{64}$")
        self.assertEqual(lib.attrs["crossorigin"], "anonymous")
        self.assertEqual(lib.text(), "")
        self.assertNotIn("src", chart.attrs)

        paragraphs = body.elems("p")
        self.assertRegex(paragraphs[1].text(),
                         r"^Generated: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$")
        (grid,) = [d for d in body.elems("div") if d.attrs.get("class") == "summary-grid"]
        cards = [(c.elems("div")[0].text(), c.elems("div")[1].text()) for c in grid.elems("div")]
        self.assertEqual(cards, [("14", "Timeline Events"), ("0", "Evidence Records"), ("13s", "Incident Duration")])

        head_cells, rows = body_rows(table_after(body, "Incident Timeline"))
        self.assertEqual(head_cells, ["Time (s)", "Type", "Check Block", "Message"])
        self.assertEqual([cells(r)[0] for r in rows], [str(i) for i in range(14)])
        self.assertEqual(cells(rows[0]), ["0", "ACTION", "contain", "[DE.CM-1] Network is monitored \u2014 firewall.block"])
        head_cells, rows = body_rows(table_after(body, "Evidence Records"))
        self.assertEqual((head_cells, rows), (["Tag", "Detail", "Time (s)", "Chain Hash"], []))

        heading = [h.text() for h in body.elems("h2") if h.text().startswith("Compliance Coverage")]
        self.assertEqual(heading, ["Compliance Coverage (52% overall, 13 gaps)"])
        (wrap,) = [d for d in body.elems("div") if d.attrs.get("id") == "compChartWrap"]
        self.assertEqual([n.tag for n in wrap.elems()], ["canvas", "script"])
        js = chart.text()
        labels = json.loads(re.search(r"labels: (\[.*\]),", js).group(1))
        data = json.loads(re.search(r"data: (\[.*\]),", js).group(1))
        colours = json.loads(re.search(r"backgroundColor: (\[.*\])", js).group(1))
        self.assertEqual(labels, ["NIST CSF", "SOC 2", "ISO 27001", "PCI-DSS", "GDPR"])
        self.assertEqual(data, [43.0, 67.0, 40.0, 60.0, 50.0])
        self.assertEqual(colours, ["#da3633", "#e3b341", "#da3633", "#e3b341", "#e3b341"])
        # Every charted figure is also on the page as text.
        head_cells, rows = body_rows(table_after(body, "Compliance Coverage"))
        self.assertEqual(head_cells, ["Framework", "Controls", "Coverage"])
        self.assertEqual([cells(r) for r in rows], [
            ["NIST CSF", "3/7", "43%"], ["SOC 2", "4/6", "67%"], ["ISO 27001", "2/5", "40%"],
            ["PCI-DSS", "3/5", "60%"], ["GDPR", "2/4", "50%"]])
        self.assertEqual(body.elems("footer")[0].text(), "Generated by qorv-quiltar \u2014 Qorv Reporting Engine")

    def test_incident_page_hostile_title(self):
        self.write("p.qorv", PLAYBOOK)
        title = "</title><script>alert(1)</script><img src=x onerror=alert(2)>&amp;'\""
        html, head, body = self.incident_page(["p.qorv", "-t", title, "-o", "r.html"])
        self.assertEqual(head.elems("title")[0].text(), title)
        self.assertEqual(body.elems("h1")[0].text(), title)
        self.assertEqual(len(list(html.find_all("script"))), 2)
        self.assertEqual(list(html.find_all("img")), [])


def main():
    global QORV
    QORV = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
