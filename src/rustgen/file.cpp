// The generated file: head comment, import section, prelude, then one
// function per `define` and per `check` in program order.
#include <set>

#include "rustgen/internal.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen {
namespace {
#include "rustgen/prelude.inc"

// The 51 head comment lines, an empty line, the 46 imports each behind its
// own allow attribute, and the empty line before the prelude.
constexpr std::string_view kHead = R"head(
// Auto-generated from Qorv (phase 1)
// This file contains thin wrappers per check block.
// Dependency hints for richer encoding/data/system support:
// - Add optional deps to Cargo.toml (choose what you use):
//   base64, data-encoding (base32), bs58, serde_yaml, toml, quick-xml, csv, ini, rmp-serde, bincode, plist, sysinfo, signal-hook, arboard
// - Example Cargo.toml:
//   [dependencies]
//   sysinfo = { version = "0.29", optional = true }
//   signal-hook = { version = "0.3", optional = true }
//   arboard = { version = "3", optional = true }
//   base64 = { version = "0.21", optional = true }
//   bs58 = { version = "0.5", optional = true }
//   data-encoding = { version = "2", optional = true }
//   dns-lookup = { version = "1", optional = true }
//   if-addrs = { version = "0.7", optional = true }
//   pnet_datalink = { version = "0.34", optional = true }
//   serde_yaml = { version = "0.9", optional = true }
//   toml = { version = "0.8", optional = true }
//   quick-xml = { version = "0.31", optional = true }
//   csv = { version = "1", optional = true }
//   ini = { version = "1", optional = true }
//   rmp-serde = { version = "1", optional = true }
//   bincode = { version = "1", optional = true }
//   plist = { version = "1", optional = true }
//   serde = { version = "1", features = ["derive"] }
//   serde_json = "1"
//   
//   [features]
//   sysinfo = ["sysinfo"]
//   signal-hook = ["signal-hook"]
//   arboard = ["arboard"]
//   dns-lookup = ["dns-lookup"]
//   if-addrs = ["if-addrs"]
//   pnet = ["pnet_datalink"]
//   trust-dns-resolver = { version = "0.23", optional = true }
//   scraper = { version = "0.18", optional = true }  # HTML parsing
//   cssparser = { version = "0.31", optional = true } # CSS parse
//   wry = { version = "0.43", optional = true }      # webview
//   axum = { version = "0.7", optional = true }      # web server (alt: warp/actix-web)
//   tungstenite = { version = "0.21", optional = true } # websockets
//   lettre = { version = "0.11", optional = true }   # email
//   eframe = { version = "0.26", optional = true }        # egui desktop UI
//   tiny-skia = { version = "0.11", optional = true }    # 2D raster drawing
//   image = { version = "0.25", optional = true }        # image I/O
//   exif = { version = "0.7", optional = true }          # EXIF (feature)
//   qrcode = { version = "0.14", optional = true }       # QR encode/decode (feature)
//   usvg = { version = "0.42", optional = true }         # SVG parse/render (feature)
//   plotters = { version = "0.3", optional = true }      # Charts (feature)
//   wgpu = { version = "0.19", optional = true }         # GPU (feature)
//   crossterm = { version = "0.27", optional = true }     # terminal control
// - Build with: cargo build --features "sysinfo signal-hook arboard dns-lookup if-addrs pnet trust-dns-resolver tungstenite lettre scraper pulldown-cmark gui-eframe"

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

std::string rust_type(const ast::QorvType& t, bool nested);

std::string rust_type(const ast::QorvType& t, bool nested) {
  const std::string text = nested ? "String" : "impl std::fmt::Display";
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ast::ty::Number> || std::is_same_v<T, ast::ty::RiskScore>) return "f64";
        else if constexpr (std::is_same_v<T, ast::ty::Boolean>) return "bool";
        else if constexpr (std::is_same_v<T, ast::ty::Duration>) return "Duration";
        else if constexpr (std::is_same_v<T, ast::ty::List>) return "Vec<" + rust_type(*v.element, true) + ">";
        else if constexpr (std::is_same_v<T, ast::ty::Option>) return "Option<" + rust_type(*v.inner, true) + ">";
        else if constexpr (std::is_same_v<T, ast::ty::Tainted>) return rust_type(*v.inner, nested);
        else if constexpr (std::is_same_v<T, ast::ty::Void>) return "()";
        else return text;
      },
      t.base());
}

bool is_number(const ast::QorvType& t) {
  if (const auto* tainted = std::get_if<ast::ty::Tainted>(&t.base())) return is_number(*tainted->inner);
  return std::holds_alternative<ast::ty::Number>(t.base()) || std::holds_alternative<ast::ty::RiskScore>(t.base());
}

void emit_define(const ast::FunctionDef& f, std::string& out) {
  out += "pub fn " + rust_ident(f.name) + "(";
  // A number parameter takes any numeric argument (a whole literal is
  // written without a fraction, so Rust reads it as an integer) and is a
  // float inside the body.
  std::string numbers;
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (i) out += ", ";
    const std::string name = rust_ident(f.params[i].name);
    if (is_number(f.params[i].param_type)) {
      out += name + ": impl Into<f64>";
      numbers += "  let mut " + name + ": f64 = " + name + ".into();\n";
    } else {
      out += name + ": " + rust_type(f.params[i].param_type, false);
    }
  }
  out += ")";
  if (f.return_type && !std::holds_alternative<ast::ty::Void>(f.return_type->base()))
    out += " -> " + rust_type(*f.return_type, true);
  out += " {\n" + numbers;
  emit_function_body(f.body, out);
  out += "}\n\n";
}

}  // namespace

std::string_view prelude_text() { return kPrelude; }

std::string emit_rust(const ast::Program& program) {
  std::string out;
  out.reserve(kHead.size() + kPrelude.size() + 4096);
  out.append(kHead.substr(1));  // the raw string starts after its own line break
  out.append(kPrelude);
  // Function names already taken: the defines keep theirs (calls name them),
  // a check whose cleaned name repeats one gets a numeric suffix.
  std::set<std::string, std::less<>> taken;
  for (const auto& item : program.items)
    if (const auto* f = std::get_if<ast::FunctionDef>(&item)) taken.insert(rust_ident(f->name));
  for (const auto& item : program.items) {
    if (const auto* f = std::get_if<ast::FunctionDef>(&item)) {
      emit_define(*f, out);
      continue;
    }
    const auto* check = std::get_if<ast::CheckBlock>(&item);
    if (!check) continue;
    const std::string base = "check_" + sanitize_ident(check->name);
    std::string name = base;
    for (std::size_t n = 2; taken.contains(name); ++n) name = base + "_" + std::to_string(n);
    taken.insert(name);
    out += "pub fn " + name + "() {\n";
    for (const auto& s : check->body) emit_stmt(s, out, 2);
    out += "}\n\n";
  }
  return out;
}

}  // namespace qorv::rustgen
