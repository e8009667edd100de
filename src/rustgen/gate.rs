
// The gate: what `qorv run` refuses at the act, this program refuses too,
// with the same words. Every restricting action and every change of a file
// passes here first; the targets are read into their one standard form
// (or refused), held against the project's safety lists, the check's intent
// and the project's bound. A refusal ends the program: no catch takes it.
// The refusal texts (gr_*) and the Unicode tables (GT_*) are written after
// this file at build time, from the machine's own (tablegen/gate_tables.cpp).
pub struct GateRefusal(pub String);
fn gate_refuse(text: String) -> ! { std::panic::resume_unwind(Box::new(GateRefusal(text))) }
fn gate_panic(text: String) -> ! { gate_refuse(format!("runtime panic: {}", text)) }

// Target kinds, numbered as the generator's facts number them.
const GK_NONE: u8 = 0;
const GK_ADDRESS: u8 = 1;
const GK_HOST: u8 = 2;
const GK_USER: u8 = 3;
const GK_BUCKET: u8 = 4;
const GK_INSTANCE: u8 = 5;
const GK_NAMESPACE: u8 = 6;
const GK_POD: u8 = 7;
const GK_SERVICE: u8 = 8;
const GK_CONTAINER: u8 = 9;
const GK_ACCOUNT: u8 = 10;
const GK_PATH: u8 = 11;
const GK_SCAN: u8 = 12;
const GK_NAME: u8 = 13;

/* One action site as the generator read it from the facts table: the
   module's one name, the verb as written and folded, the kind of its
   targets without a marker, one form byte per argument (0 an expression,
   1 the word `for`, 2 a word the module has no marker for, 3 + kind a
   marker word, 255 a duration literal), whether the gate reads its targets
   and whether it is kinetic. */
pub struct GateSite {
    pub module: &'static str,
    pub verb: &'static str,
    pub folded: &'static str,
    pub kind: u8,
    pub forms: &'static [u8],
    pub judged: bool,
    pub kinetic: bool,
}

// Roles of an action's arguments, as the machine's one classification gives them.
const GR_MARKER: u8 = 0;
const GR_TARGET: u8 = 1;
const GR_OPTION: u8 = 2;
const GR_PAYLOAD: u8 = 3;
/* Each argument's role and the kind a target is read as, or the refusal:
   the machine's classification, step for step. */
fn gate_classify(site: &GateSite, args: &[QValue]) -> Result<(Vec<u8>, Vec<u8>), String> {
    let n = args.len();
    let mut roles = vec![GR_PAYLOAD; n];
    let mut kinds = vec![GK_NONE; n];
    let form = |i: usize| if i < site.forms.len() { site.forms[i] } else { 0 };
    let word = |i: usize| args[i].is_null() && form(i) != 0 && form(i) != 255;
    if !site.judged {
        let mut any = false;
        for i in 0..n {
            if form(i) == 255 { roles[i] = GR_OPTION; } else if word(i) { roles[i] = GR_MARKER; }
            any = any || (form(i) != 255 && !args[i].is_null());
        }
        if !any && site.kinetic { return Err(gate_no_target(site)); }
        return Ok((roles, kinds));
    }
    let mut current = site.kind;
    let mut marked: Option<u8> = None;
    let mut known = false;
    let mut target = false;
    for i in 0..n {
        if form(i) == 255 { roles[i] = GR_OPTION; continue; }
        if word(i) {
            roles[i] = GR_MARKER;
            let f = form(i);
            if f == 1 { continue; }
            if f < 3 { if !known { marked = Some(GK_NAME); } continue; }
            let k = f - 3;
            if known && marked.is_some() && marked != Some(k) {
                return Err(gr_two_kinds(site.module, site.folded, i + 1));
            }
            marked = Some(k);
            known = true;
            continue;
        }
        if let Some(k) = marked { current = k; }
        marked = None;
        known = false;
        roles[i] = GR_TARGET;
        kinds[i] = current;
        if args[i].is_null() {
            return Err(gr_null_target(site.module, site.folded, i + 1));
        }
        target = true;
    }
    if !target { return Err(gate_no_target(site)); }
    Ok((roles, kinds))
}
fn gate_no_target(site: &GateSite) -> String {
    gr_no_target(site.module, site.folded)
}

/* What one check may do: its intent's lists (keys folded as the facts
   table folds them) and max_targets. */
pub struct GateIntent {
    pub name: &'static str,
    pub declared: bool,
    pub max_targets: Option<u64>,
    pub allowed: &'static [&'static str],
    pub allowed_verbs: &'static [&'static str],
    pub allowed_actions: &'static [&'static str],
    pub prohibited_verbs: &'static [&'static str],
    pub prohibited_actions: &'static [&'static str],
}

#[derive(Default)]
struct GateState {
    do_depth: u32,
    calls: usize,
    intent: Option<&'static GateIntent>,
    targets: HashMap<String, u64>,
    total: u64,
}
thread_local! {
    static GATE: RefCell<GateState> = RefCell::new(GateState::default());
}

// ---------------------------------------------------------------- do blocks and calls

pub struct GateDo;
impl Drop for GateDo {
    fn drop(&mut self) { GATE.with(|g| { let mut g = g.borrow_mut(); g.do_depth = g.do_depth.saturating_sub(1); }); }
}
fn gate_do() -> GateDo { GATE.with(|g| g.borrow_mut().do_depth += 1); GateDo }

pub struct GateCall;
impl Drop for GateCall {
    fn drop(&mut self) { GATE.with(|g| { let mut g = g.borrow_mut(); g.calls = g.calls.saturating_sub(1); }); }
}
/* A define's frame: past 4096 the run fails, as `qorv run` does. */
fn gate_call() -> GateCall {
    let over = GATE.with(|g| { let mut g = g.borrow_mut(); if g.calls >= 4096 { true } else { g.calls += 1; false } });
    if over { panic!("stack overflow (depth 4096)") }
    GateCall
}

/* A check begins: its intent, a fresh count of targets, no open block. */
fn gate_begin_check(intent: Option<&'static GateIntent>) {
    GATE.with(|g| {
        let mut g = g.borrow_mut();
        g.intent = intent;
        g.targets.clear();
        g.total = 0;
        g.do_depth = 0;
        g.calls = 0;
    });
}

// ---------------------------------------------------------------- text

