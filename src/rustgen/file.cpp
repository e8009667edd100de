// The generated file: head comment, import section, prelude, then one
// function per `define` and per `check` in program order.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "config/strip_comments.h"
#include "config/templates.h"
#include "facts/facts.h"
#include "rustgen/templates.h"

#include "rustgen/internal.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen {
namespace {
#include "rustgen/gate.inc"
#include "rustgen/prelude.inc"

// The head comment (the crates the file needs and how to get them), the
// lints it allows, an empty line, the 46 imports each behind its own allow
// attribute, and the empty line before the prelude.
constexpr std::string_view kHead = R"head(
// Auto-generated from Qorv: one function per check block and per define.
// Crates this file needs (Cargo.toml [dependencies]):
//   serde_json = "1"
//   regex = { version = "1", default-features = false, features = ["std", "unicode", "perf-dfa", "perf-inline", "perf-cache"] }
//   sha2 = "0.10"
//   uuid = { version = "1", features = ["v4"] }
//   toml = "0.5"
//   qorv_stdlib = { path = "..." }   # the notification and AWS adapters (tests/rust/qorv_stdlib)
// Offline on Debian: apt-get install rustc-web cargo-web librust-serde-json-dev librust-regex-dev
// librust-sha2-dev librust-uuid-dev librust-toml-dev, then point Cargo at /usr/share/cargo/registry
// (tests/rust/build_with_serde.sh does both; see the README, "Building generated Rust offline").
// The prelude is whole in every file: what this playbook does not use is allowed to stay unused.
#![allow(unused, unknown_lints, unexpected_cfgs, non_snake_case, non_camel_case_types, non_upper_case_globals)]

#[allow(unused_imports)]
use std::time::Duration;
#[allow(unused_imports)]
use std::{rc::Rc, sync::Arc, pin::Pin, cell::{RefCell, Ref, RefMut}};
#[allow(unused_imports)]
use std::alloc::{self, Layout};
#[allow(unused_imports)]
use std::ptr;
#[allow(unused_imports)]
use std::{fs, io::{self, Write, Read, BufRead, BufReader}, path::{Path, PathBuf}};
#[allow(unused_imports)]
use std::collections::HashMap;
#[allow(unused_imports)]
use std::sync::{Mutex, OnceLock};
#[allow(unused_imports)]
use std::sync::{RwLock, Condvar, mpsc};
#[allow(unused_imports)]
use std::sync::atomic::{AtomicUsize, Ordering};
#[allow(unused_imports)]
use std::thread;
#[allow(unused_imports)]
#[cfg(feature="sysinfo")] use sysinfo::{System, SystemExt, CpuExt, DiskExt, NetworkExt, ProcessExt};
#[allow(unused_imports)]
#[cfg(feature="arboard")] use arboard::Clipboard;
#[allow(unused_imports)]
#[cfg(feature="signal-hook")] use signal_hook::flag;
#[allow(unused_imports)]
#[cfg(feature="reqwest")] use reqwest::{self, Method, blocking, header::{HeaderMap, HeaderName, HeaderValue}, multipart};
#[allow(unused_imports)]
#[cfg(feature="tungstenite")] use tungstenite::{connect as ws_connect, Message as WsMessage};
#[allow(unused_imports)]
#[cfg(feature="tungstenite")] use tungstenite::stream::MaybeTlsStream;
#[allow(unused_imports)]
#[cfg(feature="tungstenite")] use url::Url;
#[allow(unused_imports)]
#[cfg(feature="lettre")] use lettre::{Message, SmtpTransport, Transport};
#[allow(unused_imports)]
#[cfg(feature="lettre")] use lettre::transport::smtp::authentication::Credentials;
#[allow(unused_imports)]
#[cfg(feature="imap")] use imap;
#[allow(unused_imports)]
#[cfg(feature="pop3")] use pop3;
#[allow(unused_imports)]
#[cfg(feature="rumqttc")] use rumqttc::{MqttOptions, Client as MqttClient, QoS};
#[allow(unused_imports)]
#[cfg(feature="rdkafka")] use rdkafka;
#[allow(unused_imports)]
#[cfg(feature="pulldown-cmark")] use pulldown_cmark::{Parser as MdParser, Options as MdOptions, html as md_html};
#[allow(unused_imports)]
#[cfg(feature="gui-eframe")] use eframe::{self, egui};
#[allow(unused_imports)]
#[cfg(feature="crossterm")] use crossterm::{execute, terminal as ct_term, cursor as ct_cursor, style as ct_style, event as ct_event};
#[allow(unused_imports)]
#[cfg(feature="image")] use image::{DynamicImage, GenericImageView, ImageBuffer, Rgba, imageops};
#[allow(unused_imports)]
#[cfg(feature="exif")] use exif;
#[allow(unused_imports)]
#[cfg(feature="qrcode")] use qrcode::{QrCode, render::unicode};
#[allow(unused_imports)]
#[cfg(feature="rustls")] use rustls::{ClientConfig, ClientConnection, RootCertStore, ServerConfig, ServerConnection, OwnedTrustAnchor, Certificate, PrivateKey};
#[allow(unused_imports)]
#[cfg(feature="rustls-pemfile")] use rustls_pemfile;
#[allow(unused_imports)]
#[cfg(feature="x509-parser")] use x509_parser::prelude::*;
#[allow(unused_imports)]
#[cfg(feature="ssh2")] use ssh2;
#[allow(unused_imports)]
#[cfg(feature="suppaftp")] use suppaftp::FtpStream;
#[allow(unused_imports)]
use std::process::{Command, Stdio, Child};
#[allow(unused_imports)]
use std::env;
#[allow(unused_imports)]
use std::net::{TcpStream, TcpListener, UdpSocket, Shutdown, ToSocketAddrs, IpAddr, SocketAddr};
#[allow(unused_imports)]
#[cfg(feature="socket2")] use socket2::Socket;
#[allow(unused_imports)]
#[cfg(feature="if-addrs")] use if_addrs::get_if_addrs;
#[allow(unused_imports)]
#[cfg(feature="dns-lookup")] use dns_lookup::lookup_addr;
#[allow(unused_imports)]
#[cfg(feature="trust-dns-resolver")] use trust_dns_resolver::{Resolver, config::{ResolverConfig, ResolverOpts}};
#[allow(unused_imports)]
#[cfg(feature="pnet")] use pnet_datalink;
#[allow(unused_imports)]
#[cfg(unix)] use std::os::unix::fs::PermissionsExt;
#[allow(unused_imports)]
use serde_json;
#[allow(unused_imports)]
use qorv_stdlib::notify::{NotificationAdapter, NotifyCommand, MockNotificationAdapter};
#[allow(unused_imports)]
use qorv_stdlib::aws::MockAwsAdapter;

)head";

