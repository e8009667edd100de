
fn alert(severity: &str, message: impl Into<String>) {
    println!("[ALERT:{}] {}", severity, message.into());
}

// ---- notifications ----
fn notify_with(command: NotifyCommand) {
    let adapter = MockNotificationAdapter::new();
    if let Err(e) = adapter.dispatch(command) {
        eprintln!("notify failed: {}", e);
    }
}
fn notify_slack(channel: impl ToString, message: impl ToString) {
    notify_with(NotifyCommand::Slack { channel: channel.to_string(), message: message.to_string() });
}
fn notify_teams(channel: impl ToString, message: impl ToString) {
    notify_with(NotifyCommand::Teams { channel: channel.to_string(), message: message.to_string() });
}
fn notify_email(to: impl ToString, message: impl ToString) {
    notify_with(NotifyCommand::Email { to: to.to_string(), subject: "Qorv notification".to_string(), body: message.to_string(), html: false });
}
fn notify_webhook(url: impl ToString, message: impl ToString) {
    notify_with(NotifyCommand::Webhook { url: url.to_string(), body: message.to_string() });
}
fn notify(platform: &str, message: impl ToString) {
    println!("[NOTIFY:{}] {}", platform, message.to_string());
}
fn pager_trigger(message: impl ToString) {
    notify_with(NotifyCommand::PagerDuty { message: message.to_string(), severity: "critical".to_string() });
}
fn webhook_send(url: impl ToString, body: Vec<(String, String)>) {
    let map: serde_json::Map<String, serde_json::Value> =
        body.into_iter().map(|(k, v)| (k, serde_json::Value::String(v))).collect();
    notify_with(NotifyCommand::Webhook { url: url.to_string(), body: serde_json::Value::Object(map).to_string() });
}

// ---- domain actions ----
fn aws_dispatch(action: &str, args: Vec<String>) {
    match MockAwsAdapter::new().dispatch(action, args) {
        Ok(out) => println!("[AWS] {}", out),
        Err(e) => eprintln!("[AWS] {} failed: {}", action, e),
    }
}
fn domain_log(module: &str, verb: &str, args: Vec<String>) {
    println!("[{}:{}] {}", module, verb, args.join(" "));
}
fn firewall_block(cidr: impl ToString, period: Option<Duration>) {
    let secs = period.map(|d| d.as_secs().to_string()).unwrap_or_default();
    domain_log("firewall", "block", vec![cidr.to_string(), secs]);
}
fn firewall_allow(cidr: impl ToString) { domain_log("firewall", "allow", vec![cidr.to_string()]); }
fn edr_scan_host(host: impl ToString) { domain_log("edr", "scan", vec![host.to_string()]); }
fn edr_kill_process(host: impl ToString, pid: impl ToString) { domain_log("edr", "kill", vec![host.to_string(), pid.to_string()]); }
fn edr_isolate_host(host: impl ToString) { domain_log("edr", "isolate", vec![host.to_string()]); }
fn edr_quarantine_path(host: impl ToString, path: impl ToString) { domain_log("edr", "quarantine", vec![host.to_string(), path.to_string()]); }
fn iam_lock_user(user: impl ToString) { domain_log("iam", "lock", vec![user.to_string()]); }
fn iam_unlock_user(user: impl ToString) { domain_log("iam", "unlock", vec![user.to_string()]); }
fn iam_revoke_sessions(user: impl ToString) { domain_log("iam", "revoke", vec![user.to_string()]); }
fn iam_enable_mfa(user: impl ToString) { domain_log("iam", "enable", vec![user.to_string()]); }
fn aws_block_public_bucket(bucket: impl ToString) { aws_dispatch("block_public_bucket", vec![bucket.to_string()]); }
fn aws_rotate_keys(user: Option<&str>) { aws_dispatch("rotate_keys", user.map(|u| u.to_string()).into_iter().collect()); }
fn aws_revoke_ingress(sg: impl ToString, rule: impl ToString) { aws_dispatch("revoke_ingress", vec![sg.to_string(), rule.to_string()]); }
fn aws_snapshot_instance(id: impl ToString) { aws_dispatch("snapshot_instance", vec![id.to_string()]); }
fn aws_guardduty_findings(detector: Option<&str>) { aws_dispatch("guardduty_findings", detector.map(|d| d.to_string()).into_iter().collect()); }
fn aws_cloudtrail_on(on: bool, trail: Option<&str>) {
    let mut args = vec![on.to_string()];
    args.extend(trail.map(|t| t.to_string()));
    aws_dispatch("cloudtrail", args);
}
fn ycf_drift_check_baseline(baseline: impl ToString) { domain_log("ycf", "drift", vec![baseline.to_string()]); }
fn ycf_gap_report(output: impl ToString) { domain_log("ycf", "gap", vec![output.to_string()]); }
fn ycf_map_control(control: impl ToString) { domain_log("ycf", "map", vec![control.to_string()]); }
fn quiltar_generate_evidence_pack() { domain_log("quiltar", "generate", vec![]); }
fn quiltar_timeline_add(event: impl ToString, time: impl ToString) { domain_log("quiltar", "timeline", vec![event.to_string(), time.to_string()]); }
fn quiltar_export_html(to: impl ToString) { domain_log("quiltar", "export", vec![to.to_string()]); }
fn quiltar_build_dashboard() { domain_log("quiltar", "build", vec![]); }
// Any domain action without a translation of its own.
fn domain_stub(module: &str, verb: &str, args: Vec<String>) { domain_log(module, verb, args); }

