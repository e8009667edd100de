// The GET routes of the playground: the editor and catalogue pages (built
// into the program at build time, so the browser loads nothing from
// elsewhere), the examples, the module reference and reference.json.
#include "playground/pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "evidence/digest.h"
#include "playground/server.h"
#include "stdlib/codecs.h"
#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::playground {

namespace {

#include "playground/pages.inc"

struct Module {
  std::string_view name;
  std::string_view verbs;  // ", "-separated
  std::string_view category;
};

// Verbs are split on a comma followed by a space. An entry written "scan,stop" without the space
// would come out as one verb.
constexpr Module kModules[] = {
    {"aws", "rotate, snapshot, list, block, scan", "cloud"},
    {"azure", "ad, nsg, keyvault, sentinel", "cloud"},
    {"gcloud", "iam, gcs, compute, logging", "cloud"},
    {"firewall", "block, allow, rate_limit", "security"},
    {"edr", "isolate, quarantine, kill, scan, verify", "security"},
    {"iam", "revoke, lock, unlock, enable, reset, verify", "security"},
    {"docker", "scan, stop, remove, build", "devops"},
    {"kube", "drain, cordon, delete, scale", "devops"},
    {"github", "scan, lock, review, block", "devops"},
    {"nerith", "ask, explain, summarize, correlate, decide, recommend, risk_score", "ai"},
    {"veltrix", "anchor, verify, notarize", "ledger"},
    {"ostrel", "ingest, correlate, contain, isolate, close, replay", "soc"},
    {"ycf", "map, drift, gap, verify, export", "compliance"},
    {"quiltar", "build, export, timeline, generate, collect", "reporting"},
};

// The command list shown when no reference.json is found.
constexpr std::string_view kCommands =
    "Qorv Commands\n"
    "Generated from qorv-cli/src/commands.json\n"
    "\n"
    "- check — check <Name> [intent <IntentName>]\\n  ...\\nend\n"
    "- firewall block — firewall block ip <cidr> [for <duration>]\n"
    "- aws rotate keys — aws rotate keys [user <username>]\n"
    "- evidence record — evidence record \\\n"
    "- proof make — proof make type \\\n"
    "- audit log — audit log \\\n"
    "- export report — export report format \\\n"
    "- alert — alert <severity> message \\\n"
    "- notify slack — notify slack channel \\\n"
    "- notify email — notify email to \\\n"
    "- notify teams — notify teams channel \\\n"
    "- pager trigger — pager trigger message \\\n"
    "- webhook to — webhook to \\\n"
    "- veltrix anchor — veltrix anchor evidence_pack \\\n"
    "- veltrix verify file — veltrix verify file \\\n"
    "- veltrix notarize — veltrix notarize report \\\n"
    "- nerith ask — nerith ask \\\n"
    "- nerith explain — nerith explain event <data>\n"
    "- nerith risk score — nerith risk_score <data>\n"
    "- nerith extract ioc — nerith extract_ioc from <text>\n"
    "- nerith generate steps — nerith generate_steps \\\n"
    "- ycf map — ycf map control \\\n"
    "- ycf gap report — ycf gap report output \\\n"
    "- ycf drift check — ycf drift check baseline \\\n"
    "- quiltar build dashboard — quiltar build dashboard\n"
    "- quiltar export html — quiltar export html to \\\n"
    "- quiltar timeline add — quiltar timeline add event \\\n"
    "- quiltar generate evidence_pack — quiltar generate evidence_pack\n";

std::string examples_json() {
  std::string out;
  support::JsonWriter w(out);
  w.object().key("examples").array();
  for (const auto& e : examples())
    w.object().key("name").text(e.name).key("description").text(e.description).key("source").text(e.source).end();
  w.end().end();
  return out;
}

// Builds the built-in module list, with each verbs string split into a JSON array.
std::string reference_json() {
  std::string out;
  support::JsonWriter w(out);
  w.object().key("modules").array();
  for (const auto& m : kModules) {
    w.object().key("name").text(m.name).key("verbs").array();
    std::string_view verbs = m.verbs;
    while (!verbs.empty()) {
      // For "scan, stop" the first pass finds the comma at 4, writes "scan" and goes on from index
      // 6. The second finds none, so substr runs to the end, writes "stop", and the emptied view
      // ends the loop.
      const auto comma = verbs.find(", ");
      w.text(verbs.substr(0, comma));
      verbs = comma == std::string_view::npos ? std::string_view() : verbs.substr(comma + 2);
    }
    w.end().key("category").text(m.category).end();
  }
  w.end().end();
  return out;
}

// The text of one candidate, or nothing when it is absent, not a regular
// file (a FIFO would hold the worker forever), too large or not UTF-8.
std::optional<std::string> read_candidate(std::string_view path) {
  auto text = support::read_regular_file(std::filesystem::path(path), kReferenceLimit);
  if (!text || !support::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// Writes the value as JSON indented by two spaces a level. The caller has already placed the
// cursor, so only nested lines and closing brackets are indented here: {"a":[1]} puts "a" two
// spaces in, 1 four spaces in and the closing ] two spaces in. Empty containers stay on one line.
void pretty(std::string& out, const support::JsonValue& v, std::size_t depth) {
  const auto indent = [&](std::size_t d) {
    out += '\n';
    out.append(d * 2, ' ');
  };
  if (const auto* a = std::get_if<support::JsonArray>(&v.v)) {
    if (a->empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t k = 0; k < a->size(); ++k) {
      if (k) out += ',';
      indent(depth + 1);
      pretty(out, (*a)[k], depth + 1);
    }
    indent(depth);
    out += ']';
  } else if (const auto* o = std::get_if<support::JsonObject>(&v.v)) {
    if (o->empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, member] : *o) {
      if (!first) out += ',';
      first = false;
      indent(depth + 1);
      support::append_json_string(out, key);
      out += ": ";
      pretty(out, member, depth + 1);
    }
    indent(depth);
    out += '}';
  } else {
    support::write_json(out, v);
  }
}

// Null means either that the member is missing or that it is not a string, so callers treat both
// alike. The pointer reaches into v and lasts only as long as v does.
const std::string* text_member(const support::JsonValue& v, std::string_view key) {
  const auto* m = support::find_member(v, key);
  return m ? std::get_if<std::string>(&m->v) : nullptr;
}

}  // namespace

// Lists modules as plain text: name "edr", category "security" and verbs ["scan", "kill"] become
// "- edr (security)" and, on the next line, "    verbs: scan, kill". A value that is not an array
// gives an empty string.
std::string render_modules(const support::JsonValue& value) {
  std::string out;
  const auto* list = std::get_if<support::JsonArray>(&value.v);
  if (!list) return out;
  for (const auto& m : *list) {
    const auto* name = text_member(m, "name");
    out += "- ";
    out += name ? std::string_view(*name) : std::string_view("module");
    if (const auto* category = text_member(m, "category")) {
      out += " (";
      out += *category;
      out += ')';
    }
    out += '\n';
    const auto* verbs = support::find_member(m, "verbs");
    // "actions" is read only when "verbs" is absent. A "verbs" member of the wrong type does not
    // fall back; the module then keeps just its name line, already written above.
    if (!verbs) verbs = support::find_member(m, "actions");
    const auto* items = verbs ? std::get_if<support::JsonArray>(&verbs->v) : nullptr;
    if (!items) continue;
    // Set by the first string found. It picks the label or the comma and decides on the line
    // break, so ["scan", 5, "kill"] reads "scan, kill" and a list without strings adds no line.
    bool any = false;
    for (const auto& item : *items) {
      const auto* t = std::get_if<std::string>(&item.v);
      if (!t) continue;
      out += any ? ", " : "    verbs: ";
      out += *t;
      any = true;
    }
    if (any) out += '\n';
  }
  return out;
}

// Chooses the layout by the value's shape: an array gives a section per entry, a value with
// "modules" gives one list, and the rest is shown as indented JSON. Array entries with neither a
// heading nor modules add nothing.
std::string render_reference_text(const support::JsonValue& value) {
  if (const auto* list = std::get_if<support::JsonArray>(&value.v)) {
    std::string out;
    for (const auto& e : *list) {
      const auto* title = text_member(e, "name");
      if (!title) title = text_member(e, "title");
      if (title) {
        out += "# ";
        out += *title;
        out += "\n\n";
      }
      if (const auto* modules = support::find_member(e, "modules")) {
        out += render_modules(*modules);
        out += '\n';
      }
    }
    return out;
  }
  if (const auto* modules = support::find_member(value, "modules")) return "Modules\n\n" + render_modules(*modules);
  std::string out;
  pretty(out, value, 0);
  return out;
}

// Builds the Content-Security-Policy value from the page's own text, so an edited script or style
// gets its new digest without a change here.
std::string page_policy(std::string_view page) {
  // Each inline block by its digest: a script injected into the page, or
  // one loaded from elsewhere, does not run.
  const auto digests = [page](std::string_view open, std::string_view close) {
    std::string out;
    for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at)) {
      const auto body = page.find('>', at);
      // A missing '>' is passed on as npos, so the one test below covers both an unfinished tag
      // and a missing closing tag.
      const auto end = body == std::string_view::npos ? body : page.find(close, body);
      if (end == std::string_view::npos) break;
      // The browser hashes exactly what lies between the tags, white space included. In
      // <script>ab</script> the '>' is at 7 and the closing tag at 10, so this takes 2 characters
      // from index 8.
      const auto digest = evidence::sha256(page.substr(body + 1, end - body - 1));
      out += " 'sha256-";
      out += qorv::stdlib::base64_encode_bytes(
          std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
      out += '\'';
      // Resuming at the closing tag moves the search forward on each pass, and "</script>" does
      // not itself match "<script".
      at = end;
    }
    // 'none' counts only when it stands alone in a source list, so it is used just when no block
    // was found. Each source brings its own leading space, since the directive name is joined on
    // directly.
    return out.empty() ? std::string(" 'none'") : out;
  };
  // base-uri, form-action and frame-ancestors do not fall back to default-src, so they have to be
  // named. The digests cover script and style elements, not inline event handlers or style
  // attributes.
  return "default-src 'none'; script-src" + digests("<script", "</script>") + "; style-src" +
         digests("<style", "</style>") +
         "; connect-src 'self'; img-src 'self' data:; font-src 'self'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

namespace {

// A page with its policy; built once, the pages being constants.
net::Response page(std::string_view html) {
  net::Response r{200, "text/html; charset=utf-8", std::string(html), {}, {}};
  r.headers.push_back({"Content-Security-Policy", page_policy(html)});
  return r;
}

}  // namespace

net::Response serve_index() {
  static const net::Response base = page(kEditorPage);
  net::Response r = base;
  // Added to this request's copy; on the shared static response they would pile up with each call.
  r.headers.insert(r.headers.end(), {{"Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"},
                                     {"Pragma", "no-cache"},
                                     {"Expires", "0"}});
  return r;
}

net::Response serve_foundation() {
  static const net::Response base = page(kFoundationPage);
  return base;
}

net::Response get_examples() {
  static const std::string body = examples_json();
  return net::Response::json(body);
}

net::Response get_reference() {
  static const std::string body = reference_json();
  return net::Response::json(body);
}

// Sends the first readable candidate as it stands, read anew on each request. With three
// candidates the loop tries indices 0 and 1.
net::Response get_foundation_reference() {
  // The catalogue reader does not look under the last candidate.
  for (std::size_t k = 0; k + 1 < std::size(kReferenceCandidates); ++k)
    if (auto text = read_candidate(kReferenceCandidates[k]))
      return net::Response{200, "application/json; charset=utf-8", std::move(*text), {}, {}};
  return net::Response{404, "application/json; charset=utf-8", R"({"error":"reference.json not found"})", {}, {}};
}

// Unlike the route above, this tries the last candidate too and parses what it reads: a file that
// is not valid JSON is passed over for the next one, and the built-in list answers when none is
// left.
net::Response get_commands() {
  for (const auto candidate : kReferenceCandidates) {
    auto text = read_candidate(candidate);
    if (!text) continue;
    support::JsonReader reader(*text);
    support::JsonValue value;
    if (!reader.read_value(value) || !reader.finish()) continue;
    return net::Response::text(200, render_reference_text(value));
  }
  return net::Response::text(200, std::string(kCommands));
}

void add_page_routes(net::Router& router) {
  // No page of another site may frame these (clickjacking) or have a reply
  // read as another type than it says.
  router.always({"X-Content-Type-Options", "nosniff"});
  router.always({"X-Frame-Options", "DENY"});
  router.always({"Referrer-Policy", "no-referrer"});
  router.get("/", [](net::Request&) { return serve_index(); });
  router.get("/foundation", [](net::Request&) { return serve_foundation(); });
  router.get("/api/examples", [](net::Request&) { return get_examples(); });
  router.get("/api/reference", [](net::Request&) { return get_reference(); });
  router.get("/api/foundation_reference", [](net::Request&) { return get_foundation_reference(); });
  router.get("/api/commands", [](net::Request&) { return get_commands(); });
}

}  // namespace qorv::playground