bool returns_value(const std::vector<ast::Statement>& body) {
  for (const auto& s : body) {
    const bool found = std::visit(
        [](const auto& k) -> bool {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::ReturnStmt>) return k.value.has_value();
          else if constexpr (std::is_same_v<K, ast::WhenBlock>) return returns_value(k.body) || (k.otherwise && returns_value(*k.otherwise));
          else if constexpr (std::is_same_v<K, ast::DoBlock> || std::is_same_v<K, ast::EachLoop> || std::is_same_v<K, ast::WhileLoop>) return returns_value(k.body);
          else if constexpr (std::is_same_v<K, ast::TryCatch>) return returns_value(k.try_body) || returns_value(k.catch_body);
          else return false;
        },
        s.kind);
    if (found) return true;
  }
  return false;
}

using Defines = std::map<std::string, FnSig, std::less<>>;
using Names = std::set<std::string, std::less<>>;

// Calls `f` on every statement of `body`, nested ones included.
template <class F>
void walk(const std::vector<ast::Statement>& body, const F& f) {
  for (const auto& s : body) {
    f(s);
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, ast::WhenBlock>) {
            walk(k.body, f);
            if (k.otherwise) walk(*k.otherwise, f);
          } else if constexpr (std::is_same_v<K, ast::DoBlock> || std::is_same_v<K, ast::EachLoop> ||
                               std::is_same_v<K, ast::WhileLoop>) {
            walk(k.body, f);
          } else if constexpr (std::is_same_v<K, ast::TryCatch>) {
            walk(k.try_body, f);
            walk(k.catch_body, f);
          }
        },
        s.kind);
  }
}