// ---- evidence, proofs, audit, reports ----
fn evidence_record(title: impl ToString) { println!("[EVIDENCE] {}", title.to_string()); }
fn evidence_record_kv(title: impl ToString, details: Vec<(String, String)>) { println!("[EVIDENCE] {} {:?}", title.to_string(), details); }
fn proof_make(kind: impl ToString) { println!("[PROOF] {}", kind.to_string()); }
fn proof_make_kv(kind: impl ToString, details: Vec<(String, String)>) { println!("[PROOF] {} {:?}", kind.to_string(), details); }
fn audit_log(event: impl ToString) { println!("[AUDIT] {}", event.to_string()); }
fn audit_log_kv(event: impl ToString, details: Vec<(String, String)>) { println!("[AUDIT] {} {:?}", event.to_string(), details); }
fn export_report(format: impl ToString, path: impl ToString) { println!("[EXPORT] {} {}", format.to_string(), path.to_string()); }
fn veltrix_anchor(pack: impl ToString) { println!("[VELTRIX] anchor {}", pack.to_string()); }
fn veltrix_verify_file(file: impl ToString) { println!("[VELTRIX] verify {}", file.to_string()); }
fn veltrix_notarize_report(report: impl ToString) { println!("[VELTRIX] notarize {}", report.to_string()); }

// ---- agent ----
fn nerith_ask(prompt: impl ToString) { println!("[NERITH] ask {}", prompt.to_string()); }
fn nerith_risk_score(subject: impl ToString) { println!("[NERITH] risk_score {}", subject.to_string()); }
fn nerith_generate_steps(subject: impl ToString) { println!("[NERITH] generate_steps {}", subject.to_string()); }
fn nerith_explain_event(event: impl ToString) { println!("[NERITH] explain {}", event.to_string()); }
fn nerith_extract_ioc(text: impl ToString) { println!("[NERITH] extract_ioc {}", text.to_string()); }
fn nerith_call(verb: &str) { println!("[NERITH] {}", verb); }

// ---- failures caught by try ----
fn panic_text(failure: &Box<dyn std::any::Any + Send>) -> String {
    if let Some(s) = failure.downcast_ref::<&str>() { return s.to_string(); }
    if let Some(s) = failure.downcast_ref::<String>() { return s.clone(); }
    "failure".to_string()
}

// ---- builtins called by name ----
fn print(value: impl std::fmt::Display) { println!("{}", value); }

// ---- diagnostics and compiler tools ----
fn log_info(message: impl std::fmt::Display) { eprintln!("[INFO] {}", message); }

// ---- files and paths ----
fn path_exists(path: impl AsRef<str>) -> bool { Path::new(path.as_ref()).exists() }

// ---- encodings ----
fn enc_hex_encode(text: impl AsRef<str>) -> String {
    text.as_ref().bytes().map(|b| format!("{:02x}", b)).collect()
}

// ---- host environment ----
fn boot_time_str() -> String { String::new() }

// ---- sockets ----
fn udp_bind(addr: impl AsRef<str>) -> Option<UdpSocket> { UdpSocket::bind(addr.as_ref()).ok() }

// ---- web clients ----
fn web_get_url(url: impl AsRef<str>) -> String { format!("GET {}", url.as_ref()) }

// ---- web servers and real-time channels ----
fn ws_close(socket: impl std::fmt::Display) -> bool { let _ = socket.to_string(); true }

// ---- secure transport ----
fn tls_verify_chain_stub(pem: impl AsRef<str>) -> bool { !pem.as_ref().is_empty() }

// ---- documents ----
fn md_to_html(markdown: impl AsRef<str>) -> String { format!("<p>{}</p>", markdown.as_ref()) }

// ---- terminal ----
fn term_clear() { print!("\x1b[2J\x1b[H"); }

// ---- windows ----
fn window_close(window: impl std::fmt::Display) -> bool { let _ = window.to_string(); true }

// ---- drawing ----
fn svg_parse(source: impl AsRef<str>) -> String { source.as_ref().to_string() }

// ---- animation ----
#[derive(Debug, Default, Clone)]
pub struct Animation { pub playing: bool, pub position: f64 }
fn animation_new() -> Animation { Animation::default() }

// ---- 3-D scenes and GPU ----
fn gpu_shader_compile(source: impl AsRef<str>) -> String { source.as_ref().to_string() }