fn gate_control(c: char) -> bool { (c as u32) < 0x20 || ((c as u32) >= 0x7f && (c as u32) <= 0x9f) }
/* Code points no target holds, by the generated classes (GT_CLASSES). */
fn gate_class(c: char) -> u8 {
    let u = c as u32;
    match GT_CLASSES.binary_search_by(|r| if r.1 < u { std::cmp::Ordering::Less } else if r.0 > u { std::cmp::Ordering::Greater } else { std::cmp::Ordering::Equal }) {
        Ok(i) => GT_CLASSES[i].2,
        Err(_) => 0,
    }
}
fn gate_bad_code_point(s: &str) -> Option<String> {
    for c in s.chars() {
        let u = c as u32;
        match gate_class(c) {
            1 => return Some(format!("holds a control character (U+{:04X})", u)),
            2 => return Some(format!("holds white space (U+{:04X})", u)),
            3 => return Some(format!("holds an invisible character (U+{:04X})", u)),
            4 => return Some(format!("holds a code point that is no character (U+{:04X})", u)),
            _ => {}
        }
    }
    None
}
/* The text a generated map gives a code point. */
fn gate_mapped_text(cps: &[u32], at: &[u32], pool: &'static str, c: char) -> Option<&'static str> {
    let i = cps.binary_search(&(c as u32)).ok()?;
    let (offset, len) = ((at[i] >> 8) as usize, (at[i] & 0xff) as usize);
    Some(&pool[offset..offset + len])
}
fn gate_combining(c: char) -> u8 {
    match GT_COMBINING.binary_search_by_key(&(c as u32), |r| r.0) { Ok(i) => GT_COMBINING[i].1, Err(_) => 0 }
}
const G_HANGUL_S: u32 = 0xAC00;
const G_HANGUL_L: u32 = 0x1100;
const G_HANGUL_V: u32 = 0x1161;
const G_HANGUL_T: u32 = 0x11A7;
const G_HANGUL_COUNT: u32 = 11172;
fn gate_compose_pair(a: char, b: char) -> Option<char> {
    let (x, y) = (a as u32, b as u32);
    if (G_HANGUL_L..G_HANGUL_L + 19).contains(&x) && (G_HANGUL_V..G_HANGUL_V + 21).contains(&y) {
        return char::from_u32(G_HANGUL_S + ((x - G_HANGUL_L) * 21 + (y - G_HANGUL_V)) * 28);
    }
    if (G_HANGUL_S..G_HANGUL_S + G_HANGUL_COUNT).contains(&x) && (x - G_HANGUL_S) % 28 == 0 && (G_HANGUL_T + 1..G_HANGUL_T + 28).contains(&y) {
        return char::from_u32(x + (y - G_HANGUL_T));
    }
    let i = GT_COMPOSED.binary_search_by(|r| (r.0, r.1).cmp(&(x, y))).ok()?;
    char::from_u32(GT_COMPOSED[i].2)
}
/* The canonical composition (NFC): decomposed, combining marks in their
   canonical order, composed again. */
fn gate_nfc(s: &str) -> String {
    let mut d: Vec<char> = Vec::with_capacity(s.len());
    for c in s.chars() {
        let u = c as u32;
        if (G_HANGUL_S..G_HANGUL_S + G_HANGUL_COUNT).contains(&u) {
            let k = u - G_HANGUL_S;
            d.push(char::from_u32(G_HANGUL_L + k / 588).unwrap_or(c));
            d.push(char::from_u32(G_HANGUL_V + (k % 588) / 28).unwrap_or(c));
            if k % 28 != 0 { d.push(char::from_u32(G_HANGUL_T + k % 28).unwrap_or(c)); }
        } else if let Some(m) = gate_mapped_text(GT_DECOMPOSED_CP, GT_DECOMPOSED_AT, GT_DECOMPOSED_POOL, c) {
            d.extend(m.chars());
        } else {
            d.push(c);
        }
    }
    let mut i = 0;
    while i < d.len() {
        if gate_combining(d[i]) == 0 { i += 1; continue; }
        let mut j = i;
        while j < d.len() && gate_combining(d[j]) != 0 { j += 1; }
        d[i..j].sort_by_key(|c| gate_combining(*c));
        i = j;
    }
    let mut out: Vec<char> = Vec::with_capacity(d.len());
    let mut starter: Option<usize> = None;
    let mut last: u8 = 0;
    for c in d {
        let cc = gate_combining(c);
        if let Some(at) = starter {
            if out.len() == at + 1 || (last != 0 && last < cc) {
                if let Some(p) = gate_compose_pair(out[at], c) { out[at] = p; continue; }
            }
        }
        if cc == 0 { starter = Some(out.len()); last = 0; } else { last = cc; }
        out.push(c);
    }
    out.into_iter().collect()
}
/* The compatibility normal form (NFKC), as the machine reads targets:
   fullwidth letters and digits, ligatures and the like read as the plain
   ones; with `dots`, the full stops a resolver reads as "." made ".". */
fn gate_nfkc(s: &str, dots: bool) -> String {
    if s.is_ascii() { return s.to_string(); }
    let mut out = String::with_capacity(s.len());
    for c in s.chars() {
        let u = c as u32;
        if dots && (u == 0x3002 || u == 0xFF0E || u == 0xFF61) { out.push('.'); continue; }
        match gate_mapped_text(GT_COMPAT_CP, GT_COMPAT_AT, GT_COMPAT_POOL, c) {
            Some(m) if dots && m == "\u{3002}" => out.push('.'),
            Some(m) => out.push_str(m),
            None => out.push(c),
        }
    }
    if out.is_ascii() { out } else { gate_nfc(&out) }
}
/* Unicode case folding (the Kelvin sign is k, sharp s is ss). */
fn gate_fold_case(s: &str) -> String {
    if s.is_ascii() { return s.to_ascii_lowercase(); }
    let mut out = String::with_capacity(s.len());
    for c in s.chars() {
        if c.is_ascii() { out.push(c.to_ascii_lowercase()); continue; }
        match gate_mapped_text(GT_FOLD_CP, GT_FOLD_AT, GT_FOLD_POOL, c) { Some(m) => out.push_str(m), None => out.push(c) }
    }
    out
}
/* How names are compared: normal form, folded, normal form again. */
fn gate_fold_name(s: &str) -> String {
    if s.is_ascii() { return s.to_ascii_lowercase(); }
    gate_nfkc(&gate_fold_case(&gate_nfkc(s, true)), true)
}
/* A target as a refusal shows it: on one line, at most 200 bytes. */
fn gate_shown(text: &str) -> String {
    let mut end = text.len().min(200);
    while !text.is_char_boundary(end) { end -= 1; }
    let mut out = String::new();
    for c in text[..end].chars() {
        match c {
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            '\t' => out.push_str("\\t"),
            c if gate_control(c) => out.push_str(&format!("\\u{{{:x}}}", c as u32)),
            c => out.push(c),
        }
    }
    if end < text.len() { out.push('\u{2026}'); }
    out
}

// ---------------------------------------------------------------- addresses

type Span = (u128, u128);
fn gate_mapped(v: u32) -> u128 { (0xffffu128 << 32) | v as u128 }
fn gate_overlaps(a: &Span, b: &Span) -> bool { a.0 <= b.1 && b.0 <= a.1 }
fn gate_span_size(s: &Span) -> u64 { let n = s.1 - s.0; if n >= u64::MAX as u128 { u64::MAX } else { n as u64 + 1 } }

fn gate_strict_ipv4(s: &str) -> Option<u32> {
    let parts: Vec<&str> = s.split('.').collect();
    if parts.len() != 4 { return None; }
    let mut v: u32 = 0;
    for p in parts {
        if p.is_empty() || p.len() > 3 || !p.bytes().all(|b| b.is_ascii_digit()) || (p.len() > 1 && p.starts_with('0')) { return None; }
        let n: u32 = p.parse().ok()?;
        if n > 255 { return None; }
        v = (v << 8) | n;
    }
    Some(v)
}
fn gate_strict_ipv6(s: &str) -> Option<u128> {
    let mut head: Vec<u16> = Vec::new();
    let mut tail: Vec<u16> = Vec::new();
    let mut gap = false;
    let b = s.as_bytes();
    let mut i = 0usize;
    if s.starts_with("::") {
        gap = true;
        i = 2;
        if i == s.len() { return Some(0); }
    } else if s.starts_with(':') {
        return None;
    }
    loop {
        let mut j = i;
        while j < b.len() && b[j] != b':' && b[j] != b'.' { j += 1; }
        if j < b.len() && b[j] == b'.' {
            let v4 = gate_strict_ipv4(&s[i..])?;
            for w in [(v4 >> 16) as u16, v4 as u16] {
                if head.len() + tail.len() >= 8 { return None; }
                if gap { tail.push(w) } else { head.push(w) }
            }
            break;
        }
        let g = &s[i..j];
        if g.is_empty() || g.len() > 4 { return None; }
        let w = u16::from_str_radix(g, 16).ok()?;
        if !g.bytes().all(|c| c.is_ascii_hexdigit()) { return None; }
        if head.len() + tail.len() >= 8 { return None; }
        if gap { tail.push(w) } else { head.push(w) }
        if j == b.len() { break; }
        if j + 1 < b.len() && b[j + 1] == b':' {
            if gap { return None; }
            gap = true;
            i = j + 2;
            if i == b.len() { break; }
            continue;
        }
        if j + 1 == b.len() { return None; }
        i = j + 1;
    }
    let n = head.len() + tail.len();
    if if gap { n > 7 } else { head.len() != 8 } { return None; }
    let mut v: u128 = 0;
    for (k, w) in head.iter().enumerate() { v |= (*w as u128) << (16 * (7 - k)); }
    let nt = tail.len();
    for (k, w) in tail.iter().enumerate() { v |= (*w as u128) << (16 * (nt - 1 - k)); }
    Some(v)
}
fn gate_ipv4_text(v: u32) -> String { format!("{}.{}.{}.{}", v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff) }
fn gate_ipv6_text(a: u128) -> String {
    let g: Vec<u16> = (0..8).map(|k| (a >> (16 * (7 - k))) as u16).collect();
    let mapped = (a >> 32) == 0xffff;
    let groups = if mapped { 6 } else { 8 };
    let (mut best, mut best_len) = (usize::MAX, 0usize);
    let mut k = 0;
    while k < groups {
        if g[k] != 0 { k += 1; continue; }
        let mut e = k;
        while e < groups && g[e] == 0 { e += 1; }
        if e - k > best_len { best = k; best_len = e - k; }
        k = e;
    }
    if best_len < 2 { best = usize::MAX; }
    let mut out = String::new();
    let mut k = 0;
    while k < groups {
        if k == best { out.push_str("::"); k += best_len; continue; }
        if !out.is_empty() && !out.ends_with(':') { out.push(':'); }
        out.push_str(&format!("{:x}", g[k]));
        k += 1;
    }
    if mapped {
        if !out.is_empty() && !out.ends_with(':') { out.push(':'); }
        out.push_str(&gate_ipv4_text(a as u32));
    }
    out
}
/* An address or a range "addr/N" in standard form, the range as its
   masked network. */
fn gate_strict_address(s: &str) -> Option<(String, Span)> {
    let (addr, prefix) = match s.find('/') { Some(k) => (&s[..k], Some(&s[k + 1..])), None => (s, None) };
    let (value, v6) = if addr.contains(':') { (gate_strict_ipv6(addr)?, true) } else { (gate_mapped(gate_strict_ipv4(addr)?), false) };
    let mut bits = 128u32;
    if let Some(p) = prefix {
        if p.is_empty() || p.len() > 3 || (p.len() > 1 && p.starts_with('0')) || !p.bytes().all(|c| c.is_ascii_digit()) { return None; }
        let n: u32 = p.parse().ok()?;
        if n > if v6 { 128 } else { 32 } { return None; }
        bits = if v6 { n } else { n + 96 };
    }
    let host: u128 = if bits >= 128 { 0 } else { u128::MAX >> bits };
    let span = (value & !host, value | host);
    let mut text = if v6 { gate_ipv6_text(span.0) } else { gate_ipv4_text(span.0 as u32) };
    if prefix.is_some() { text.push_str(&format!("/{}", if v6 { bits } else { bits - 96 })); }
    Some((text, span))
}

// Every reading a tool may make of a text as one address or range.
fn gate_digits(s: &str, base: u32) -> Option<u64> {
    let mut v: u64 = 0;
    for c in s.chars() {
        let d = c.to_digit(16)?;
        if d >= base { return None; }
        v = v * base as u64 + d as u64;
        if v >= 1u64 << 33 { return None; }
    }
    Some(v)
}
fn gate_part_values(s: &str) -> Vec<u64> {
    let s = s.strip_prefix('+').unwrap_or(s);
    let mut out = Vec::new();
    if s.is_empty() { return out; }
    if s.len() >= 2 && (s.starts_with("0x") || s.starts_with("0X")) {
        if let Some(v) = gate_digits(&s[2..], 16) { out.push(v); }
        return out;
    }
    let dec = gate_digits(s, 10);
    if let Some(d) = dec { out.push(d); }
    if s.len() > 1 && s.starts_with('0') {
        if let Some(o) = gate_digits(s, 8) { if Some(o) != dec { out.push(o); } }
    }
    out
}
fn gate_ipv4_values(s: &str, quad_only: bool) -> Vec<u32> {
    let mut parts: Vec<Vec<u64>> = Vec::new();
    for piece in s.split('.') {
        let vals = gate_part_values(piece);
        if vals.is_empty() || parts.len() == 4 { return Vec::new(); }
        parts.push(vals);
    }
    let n = parts.len();
    if quad_only && n != 4 { return Vec::new(); }
    let last_max: u64 = match n { 1 => 0xFFFF_FFFF, 2 => 0xFF_FFFF, 3 => 0xFFFF, _ => 0xFF };
    let mut out = Vec::new();
    let mut pick = vec![0usize; n];
    loop {
        let mut fits = true;
        let mut v: u64 = 0;
        for i in 0..n {
            let p = parts[i][pick[i]];
            if i + 1 < n { if p > 0xFF { fits = false; } v |= p << (24 - 8 * i); } else { if p > last_max { fits = false; } v |= p; }
        }
        if fits && !out.contains(&(v as u32)) { out.push(v as u32); }
        let mut i = 0;
        while i < n { pick[i] += 1; if pick[i] == parts[i].len() { pick[i] = 0; i += 1; } else { break; } }
        if i == n { break; }
    }
    out
}
fn gate_ipv6_groups(s: &str, tail_allowed: bool) -> Option<(Vec<u16>, Vec<u32>)> {
    let mut words = Vec::new();
    if s.is_empty() { return Some((words, Vec::new())); }
    let pieces: Vec<&str> = s.split(':').collect();
    for (k, w) in pieces.iter().enumerate() {
        if k + 1 == pieces.len() && tail_allowed && w.contains('.') {
            let tail = gate_ipv4_values(w, true);
            if tail.is_empty() { return None; }
            return Some((words, tail));
        }
        if w.is_empty() || w.len() > 4 { return None; }
        words.push(gate_digits(w, 16)? as u16);
    }
    Some((words, Vec::new()))
}
fn gate_ipv6_values(s: &str) -> Vec<u128> {
    let s = match s.find('%') { Some(k) => &s[..k], None => s };
    let gap = s.find("::");
    let (head, tail) = match gap {
        None => (gate_ipv6_groups(s, true), Some((Vec::new(), Vec::new()))),
        Some(g) => {
            if s[g + 1..].contains("::") { return Vec::new(); }
            (gate_ipv6_groups(&s[..g], false), gate_ipv6_groups(&s[g + 2..], true))
        }
    };
    let (Some(head), Some(tail)) = (head, tail) else { return Vec::new() };
    let last_v4 = if gap.is_none() { head.1.clone() } else { tail.1.clone() };
    let count = head.0.len() + tail.0.len() + if last_v4.is_empty() { 0 } else { 2 };
    if if gap.is_none() { count != 8 } else { count > 8 } { return Vec::new(); }
    let build = |v4: Option<u32>| {
        let mut v: u128 = 0;
        for (pos, w) in head.0.iter().enumerate() { v |= (*w as u128) << (16 * (7 - pos)); }
        let start = 8 - tail.0.len() - if v4.is_some() { 2 } else { 0 };
        for (k, w) in tail.0.iter().enumerate() { v |= (*w as u128) << (16 * (7 - (start + k))); }
        if let Some(a) = v4 { v |= a as u128; }
        v
    };
    if last_v4.is_empty() { vec![build(None)] } else { last_v4.iter().map(|a| build(Some(*a))).collect() }
}
fn gate_address_values(s: &str) -> (Vec<u128>, bool) {
    if s.len() >= 2 && s.starts_with('[') && s.ends_with(']') { return gate_address_values(&s[1..s.len() - 1]); }
    if s.contains(':') { return (gate_ipv6_values(s), true); }
    let s = match s.find('%') { Some(k) => &s[..k], None => s };
    (gate_ipv4_values(s, false).into_iter().map(gate_mapped).collect(), false)
}
fn gate_prefix_bits(s: &str, v6: bool) -> Option<u32> {
    if !v6 && s.contains('.') {
        let masks = gate_ipv4_values(s, true);
        if masks.is_empty() { return None; }
        let ones = |m: u32| m.leading_ones();
        return Some(masks.iter().map(|m| ones(*m)).min().unwrap_or(0) + 96);
    }
    let s = s.strip_prefix('+').unwrap_or(s);
    if s.is_empty() || !s.bytes().all(|c| c.is_ascii_digit()) { return None; }
    let n = gate_digits(s, 10)?;
    if n > if v6 { 128 } else { 32 } { return None; }
    Some(n as u32 + if v6 { 0 } else { 96 })
}
fn gate_prefix_span(net: u128, bits: u32) -> Span {
    let host: u128 = if bits >= 128 { 0 } else { u128::MAX >> bits };
    (net & !host, net | host)
}
fn gate_is_localhost(s: &str) -> bool {
    let s = s.strip_suffix('.').unwrap_or(s).to_ascii_lowercase();
    s == "localhost" || s.ends_with(".localhost")
}
fn gate_blank(c: char) -> bool {
    let u = c as u32;
    u <= 0x20 || (0x7F..=0xA0).contains(&u) || u == 0x1680 || (0x2000..=0x200B).contains(&u) || u == 0x2028
        || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF
}
fn gate_dots(s: &str) -> String { gate_nfkc(s, true) }
fn gate_direct_readings(text: &str) -> Vec<Span> {
    let mut t = text.trim_matches(gate_blank);
    if t.len() > 1 && t.ends_with('.') && !t[..t.len() - 1].ends_with('.') { t = &t[..t.len() - 1]; }
    let mut out: Vec<Span> = Vec::new();
    if t.is_empty() { return out; }
    let mut add = |s: Span, out: &mut Vec<Span>| { if !out.contains(&s) { out.push(s); } };
    let localhost = |out: &mut Vec<Span>| {
        let v4 = gate_mapped(0x7F00_0001);
        for s in [(v4, v4), (1u128, 1u128)] { if !out.contains(&s) { out.push(s); } }
    };
    if gate_is_localhost(t) { localhost(&mut out); return out; }
    if t.starts_with('[') {
        let Some(close) = t.find(']') else { return out };
        let rest = &t[close + 1..];
        if !rest.is_empty() && !(rest.len() > 1 && rest.starts_with(':')) {
            if !rest.starts_with('/') { return out; }
        } else {
            for a in gate_address_values(&t[1..close]).0 { add((a, a), &mut out); }
            return out;
        }
    }
    if let Some(slash) = t.find('/') {
        let (net, v6) = gate_address_values(&t[..slash]);
        if net.is_empty() { return out; }
        let Some(bits) = gate_prefix_bits(&t[slash + 1..], v6) else { return out };
        for a in net { add(gate_prefix_span(a, bits), &mut out); }
        return out;
    }
    if let Some(dash) = t.find('-') {
        let (lo, lo6) = gate_address_values(&t[..dash]);
        let (hi, hi6) = gate_address_values(&t[dash + 1..]);
        if lo6 != hi6 { return out; }
        for a in &lo { for b in &hi { add(((*a).min(*b), (*a).max(*b)), &mut out); } }
        return out;
    }
    if let Some(colon) = t.find(':') {
        if !t[colon + 1..].contains(':') {
            if colon + 1 == t.len() { return out; }
            let host = &t[..colon];
            if gate_is_localhost(host) { localhost(&mut out); return out; }
            for a in gate_ipv4_values(host, false) { let m = gate_mapped(a); add((m, m), &mut out); }
            return out;
        }
    }
    for a in gate_address_values(t).0 { add((a, a), &mut out); }
    out
}
fn gate_address_readings(text: &str) -> Vec<Span> {
    if text.is_ascii() { gate_direct_readings(text) } else { gate_direct_readings(&gate_dots(text)) }
}
/* The IPv4 addresses an IPv6 form carries: compatible, SIIT, NAT64 (both
   prefixes), 6to4, Teredo; ISATAP and the NAT64 local-use placements. */
fn gate_with_embedded(mut spans: Vec<Span>) -> Vec<Span> {
    const EMBED: [(u128, u32, u32, bool); 7] = [
        (0, 96, 0, false),
        (0xffffu128 << 48, 96, 0, false),
        (0x0064ff9bu128 << 96, 96, 0, false),
        (0x0064ff9b0001u128 << 80, 48, 0, false),
        (0x2002u128 << 112, 16, 80, false),
        (0x20010000u128 << 96, 32, 64, false),
        (0x20010000u128 << 96, 32, 0, true),
    ];
    let direct = spans.len();
    for i in 0..direct {
        let s = spans[i];
        for (block, bits, shift, inverted) in EMBED {
            let host = u128::MAX >> bits;
            let (lo, hi) = (block, block | host);
            if s.1 < lo || s.0 > hi { continue; }
            let (a, b) = (s.0.max(lo), s.1.min(hi));
            let (mut first, mut last) = (0u32, u32::MAX);
            if (a >> (shift + 32)) == (b >> (shift + 32)) {
                first = (a >> shift) as u32;
                last = (b >> shift) as u32;
                if inverted { let f = !last; last = !first; first = f; }
            }
            let v4 = (gate_mapped(first), gate_mapped(last));
            if !spans.contains(&v4) { spans.push(v4); }
        }
        if s.0 == s.1 {
            let a = s.0;
            let mut placed = Vec::new();
            let top = (a >> 32) as u32;
            if top == 0x0000_5efe || top == 0x0200_5efe { placed.push(a as u32); }
            if (a >> 80) == 0x0064ff9b0001 {
                let bits = |from: u32, count: u32| ((a >> (128 - from - count)) & ((1u128 << count) - 1)) as u32;
                placed.push((bits(48, 16) << 16) | bits(72, 16));
                placed.push((bits(56, 8) << 24) | bits(72, 24));
                placed.push(bits(72, 32));
            }
            for v in placed { let m = gate_mapped(v); if !spans.contains(&(m, m)) { spans.push((m, m)); } }
        }
    }
    spans
}
/* The IPv4 addresses a range of IPv6 addresses may carry where the
   placement depends on the host part: ISATAP under any /64 and the NAT64
   local-use prefix (every IPv4 address when the range is wider). */
fn gate_placed_ranges(s: Span) -> Vec<Span> {
    if s.0 == s.1 || (s.0 >> 32) == 0xffff { return Vec::new(); }
    let diff = s.0 ^ s.1;
    let shared = if diff == 0 { 128 } else { diff.leading_zeros() as i32 };
    let free: u128 = if shared >= 128 { 0 } else { u128::MAX >> shared };
    let (lo, hi) = (s.0 & !free, s.0 | free);
    let every = (gate_mapped(0), gate_mapped(u32::MAX));
    let meets = |prefix: u128, bits: i32| { let n = bits.min(shared); n == 0 || (lo >> (128 - n)) == (prefix >> (bits - n)) };
    let mut out = Vec::new();
    for tag in [0x0000_5efeu32, 0x0200_5efe] {
        if shared >= 96 {
            if (lo >> 32) as u32 == tag { out.push((gate_mapped(lo as u32), gate_mapped(hi as u32))); }
        } else if shared <= 64 || (((lo >> 32) as u32) >> (96 - shared)) == (tag >> (96 - shared)) {
            out.push(every);
        }
    }
    let nat64: u128 = 0x0064ff9b0001;
    if shared < 48 {
        if meets(nat64, 48) { out.push(every); }
    } else if (lo >> 80) == nat64 {
        let bits = |a: u128, from: u32, count: u32| ((a >> (128 - from - count)) & ((1u128 << count) - 1)) as u32;
        let layouts = |a: u128| [(bits(a, 48, 16) << 16) | bits(a, 72, 16), (bits(a, 56, 8) << 24) | bits(a, 72, 24), bits(a, 72, 32)];
        let (first, last) = (layouts(lo), layouts(hi));
        for k in 0..3 { out.push((gate_mapped(first[k]), gate_mapped(last[k]))); }
    }
    out
}
fn gate_port_reading(s: &str) -> Option<Span> {
    if !s.contains("::") || s.contains('/') { return None; }
    let colon = s.rfind(':')?;
    let port = &s[colon + 1..];
    if port.is_empty() || port.len() > 5 || !port.bytes().all(|c| c.is_ascii_digit()) { return None; }
    if port.parse::<u32>().ok()? > 65535 || colon == 0 || s.as_bytes()[colon - 1] == b':' { return None; }
    let host = gate_strict_ipv6(&s[..colon])?;
    Some((host, host))
}

// ---------------------------------------------------------------- readers

#[derive(Clone)]
/* `canonical`: what is handed on, with the letters as written where the
   named system tells case apart; `key`: the folded form lists compare. */
struct GTarget { kind: u8, canonical: String, key: String, spans: Vec<Span>, count: u64 }

fn gate_kind_word(k: u8) -> &'static str {
    match k {
        GK_ADDRESS => "address", GK_HOST => "host", GK_USER => "user", GK_BUCKET => "bucket", GK_INSTANCE => "instance",
        GK_NAMESPACE => "namespace", GK_POD => "pod", GK_SERVICE => "service", GK_CONTAINER => "container",
        GK_ACCOUNT => "account", GK_PATH => "path", GK_SCAN => "scan target", GK_NAME => "name", _ => "target",
    }
}
fn gate_a_kind(k: u8) -> String {
    let w = gate_kind_word(k);
    format!("{} {}", if "aeio".contains(&w[..1]) { "an" } else { "a" }, w)
}
const G_NOT_ADDRESS: &str = "is not an IPv4 or IPv6 address or range in standard form";
const G_NOT_HOST: &str = "is not a host name (letters, digits and hyphens in dot-separated labels) or an IPv4 or IPv6 address in standard form";
const G_LENIENT: &str = "reads as an address to some tools but is not an IPv4 or IPv6 address in standard form";
const G_EVERY: &str = "is a word some tools read as every address";
const G_INSIDE: &str = "holds an address inside a name (an address is a target of its own, in standard form)";