// A body whose last statement returns a value never runs off its end.
bool ends_in_return(const std::vector<ast::Statement>& body) {
  if (body.empty()) return false;
  const auto* r = std::get_if<ast::ReturnStmt>(&body.back().kind);
  return r && r->value;
}

// One function body, translated until the variables' types settle: a
// variable given values of two kinds becomes a QValue (any value), one first
// set inside a block is declared at the top so later statements see it.
// Whether the generate() call in progress on this thread names playbook
// lines in comments.
thread_local bool tl_line_comments = false;

// Whether a first pass already wrote what a second would: it hoisted
// nothing and needs nothing hoisted, declared each variable with the type it
// ends with, and set no kept name twice (a kept name set twice is `mut`).
// Most bodies are so, and a large playbook is then translated once.
bool first_is_final(const Ctx& ctx) {
  if (!ctx.nested_declared.empty()) return false;
  for (const auto& [name, ty] : ctx.declared)
    if (auto d = ctx.decided.find(name); d == ctx.decided.end() || d->second != ty) return false;
  for (const auto& name : ctx.kept_here)
    if (auto n = ctx.assign_count.find(name); n != ctx.assign_count.end() && n->second > 1) return false;
  return true;
}

std::string translate_body(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params,
                           const Defines& defines, const Names& kept, bool in_define, Ty ret,
                           std::vector<std::string>& warnings) {
  Ctx prev;
  std::string text;
  for (int pass = 0;; ++pass) {
    std::vector<std::string> found;
    Ctx ctx;
    ctx.defines = &defines;
    ctx.kept = &kept;
    ctx.warnings = &found;
    ctx.line_comments = tl_line_comments;
    ctx.decided = prev.decided;
    ctx.hoisted = prev.nested_declared;
    ctx.prev_assign_count = prev.assign_count;
    text.clear();
    if (params)
      for (const auto& p : *params) {
        ctx.scopes[0].emplace(p.name, Var{var_ident(p.name, ctx), ty_of(p.param_type)});
        ctx.seen.insert(p.name);
      }
    for (const auto& name : ctx.hoisted) {
      if (ctx.scopes[0].contains(name)) continue;
      auto d = ctx.decided.find(name);
      const Ty ty = d == ctx.decided.end() ? Ty::Val : d->second;
      const std::string rust = var_ident(name, ctx);
      text += "  let mut " + rust + ": " + std::string(rust_type_name(ty)) + " = Default::default();\n";
      ctx.scopes[0].emplace(name, Var{rust, ty});
    }
    emit_body(body, text, ctx, in_define, ret);
    for (const auto& [name, ty] : ctx.declared) ctx.decided[name] = ty;
    for (const auto& [name, tys] : ctx.assigned) {
      if (tys.size() > 1) ctx.decided[name] = Ty::Val;
      else if (!ctx.decided.contains(name) && !tys.empty()) ctx.decided[name] = *tys.begin();
    }
    const bool settled = ctx.decided == prev.decided && ctx.nested_declared == prev.nested_declared &&
                         ctx.assign_count == prev.assign_count;
    if (settled || pass == 4 || (pass == 0 && first_is_final(ctx))) {
      warnings.insert(warnings.end(), found.begin(), found.end());
      return text;
    }
    ctx.nested_declared.insert(prev.nested_declared.begin(), prev.nested_declared.end());
    prev = std::move(ctx);
  }
}

std::string rust_str(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  return out + "\"";
}

std::string str_slice(const std::vector<std::string>& items) {
  std::string out = "&[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + rust_str(items[i]);
  return out + "]";
}

