// The built-in example playbooks of the editor's drop-down. Each is a
// whole playbook that the playground lexes, parses, checks and runs without
// an error (the examples test posts every one of them).
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "playground/pages.h"

namespace qorv::playground {

namespace {

// Texts joined when the program is built, ended by a NUL.
template <std::size_t... N>
consteval std::array<char, (N + ...) - sizeof...(N) + 1> join(const char (&... parts)[N]) {
  // The sum of N counts every part's own terminating NUL; taking one off per part and adding one
  // back leaves room for the characters and a single NUL. Joining "ab" (N = 3) and "cde" (N = 4)
  // gives 7 - 2 + 1 = 6 elements. The empty braces zero the whole array, which a constant
  // evaluation needs before it may return it, and which puts the closing NUL in place without a
  // separate write.
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  // Offset at which the next part starts. The fold over the comma operator runs left to right, so
  // the parts land in argument order: for "ab" and "cde" it goes 0, 2, 5. Each step copies N - 1
  // characters, because a terminator copied along would leave a NUL in the middle of the playbook.
  // A part must therefore be a NUL-terminated array, or its last character is lost.
  std::size_t at = 0;
  ((std::copy_n(parts, N - 1, out.begin() + static_cast<std::ptrdiff_t>(at)), at += N - 1), ...);
  // The offset has now reached the last element, which no copy touched, so it still holds the zero
  // from the initialisation. The array is returned by value and owns its characters; the caller
  // has to store it somewhere lasting before taking a view of it.
  return out;
}
// Turns a joined array into the view that an example entry takes. The view only borrows the
// characters, so the array has to outlive it: kConsoleBox and kConsoleDrawing are constants at
// namespace scope, which also lets their addresses appear in the constant table below. A view of a
// temporary join(...) result would dangle. N must be at least 1, which join guarantees through its
// extra NUL.
template <std::size_t N>
constexpr std::string_view text(const std::array<char, N>& joined) {
  // The length comes from the array type, not from a search for the NUL, and leaves that NUL out:
  // a six-element array gives a view of five characters. With N in place of N - 1, the NUL would
  // become part of the example's source.
  return {joined.data(), N - 1};
}

// The title box that two examples draw, line for line.
constexpr char kTitleBox[] = R"qorv(  set title = "Qorv"
  print("+----------------------+")
  print("|  {title} Playground      |")
  print("|                      |")
  print("|  Safe by design      |")
  print("|  Yarrowmont          |")
  print("+----------------------+")
)qorv";
// The pieces meet without any separator, so each one brings its own line breaks: the header ends
// after the check line, the box starts with its two-space indent and ends with a newline, and
// "end" then closes the check on a line of its own. That last piece is an ordinary literal because
// its \n has to be a real newline; in a raw literal it would stay a backslash and an n. The box
// has to be a char array, since join deduces each length from the array type.
constexpr auto kConsoleBox = join(R"qorv(-- Console: Box + Title
-- The title joined into a box of text lines printed to the console.
check ConsoleBox
)qorv", kTitleBox, "end\n");
// Same box, but followed by an evidence record inside the same check, so the third piece starts
// with the two-space indent of the check's body and carries the closing "end" itself. An edit to
// kTitleBox changes this example and the console box together; it has to keep its final newline,
// or the evidence line would run on from the last print.
constexpr auto kConsoleDrawing = join(R"qorv(-- Console Drawing
-- Draws the title box line by line in the console.
check AsciiArt
)qorv", kTitleBox, R"qorv(  evidence record "ascii_drawn" details {
    ok: true
  }
end
)qorv");

// Each entry gives the name, the description and the playbook source, and the table's order is the
// order in which /api/examples lists them. The raw literals use the delimiter qorv because a
// playbook may hold a parenthesis followed by a quote, as in "(risk {risk})", which would end a
// literal without a delimiter. The text starts right after the opening parenthesis, so a line
// break there would add a blank first line. Braces such as {title} belong to the playbook and mean
// nothing to C++. The two joined texts must be defined above this table.
constexpr Example kExamples[] = {
    {"Hello Qorv", "Minimal check block",
     R"qorv(-- Hello Qorv
-- The smallest playbook: one alert and one evidence record.
check HelloWorld
  alert low message "Qorv is running"
  evidence record "Hello" details {
    status: "operational"
  }
end
)qorv"},
    {"Console: Progress Bar", "while-loop prints a progress bar",
     R"qorv(-- Console: Progress Bar
-- A while loop draws a ten-step progress bar.
check ProgressBar
  set i = 0
  while i < 10
    change i = i + 1
    set done = repeat("#", i)
    set left = repeat("-", 10 - i)
    set percent = i * 10
    print("[{done}{left}] {percent}%")
  end
end
)qorv"},
    {"Console: Box + Title", "string concatenation in print()", text(kConsoleBox)},
    {"Foundation: Variables & Control", "set/keep/change, when/otherwise, while/each",
     R"qorv(-- Foundation: Variables & Control
-- set/keep/change, when/otherwise, while/each.
check FoundationBasics
  keep MAX = 3
  set sum = 0
  set n = 1
  while n <= MAX
    change sum = sum + n
    change n = n + 1
  end
  when sum > 0
    alert low message "sum={sum}"
  otherwise
    alert low message "no sum"
  end
  set items = ["alpha", "beta", "gamma"]
  each it in items
    evidence record "loop_item" details {
      item: it
    }
  end
end
)qorv"},
    {"Strings & Text", "split/join/upper/lower/replace/contains",
     R"qorv(-- Strings & Text
-- trim, upper, split, join and contains.
check TextOps
  set raw = "  Qorv keeps playbooks safe  "
  set trimmed = trim(raw)
  set loud = upper(trimmed)
  set words = split(trimmed, " ")
  set dashed = join(words, "-")
  set found = contains(trimmed, "Qorv")
  evidence record "text_ops" details {
    trimmed: trimmed
    upper: loud
    joined: dashed
    contains: found
  }
end
)qorv"},
    {"Lists & Maps", "build lists/objects, access fields",
     R"qorv(-- Lists & Maps
-- Build a list and an object, then read their fields.
check DataStructures
  set nums = [3, 1, 4, 1, 5]
  set obj = {
    host: "web-01"
    port: 443
    tags: ["prod", "edge"]
  }
  evidence record "structures" details {
    first: first(nums)
    last: last(nums)
    len: len(nums)
    host: obj.host
    tags: obj.tags
  }
end
)qorv"},
    {"DNS + HTTP", "lookup DNS and perform HTTP get",
     R"qorv(-- DNS + HTTP
-- Look up a name and fetch a page (inside do: both reach the network).
check NetworkOps
  do
    dns lookup a_record "example.com"
    http get "https://example.com/"
    evidence record "net_ops" details {
      domain: "example.com"
    }
  end
end
)qorv"},
    {"Filesystem", "read/write text files and list dir",
     R"qorv(-- Filesystem
-- Write a file, check it exists, read it back.
check Files
  do
    fs write "tmp.txt" "Hello from Qorv"
    fs exists "tmp.txt"
    fs read "tmp.txt"
    evidence record "fs" details {
      file: "tmp.txt"
    }
  end
end
)qorv"},
    {"Console Drawing", "ASCII screen drawing in console", text(kConsoleDrawing)},
    {"Browser Mock", "Generate HTML (mock web view)",
     R"qorv(-- Browser Mock
-- Build a small HTML page as text and keep it as evidence.
check WebPage
  set report_title = "Incident Report"
  set page = "<h1>{report_title}</h1><p>All hosts contained.</p>"
  evidence record "html" details {
    title: report_title
    body: page
  }
end
)qorv"},
    {"Notifications", "slack/email/pager (mock)",
     R"qorv(-- Notifications
-- Slack, e-mail and pager notices (mocked in the playground).
check NotifyExamples
  do
    notify slack channel "#alerts" message "Daily check passed"
    notify email to "soc@example.com" message "Daily check: OK"
    notify pager to "oncall" message "Wake up!"
  end
end
)qorv"},
    {"Math & Random", "numbers, randoms, clamp/lerp",
     R"qorv(-- Math & Random
-- Random numbers and choices, rounding, clamp and lerp.
check MathOps
  set a = range(1, 10)
  set colour = choose(["red", "green", "blue"])
  set b = 12.6
  evidence record "math" details {
    random: a
    choice: colour
    rounded: round(a)
    clamped: clamp(b, 0, 10)
    lerped: lerp(0, 100, 0.25)
  }
end
)qorv"},
    {"Args & Printing", "use args and print to console",
     R"qorv(-- Args & Printing
-- Print every argument the playbook was given.
check ArgsDemo
  each a in args
    print("arg={a}")
  end
end
)qorv"},
    {"Brute Force Defense", "Block brute-force attacker and isolate target host",
     R"qorv(-- Brute Force Defense
-- Blocks the attacker and isolates the target host.
check BruteForceDefense
  when event_source_ip
    do
      alert critical message "Brute force from {event_source_ip} against {event_hostname}"
      firewall block ip event_source_ip
      edr isolate host event_hostname
      evidence record "brute_force_blocked" details {
        attacker_ip: event_source_ip
        target_host: event_hostname
      }
    end
  end
end
)qorv"},
    {"Cloud Key Leak Response", "Rotate leaked AWS keys and notify SOC",
     R"qorv(-- Cloud Key Leak Response
-- Rotates the leaked keys, revokes sessions and tells the SOC.
check AccessKeyLeakResponse
  keep SOC_CHANNEL = "#soc-critical"
  when event_type == "AccessKeyLeak"
    alert critical message "AWS key leak detected for {event_username}"
    do
      aws rotate keys user event_username
      iam revoke sessions user event_username
      notify slack channel SOC_CHANNEL message "Key leak contained for {event_username}"
      evidence record "key_rotated" details {
        user: event_username
        action: "rotated"
      }
    end
  end
end
)qorv"},
    {"Ransomware Containment", "Isolate infected host, snapshot, and notify",
     R"qorv(-- Ransomware Containment
-- Isolates the host, snapshots it and notifies the SOC.
check RansomwareContainment
  when event_type == "RansomwareDetected"
    alert critical message "RANSOMWARE on {event_hostname}"
    do
      edr isolate host event_hostname
      aws snapshot instance event_hostname
      firewall block ip event_source_ip for 24 hours
      evidence record "ransomware_contained" details {
        host: event_hostname
        source_ip: event_source_ip
      }
      notify slack channel "#soc-critical" message "Ransomware contained: {event_hostname}"
    end
  end
end
)qorv"},
    {"Intent & Physics Engine", "Demonstrate blast radius enforcement",
     R"qorv(-- Intent & Physics Engine
-- The intent limits the blast radius to one target.
intent ContainSingle {
  category: "containment"
  risk_level: high
  max_targets: 1
  allowed_actions: ["edr.isolate", "firewall.block"]
  prohibited_actions: ["process.kill", "system.shutdown"]
}

check PhysicsDemo intent ContainSingle
  when threat_detected
    do
      edr isolate host "endpoint-07"
      evidence record "Physics enforced" details {
        host: "endpoint-07"
      }
    end
  end
end
)qorv"},
    {"Visual Mode (Emoji)", "Full emoji visual syntax",
     R"qorv(-- Visual Mode (Emoji)
-- The emoji prefixes mean the same as the plain words.
⭕️ check RansomwareDefense
  set infected = "ws-042"
  set attacker = "203.0.113.66"
  ⚡ do
    🚨 alert critical message "RANSOMWARE DETECTED on {infected}"
    🛡️ firewall block ip attacker
    ⛔ edr isolate host infected
    📝 evidence record "Kinetic Containment" details {
      host: infected
      attacker: attacker
    }
  end
🔴 end
)qorv"},
    {"NERITH AI Analysis", "Delegate incident decision to NERITH agent",
     R"qorv(-- NERITH AI Analysis
-- Ask NERITH for a risk score and flag the event above 75.
check NerithAnalysis
  when security_event
    -- NERITH scores the event; the score comes back with it.
    nerith risk_score event
    set risk = event_risk_score
    when risk > 75
      alert high message "NERITH risk score {risk}"
      notify slack channel "#soc" message "NERITH flagged an event (risk {risk})"
      do
        evidence record "nerith_decision" details {
          risk: risk
          action: "flagged_for_review"
        }
      end
    end
  end
end
)qorv"},
    {"DevSecOps Pipeline", "Scan container and rotate secrets on build",
     R"qorv(-- DevSecOps Pipeline
-- Scans the image and the repository on every build.
check DevSecOpsPipeline
  keep BUILD_CHANNEL = "#devops"
  do
    docker scan image "app:latest"
    github scan secrets repo "myapp"
    evidence record "devsecops_scan" details {
      image: "app:latest"
      repo: "myapp"
      status: "scanned"
    }
    notify slack channel BUILD_CHANNEL message "Security scan complete"
  end
end
)qorv"},
    {"Zero Trust Gatekeeper", "Verify identity, device, and context before granting access",
     R"qorv(-- Zero Trust Gatekeeper
-- Grants access only to healthy devices with valid sessions.
check ZeroTrustGatekeeper
  when access_request
    -- The identity provider's verdicts arrive with the event.
    set device_ok = event_device_compliant == "true"
    set session_ok = event_session_valid == "true"
    when device_ok and session_ok
      alert low message "Access granted: {event_username} on {event_hostname}"
      evidence record "access_granted" details {
        user: event_username
        device: event_hostname
      }
    end
    when not device_ok
      alert high message "Access denied: unhealthy device {event_hostname}"
      do
        iam revoke sessions user event_username
        evidence record "access_denied_device" details {
          user: event_username
        }
      end
    end
  end
end
)qorv"},
};

}  // namespace

// The span points straight at the constant table, so it stays valid for the whole run and nothing
// is copied. Its length comes from the array type: a new entry in the table reaches callers
// without a count to update. The elements are const, so callers can read them but not change them.
std::span<const Example> examples() { return kExamples; }

}  // namespace qorv::playground