fn g_lower_alpha(c: u8) -> bool { c.is_ascii_lowercase() }
fn g_lower_alnum(c: u8) -> bool { c.is_ascii_lowercase() || c.is_ascii_digit() }
fn gate_name_target(kind: u8, canonical: String) -> GTarget { GTarget { kind, canonical, key: String::new(), spans: Vec::new(), count: 1 } }
fn gate_address_target(kind: u8, a: (String, Span), text: &str) -> GTarget {
    let mut direct = vec![a.1];
    if let Some(other) = gate_port_reading(text) { direct.push(other); }
    GTarget { kind, canonical: a.0, key: String::new(), spans: gate_with_embedded(direct), count: gate_span_size(&a.1) }
}
fn gate_every_word(s: &str) -> bool { matches!(s, "any" | "any4" | "any6" | "anywhere" | "all") }
fn gate_ldh_label(l: &str) -> bool {
    !l.is_empty() && l.len() <= 63 && !l.starts_with('-') && !l.ends_with('-') && l.bytes().all(|c| g_lower_alnum(c) || c == b'-')
}
fn gate_ldh_name(s: &str) -> bool { !s.is_empty() && s.len() <= 253 && s.split('.').all(gate_ldh_label) }
fn gate_mail_domain(s: &str) -> bool {
    gate_ldh_name(s) && s.contains('.') && !s[s.rfind('.').unwrap() + 1..].bytes().all(|c| c.is_ascii_digit())
}
fn gate_user_name(s: &str) -> bool {
    let b = s.as_bytes();
    if b.is_empty() || b.len() > 64 || !(g_lower_alpha(b[0]) || b[0] == b'_') { return false; }
    for i in 1..b.len() {
        let c = b[i];
        if g_lower_alnum(c) || c == b'_' || c == b'.' || c == b'-' { continue; }
        if c == b'$' && i + 1 == b.len() { continue; }
        return false;
    }
    !s.ends_with('.')
}
fn gate_all_digits(s: &str) -> bool { !s.is_empty() && s.bytes().all(|c| c.is_ascii_digit()) }