// The integrations' settings as a project without its own file has them:
// what `run` writes from the templates and then reads.
std::string gate_templates() {
  std::string out = "fn gate_template(name: &str) -> &'static str {\n    match name {\n";
  for (std::string_view name : {"firewall", "edr", "iam", "aws", "gcloud", "kubernetes", "docker", "linux", "kavlo"})
    if (auto t = config::get_template_content(name))
      out += "        " + rust_str(name) + " => " + rust_str(config::strip_qor_comments(*t)) + ",\n";
  return out + "        _ => \"\",\n    }\n}\n";
}

// What a check's intent lets it do, as the gate reads it: entries folded as
// the facts table folds verbs and module names. A later declaration of a
// name replaces an earlier one.
std::string gate_intent(const std::string& rust_name, const std::string& intent,
                        const std::map<std::string, ast::IntentDecl, std::less<>>& intents) {
  const auto found = intents.find(intent);
  const ast::IntentDecl* decl = found == intents.end() ? nullptr : &found->second;
  std::vector<std::string> allowed, allowed_verbs, allowed_actions, prohibited_verbs, prohibited_actions;
  auto sort_into = [](const std::string& entry, std::vector<std::string>& verbs, std::vector<std::string>& actions) {
    const std::string folded = facts::fold_verb(entry);
    const auto dot = folded.rfind('.');
    if (dot == std::string::npos) return verbs.push_back(folded);
    actions.push_back(facts::canonical_module(std::string_view(folded).substr(0, dot)) + folded.substr(dot));
  };
  std::string max = "None";
  if (decl) {
    const auto& c = decl->constraints;
    allowed = c.allowed_actions;
    for (const auto& e : c.allowed_actions) sort_into(e, allowed_verbs, allowed_actions);
    for (const auto& e : c.prohibited_actions) sort_into(e, prohibited_verbs, prohibited_actions);
    if (c.max_targets) max = "Some(" + std::to_string(*c.max_targets) + ")";
  }
  return "static " + rust_name + ": GateIntent = GateIntent { name: " + rust_str(intent) +
         ", declared: " + (decl ? "true" : "false") + ", max_targets: " + max + ", allowed: " + str_slice(allowed) +
         ", allowed_verbs: " + str_slice(allowed_verbs) + ", allowed_actions: " + str_slice(allowed_actions) +
         ", prohibited_verbs: " + str_slice(prohibited_verbs) + ", prohibited_actions: " + str_slice(prohibited_actions) +
         " };\n";
}

}  // namespace

thread_local FixedSink* tl_fixed = nullptr;

Ty ty_of(const ast::QorvType& t) {
  return std::visit(
      [&](const auto& v) -> Ty {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ast::ty::Number> || std::is_same_v<T, ast::ty::RiskScore>) return Ty::Num;
        else if constexpr (std::is_same_v<T, ast::ty::Boolean>) return Ty::Bool;
        else if constexpr (std::is_same_v<T, ast::ty::Duration>) return Ty::Dur;
        else if constexpr (std::is_same_v<T, ast::ty::List>) return Ty::List;
        else if constexpr (std::is_same_v<T, ast::ty::Tainted>) return ty_of(*v.inner);
        else if constexpr (std::is_same_v<T, ast::ty::Void>) return Ty::Unit;
        else if constexpr (std::is_same_v<T, ast::ty::Text> || std::is_same_v<T, ast::ty::IP> ||
                           std::is_same_v<T, ast::ty::CIDR> || std::is_same_v<T, ast::ty::Hash> ||
                           std::is_same_v<T, ast::ty::UserId> || std::is_same_v<T, ast::ty::ControlId>)
          return Ty::Text;
        else return Ty::Val;
      },
      t.base());
}

std::string_view prelude_text() { return kPrelude; }
std::string_view gate_text() { return kGate; }