fn gate_read_host(kind: u8, s: &str) -> Result<GTarget, String> {
    if let Some(a) = gate_strict_address(s) { return Ok(gate_address_target(kind, a, s)); }
    if !gate_address_readings(s).is_empty() { return Err(G_LENIENT.into()); }
    let name = if s.len() > 1 && s.ends_with('.') { &s[..s.len() - 1] } else { s };
    if gate_every_word(name) { return Err(G_EVERY.into()); }
    if !gate_ldh_name(name) { return Err(G_NOT_HOST.into()); }
    if gate_all_digits(&name[name.rfind('.').map(|k| k + 1).unwrap_or(0)..]) { return Err(G_NOT_HOST.into()); }
    Ok(gate_name_target(kind, name.to_string()))
}
fn gate_read_user(kind: u8, s: &str) -> Result<GTarget, String> {
    if gate_all_digits(s) { return Err("is a number (a user id), not a user name".into()); }
    if let Some(at) = s.find('@') {
        if gate_user_name(&s[..at]) && gate_mail_domain(&s[at + 1..]) && s.len() <= 254 { return Ok(gate_name_target(kind, s.into())); }
        return Err("is not a user name or name@domain (an e-mail form with a host name as domain)".into());
    }
    if s.as_bytes()[0].is_ascii_digit() { return Err("is not a user name (it starts with a digit)".into()); }
    if !gate_user_name(s) { return Err("is not a user name (a letter or '_', then letters, digits, '_', '.' or '-', at most 64)".into()); }
    Ok(gate_name_target(kind, s.into()))
}
fn gate_read_account(s: &str) -> Result<GTarget, String> {
    if let Some(at) = s.find('@') {
        let local = &s[..at];
        let ok = !local.is_empty() && s.len() <= 254 && gate_mail_domain(&s[at + 1..])
            && local.bytes().all(|c| g_lower_alnum(c) || c == b'.' || c == b'_' || c == b'+' || c == b'-');
        if !ok { return Err("is not an account (name@domain with a host name as domain, or a user name)".into()); }
        return Ok(gate_name_target(GK_ACCOUNT, s.into()));
    }
    gate_read_user(GK_ACCOUNT, s)
}
fn gate_read_simple(kind: u8, s: &str) -> Result<GTarget, String> {
    let b = s.as_bytes();
    let (ok, why) = match kind {
        GK_BUCKET => (b.len() >= 3 && b.len() <= 63 && g_lower_alnum(b[0]) && g_lower_alnum(b[b.len() - 1]) && !s.contains("..")
            && b.iter().all(|&c| g_lower_alnum(c) || c == b'.' || c == b'-' || c == b'_'),
            "is not a bucket name (3 to 63 letters, digits, '.', '-' or '_', beginning and ending with a letter or digit)"),
        GK_INSTANCE => (gate_ldh_label(s) && g_lower_alpha(b[0]),
            "is not an instance name (a letter, then letters, digits and hyphens, at most 63) or id"),
        GK_NAMESPACE => (gate_ldh_label(s),
            "is not a namespace name (letters, digits and hyphens, at most 63, beginning and ending with a letter or digit)"),
        GK_POD => (gate_ldh_name(s), "is not a pod name (dot-separated labels of letters, digits and hyphens, at most 253)"),
        _ => (b.len() <= 128 && g_lower_alnum(b[0]) && b.iter().all(|&c| g_lower_alnum(c) || c == b'_' || c == b'.' || c == b'-'),
            "is not a container name (a letter or digit, then letters, digits, '_', '.' or '-') or id"),
    };
    if !ok { return Err(why.into()); }
    if kind == GK_BUCKET && gate_strict_ipv4(s).is_some() { return Err("is an IPv4 address, not a bucket name".into()); }
    Ok(gate_name_target(kind, s.into()))
}
fn gate_read_service(s: &str) -> Result<GTarget, String> {
    let b = s.as_bytes();
    let ok = b.len() <= 255 && g_lower_alnum(b[0])
        && b.iter().all(|&c| g_lower_alnum(c) || matches!(c, b'_' | b'.' | b'@' | b':' | b'-'));
    let mut t = s;
    if ok && t.len() > 8 && t.ends_with(".service") { t = &t[..t.len() - 8]; }
    if !ok || t.is_empty() || t.ends_with('.') {
        return Err("is not a service unit name (a letter or digit, then letters, digits, '_', '.', '@', ':' or '-')".into());
    }
    Ok(gate_name_target(GK_SERVICE, t.into()))
}
fn gate_read_name(s: &str) -> Result<GTarget, String> {
    let b = s.as_bytes();
    let ok = b.len() <= 255 && g_lower_alnum(b[0])
        && b.iter().all(|&c| g_lower_alnum(c) || matches!(c, b'.' | b'_' | b':' | b'@' | b'/' | b'+' | b'=' | b'-'));
    if !ok {
        return Err("is not a resource name (a letter or digit, then letters, digits and '.', '_', ':', '@', '/', '+', '=', '-')".into());
    }
    if !gate_address_readings(s).is_empty() {
        return match gate_strict_address(s) { Some(a) => Ok(gate_address_target(GK_NAME, a, s)), None => Err(G_LENIENT.into()) };
    }
    if gate_every_word(s) { return Err(G_EVERY.into()); }
    if let Some(at) = s.rfind('@') {
        if !gate_address_readings(&s[at + 1..]).is_empty() {
            let Some(a) = gate_strict_address(&s[at + 1..]) else { return Err(G_LENIENT.into()) };
            let mut t = gate_address_target(GK_NAME, a, &s[at + 1..]);
            t.canonical = format!("{}@{}", &s[..at], t.canonical);
            return Ok(t);
        }
    }
    for part in s.split(|c| c == '/' || c == '@') {
        if part.contains(':') && gate_strict_address(part).is_some() { return Err(G_INSIDE.into()); }
        let pb = part.as_bytes();
        let mut k = 0usize;
        loop {
            let stop = part[k..].find(|c| matches!(c, ':' | '-' | '+' | '=')).map(|x| x + k).unwrap_or(part.len());
            let mut piece = &part[k..stop];
            if piece.ends_with('.') { piece = &piece[..piece.len() - 1]; }
            let word_place = (k == 0 || pb[k - 1] == b':') && (stop == part.len() || pb[stop] == b':');
            if (word_place && gate_every_word(piece)) || gate_strict_ipv4(piece).is_some() { return Err(G_INSIDE.into()); }
            if stop >= part.len() { break; }
            k = stop + 1;
        }
    }
    Ok(gate_name_target(GK_NAME, s.into()))
}
/* The path as the kernel resolves it: each existing component followed
   through symbolic links, the rest as written. */
fn gate_resolve(parts: Vec<String>) -> Result<String, String> {
    let mut pending: Vec<String> = parts.into_iter().rev().collect();
    let mut done = String::new();
    let mut links = 0;
    let mut exists = true;
    while let Some(part) = pending.pop() {
        if part.is_empty() || part == "." { continue; }
        if part == ".." { let cut = done.rfind('/').unwrap_or(0); done.truncate(cut); continue; }
        let before = done.len();
        done.push('/');
        done.push_str(&part);
        if done.len() > 4096 { return Err("is longer than 4096 bytes".into()); }
        if !exists { continue; }
        match fs::symlink_metadata(&done) {
            Err(_) => { exists = false; continue; }
            Ok(m) if !m.file_type().is_symlink() => continue,
            Ok(_) => {}
        }
        links += 1;
        if links > 40 { return Err("has too many symbolic links".into()); }
        let Ok(target) = fs::read_link(&done) else { return Err("has a symbolic link that cannot be read".into()) };
        let target = target.to_string_lossy().to_string();
        if target.starts_with('/') { done.clear(); } else { done.truncate(before); }
        for p in target.split('/').filter(|p| !p.is_empty()).rev() { pending.push(p.to_string()); }
    }
    Ok(if done.is_empty() { "/".into() } else { done })
}
/* A path in its standard lexical form, where the writer means it to lead:
   a tool on another host resolves it through that host's links, so none of
   this machine's are followed (a file changed here is judged again on what
   the kernel reaches, gate_file). */
fn gate_read_path(s: &str) -> Result<GTarget, String> {
    if !s.starts_with('/') { return Err("is not an absolute path".into()); }
    if s.len() > 4096 { return Err("is longer than 4096 bytes".into()); }
    if s.split('/').any(|p| p == "..") { return Err("holds a '..' component (a tool resolves it after links)".into()); }
    let mut path: String = s.split('/').filter(|p| !p.is_empty() && *p != ".").map(|p| format!("/{}", p)).collect();
    if path.is_empty() { path.push('/'); }
    // The kernel's own aliases hold on every host: a process's view of the
    // root is the root; another process's root, directory or open files
    // name what this text cannot tell.
    let mut again = true;
    while again {
        again = false;
        for alias in ["/proc/self/root", "/proc/thread-self/root"] {
            if path == alias || (path.starts_with(alias) && path.as_bytes()[alias.len()] == b'/') {
                path = if path.len() == alias.len() { "/".to_string() } else { path[alias.len()..].to_string() };
                again = true;
            }
        }
    }
    if let Some(rest) = path.strip_prefix("/proc/") {
        let who = &rest[..rest.find('/').unwrap_or(rest.len())];
        let process = who == "self" || who == "thread-self" || (!who.is_empty() && who.bytes().all(|b| b.is_ascii_digit()));
        if process && who.len() < rest.len() {
            return Err("names a file through a process's view in /proc (its root, directory or open files)".into());
        }
    }
    Ok(gate_name_target(GK_PATH, path))
}
fn gate_has_scheme(s: &str) -> bool {
    match s.find("://") {
        Some(k) if k > 0 => s[..k].bytes().all(|c| g_lower_alnum(c) || c == b'+' || c == b'-' || c == b'.'),
        _ => false,
    }
}
/* A target of `kind`, read from its folded form; the form handed on keeps
   the letters as written wherever the named system tells case apart. */