// What the writer learns from its first look at every item, and the file
// it then writes item by item.
struct Writer::State {
  bool line_comments = false;
  bool with_main = false;
  bool looking = true;
  Generated g;
  std::set<std::string, std::less<>> taken;
  Defines defines;
  Names kept;
  bool define_stops = false;
  std::map<std::string, ast::IntentDecl, std::less<>> intents;
  // Per define name: how many definitions, and the signature and place of
  // the last (a name defined twice runs its last definition, so only that
  // one is written).
  struct Last {
    std::size_t count = 0;
    std::size_t at = 0;
    FnSig sig;
  };
  std::map<std::string, Last, std::less<>> last;
  std::size_t looked = 0;
  std::map<std::string, std::size_t, std::less<>> written;  // definitions written past, per name
  std::vector<std::string> checks;
  FixedTargets fixed;
  FixedSink fixed_sink;

  void name_defines();
  void write_define(const ast::FunctionDef& f);
  void write_check(const ast::CheckBlock& check);
};

Writer::Writer(bool line_comments, bool with_main) : s_(std::make_unique<State>()) {
  s_->line_comments = line_comments;
  s_->with_main = with_main;
  std::string& out = s_->g.text;
  out.reserve(kHead.size() + kPrelude.size() + kGate.size() + 4096);
  out.append(kHead.substr(1));  // the raw string starts after its own line break
  out.append(kPrelude);
  out.append(kGate);
  out.append(gate_templates());
}
Writer::~Writer() = default;

void Writer::reserve(std::size_t bytes) { s_->g.text.reserve(s_->g.text.size() + bytes); }

void Writer::fix(FixedTargets fixed) {
  s_->fixed = std::move(fixed);
  s_->fixed_sink.fixed = &s_->fixed;
}

void Writer::look(const ast::TopLevelItem& item) {
  State& s = *s_;
  const std::size_t at = s.looked++;
  if (const auto* d = std::get_if<ast::IntentDecl>(&item)) s.intents.insert_or_assign(d->name, *d);
  const auto* f = std::get_if<ast::FunctionDef>(&item);
  const auto* c = std::get_if<ast::CheckBlock>(&item);
  if (!f && !c) return;
  walk(f ? f->body : c->body, [&](const ast::Statement& st) {
    if (const auto* k = std::get_if<ast::KeepConst>(&st.kind)) s.kept.insert(k->name);
    if (f && std::holds_alternative<ast::StopStmt>(st.kind)) s.define_stops = true;
  });
  if (!f) return;
  State::Last& l = s.last[f->name];
  ++l.count;
  l.at = at;
  FnSig sig{{}, {}, Ty::Unit};
  for (const auto& p : f->params) sig.params.push_back(ty_of(p.param_type));
  if (f->return_type) sig.ret = ty_of(*f->return_type);
  else if (returns_value(f->body)) sig.ret = Ty::Val;
  // Running off the end gives null, which only a language value holds.
  if (sig.ret != Ty::Unit && sig.ret != Ty::Val && !ends_in_return(f->body)) sig.ret = Ty::Val;
  l.sig = std::move(sig);
}

// The defines' Rust names, in the order of their last definitions: a define
// keeps its own unless the prelude has it.
void Writer::State::name_defines() {
  std::vector<std::pair<std::size_t, const std::string*>> order;
  order.reserve(last.size());
  for (const auto& [name, l] : last) order.emplace_back(l.at, &name);
  std::sort(order.begin(), order.end());
  for (const auto& [at, name] : order) {
    std::string base = rust_ident(*name);
    if (prelude_defines(base) || base == "main" || base.starts_with("gate_")) base += "_fn";
    std::string rust = base;
    for (std::size_t n = 2; taken.contains(rust); ++n) rust = base + "_" + std::to_string(n);
    taken.insert(rust);
    FnSig sig = last.at(*name).sig;
    sig.rust_name = std::move(rust);
    defines.emplace(*name, std::move(sig));
  }
}