fn gate_read_target(kind: u8, text: &str) -> Result<GTarget, String> {
    let mut t = gate_read_folded(kind, text)?;
    t.key = t.canonical.clone();
    if matches!(kind, GK_PATH | GK_ADDRESS | GK_HOST | GK_SCAN) { return Ok(t); }
    let written = gate_nfkc(text, false);
    let folded = gate_fold_name(text);
    let same = written.len() == folded.len() && written.bytes().zip(folded.bytes()).all(|(w, f)| w.to_ascii_lowercase() == f);
    if !same {
        if written == folded { return Ok(t); }
        return Err("holds a letter whose case does not read one way".into());
    }
    let (c, f) = (t.canonical.as_bytes(), folded.as_bytes());
    let mut common = 0;
    while common < c.len().min(f.len()) && c[common] == f[common] { common += 1; }
    if !t.spans.is_empty() { common = t.canonical.rfind('@').map_or(0, |at| common.min(at)); }
    let mut bytes = written.as_bytes()[..common].to_vec();
    bytes.extend_from_slice(&c[common..]);
    t.canonical = String::from_utf8_lossy(&bytes).into_owned();
    Ok(t)
}
fn gate_read_folded(kind: u8, text: &str) -> Result<GTarget, String> {
    let word = gate_a_kind(kind);
    if text.is_empty() { return Err("is empty".into()); }
    if text.len() > 4 * 4096 { return Err("is longer than 16384 bytes".into()); }
    if let Some(bad) = gate_bad_code_point(text) { return Err(bad); }
    let path = kind == GK_PATH;
    let norm = if path { gate_nfkc(text, false) } else { gate_fold_name(text) };
    if norm != text { if let Some(bad) = gate_bad_code_point(&norm) { return Err(bad); } }
    let s = norm.as_str();
    if s.is_empty() { return Err("is empty".into()); }
    if gate_has_scheme(s) || (!path && s.contains("://")) { return Err(format!("is a URL, not {}", word)); }
    if s.starts_with("arn:") { return Err(format!("is an ARN, not {}", word)); }
    if s.contains(|c| c == '*' || c == '?' || (path && c == '[')) { return Err("holds a wildcard".into()); }
    if s.contains('\\') { return Err("holds a backslash (a DOMAIN\\user or escaped form)".into()); }
    if !path && s.starts_with('-') { return Err(format!("is a command-line flag, not {}", word)); }
    if matches!(kind, GK_USER | GK_BUCKET | GK_INSTANCE | GK_NAMESPACE | GK_POD | GK_SERVICE | GK_CONTAINER | GK_ACCOUNT) && s.contains('/') {
        return Err(format!("is a resource path (TYPE/NAME), not {} name", word));
    }
    if !path && (s.starts_with("s3:") || s.starts_with("gs:") || s.starts_with("urn:")) { return Err(format!("is a URI, not {}", word)); }
    // Past here a name is ASCII or refused by its reader.
    match kind {
        GK_ADDRESS => gate_strict_address(s).map(|a| gate_address_target(kind, a, s)).ok_or_else(|| G_NOT_ADDRESS.to_string()),
        GK_HOST | GK_SCAN => gate_read_host(kind, s),
        GK_USER => gate_read_user(kind, s),
        GK_ACCOUNT => gate_read_account(s),
        GK_BUCKET | GK_INSTANCE | GK_NAMESPACE | GK_POD | GK_CONTAINER => gate_read_simple(kind, s),
        GK_SERVICE => gate_read_service(s),
        GK_PATH => gate_read_path(s),
        _ => gate_read_name(s),
    }
}
fn gate_read_number(kind: u8, n: f64) -> Result<GTarget, String> {
    match kind {
        GK_ADDRESS | GK_HOST | GK_SCAN => return Err("is a number, not an IPv4 or IPv6 address in standard form".into()),
        GK_NAME | GK_NONE => {}
        _ => return Err(format!("is a number, not {} name", gate_a_kind(kind))),
    }
    if !n.is_finite() || n != n.floor() { return Err("is not a whole number".into()); }
    if n < 0.0 { return Err("is a negative number".into()); }
    if n > 9007199254740992.0 { return Err("is a number too large to name one resource exactly".into()); }
    let mut t = gate_name_target(GK_NAME, format!("{}", n as u64));
    t.key = t.canonical.clone();
    Ok(t)
}
/* A unit's service: the name without its instance and unit type. */
fn gate_unit_stem(s: &str) -> &str {
    let s = &s[..s.find('@').unwrap_or(s.len())];
    for ty in [".service", ".socket", ".timer", ".path", ".mount", ".automount", ".swap", ".target", ".slice", ".scope", ".device"] {
        if s.len() > ty.len() && s.ends_with(ty) { return &s[..s.len() - ty.len()]; }
    }
    s
}
fn gate_covers(t: &GTarget, e: &GTarget) -> bool {
    if !t.spans.is_empty() && !e.spans.is_empty() {
        return t.spans.iter().any(|a| e.spans.iter().any(|b| gate_overlaps(a, b)));
    }
    if !t.spans.is_empty() || !e.spans.is_empty() { return false; }
    let (tc, ec) = (t.key.as_str(), e.key.as_str());
    if tc == ec { return true; }
    let (tp, ep) = (t.kind == GK_PATH, e.kind == GK_PATH);
    if tp || ep {
        if !(tp && ep) { return false; }
        let below = |inner: &str, outer: &str| outer == "/" || (inner.len() > outer.len() && inner.starts_with(outer) && inner.as_bytes()[outer.len()] == b'/');
        return below(tc, ec) || below(ec, tc);
    }
    if t.kind == GK_POD && e.kind == GK_POD {
        return tc.len() > ec.len() && tc.starts_with(ec) && tc.as_bytes()[ec.len()] == b'-';
    }
    if t.kind == GK_SERVICE && e.kind == GK_SERVICE {
        // sshd.socket starts sshd, sshd@1 is an instance of it: one service.
        return gate_unit_stem(tc) == gate_unit_stem(ec);
    }
    let user_like = |k: u8| k == GK_USER || k == GK_ACCOUNT;
    if user_like(t.kind) && user_like(e.kind) {
        let (tm, em) = (tc.contains('@'), ec.contains('@'));
        let local = |s: &str| s.split('@').next().unwrap_or("").to_string();
        if tm != em { return local(tc) == local(ec); }
        return false;
    }
    let host_like = |k: u8| matches!(k, GK_HOST | GK_SCAN | GK_NAME | GK_ADDRESS);
    if host_like(t.kind) && (e.kind == GK_HOST || e.kind == GK_SCAN) {
        let first = |s: &str| s.split('.').next().unwrap_or("").to_string();
        let (ts, es) = (!tc.contains('.'), !ec.contains('.'));
        if es && !ts { return first(tc) == ec; }
        if ts && !es { return first(ec) == tc; }
    }
    false
}

// ---------------------------------------------------------------- the project's settings

struct GateNet { module: String, file: String, list: String, kind: u8, entries: Vec<(GTarget, String)> }
struct GateExcludedPath { entry: String, list: String, file: String }
struct GateSettings {
    nets: Result<Vec<GateNet>, String>,
    bound: u64,
    rails: Vec<PathBuf>,
    root: Option<PathBuf>,
    excluded_paths: Vec<GateExcludedPath>,
}
static GATE_SETTINGS: OnceLock<Result<GateSettings, String>> = OnceLock::new();

/* `--` comments, as the settings are written: a line that begins with one is
   dropped, any other is cut at the first one outside a quoted string. */
fn gate_strip_comments(text: &str) -> String {
    let mut out = String::new();
    let mut open: Option<&str> = None;
    for raw in text.lines() {
        let line = raw.trim_end();
        let mut i = 0usize;
        let b = line.as_bytes();
        let mut cut = line.len();
        if let Some(close) = open {
            match line.find(close) { Some(k) => { i = k + 3; open = None; } None => { out.push_str(line); out.push('\n'); continue; } }
        }
        if line.trim_start().starts_with("--") && i == 0 { continue; }
        while i < b.len() {
            let c = b[i];
            if c == b'#' { break; }
            if c == b'-' && i + 1 < b.len() && b[i + 1] == b'-' { cut = i; break; }
            if c == b'"' || c == b'\'' {
                let multi = line[i..].starts_with(if c == b'"' { "\"\"\"" } else { "'''" });
                let close = if multi { if c == b'"' { "\"\"\"" } else { "'''" } } else if c == b'"' { "\"" } else { "'" };
                let mut j = i + if multi { 3 } else { 1 };
                let mut found = None;
                while j < b.len() {
                    if c == b'"' && b[j] == b'\\' { j += 2; continue; }
                    if line[j..].starts_with(close) { found = Some(j + close.len()); break; }
                    j += 1;
                }
                match found {
                    Some(e) => { i = e; continue; }
                    None => { if multi { open = Some(close); } break; }
                }
            }
            i += 1;
        }
        out.push_str(line[..cut].trim_end());
        out.push('\n');
    }
    out
}
fn gate_toml(path: &Path, text: &str) -> Result<toml::Value, String> {
    toml::from_str::<toml::Value>(&gate_strip_comments(text)).map_err(|e| format!("{}: {}", path.display(), e))
}
fn gate_find_root() -> Option<PathBuf> {
    let mut dir = env::current_dir().ok()?;
    loop {
        if dir.join("qorv.toml").is_file() { return Some(dir); }
        if !dir.pop() { return None; }
    }
}
/* The lists each integration's settings protect: (integration, table,
   key, module, list name, kind). */
const GATE_LISTS: &[(&str, &str, &str, &str, &str, u8)] = &[
    ("firewall", "", "exclude_ranges", "", "exclude_ranges", GK_ADDRESS),
    ("edr", "", "exclude_hosts", "edr", "exclude_hosts", GK_HOST),
    ("iam", "", "exclude_users", "iam", "exclude_users", GK_USER),
    ("aws", "iam", "exclude_users", "aws", "[iam] exclude_users", GK_USER),
    ("aws", "s3", "exclude_buckets", "aws", "[s3] exclude_buckets", GK_BUCKET),
    ("gcloud", "compute", "exclude_instances", "gcloud", "[compute] exclude_instances", GK_INSTANCE),
    ("gcloud", "storage", "exclude_buckets", "gcloud", "[storage] exclude_buckets", GK_BUCKET),
    ("gcloud", "iam", "exclude_accounts", "gcloud", "[iam] exclude_accounts", GK_ACCOUNT),
    ("kubernetes", "safety", "exclude_namespaces", "kube", "[safety] exclude_namespaces", GK_NAMESPACE),
    ("kubernetes", "safety", "exclude_pods", "kube", "[safety] exclude_pods", GK_POD),
    ("docker", "safety", "exclude_containers", "docker", "[safety] exclude_containers", GK_CONTAINER),
    ("linux", "safety", "exclude_users", "linux", "[safety] exclude_users", GK_USER),
    ("linux", "safety", "exclude_services", "linux", "[safety] exclude_services", GK_SERVICE),
    ("linux", "safety", "exclude_paths", "linux", "[safety] exclude_paths", GK_PATH),
    ("kavlo", "scanning", "exclude_targets", "kavlo", "[scanning] exclude_targets", GK_SCAN),
];
fn gate_load() -> Result<GateSettings, String> {
    let mut s = GateSettings { nets: Ok(Vec::new()), bound: 0, rails: Vec::new(), root: None, excluded_paths: Vec::new() };
    let cwd = env::current_dir().unwrap_or_else(|_| PathBuf::from("."));
    for name in [".qorv_evidence.json", ".qorv_evidence.journal", ".qorv_evidence.lock", ".qorv_daemon"] { s.rails.push(cwd.join(name)); }
    let Some(root) = gate_find_root() else { return Ok(s) };
    for name in ["qorv.toml", "integrations", ".qorv.env"] { s.rails.push(root.join(name)); }
    let mut dir = cwd.clone();
    while dir != root { s.rails.push(dir.join("qorv.toml")); if !dir.pop() { break; } }
    s.root = Some(root.clone());
    let project_file = root.join("qorv.toml");
    let text = fs::read_to_string(&project_file).map_err(|e| format!("{}: {}", project_file.display(), e))?;
    let project = gate_toml(&project_file, &text)?;
    if let Some(b) = project.get("safety").and_then(|t| t.get("max_blast_radius")) {
        s.bound = b.as_integer().filter(|n| *n >= 0).ok_or_else(|| format!("{}: [safety] max_blast_radius is not a whole number", project_file.display()))? as u64;
    }
    let flags = project.get("integrations");
    let mut nets = Vec::new();
    let mut nets_error: Option<String> = None;
    let mut loaded: HashMap<&str, toml::Value> = HashMap::new();
    for (integration, table, key, module, list, kind) in GATE_LISTS {
        if !flags.and_then(|f| f.get(*integration)).and_then(|v| v.as_bool()).unwrap_or(false) { continue; }
        if !loaded.contains_key(integration) {
            let file = root.join("integrations").join(format!("{}.toml", integration));
            let text = match fs::read_to_string(&file) {
                Ok(t) => t,
                Err(e) if e.kind() == io::ErrorKind::NotFound => gate_template(integration).to_string(),
                Err(e) => return Err(format!("{}: {}", file.display(), e)),
            };
            loaded.insert(integration, gate_toml(&file, &text)?);
        }
        let doc = &loaded[integration];
        let holder = if table.is_empty() { Some(doc) } else { doc.get(*table) };
        let Some(value) = holder.and_then(|h| h.get(*key)) else { continue };
        let file = format!("integrations/{}.toml", integration);
        let Some(items) = value.as_array() else { return Err(format!("{}: {} is not a list of texts", file, list)) };
        let mut entries = Vec::new();
        for item in items {
            let Some(text) = item.as_str() else { return Err(format!("{}: {} is not a list of texts", file, list)) };
            if *kind == GK_PATH { s.excluded_paths.push(GateExcludedPath { entry: text.into(), list: list.to_string(), file: file.clone() }); }
            match gate_read_target(*kind, text) {
                Ok(t) => entries.push((t, text.to_string())),
                Err(why) => { if nets_error.is_none() { nets_error = Some(format!("{}: \"{}\" {}", list, gate_shown(text), why)); } }
            }
        }
        if !entries.is_empty() {
            nets.push(GateNet { module: module.to_string(), file, list: list.to_string(), kind: *kind, entries });
        }
    }
    s.nets = match nets_error { Some(e) => Err(e), None => Ok(nets) };
    Ok(s)
}
fn gate_settings() -> &'static GateSettings {
    match GATE_SETTINGS.get_or_init(gate_load) {
        Ok(s) => s,
        Err(e) => gate_refuse(format!("config error: {}", e)),
    }
}

// ---------------------------------------------------------------- judging an action

/* The target as read, then the written text read by each list's own
   reader: a text that meets any list of the module is refused. */
fn gate_protected(site: &GateSite, t: &GTarget, written: Option<&str>, nets: &[GateNet]) -> Option<String> {
    let verb = site.folded;
    for net in nets {
        if !net.module.is_empty() && net.module != site.module { continue; }
        // The written text read by each list's own reader, whole and in the
        // parts a tool may split it into (user@host, TYPE/NAME, name:port,
        // key=value, a+b); against the ranges also every address a tool
        // may read in what the strict reader refuses (`167838211`).
        let mut again: Vec<GTarget> = Vec::new();
        let splits = |c: char| c == '@' || c == '/' || c == ':' || c == '=' || c == '+';
        let read_as_listed = |text: &str, again: &mut Vec<GTarget>| match gate_read_target(net.kind, text) {
            Ok(r) => again.push(r),
            Err(_) if net.kind == GK_ADDRESS || net.kind == GK_SCAN => {
                let spans = gate_address_readings(text);
                if !spans.is_empty() {
                    again.push(GTarget { kind: GK_ADDRESS, canonical: text.to_string(), key: text.to_string(), spans: gate_with_embedded(spans), count: 1 });
                }
            }
            Err(_) => {}
        };
        if let Some(w) = written {
            if net.kind != t.kind && net.kind != GK_PATH {
                read_as_listed(w, &mut again);
                if w.contains(splits) && t.kind != GK_PATH {
                    for part in w.split(splits) { read_as_listed(part, &mut again); }
                }
            }
        }
        for (entry, listed) in &net.entries {
            if !gate_covers(t, entry) && !again.iter().any(|a| gate_covers(a, entry)) { continue; }
            if net.kind == GK_ADDRESS {
                return Some(gr_excluded_range(verb, gate_shown(&t.canonical), if t.count > 1 { "overlaps" } else { "is in" }, listed, &net.file));
            }
            return Some(gr_excluded_entry(verb, gate_shown(&t.canonical), listed, &net.list, &net.file));
        }
    }
    None
}
fn gate_judged(site: &GateSite, read: Result<GTarget, String>, written: &str, nets: &[GateNet]) -> Result<GTarget, String> {
    let mut t = read.map_err(|why| gr_not_standard(site.module, site.folded, gate_shown(written), why))?;
    // A range acted on reaches every address it holds, and so the IPv4
    // addresses those carry.
    if let Some(first) = t.spans.first().copied() { t.spans.extend(gate_placed_ranges(first)); }
    let text = if t.kind == GK_NAME && t.canonical.parse::<f64>().is_ok() && written.parse::<f64>().is_ok() { None } else { Some(written) };
    match gate_protected(site, &t, text, nets) { Some(r) => Err(r), None => Ok(t) }
}
fn gate_number_text(n: f64) -> String { if n == n.trunc() && n.abs() < 1e16 { format!("{}", n as i64) } else { format!("{}", n) } }
/* One value where targets stand, judged and put in its canonical form. */
fn gate_value(site: &GateSite, kind: u8, v: &mut QValue, nets: &[GateNet], found: &mut bool, depth: usize) -> Result<(), String> {
    if depth > 256 {
        return Err(gr_too_deep(site.module, site.folded, 256));
    }
    match v {
        QValue::String(s) => {
            let t = gate_judged(site, gate_read_target(kind, s), s, nets)?;
            *found = true;
            **s = t.canonical;
        }
        QValue::Number(n) => {
            let x = *n;
            let mut read = gate_read_number(kind, x);
            if let Ok(t) = &mut read {
                if t.spans.is_empty() && x >= 0.0 && x < 4294967296.0 && x == x.floor() { let m = gate_mapped(x as u32); t.spans.push((m, m)); }
            }
            gate_judged(site, read, &gate_number_text(x), nets)?;
            *found = true;
        }
        QValue::Array(items) => { for item in items.iter_mut() { gate_value(site, kind, item, nets, found, depth + 1)?; } }
        QValue::Object(map) => {
            let old = std::mem::take(map);
            for (k, mut item) in old {
                let t = gate_judged(site, gate_read_target(kind, &k), &k, nets)?;
                *found = true;
                gate_value(site, kind, &mut item, nets, found, depth + 1)?;
                map.insert(t.canonical, item);
            }
        }
        _ => {}
    }
    Ok(())
}
fn gate_has_target(v: &QValue) -> bool {
    match v { QValue::Null => false, QValue::Array(a) => a.iter().any(gate_has_target), _ => true }
}
/* Each target word of a value, with how many addresses it stands for
   (a number counts none), keys before their values. */
fn gate_target_words(v: &QValue, f: &mut dyn FnMut(&str, u64)) {
    match v {
        QValue::String(s) => {
            let text = if s.is_ascii() { s.to_string() } else { gate_dots(s) };
            for w in text.split(|c: char| gate_blank(c) || c == ',' || c == ';').filter(|w| !w.is_empty()) {
                let count = gate_address_readings(w).iter().map(gate_span_size).max().unwrap_or(1).max(1);
                f(w, count);
            }
        }
        QValue::Number(n) => f(&show_number(*n), 0),
        QValue::Array(a) => for x in a { gate_target_words(x, f) },
        QValue::Object(m) => {
            for k in m.keys() { gate_target_words(&qstr(k.to_string()), f) }
            for x in m.values() { gate_target_words(x, f) }
        }
        _ => {}
    }
}
fn gate_capability(site: &GateSite, reason: String) -> ! {
    gate_refuse(gr_capability_violation(format!("{}.{}", site.module, site.verb), reason))
}
fn gate_intent_action(site: &GateSite, i: &GateIntent) -> Option<String> {
    if !i.declared { return Some(gr_intent_undeclared(i.name)); }
    let restricts = !i.allowed.is_empty() || !i.prohibited_verbs.is_empty() || !i.prohibited_actions.is_empty();
    if !restricts { return None; }
    let action = format!("{}.{}", site.module, site.folded);
    if i.prohibited_verbs.contains(&site.folded) || i.prohibited_actions.contains(&action.as_str()) {
        return Some(gr_prohibited_by_intent(format!("{}.{}", site.module, site.verb), i.name));
    }
    if i.allowed.is_empty() || i.allowed_verbs.contains(&site.folded) || i.allowed_actions.contains(&action.as_str()) { return None; }
    let listed: Vec<String> = i.allowed.iter().map(|a| format!("{:?}", a)).collect();
    Some(format!("action '{}.{}' is not in allowed_actions [{}]", site.module, site.verb, listed.join(", ")))
}
fn gate_radius(max_targets: Option<u64>, bound: u64, radius: u64, range: Option<&str>) -> Option<String> {
    let over = |limit: u64, project: bool| {
        let what = if project { "max_blast_radius" } else { "max_targets" };
        match range {
            Some(r) => gr_range_too_wide(r, radius, what, limit),
            None => gr_blast_radius(radius, what, limit),
        }
    };
    if let Some(m) = max_targets { if radius > m { return Some(over(m, false)); } }
    if bound != 0 && radius > bound { return Some(over(bound, true)); }
    None
}
/* Every domain action passes here before it is shown or done: inside a
   `do` block, allowed by the check's intent, every target read and off the
   protected lists, within the counts. The values are left in their
   canonical form. */