void Writer::State::write_define(const ast::FunctionDef& f) {
  if (++written[f.name] != last.at(f.name).count) return;
  const FnSig& sig = defines.at(f.name);
  if (sig.rust_name.empty()) return;
  std::string& out = g.text;
  Ctx names;
  names.defines = &defines;
  out += "pub fn " + sig.rust_name + "(";
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (i) out += ", ";
    out += "mut " + var_ident(f.params[i].name, names) + ": " + std::string(rust_type_name(sig.params[i]));
  }
  out += ")";
  if (sig.ret != Ty::Unit) out += " -> " + std::string(rust_type_name(sig.ret));
  // A frame of its own: past 256 the run fails, as `run` does.
  out += " {\n  let qorv_frame = gate_call();\n" + translate_body(f.body, &f.params, defines, kept, true, sig.ret, g.warnings);
  // Running off the end gives null.
  if (sig.ret != Ty::Unit) out += "  #[allow(unreachable_code)]\n  Default::default()\n";
  out += "}\n\n";
}

void Writer::State::write_check(const ast::CheckBlock& check) {
  std::string& out = g.text;
  const std::string base = "check_" + sanitize_ident(check.name);
  std::string name = base;
  // The prelude has check_code and check_format of its own.
  for (std::size_t n = 2; taken.contains(name) || prelude_defines(name); ++n) name = base + "_" + std::to_string(n);
  taken.insert(name);
  out += "pub fn " + name + "() {\n";
  // A stop before this check ends the run here, whoever calls the checks.
  out += "  if run_stopped() { return; }\n";
  if (check.intent) {
    const std::string intent = "QORV_INTENT_" + std::to_string(checks.size());
    out += "  " + gate_intent(intent, *check.intent, intents);
    out += "  gate_begin_check(Some(&" + intent + "));\n";
  } else {
    out += "  gate_begin_check(None);\n";
  }
  checks.push_back(std::move(name));
  // A `stop` in a define unwinds to here: the check ends, the run stops.
  if (define_stops) out += "  run_check(|| {\n";
  out += translate_body(check.body, nullptr, defines, kept, false, Ty::Unit, g.warnings);
  if (define_stops) out += "  });\n";
  out += "}\n\n";
}

void Writer::write(const ast::TopLevelItem& item) {
  State& s = *s_;
  if (std::exchange(s.looking, false)) s.name_defines();
  struct Scope {
    Scope(bool on, FixedSink* sink) {
      tl_line_comments = on;
      tl_fixed = sink;
    }
    ~Scope() {
      tl_line_comments = false;
      tl_fixed = nullptr;
    }
  } scope(s.line_comments, &s.fixed_sink);
  if (const auto* f = std::get_if<ast::FunctionDef>(&item)) return s.write_define(*f);
  if (const auto* c = std::get_if<ast::CheckBlock>(&item)) return s.write_check(*c);
}

Generated Writer::finish() {
  State& s = *s_;
  if (std::exchange(s.looking, false)) s.name_defines();
  std::string& out = s.g.text;
  if (s.with_main) {
    // What the source fixes, judged before the first check (see FixedTargets).
    out += "fn qorv_fixed() -> Vec<(GateSite, Vec<(usize, QValue)>)> {\n  vec![\n" + s.fixed_sink.text + "  ]\n}\n\n";
    // The checks in order, as `qorv run` runs them.
    out += "pub fn main() {\n  std::process::exit(gate_run_fixed(&[";
    for (std::size_t i = 0; i < s.checks.size(); ++i) out += (i ? ", " : "") + s.checks[i] + " as fn()";
    out += "], qorv_fixed, &[";
    for (std::size_t i = 0; i < s.fixed.counts.size(); ++i) out += (i ? ", " : "") + std::to_string(s.fixed.counts[i]);
    out += "]));\n}\n\n";
  }
  return std::move(s.g);
}

Generated generate(const ast::Program& program, bool line_comments, bool with_main) {
  Writer w(line_comments, with_main);
  for (const auto& item : program.items) w.look(item);
  for (const auto& item : program.items) w.write(item);
  return w.finish();
}

}  // namespace qorv::rustgen