fn gate_action(site: &GateSite, args: &mut Vec<QValue>) {
    if GATE.with(|g| g.borrow().do_depth) == 0 {
        gate_refuse(gr_kinetic_violation(format!("{}.{}", site.module, site.verb)));
    }
    let settings = gate_settings();
    let intent = GATE.with(|g| g.borrow().intent);
    if let Some(i) = intent { if let Some(why) = gate_intent_action(site, i) { gate_capability(site, why) } }
    if site.judged {
        let nets = match &settings.nets {
            Ok(n) => n,
            Err(e) => gate_panic(gr_lists_unread(site.module, site.verb, e)),
        };
        let (roles, kinds) = match gate_classify(site, args) { Ok(c) => c, Err(r) => gate_panic(r) };
        let mut found = false;
        for i in 0..args.len() {
            if roles[i] != GR_TARGET { continue; }
            if let Err(r) = gate_value(site, kinds[i], &mut args[i], nets, &mut found, 0) { gate_panic(r) }
        }
        if !found { gate_panic(gate_no_target(site)); }
    } else if let Err(r) = gate_classify(site, args) {
        gate_panic(r);
    }
    let max_targets = intent.and_then(|i| i.max_targets);
    if max_targets.is_none() && settings.bound == 0 { return; }
    // Counted aside first: a refused action adds nothing to the check's count.
    let (mut total, mut now) = GATE.with(|g| (g.borrow().total, HashMap::<String, u64>::new()));
    let mut wide: Option<String> = None;
    GATE.with(|g| {
        let g = g.borrow();
        for a in args.iter() {
            gate_target_words(a, &mut |word, count| {
                if count > 1 && wide.is_none() { wide = gate_radius(max_targets, settings.bound, count, Some(word)); }
                if g.targets.contains_key(word) || now.contains_key(word) { return; }
                total = total.saturating_add(count);
                now.insert(word.to_string(), count);
            });
        }
    });
    if let Some(w) = wide { gate_capability(site, w) }
    if let Some(r) = gate_radius(max_targets, settings.bound, total, None) { gate_capability(site, r) }
    GATE.with(|g| { let mut g = g.borrow_mut(); g.targets.extend(now); g.total = total; });
}

/* The things an action acts on, as its line shows them: its targets as
   judged (every argument but the markers and options). */
fn gate_targets(site: &GateSite, args: &[QValue]) -> String {
    let roles = match gate_classify(site, args) { Ok((r, _)) => r, Err(_) => vec![GR_TARGET; args.len()] };
    args.iter().zip(roles).filter(|(a, r)| *r != GR_MARKER && *r != GR_OPTION && !a.is_null()).map(|(a, _)| q_text(a)).collect::<Vec<_>>().join(" ")
}

// ---------------------------------------------------------------- files

fn gate_rail_message(verb: &str, path: &str) -> String {
    let mut shown = String::new();
    for c in path.chars() {
        if (c as u32) < 0x20 || c as u32 == 0x7f { shown.push_str(&format!("\\x{:02x}", c as u32)); } else { shown.push(c); }
    }
    gr_guard_rail(verb, shown)
}
/* The path a change reaches: its directory as the kernel resolves it, then
   the entry itself, followed when it is a link and `follow`. */
fn gate_real(path: &str, follow: bool) -> PathBuf {
    let p = Path::new(path);
    let abs = if p.is_absolute() { p.to_path_buf() } else { env::current_dir().unwrap_or_default().join(p) };
    let name = abs.file_name().map(|n| n.to_os_string());
    let parent = abs.parent().map(|d| d.to_path_buf()).unwrap_or_else(|| PathBuf::from("/"));
    let dir = fs::canonicalize(&parent).unwrap_or_else(|_| {
        let parts: Vec<String> = parent.components().filter_map(|c| match c { std::path::Component::Normal(s) => Some(s.to_string_lossy().to_string()), std::path::Component::ParentDir => Some("..".into()), _ => None }).collect();
        PathBuf::from(gate_resolve(parts).unwrap_or_else(|_| parent.display().to_string()))
    });
    let Some(name) = name else { return dir };
    let full = dir.join(&name);
    if follow { if let Ok(real) = fs::canonicalize(&full) { return real; } }
    full
}
fn gate_same_file(a: &Path, b: &Path) -> bool {
    #[cfg(unix)]
    {
        use std::os::unix::fs::MetadataExt;
        if let (Ok(x), Ok(y)) = (fs::metadata(a), fs::metadata(b)) { return x.dev() == y.dev() && x.ino() == y.ino(); }
    }
    false
}
/* A file change (write, delete, move, link, chmod) of `path`: refused when
   it reaches the project's settings or evidence, an excluded path, or plants
   settings below the project's root. `holder`: the change takes what the
   entry holds (a move or a delete). */
fn gate_file(verb: &str, path: &str, holder: bool) {
    if path.is_empty() { return; }
    let s = gate_settings();
    let real = gate_real(path, !holder);
    let literal = gate_real(path, false);
    let rail_hit = s.rails.iter().any(|rail| {
        let r = fs::canonicalize(rail).unwrap_or_else(|_| gate_real(&rail.display().to_string(), false));
        [&real, &literal].iter().any(|p| **p == r || p.starts_with(&r) || (holder && r.starts_with(p)) || gate_same_file(p, &r))
    });
    let planted = s.root.as_ref().map_or(false, |root| {
        let root = fs::canonicalize(root).unwrap_or_else(|_| root.clone());
        [&real, &literal].iter().any(|p| p.starts_with(&root) && (
            p.file_name().map_or(false, |n| n == "qorv.toml" || n == ".qorv.env")
                || p.strip_prefix(&root).map_or(false, |rest| rest.components().rev().skip(1).any(|c| c.as_os_str() == "integrations"))))
    });
    if rail_hit || planted { gate_panic(gate_rail_message(verb, path)) }
    for e in &s.excluded_paths {
        let Ok(entry) = gate_read_path(&e.entry) else { continue };
        let entry = gate_real(&entry.canonical, true);
        for p in [&real, &literal] {
            let holds = holder && entry.starts_with(p) && entry != **p;
            if p.starts_with(&entry) || holds {
                gate_panic(gr_excluded_path(verb, gate_shown(&p.display().to_string()), if holds { "holds" } else { "is in" },
                    gate_shown(&e.entry), &e.list, &e.file));
            }
        }
    }
}

/* A builtin's change of files shown as `run` shows the action: the
   builtin's name and each path it changes, absolute. */
fn gate_file_shown(builtin: &str, paths: &[String]) {
    let cwd = env::current_dir().unwrap_or_default();
    let shown: Vec<String> = paths.iter().filter(|p| !p.is_empty())
        .map(|p| if Path::new(p).is_absolute() { p.clone() } else { cwd.join(p).display().to_string() }).collect();
    println!("[FS] {} {}", builtin, shown.join(" "));
}

// ---------------------------------------------------------------- the run

/* Runs the checks in order as `qorv run` does: a stop ends the run, a
   failure or a refusal ends it with the run's words on standard error and
   status 1, nothing after it is done. */
/* Before the first action: what the source fixes (`fixed`: each action's
   site and the values its arguments may hold; `counts`: each check's count
   of distinct targets), judged under the settings of the directory the
   program runs in, as `qorv run` judges them there before it acts; the
   refusal in `run`'s words. */
fn gate_start(fixed: fn() -> Vec<(GateSite, Vec<(usize, QValue)>)>, counts: &[u64]) -> Option<String> {
    let settings = gate_settings();
    if settings.bound != 0 {
        let over: Vec<String> = counts.iter().filter(|&&c| c > settings.bound)
            .map(|c| gr_blast_radius(c, "max_blast_radius", settings.bound)).collect();
        if !over.is_empty() { return Some(format!("intent errors:\n{}", over.join("\n"))); }
    }
    // Lists that do not read refuse each action when it comes, as a run does.
    let nets = match &settings.nets { Ok(n) => n, Err(_) => return None };
    let mut refused: Vec<String> = Vec::new();
    for (site, fixed_args) in fixed() {
        if !site.judged { continue; }
        // Roles as the action will meet them: a value the source leaves to
        // the run stands as a text here, only the fixed ones are judged.
        let n = fixed_args.iter().map(|(i, _)| i + 1).max().unwrap_or(0).max(site.forms.len());
        let mut args: Vec<QValue> = (0..n).map(|i| {
            let f = if i < site.forms.len() { site.forms[i] } else { 0 };
            if f != 0 && f != 255 { QValue::Null } else { qstr("?".to_string()) }
        }).collect();
        for (i, v) in &fixed_args { args[*i] = v.clone(); }
        let (roles, kinds) = match gate_classify(&site, &args) { Ok(c) => c, Err(_) => continue };
        for (i, mut v) in fixed_args {
            if roles[i] != GR_TARGET { continue; }
            let mut found = false;
            if let Err(r) = gate_value(&site, kinds[i], &mut v, nets, &mut found, 0) {
                if !refused.contains(&r) { refused.push(r); }
            }
        }
    }
    if refused.is_empty() { None } else { Some(refused.join("\n")) }
}
fn gate_run(checks: &[fn()]) -> i32 { gate_run_fixed(checks, || Vec::new(), &[]) }
fn gate_run_fixed(checks: &[fn()], fixed: fn() -> Vec<(GateSite, Vec<(usize, QValue)>)>, counts: &[u64]) -> i32 {
    let hook = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    if let Err(e) = GATE_SETTINGS.get_or_init(gate_load) {
        eprintln!("Error: config error: {}", e);
        std::panic::set_hook(hook);
        return 1;
    }
    if let Some(refusal) = gate_start(fixed, counts) {
        eprintln!("Error: {}", refusal);
        std::panic::set_hook(hook);
        return 1;
    }
    run_reset();
    for check in checks {
        if run_stopped() { break; }
        let outcome = std::panic::catch_unwind(std::panic::AssertUnwindSafe(*check));
        if let Err(failure) = outcome {
            if failure.is::<RunStop>() { break; }
            let text = match failure.downcast_ref::<GateRefusal>() { Some(GateRefusal(t)) => t.clone(), None => panic_text(&failure) };
            let _ = io::stdout().flush();
            eprintln!("Error: runtime error: {}", text);
            std::panic::set_hook(hook);
            return 1;
        }
    }
    std::panic::set_hook(hook);
    let _ = io::stdout().flush();
    0
}
