
use std::fmt::Display as Txt;

fn alert(severity: impl Txt, message: impl Txt) {
    println!("[ALERT:{}] {}", severity.to_string().to_uppercase(), message);
}
fn notify(_platform: impl Txt, message: impl Txt) {
    println!("[NOTIFY] {}", message);
}
fn notify_slack(channel: impl Txt, message: impl Txt) {
    let _ = MockNotificationAdapter::new()
        .dispatch(NotifyCommand::Slack { channel: channel.to_string(), message: message.to_string() });
}
fn notify_teams(channel: impl Txt, message: impl Txt) {
    let _ = MockNotificationAdapter::new()
        .dispatch(NotifyCommand::Teams { channel: channel.to_string(), message: message.to_string() });
}
fn notify_email(to: impl Txt, body: impl Txt) {
    let _ = MockNotificationAdapter::new().dispatch(NotifyCommand::Email {
        to: to.to_string(),
        subject: "Qorv Notification".to_string(),
        body: body.to_string(),
        html: false,
    });
}
fn notify_webhook(url: impl Txt, message: impl Txt) {
    let body = serde_json::json!({ "message": message.to_string() }).to_string();
    let _ = MockNotificationAdapter::new().dispatch(NotifyCommand::Webhook { url: url.to_string(), body });
}
fn firewall_block(address: impl Txt, period: Option<Duration>) {
    match period {
        Some(d) => println!("[ACTION] firewall.block {} for {:?}", address, d),
        None => println!("[ACTION] firewall.block {}", address),
    }
}
fn firewall_allow(address: impl Txt) {
    println!("[ACTION] firewall.allow {}", address);
}
fn aws_send(action: &str, args: Vec<String>) {
    let _ = MockAwsAdapter::new().dispatch(action, args);
}
fn aws_rotate_keys(user: Option<&str>) {
    aws_send("rotate_keys", vec![user.map(|u| u.to_string()).unwrap_or_else(|| "default".to_string())]);
}
fn aws_block_public_bucket(bucket: impl Txt) {
    aws_send("block_public", vec![bucket.to_string()]);
}
fn aws_snapshot_instance(id: impl Txt) {
    aws_send("snapshot", vec![id.to_string()]);
}
fn aws_revoke_ingress(group: impl Txt, rule: impl Txt) {
    aws_send("revoke_ingress", vec![group.to_string(), rule.to_string()]);
}
fn aws_cloudtrail_on(on: bool, trail: Option<&str>) {
    if on {
        aws_send("cloudtrail_on", trail.map(|t| t.to_string()).into_iter().collect());
    }
}
fn aws_guardduty_findings(detector: Option<&str>) {
    aws_send("guardduty_findings", detector.map(|d| d.to_string()).into_iter().collect());
}
fn with_pairs(head: String, pairs: &[(String, String)]) -> String {
    let mut line = head;
    for (k, v) in pairs {
        line.push_str(&format!(" | {}={}", k, v));
    }
    line
}
fn evidence_record(title: impl Txt) {
    println!("[EVIDENCE] {}", title);
}
fn evidence_record_kv(title: impl Txt, pairs: Vec<(String, String)>) {
    println!("{}", with_pairs(format!("[EVIDENCE] {}", title), &pairs));
}
fn audit_log(event: impl Txt) {
    println!("[AUDIT] {}", event);
}
fn audit_log_kv(event: impl Txt, pairs: Vec<(String, String)>) {
    println!("{}", with_pairs(format!("[AUDIT] {}", event), &pairs));
}
fn export_report(format: impl Txt, path: impl Txt) {
    println!("[EXPORT] {} -> {}", format, path);
}
fn veltrix_anchor(id: impl Txt) {
    println!("[VELTRIX] anchor {}", id);
}
fn veltrix_verify_file(path: impl Txt) {
    println!("[VELTRIX] verify {}", path);
}
fn veltrix_notarize_report(path: impl Txt) {
    println!("[VELTRIX] notarize {}", path);
}
fn proof_make(kind: impl Txt) {
    println!("[PROOF] make type={}", kind);
}
fn proof_make_kv(kind: impl Txt, pairs: Vec<(String, String)>) {
    println!("{}", with_pairs(format!("[PROOF] make type={}", kind), &pairs));
}
fn pager_trigger(message: impl Txt) {
    let _ = MockNotificationAdapter::new()
        .dispatch(NotifyCommand::PagerDuty { message: message.to_string(), severity: "error".to_string() });
}
fn webhook_send(url: impl Txt, pairs: Vec<(String, String)>) {
    let mut body = serde_json::Map::new();
    for (k, v) in pairs {
        body.insert(k, serde_json::Value::String(v));
    }
    let body = serde_json::Value::Object(body).to_string();
    let _ = MockNotificationAdapter::new().dispatch(NotifyCommand::Webhook { url: url.to_string(), body });
}
/* A text shows in double quotes, any other value as a run shows it. */
fn nerith_shown(value: impl QArg) -> String {
    match value.q() { QValue::String(s) => format!("{:?}", s), _ => value.text() }
}
fn nerith_ask(value: impl QArg) {
    println!("[NERITH] ask: {}", nerith_shown(value));
}
fn nerith_explain_event(value: impl QArg) {
    println!("[NERITH] explain event: {}", nerith_shown(value));
}
fn nerith_risk_score(value: impl QArg) {
    println!("[NERITH] risk_score on {}", nerith_shown(value));
}
fn nerith_extract_ioc(value: impl QArg) {
    println!("[NERITH] extract_ioc: {}", nerith_shown(value));
}
fn nerith_generate_steps(value: impl QArg) {
    println!("[NERITH] generate_steps: {}", nerith_shown(value));
}
fn nerith_call(verb: impl Txt) {
    println!("[NERITH] {}", verb);
}
fn domain_stub(module: &str, verb: &str, args: Vec<String>) {
    let mut line = format!("[{}] {}", module.to_uppercase(), verb);
    for a in &args {
        line.push(' ');
        line.push_str(a);
    }
    println!("{}", line);
}
fn panic_text(failure: &Box<dyn std::any::Any + Send>) -> String {
    if let Some(s) = failure.downcast_ref::<&str>() {
        return s.to_string();
    }
    if let Some(s) = failure.downcast_ref::<String>() {
        return s.clone();
    }
    if let Some(GateRefusal(s)) = failure.downcast_ref::<GateRefusal>() {
        return s.clone();
    }
    "failure".to_string()
}
fn print(value: impl Txt) {
    println!("{}", value);
}

// EDR / IAM
fn edr_isolate_host(host: impl Txt) {
    println!("[EDR] isolate host {}", host);
}
fn edr_kill_process(host: impl Txt, pid: impl Txt) {
    println!("[EDR] kill host {} pid {}", host, pid);
}
fn edr_quarantine_path(host: impl Txt, path: impl Txt) {
    println!("[EDR] quarantine host {} path {}", host, path);
}
fn edr_scan_host(host: impl Txt) {
    println!("[EDR] scan host {}", host);
}
fn iam_revoke_sessions(user: impl Txt) {
    println!("[IAM] revoke sessions user {}", user);
}
fn iam_lock_user(user: impl Txt) {
    println!("[IAM] lock user {}", user);
}
fn iam_unlock_user(user: impl Txt) {
    println!("[IAM] unlock user {}", user);
}
fn iam_enable_mfa(user: impl Txt) {
    println!("[IAM] enable mfa user {}", user);
}

// YCF
fn ycf_map_control(control: impl Txt) {
    println!("[YCF] map control {}", control);
}
fn ycf_gap_report(path: impl Txt) {
    println!("[YCF] gap report -> {}", path);
}
fn ycf_drift_check_baseline(value: impl Txt) {
    println!("[YCF] drift check baseline {}", value);
}

// Quiltar
fn quiltar_build_dashboard() {
    println!("[QUILTAR] build dashboard");
}
fn quiltar_export_html(path: impl Txt) {
    println!("[QUILTAR] export html -> {}", path);
}
fn quiltar_timeline_add(description: impl Txt, time: impl Txt) {
    println!("[QUILTAR] timeline add {} @ {}", description, time);
}
fn quiltar_generate_evidence_pack() {
    println!("[QUILTAR] generate evidence_pack");
}

// Variable/value helpers
fn copy_into<T: Clone>(dst: &mut T, src: &T) {
    *dst = src.clone();
}
fn move_into<T>(dst: &mut T, src: T) {
    *dst = src;
}
fn swap_values<T>(a: &mut T, b: &mut T) {
    std::mem::swap(a, b);
}
fn replace_value<T>(dst: &mut T, value: T) -> T {
    std::mem::replace(dst, value)
}
fn take_value<T: Default>(src: &mut T) -> T {
    std::mem::take(src)
}
fn reset_value<T: Default>(dst: &mut T) {
    *dst = T::default();
}

// Diagnostics and compiler tools helpers
fn log_info(message: impl Txt) { println!("[INFO] {}", message); }
fn log_warn(message: impl Txt) { println!("[WARN] {}", message); }
fn log_error(message: impl Txt) { eprintln!("[ERROR] {}", message); }
fn log_trace(message: impl Txt) { println!("[TRACE] {}", message); }
fn compiler_hint(message: impl Txt) { println!("[HINT] {}", message); }
fn compiler_note(message: impl Txt) { println!("[NOTE] {}", message); }
fn diagnostic_span(label: impl Txt, line: impl Txt, column: impl Txt, len: impl Txt) {
    println!("[DIAG] {} @ {}:{} len {}", label, line, column, len);
}
fn run_lint(target: impl Txt) { println!("[TOOL] clippy on {}", target); }
fn fix_lint(target: impl Txt) { println!("[TOOL] cargo fix on {}", target); }
fn format_code(target: impl Txt) { println!("[TOOL] rustfmt {}", target); }
fn check_format(target: impl Txt) { println!("[TOOL] rustfmt --check {}", target); }
fn build_code(target: impl Txt) { println!("[TOOL] cargo build at {}", target); }
fn check_code(target: impl Txt) { println!("[TOOL] cargo check at {}", target); }
fn emit_code(target: impl Txt) { println!("[TOOL] rustc emit {}", target); }
fn show_ast(target: impl Txt) { println!("[AST] show syntax tree for {}", target); }
fn show_ir(target: impl Txt) { println!("[IR] show lowered code for {}", target); }
fn show_tokens(target: impl Txt) { println!("[TOKENS] show token stream for {}", target); }

// Memory and pointer helpers (safe wrappers or thin unsafe shells)
fn make_shared<T>(value: T) -> Rc<RefCell<T>> { Rc::new(RefCell::new(value)) }
fn make_weak_shared<T>(shared: &Rc<RefCell<T>>) -> std::rc::Weak<RefCell<T>> { Rc::downgrade(shared) }
fn make_boxed<T>(value: T) -> Box<T> { Box::new(value) }
fn borrow_from<T>(cell: &Rc<RefCell<T>>) -> Ref<'_, T> { cell.borrow() }
fn borrow_from_mut<T>(cell: &Rc<RefCell<T>>) -> RefMut<'_, T> { cell.borrow_mut() }
fn null_ptr<T>() -> *const T { ptr::null() }
unsafe fn read_ptr<T>(p: *const T) -> T { ptr::read(p) }
unsafe fn write_ptr<T>(p: *mut T, value: T) { ptr::write(p, value) }
unsafe fn alloc_bytes(size: usize, align: usize) -> *mut u8 {
    match Layout::from_size_align(size, align) {
        Ok(layout) if size > 0 => alloc::alloc(layout),
        _ => ptr::null_mut(),
    }
}
unsafe fn dealloc_bytes(p: *mut u8, size: usize, align: usize) {
    if let Ok(layout) = Layout::from_size_align(size, align) {
        if !p.is_null() && size > 0 {
            alloc::dealloc(p, layout);
        }
    }
}
unsafe fn copy_elems<T>(src: *const T, dst: *mut T, count: usize) { ptr::copy_nonoverlapping(src, dst, count) }
unsafe fn move_elems<T>(src: *const T, dst: *mut T, count: usize) { ptr::copy(src, dst, count) }
fn swap_at<T>(items: &mut [T], a: usize, b: usize) -> bool {
    if a < items.len() && b < items.len() {
        items.swap(a, b);
        true
    } else {
        false
    }
}
fn pin_memory<T>(value: T) -> Pin<Box<T>> { Box::pin(value) }

// Stubs for OS-dependent memory ops (no-op placeholders in phase 1)
fn map_memory_stub() { println!("[mem] map memory (stub)"); }
fn unmap_memory_stub() { println!("[mem] unmap memory (stub)"); }
fn protect_memory_stub() { println!("[mem] protect memory (stub)"); }
fn lock_memory_stub() { println!("[mem] lock memory (stub)"); }
fn unlock_memory_stub() { println!("[mem] unlock memory (stub)"); }

// Files and paths helpers (safe wrappers)
fn fs_open(path: impl AsRef<str>) -> Option<fs::File> { fs::File::open(path.as_ref()).ok() }
fn fs_create(path: impl AsRef<str>) -> Option<fs::File> { fs::File::create(path.as_ref()).ok() }
fn fs_read_to_string(path: impl AsRef<str>) -> String { fs::read_to_string(path.as_ref()).unwrap_or_default() }
fn fs_read_bytes(path: impl AsRef<str>) -> Vec<u8> { fs::read(path.as_ref()).unwrap_or_default() }
fn fs_read_lines(path: impl AsRef<str>) -> Vec<String> {
    fs::read_to_string(path.as_ref()).map(|t| t.lines().map(String::from).collect()).unwrap_or_default()
}
fn fs_write_all(path: impl AsRef<str>, text: impl Txt) -> bool { fs::write(path.as_ref(), text.to_string()).is_ok() }
fn fs_write_all_bytes(path: impl AsRef<str>, bytes: impl AsRef<[u8]>) -> bool { fs::write(path.as_ref(), bytes).is_ok() }
fn fs_append_all(path: impl AsRef<str>, text: impl Txt) -> bool { fs_append_all_bytes(path, text.to_string()) }
fn fs_append_all_bytes(path: impl AsRef<str>, bytes: impl AsRef<[u8]>) -> bool {
    fs::OpenOptions::new().create(true).append(true).open(path.as_ref())
        .and_then(|mut f| f.write_all(bytes.as_ref())).is_ok()
}
fn fs_copy_file(from: impl AsRef<str>, to: impl AsRef<str>) -> bool { fs::copy(from.as_ref(), to.as_ref()).is_ok() }
fn fs_rename_file(from: impl AsRef<str>, to: impl AsRef<str>) -> bool { fs::rename(from.as_ref(), to.as_ref()).is_ok() }
fn fs_delete_file(path: impl AsRef<str>) -> bool { fs::remove_file(path.as_ref()).is_ok() }
fn fs_truncate_file(path: impl AsRef<str>, len: u64) -> bool {
    fs::OpenOptions::new().write(true).open(path.as_ref()).and_then(|f| f.set_len(len)).is_ok()
}
fn fs_sync_file(path: impl AsRef<str>) -> bool {
    fs::OpenOptions::new().write(true).open(path.as_ref()).and_then(|f| f.sync_all()).is_ok()
}
fn fs_touch_file(path: impl AsRef<str>) -> bool {
    fs::OpenOptions::new().create(true).append(true).open(path.as_ref()).is_ok()
}
fn path_exists(path: impl AsRef<str>) -> bool { Path::new(path.as_ref()).exists() }
fn path_is_file(path: impl AsRef<str>) -> bool { Path::new(path.as_ref()).is_file() }
fn path_is_dir(path: impl AsRef<str>) -> bool { Path::new(path.as_ref()).is_dir() }
fn fs_metadata_str(path: impl AsRef<str>) -> String {
    match fs::metadata(path.as_ref()) {
        Ok(m) => format!("len={} readonly={} file={} dir={}", m.len(), m.permissions().readonly(), m.is_file(), m.is_dir()),
        Err(e) => format!("error: {}", e),
    }
}
fn fs_permissions_str(path: impl AsRef<str>) -> String {
    match fs::metadata(path.as_ref()) {
        #[cfg(unix)]
        Ok(m) => format!("{:o}", m.permissions().mode() & 0o7777),
        #[cfg(not(unix))]
        Ok(m) => if m.permissions().readonly() { "readonly".to_string() } else { "readwrite".to_string() },
        Err(_) => String::new(),
    }
}
fn fs_owner_str(path: impl AsRef<str>) -> String {
    #[cfg(unix)]
    {
        use std::os::unix::fs::MetadataExt;
        if let Ok(m) = fs::metadata(path.as_ref()) {
            return m.uid().to_string();
        }
    }
    let _ = path;
    String::new()
}
fn fs_group_str(path: impl AsRef<str>) -> String {
    #[cfg(unix)]
    {
        use std::os::unix::fs::MetadataExt;
        if let Ok(m) = fs::metadata(path.as_ref()) {
            return m.gid().to_string();
        }
    }
    let _ = path;
    String::new()
}
fn fs_time_to_secs(time: std::io::Result<std::time::SystemTime>) -> String {
    time.ok()
        .and_then(|t| t.duration_since(std::time::UNIX_EPOCH).ok())
        .map(|d| d.as_secs().to_string())
        .unwrap_or_default()
}
fn fs_created_str(path: impl AsRef<str>) -> String {
    fs::metadata(path.as_ref()).map(|m| fs_time_to_secs(m.created())).unwrap_or_default()
}
fn fs_modified_str(path: impl AsRef<str>) -> String {
    fs::metadata(path.as_ref()).map(|m| fs_time_to_secs(m.modified())).unwrap_or_default()
}
fn fs_accessed_str(path: impl AsRef<str>) -> String {
    fs::metadata(path.as_ref()).map(|m| fs_time_to_secs(m.accessed())).unwrap_or_default()
}
fn fs_hash_file(path: impl AsRef<str>) -> String {
    use std::hash::{Hash, Hasher};
    match fs::read(path.as_ref()) {
        Ok(bytes) => {
            let mut h = std::collections::hash_map::DefaultHasher::new();
            bytes.hash(&mut h);
            format!("{:016x}", h.finish())
        }
        Err(_) => String::new(),
    }
}
fn fs_list_dir(path: impl AsRef<str>) -> Vec<String> {
    fs::read_dir(path.as_ref())
        .map(|rd| rd.filter_map(|e| e.ok()).map(|e| e.path().display().to_string()).collect())
        .unwrap_or_default()
}
fn fs_walk_dir(path: impl AsRef<str>) -> Vec<String> {
    let mut out = Vec::new();
    let mut todo = vec![PathBuf::from(path.as_ref())];
    while let Some(dir) = todo.pop() {
        if let Ok(rd) = fs::read_dir(&dir) {
            for e in rd.flatten() {
                let p = e.path();
                if e.file_type().map(|t| t.is_dir()).unwrap_or(false) {
                    todo.push(p.clone());
                }
                out.push(p.display().to_string());
            }
        }
    }
    out
}
fn fs_watch_stub(path: impl Txt) -> bool {
    println!("[fs] watch {} (stub)", path);
    false
}
fn fs_hard_link(from: impl AsRef<str>, to: impl AsRef<str>) -> bool { fs::hard_link(from.as_ref(), to.as_ref()).is_ok() }
#[cfg(unix)]
fn fs_symlink(from: impl AsRef<str>, to: impl AsRef<str>) -> bool {
    std::os::unix::fs::symlink(from.as_ref(), to.as_ref()).is_ok()
}
#[cfg(not(unix))]
fn fs_symlink(from: impl AsRef<str>, to: impl AsRef<str>) -> bool {
    println!("[fs] symlink {} -> {} (stub)", from.as_ref(), to.as_ref());
    false
}
fn fs_tempfile(prefix: impl Txt) -> String {
    let millis = std::time::SystemTime::now()
        .duration_since(std::time::UNIX_EPOCH).map(|d| d.as_millis()).unwrap_or(0);
    let path = env::temp_dir().join(format!("{}-{}.tmp", prefix, millis));
    match fs::File::create(&path) {
        Ok(_) => path.display().to_string(),
        Err(_) => String::new(),
    }
}
fn path_parent_str(path: impl AsRef<str>) -> String {
    Path::new(path.as_ref()).parent().map(|p| p.display().to_string()).unwrap_or_default()
}
fn path_file_name_str(path: impl AsRef<str>) -> String {
    Path::new(path.as_ref()).file_name().map(|p| p.to_string_lossy().into_owned()).unwrap_or_default()
}
fn path_file_stem_str(path: impl AsRef<str>) -> String {
    Path::new(path.as_ref()).file_stem().map(|p| p.to_string_lossy().into_owned()).unwrap_or_default()
}
fn path_extension_str(path: impl AsRef<str>) -> String {
    Path::new(path.as_ref()).extension().map(|p| p.to_string_lossy().into_owned()).unwrap_or_default()
}
fn path_clean_str(path: impl AsRef<str>) -> String {
    let mut parts: Vec<std::path::Component> = Vec::new();
    for c in Path::new(path.as_ref()).components() {
        match c {
            std::path::Component::CurDir => {}
            std::path::Component::ParentDir if matches!(parts.last(), Some(std::path::Component::Normal(_))) => {
                parts.pop();
            }
            other => parts.push(other),
        }
    }
    parts.iter().collect::<PathBuf>().display().to_string()
}
fn path_absolute_str(path: impl AsRef<str>) -> String {
    let p = Path::new(path.as_ref());
    if p.is_absolute() {
        return p.display().to_string();
    }
    env::current_dir().map(|d| d.join(p).display().to_string()).unwrap_or_default()
}
fn path_relative_str(path: impl AsRef<str>, base: impl AsRef<str>) -> String {
    Path::new(path.as_ref()).strip_prefix(base.as_ref()).map(|p| p.display().to_string()).unwrap_or_default()
}
fn path_is_absolute(path: impl AsRef<str>) -> bool { Path::new(path.as_ref()).is_absolute() }
fn path_is_relative(path: impl AsRef<str>) -> bool { Path::new(path.as_ref()).is_relative() }
fn path_components_vec(path: impl AsRef<str>) -> Vec<String> {
    Path::new(path.as_ref()).components().map(|c| c.as_os_str().to_string_lossy().into_owned()).collect()
}
fn current_dir_str() -> String { env::current_dir().map(|d| d.display().to_string()).unwrap_or_default() }
fn home_dir_str() -> String { env::var("HOME").or_else(|_| env::var("USERPROFILE")).unwrap_or_default() }
fn temp_dir_str() -> String { env::temp_dir().display().to_string() }

// Permissions helpers
fn perm_can_read(path: impl AsRef<str>) -> bool { fs::File::open(path.as_ref()).is_ok() }
fn perm_can_write(path: impl AsRef<str>) -> bool {
    fs::OpenOptions::new().append(true).create(false).open(path.as_ref()).is_ok()
}
#[cfg(unix)]
fn perm_can_run(path: impl AsRef<str>) -> bool {
    fs::metadata(path.as_ref()).map(|m| m.permissions().mode() & 0o111 != 0).unwrap_or(false)
}
#[cfg(not(unix))]
fn perm_can_run(path: impl AsRef<str>) -> bool {
    let lower = path.as_ref().to_lowercase();
    lower.ends_with(".exe") || lower.ends_with(".bat") || lower.ends_with(".cmd")
}
#[cfg(unix)]
fn perm_chmod(path: impl AsRef<str>, mode: u32) -> bool {
    fs::set_permissions(path.as_ref(), fs::Permissions::from_mode(mode)).is_ok()
}
#[cfg(not(unix))]
fn perm_chmod(path: impl AsRef<str>, mode: u32) -> bool {
    println!("[perm] chmod {} {:o} (stub)", path.as_ref(), mode);
    false
}
fn perm_chown(path: impl Txt, owner: impl Txt) -> bool { println!("[perm] chown {} {} (stub)", path, owner); false }
fn perm_chgrp(path: impl Txt, group: impl Txt) -> bool { println!("[perm] chgrp {} {} (stub)", path, group); false }
fn perm_umask(mask: impl Txt) -> u32 { println!("[perm] umask {} (stub)", mask); 0 }
fn perm_acl_get(path: impl Txt) -> String { println!("[perm] acl get {} (stub)", path); "ACL: (stub)".to_string() }
fn perm_acl_set(path: impl Txt, acl: impl Txt) -> bool { println!("[perm] acl set {} {} (stub)", path, acl); false }
fn perm_elevate_stub() -> bool { println!("[perm] elevate (stub)"); false }
fn perm_drop_priv_stub() -> bool { println!("[perm] drop privileges (stub)"); false }

// Encoding helpers (lightweight)
fn enc_hex_encode(data: impl AsRef<[u8]>) -> String {
    data.as_ref().iter().map(|b| format!("{:02x}", b)).collect()
}
fn enc_hex_decode(text: impl AsRef<str>) -> Vec<u8> {
    let b = text.as_ref().as_bytes();
    let mut out = Vec::new();
    let mut i = 0;
    while i + 1 < b.len() {
        let pair = std::str::from_utf8(&b[i..i + 2]).ok().and_then(|p| u8::from_str_radix(p, 16).ok());
        match pair {
            Some(v) => {
                out.push(v);
                i += 2;
            }
            None => i += 1,
        }
    }
    out
}
/* Hexadecimal to text as a run decodes it: the whole text (blanks around it */
/* aside) or nothing, and nothing when the bytes are no UTF-8. */
fn hex_decode_text(text: impl AsRef<str>) -> String {
    let t = text.as_ref().trim();
    if t.len() % 2 != 0 || !t.bytes().all(|b| b.is_ascii_hexdigit()) { return String::new(); }
    String::from_utf8(enc_hex_decode(t)).unwrap_or_default()
}
fn enc_url_encode(text: impl AsRef<str>) -> String {
    let mut out = String::new();
    for &b in text.as_ref().as_bytes() {
        match b {
            b'A'..=b'Z' | b'a'..=b'z' | b'0'..=b'9' | b'-' | b'_' | b'.' | b'~' => out.push(b as char),
            b' ' => out.push('+'),
            _ => out.push_str(&format!("%{:02X}", b)),
        }
    }
    out
}
fn enc_url_decode(text: impl AsRef<str>) -> String {
    let b = text.as_ref().as_bytes();
    let mut out = Vec::new();
    let mut i = 0;
    while i < b.len() {
        match b[i] {
            b'+' => out.push(b' '),
            b'%' if i + 2 < b.len() => {
                match std::str::from_utf8(&b[i + 1..i + 3]).ok().and_then(|h| u8::from_str_radix(h, 16).ok()) {
                    Some(v) => {
                        out.push(v);
                        i += 2;
                    }
                    None => out.push(b'%'),
                }
            }
            c => out.push(c),
        }
        i += 1;
    }
    String::from_utf8_lossy(&out).into_owned()
}
fn enc_html_escape(text: impl AsRef<str>) -> String {
    text.as_ref().replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;").replace('\'', "&#39;")
}
fn enc_html_unescape(text: impl AsRef<str>) -> String {
    text.as_ref().replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'").replace("&amp;", "&")
}
fn enc_utf16_encode(text: impl AsRef<str>) -> Vec<u16> { text.as_ref().encode_utf16().collect() }
fn enc_utf16_decode(units: impl AsRef<[u16]>) -> String { String::from_utf16_lossy(units.as_ref()) }
fn enc_ascii_encode(text: impl AsRef<str>) -> Vec<u8> { text.as_ref().bytes().map(|b| b & 0x7f).collect() }
fn enc_ascii_decode(bytes: impl AsRef<[u8]>) -> String { bytes.as_ref().iter().map(|&b| (b & 0x7f) as char).collect() }
fn enc_stub_encode(encoding: impl Txt, input: impl Txt) -> String {
    println!("[enc] {} encode (stub)", encoding);
    input.to_string()
}
fn enc_stub_decode(encoding: impl Txt, input: impl Txt) -> String {
    println!("[enc] {} decode (stub)", encoding);
    input.to_string()
}

// JSON helpers (basic)
fn json_read_str(text: impl AsRef<str>) -> String {
    serde_json::from_str::<serde_json::Value>(text.as_ref()).map(|v| v.to_string()).unwrap_or_default()
}
fn json_write_str(text: impl Txt) -> String { text.to_string() }
fn json_read_file(path: impl AsRef<str>) -> String { fs::read_to_string(path.as_ref()).unwrap_or_default() }
fn json_write_file(path: impl AsRef<str>, value: impl QArg) -> bool { fs::write(path.as_ref(), q_json_write(value)).is_ok() }

// Config helpers — simple in-memory store with optional JSON file load/save
static CONFIG_STORE: OnceLock<Mutex<HashMap<String, String>>> = OnceLock::new();
fn cfg() -> std::sync::MutexGuard<'static, HashMap<String, String>> {
    let store = CONFIG_STORE.get_or_init(|| Mutex::new(HashMap::new()));
    store.lock().unwrap_or_else(|e| e.into_inner())
}
fn config_load_from(path: impl AsRef<str>) -> bool {
    match fs::read_to_string(path.as_ref()) {
        Ok(text) => config_merge_json(text),
        Err(_) => false,
    }
}
fn config_save_to(path: impl AsRef<str>) -> bool {
    let map: serde_json::Map<String, serde_json::Value> =
        cfg().iter().map(|(k, v)| (k.clone(), serde_json::Value::String(v.clone()))).collect();
    fs::write(path.as_ref(), serde_json::Value::Object(map).to_string()).is_ok()
}
fn config_get(key: impl AsRef<str>) -> String { cfg().get(key.as_ref()).cloned().unwrap_or_default() }
fn config_set(key: impl Txt, value: impl Txt) -> bool {
    cfg().insert(key.to_string(), value.to_string());
    true
}
fn config_has(key: impl AsRef<str>) -> bool { cfg().contains_key(key.as_ref()) }
fn config_merge_json(text: impl AsRef<str>) -> bool {
    match serde_json::from_str::<serde_json::Value>(text.as_ref()) {
        Ok(serde_json::Value::Object(members)) => {
            let mut store = cfg();
            for (k, v) in members {
                store.insert(k, v.to_string());
            }
            true
        }
        _ => false,
    }
}
fn config_clear() -> bool {
    cfg().clear();
    true
}
fn config_load_env(prefix: impl AsRef<str>) -> bool {
    let mut store = cfg();
    for (k, v) in env::vars() {
        if k.starts_with(prefix.as_ref()) {
            store.insert(k, v);
        }
    }
    true
}
fn config_watch_stub(path: impl Txt) -> bool { println!("[config] watch {} (stub)", path); true }
fn config_validate_stub() -> bool { println!("[config] validate (stub)"); true }

// Process helpers
fn process_new(program: impl AsRef<str>) -> Command { Command::new(program.as_ref()) }
fn process_add_arg(mut cmd: Command, arg: impl AsRef<str>) -> Command {
    cmd.arg(arg.as_ref());
    cmd
}
fn process_add_args<S: AsRef<str>>(mut cmd: Command, args: Vec<S>) -> Command {
    cmd.args(args.iter().map(|a| a.as_ref()));
    cmd
}
fn process_env(mut cmd: Command, key: impl AsRef<str>, value: impl AsRef<str>) -> Command {
    cmd.env(key.as_ref(), value.as_ref());
    cmd
}
fn process_stdin_piped(mut cmd: Command) -> Command {
    cmd.stdin(Stdio::piped());
    cmd
}
fn process_stdout_piped(mut cmd: Command) -> Command {
    cmd.stdout(Stdio::piped());
    cmd
}
fn process_stderr_piped(mut cmd: Command) -> Command {
    cmd.stderr(Stdio::piped());
    cmd
}
fn process_piped(cmd: Command) -> Command { process_stderr_piped(process_stdout_piped(process_stdin_piped(cmd))) }
fn process_status(mut cmd: Command) -> i32 {
    match cmd.status() {
        Ok(s) => s.code().unwrap_or(0),
        Err(_) => -1,
    }
}
fn process_output(mut cmd: Command) -> String {
    cmd.output().map(|o| String::from_utf8_lossy(&o.stdout).into_owned()).unwrap_or_default()
}
fn process_spawn(mut cmd: Command) -> Result<Child, String> { cmd.spawn().map_err(|e| format!("spawn failed: {}", e)) }
fn process_wait(child: Result<Child, String>) -> i32 {
    match child {
        Ok(mut c) => c.wait().ok().and_then(|s| s.code()).unwrap_or(-1),
        Err(_) => -1,
    }
}
fn process_kill(child: Result<Child, String>) -> bool {
    match child {
        Ok(mut c) => c.kill().is_ok(),
        Err(_) => false,
    }
}
fn process_signal_stub(pid: impl Txt, signal: impl Txt) -> bool { println!("[proc] signal {} {} (stub)", pid, signal); false }
fn process_terminate_stub(pid: impl Txt) -> bool { println!("[proc] terminate {} (stub)", pid); false }
fn process_daemonize(mut cmd: Command) -> bool { cmd.spawn().is_ok() }
fn process_id(child: Result<Child, String>) -> u32 { child.map(|c| c.id()).unwrap_or(0) }
fn process_parent_id_stub() -> u32 { println!("[proc] parent id (stub)"); 0 }
fn process_set_priority_stub(pid: impl Txt, priority: impl Txt) -> bool { println!("[proc] priority {} {} (stub)", pid, priority); false }
fn process_nice_stub(pid: impl Txt) -> bool { println!("[proc] nice {} (stub)", pid); false }
fn process_set_affinity_stub(pid: impl Txt, cpus: impl Txt) -> bool { println!("[proc] affinity {} {} (stub)", pid, cpus); false }
fn process_list_stub() -> Vec<String> { println!("[proc] list (stub)"); Vec::new() }
fn process_info_stub(pid: impl Txt) -> String { println!("[proc] info {} (stub)", pid); "(process info stub)".to_string() }

// Shell helpers
#[cfg(unix)]
fn shell_command(line: &str) -> Command {
    let mut c = Command::new("sh");
    c.arg("-c").arg(line);
    c
}
#[cfg(windows)]
fn shell_command(line: &str) -> Command {
    let mut c = Command::new("cmd");
    c.arg("/C").arg(line);
    c
}
fn shell_run(line: impl AsRef<str>) -> i32 { process_status(shell_command(line.as_ref())) }
fn shell_capture(line: impl AsRef<str>) -> String { process_output(shell_command(line.as_ref())) }
fn shell_start(line: impl AsRef<str>) -> Result<Child, String> {
    shell_command(line.as_ref()).spawn().map_err(|e| format!("spawn: {}", e))
}
fn shell_exec_stub(line: impl Txt) -> bool { println!("[shell] exec {} (stub)", line); false }
fn shell_pipe_stub(a: impl Txt, b: impl Txt) -> bool { println!("[shell] pipe {} | {} (stub)", a, b); false }
fn shell_redirect_stub(line: impl Txt, path: impl Txt) -> bool { println!("[shell] redirect {} > {} (stub)", line, path); false }
fn shell_with_dir(line: impl AsRef<str>, dir: impl AsRef<str>) -> String {
    let mut c = shell_command(line.as_ref());
    c.current_dir(dir.as_ref());
    process_output(c)
}
fn shell_with_env(line: impl AsRef<str>, key: impl AsRef<str>, value: impl AsRef<str>) -> String {
    let mut c = shell_command(line.as_ref());
    c.env(key.as_ref(), value.as_ref());
    process_output(c)
}
fn shell_which(name: impl AsRef<str>) -> String { which_like(name) }
fn shell_alias_stub(name: impl Txt, line: impl Txt) -> bool { println!("[shell] alias {}={} (stub)", name, line); false }
fn shell_source_stub(path: impl Txt) -> bool { println!("[shell] source {} (stub)", path); false }

// Host/program env helpers
fn program_args_vec() -> Vec<String> { env::args().collect() }
fn program_arg_n(n: usize) -> String { env::args().nth(n).unwrap_or_default() }
fn env_get(key: impl AsRef<str>) -> String { env::var(key.as_ref()).unwrap_or_default() }
fn env_list() -> Vec<(String, String)> { env::vars().collect() }
fn env_set(key: impl AsRef<str>, value: impl AsRef<str>) -> bool {
    if key.as_ref().is_empty() || key.as_ref().contains('=') || key.as_ref().contains('\0') || value.as_ref().contains('\0') {
        return false;
    }
    env::set_var(key.as_ref(), value.as_ref());
    true
}
fn env_remove(key: impl AsRef<str>) -> bool {
    if key.as_ref().is_empty() || key.as_ref().contains('=') || key.as_ref().contains('\0') {
        return false;
    }
    env::remove_var(key.as_ref());
    true
}
fn set_current_dir(path: impl AsRef<str>) -> bool { env::set_current_dir(path.as_ref()).is_ok() }
fn current_exe_str() -> String { env::current_exe().map(|p| p.display().to_string()).unwrap_or_default() }
fn shell_path_str() -> String {
    if cfg!(windows) {
        env::var("ComSpec").unwrap_or_else(|_| "cmd.exe".to_string())
    } else {
        env::var("SHELL").unwrap_or_else(|_| "/bin/sh".to_string())
    }
}
fn which_like(name: impl AsRef<str>) -> String {
    let name = name.as_ref();
    if name.contains('/') || name.contains('\\') {
        return if Path::new(name).exists() { name.to_string() } else { String::new() };
    }
    let exts: Vec<String> = if cfg!(windows) {
        env::var("PATHEXT").unwrap_or_else(|_| ".EXE;.BAT;.CMD".to_string()).split(';').map(String::from).collect()
    } else {
        vec![String::new()]
    };
    let path = env::var_os("PATH").unwrap_or_default();
    for dir in env::split_paths(&path) {
        for ext in &exts {
            let candidate = dir.join(format!("{}{}", name, ext));
            if candidate.exists() {
                return candidate.display().to_string();
            }
        }
    }
    String::new()
}

// OS & System helpers
fn os_name_str() -> String { env::consts::OS.to_string() }
fn os_arch_str() -> String { env::consts::ARCH.to_string() }
fn os_family_str() -> String { env::consts::FAMILY.to_string() }
fn command_line_of(program: &str, args: &[&str]) -> String {
    Command::new(program).args(args).output()
        .map(|o| String::from_utf8_lossy(&o.stdout).trim().to_string()).unwrap_or_default()
}
fn os_version_str() -> String { command_line_of("uname", &["-v"]) }
fn kernel_version_str() -> String { command_line_of("uname", &["-r"]) }
fn host_name_str() -> String {
    env::var("HOSTNAME").or_else(|_| env::var("COMPUTERNAME")).unwrap_or_else(|_| command_line_of("hostname", &[]))
}
fn uname_all_str() -> String { command_line_of("uname", &["-a"]) }
fn user_name_str() -> String { env::var("USER").or_else(|_| env::var("USERNAME")).unwrap_or_default() }
fn user_id_str() -> String { command_line_of("id", &["-u"]) }
fn group_id_str() -> String { command_line_of("id", &["-g"]) }
fn group_name_str() -> String { command_line_of("id", &["-gn"]) }
fn cpu_count_str() -> String { thread::available_parallelism().map(|n| n.get()).unwrap_or(1).to_string() }
fn loadavg_str() -> String { fs::read_to_string("/proc/loadavg").map(|t| t.trim().to_string()).unwrap_or_default() }
#[cfg(feature = "sysinfo")]
fn sysinfo_stub() -> String {
    let mut s = System::new_all();
    s.refresh_all();
    format!("cpus={} total_mem={} free_mem={} total_swap={} free_swap={} uptime={} boot_time={}",
        s.cpus().len(), s.total_memory(), s.free_memory(), s.total_swap(), s.free_swap(), s.uptime(), s.boot_time())
}
#[cfg(not(feature = "sysinfo"))]
fn sysinfo_stub() -> String { "(sysinfo stub)".to_string() }
#[cfg(feature = "sysinfo")]
fn sysinfo_list_disks_stub() -> Vec<String> {
    let mut s = System::new_all();
    s.refresh_disks_list();
    s.disks().iter().map(|d| format!("{} {}", d.name().to_string_lossy(), d.mount_point().display())).collect()
}
#[cfg(not(feature = "sysinfo"))]
fn sysinfo_list_disks_stub() -> Vec<String> { Vec::new() }
#[cfg(feature = "sysinfo")]
fn uptime_str() -> String { System::new().uptime().to_string() }
#[cfg(not(feature = "sysinfo"))]
fn uptime_str() -> String { "(uptime stub)".to_string() }
#[cfg(feature = "sysinfo")]
fn boot_time_str() -> String { System::new().boot_time().to_string() }
#[cfg(not(feature = "sysinfo"))]
fn boot_time_str() -> String { "(boot time stub)".to_string() }
fn system_kill_pid(pid: impl Txt) -> bool {
    let pid = pid.to_string();
    if pid.is_empty() || !pid.chars().all(|c| c.is_ascii_digit()) {
        return false;
    }
    Command::new("kill").arg(pid).status().map(|s| s.success()).unwrap_or(false)
}
fn system_open(path: impl AsRef<str>) -> bool {
    let mut c = if cfg!(target_os = "macos") {
        Command::new("open")
    } else if cfg!(windows) {
        let mut c = Command::new("cmd");
        c.arg("/C").arg("start").arg("");
        c
    } else {
        Command::new("xdg-open")
    };
    c.arg(path.as_ref()).status().map(|s| s.success()).unwrap_or(false)
}
fn system_restart_stub() -> bool { println!("[sys] restart (stub)"); false }
fn system_shutdown_stub() -> bool { println!("[sys] shutdown (stub)"); false }
fn system_sleep_stub() -> bool { println!("[sys] sleep (stub)"); false }
fn system_hibernate_stub() -> bool { println!("[sys] hibernate (stub)"); false }
fn system_lock_screen_stub() -> bool { println!("[sys] lock screen (stub)"); false }
#[cfg(feature = "arboard")]
fn system_clipboard_stub() -> String { Clipboard::new().and_then(|mut c| c.get_text()).unwrap_or_default() }
#[cfg(not(feature = "arboard"))]
fn system_clipboard_stub() -> String { String::new() }
#[cfg(feature = "signal-hook")]
static SIGNAL_FLAG: OnceLock<Arc<std::sync::atomic::AtomicBool>> = OnceLock::new();
#[cfg(feature = "signal-hook")]
fn signal_handle_stub(signal: i32, handler: impl Txt) -> bool {
    let _ = handler.to_string();
    let f = SIGNAL_FLAG.get_or_init(|| Arc::new(std::sync::atomic::AtomicBool::new(false)));
    flag::register(signal, Arc::clone(f)).is_ok()
}
#[cfg(not(feature = "signal-hook"))]
fn signal_handle_stub(signal: i32, handler: impl Txt) -> bool {
    println!("[sys] signal {} -> {} (stub)", signal, handler);
    false
}

// Networking helpers
fn parse_ip_addr(text: impl AsRef<str>) -> String {
    text.as_ref().trim().parse::<IpAddr>().map(|a| a.to_string()).unwrap_or_default()
}
fn resolve_host_to_addrs(host: impl AsRef<str>, port: u16) -> Vec<String> {
    let target = if port == 0 { format!("{}:0", host.as_ref()) } else { format!("{}:{}", host.as_ref(), port) };
    match target.to_socket_addrs() {
        Ok(addrs) => addrs.map(|a| if port == 0 { a.ip().to_string() } else { a.to_string() }).collect(),
        Err(_) => Vec::new(),
    }
}
#[cfg(feature = "dns-lookup")]
fn reverse_dns_stub(addr: impl AsRef<str>) -> String {
    addr.as_ref().parse::<IpAddr>().ok().and_then(|ip| lookup_addr(&ip).ok()).unwrap_or_default()
}
#[cfg(not(feature = "dns-lookup"))]
fn reverse_dns_stub(addr: impl Txt) -> String {
    println!("[net] reverse dns {} (stub)", addr);
    String::new()
}
fn host_argument_ok(host: &str) -> bool { !host.is_empty() && !host.starts_with('-') }
fn ping_stub(host: impl AsRef<str>) -> bool {
    if !host_argument_ok(host.as_ref()) {
        return false;
    }
    let count = if cfg!(windows) { "-n" } else { "-c" };
    Command::new("ping").arg(count).arg("1").arg(host.as_ref()).output().map(|o| o.status.success()).unwrap_or(false)
}
fn traceroute_stub(host: impl AsRef<str>) -> Vec<String> {
    if !host_argument_ok(host.as_ref()) {
        return Vec::new();
    }
    Command::new("traceroute").arg("-q").arg("1").arg(host.as_ref()).output()
        .map(|o| String::from_utf8_lossy(&o.stdout).lines().map(String::from).collect()).unwrap_or_default()
}
fn tcp_connect(host: impl AsRef<str>, port: u16) -> Result<TcpStream, String> {
    TcpStream::connect((host.as_ref(), port)).map_err(|e| format!("tcp connect: {}", e))
}
fn tcp_connect_str(addr: impl AsRef<str>) -> Result<TcpStream, String> {
    TcpStream::connect(addr.as_ref()).map_err(|e| format!("tcp connect: {}", e))
}
fn tcp_listen(addr: impl AsRef<str>) -> Result<TcpListener, String> {
    TcpListener::bind(addr.as_ref()).map_err(|e| format!("tcp bind: {}", e))
}
fn tcp_accept(listener: &Result<TcpListener, String>) -> Result<TcpStream, String> {
    match listener {
        Ok(l) => l.accept().map(|(s, _)| s).map_err(|e| format!("accept: {}", e)),
        Err(e) => Err(format!("accept: {}", e)),
    }
}
fn tcp_read(stream: &mut Result<TcpStream, String>, max: usize) -> String {
    let Ok(s) = stream else { return String::new() };
    let mut buf = vec![0u8; max.min(1 << 20)];
    match s.read(&mut buf) {
        Ok(n) => String::from_utf8_lossy(&buf[..n]).into_owned(),
        Err(_) => String::new(),
    }
}
fn tcp_write(stream: &mut Result<TcpStream, String>, data: impl AsRef<[u8]>) -> bool {
    match stream {
        Ok(s) => s.write_all(data.as_ref()).is_ok(),
        Err(_) => false,
    }
}
fn tcp_close(stream: Result<TcpStream, String>) -> bool {
    match stream {
        Ok(s) => s.shutdown(Shutdown::Both).is_ok(),
        Err(_) => false,
    }
}
fn udp_bind(addr: impl AsRef<str>) -> Result<UdpSocket, String> {
    UdpSocket::bind(addr.as_ref()).map_err(|e| format!("udp bind: {}", e))
}
fn udp_send_to(sock: &Result<UdpSocket, String>, data: impl AsRef<[u8]>, addr: impl AsRef<str>) -> usize {
    match sock {
        Ok(s) => s.send_to(data.as_ref(), addr.as_ref()).unwrap_or(0),
        Err(_) => 0,
    }
}
fn udp_recv_from(sock: &Result<UdpSocket, String>, max: usize) -> (String, String) {
    let Ok(s) = sock else { return (String::new(), String::new()) };
    let mut buf = vec![0u8; max.min(65536)];
    match s.recv_from(&mut buf) {
        Ok((n, from)) => (String::from_utf8_lossy(&buf[..n]).into_owned(), from.to_string()),
        Err(_) => (String::new(), String::new()),
    }
}
fn udp_join_multicast_v4(sock: &Result<UdpSocket, String>, group: impl AsRef<str>, iface: impl AsRef<str>) -> bool {
    match (sock, group.as_ref().parse(), iface.as_ref().parse()) {
        (Ok(s), Ok(g), Ok(i)) => s.join_multicast_v4(&g, &i).is_ok(),
        _ => false,
    }
}
fn udp_leave_multicast_v4(sock: &Result<UdpSocket, String>, group: impl AsRef<str>, iface: impl AsRef<str>) -> bool {
    match (sock, group.as_ref().parse(), iface.as_ref().parse()) {
        (Ok(s), Ok(g), Ok(i)) => s.leave_multicast_v4(&g, &i).is_ok(),
        _ => false,
    }
}
fn open_raw_socket_stub() -> bool { println!("[net] raw socket (stub)"); false }
fn set_socket_option_stub(name: impl Txt, value: impl Txt) -> bool { println!("[net] socket option {}={} (stub)", name, value); false }
fn route_show_stub() -> String {
    let out = if cfg!(target_os = "macos") {
        Command::new("netstat").arg("-rn").output()
    } else if cfg!(windows) {
        Command::new("route").arg("print").output()
    } else {
        Command::new("ip").arg("route").output()
    };
    out.map(|o| String::from_utf8_lossy(&o.stdout).into_owned()).unwrap_or_default()
}
#[cfg(feature = "if-addrs")]
fn list_interfaces_stub() -> Vec<String> {
    get_if_addrs().map(|v| v.into_iter().map(|i| format!("{} {}", i.name, i.ip())).collect()).unwrap_or_default()
}
#[cfg(not(feature = "if-addrs"))]
fn list_interfaces_stub() -> Vec<String> { Vec::new() }
fn iface_up_stub(name: impl Txt) -> bool { println!("[net] iface up {} (stub)", name); false }
fn iface_down_stub(name: impl Txt) -> bool { println!("[net] iface down {} (stub)", name); false }
fn arp_read_stub() -> Vec<String> { fs::read_to_string("/proc/net/arp").map(|t| t.lines().skip(1).map(String::from).collect()).unwrap_or_default() }
#[cfg(feature = "pnet")]
fn mac_of_stub(name: impl AsRef<str>) -> String {
    pnet_datalink::interfaces().into_iter().find(|i| i.name == name.as_ref()).and_then(|i| i.mac).map(|m| m.to_string()).unwrap_or_default()
}
#[cfg(not(feature = "pnet"))]
fn mac_of_stub(_name: impl AsRef<str>) -> String { String::new() }
#[cfg(feature = "pnet")]
fn mtu_of_stub(name: impl AsRef<str>) -> u32 {
    let _ = name;
    0
}
#[cfg(not(feature = "pnet"))]
fn mtu_of_stub(_name: impl AsRef<str>) -> u32 { 0 }

// DNS helpers
#[cfg(feature = "trust-dns-resolver")]
fn dns_resolver() -> Option<Resolver> {
    Resolver::from_system_conf().or_else(|_| Resolver::new(ResolverConfig::default(), ResolverOpts::default())).ok()
}
#[cfg(not(feature = "trust-dns-resolver"))]
fn dns_resolver() -> Option<()> { None }
fn dns_lookup_generic(host: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "trust-dns-resolver")]
    {
        return dns_resolver().and_then(|r| r.lookup_ip(host.as_ref()).ok())
            .map(|l| l.iter().map(|ip| ip.to_string()).collect()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    resolve_host_to_addrs(host, 0)
}
fn dns_lookup_a(host: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "trust-dns-resolver")]
    {
        return dns_resolver().and_then(|r| r.ipv4_lookup(host.as_ref()).ok())
            .map(|l| l.iter().map(|a| a.to_string()).collect()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    resolve_host_to_addrs(host, 0).into_iter().filter(|a| a.parse::<std::net::Ipv4Addr>().is_ok()).collect()
}
fn dns_lookup_aaaa(host: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "trust-dns-resolver")]
    {
        return dns_resolver().and_then(|r| r.ipv6_lookup(host.as_ref()).ok())
            .map(|l| l.iter().map(|a| a.to_string()).collect()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    { let _ = host; Vec::new() }
}
fn dns_lookup_mx(host: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "trust-dns-resolver")]
    {
        return dns_resolver().and_then(|r| r.mx_lookup(host.as_ref()).ok())
            .map(|l| l.iter().map(|m| m.exchange().to_string()).collect()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    { let _ = host; Vec::new() }
}
fn dns_lookup_txt(host: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "trust-dns-resolver")]
    {
        return dns_resolver().and_then(|r| r.txt_lookup(host.as_ref()).ok())
            .map(|l| l.iter().map(|t| t.to_string()).collect()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    { let _ = host; Vec::new() }
}
fn dns_lookup_ns(host: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "trust-dns-resolver")]
    {
        return dns_resolver().and_then(|r| r.ns_lookup(host.as_ref()).ok())
            .map(|l| l.iter().map(|n| n.to_string()).collect()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    { let _ = host; Vec::new() }
}
fn dns_lookup_srv(name: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "trust-dns-resolver")]
    {
        return dns_resolver().and_then(|r| r.srv_lookup(name.as_ref()).ok())
            .map(|l| l.iter().map(|s| format!("{}:{}", s.target(), s.port())).collect()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    { let _ = name; Vec::new() }
}
fn dns_flush_caches() -> bool {
    let status = if cfg!(target_os = "macos") {
        Command::new("dscacheutil").arg("-flushcache").status()
    } else if cfg!(windows) {
        Command::new("ipconfig").arg("/flushdns").status()
    } else {
        Command::new("resolvectl").arg("flush-caches").status()
    };
    status.map(|s| s.success()).unwrap_or(false)
}

// DHCP helpers (best-effort, platform-specific commands)
fn dhcp_command(renew: bool) -> bool {
    let status = if cfg!(target_os = "macos") {
        Command::new("ipconfig").args(["set", "en0", if renew { "DHCP" } else { "NONE" }]).status()
    } else if cfg!(windows) {
        Command::new("ipconfig").arg(if renew { "/renew" } else { "/release" }).status()
    } else if renew {
        Command::new("dhclient").status()
    } else {
        Command::new("dhclient").arg("-r").status()
    };
    status.map(|s| s.success()).unwrap_or(false)
}
fn dhcp_renew_stub() -> bool { dhcp_command(true) }
fn dhcp_release_stub() -> bool { dhcp_command(false) }

// TLS helpers (stubs by default)
#[derive(Debug, Default, Clone)]
pub struct TlsConn {}
fn tls_connect(host: impl Txt, _sni: Option<&str>) -> Result<TlsConn, String> {
    Err(format!("tls connect {}: not available in this build", host))
}
fn tls_accept_stub(addr: impl Txt) -> Result<TlsConn, String> {
    Err(format!("tls accept {}: not available in this build", addr))
}
fn tls_handshake(conn: &mut Result<TlsConn, String>) -> bool {
    let _ = conn;
    println!("[tls] handshake (stub)");
    false
}
fn tls_load_cert_stub(path: impl Txt) -> bool { println!("[tls] load cert {} (stub)", path); true }
fn tls_parse_cert_stub(pem: impl Txt) -> String { let _ = pem.to_string(); "(x509 stub)".to_string() }
fn tls_verify_cert_stub(cert: impl Txt, host: impl Txt) -> bool {
    println!("[tls] verify cert {} for {} (stub)", cert, host);
    false
}
fn tls_load_key_stub(path: impl Txt) -> bool { println!("[tls] load key {} (stub)", path); true }
fn tls_make_identity_stub(cert: impl Txt, key: impl Txt) -> bool { println!("[tls] make identity {} {} (stub)", cert, key); true }
fn tls_session_info(conn: &Result<TlsConn, String>) -> String { let _ = conn; "(session stub)".to_string() }
fn tls_set_alpn_stub(conn: impl std::fmt::Debug, protocols: impl std::fmt::Debug) -> bool {
    println!("[tls] set alpn {:?} {:?} (stub)", conn, protocols);
    true
}
fn tls_set_cipher_stub(conn: impl std::fmt::Debug, cipher: impl std::fmt::Debug) -> bool {
    println!("[tls] set cipher {:?} {:?} (stub)", conn, cipher);
    true
}
fn tls_version_stub(conn: &Result<TlsConn, String>) -> String { let _ = conn; "TLS1.3 (stub)".to_string() }
fn tls_check_ocsp_stub(cert: impl Txt) -> bool { println!("[tls] check ocsp {} (stub)", cert); false }
fn tls_load_ca_stub(path: impl Txt) -> bool { println!("[tls] load ca {} (stub)", path); true }
fn tls_make_csr_stub(subject: impl Txt) -> String { let _ = subject.to_string(); "(csr stub)".to_string() }
fn tls_issue_cert_stub(csr: impl Txt, ca: impl Txt) -> String { let _ = (csr.to_string(), ca.to_string()); "(cert stub)".to_string() }
fn tls_revoke_cert_stub(cert: impl Txt) -> bool { println!("[tls] revoke cert {} (stub)", cert); true }
fn tls_verify_chain_stub(chain: impl Txt) -> bool { println!("[tls] verify chain {} (stub)", chain); false }

// SSH helpers (stubs unless feature ssh2)
#[derive(Debug, Default, Clone)]
pub struct SshConn {}
fn ssh_open(host: impl Txt, user: impl Txt, port: impl Txt) -> Result<SshConn, String> {
    Err(format!("ssh {}@{}:{}: not available in this build", user, host, port))
}
fn ssh_exec(conn: &Result<SshConn, String>, command: impl Txt) -> String { let _ = (conn, command.to_string()); String::new() }
fn ssh_shell_stub(conn: impl std::fmt::Debug) -> bool { println!("[ssh] shell {:?} (stub)", conn); false }
fn ssh_tunnel_stub(local: impl Txt, remote: impl Txt, _more0: impl Txt, _more1: impl Txt) -> bool { println!("[ssh] tunnel {} -> {} (stub)", local, remote); false }
fn ssh_forward_stub(local: impl Txt, remote: impl Txt, _more0: impl Txt) -> bool { println!("[ssh] forward {} -> {} (stub)", local, remote); false }
fn ssh_copy_to(conn: &Result<SshConn, String>, local: impl Txt, remote: impl Txt) -> bool {
    let _ = conn;
    println!("[ssh] copy to {} -> {} (stub)", local, remote);
    false
}
fn ssh_copy_from(conn: &Result<SshConn, String>, remote: impl Txt, local: impl Txt) -> bool {
    let _ = conn;
    println!("[ssh] copy from {} -> {} (stub)", remote, local);
    false
}
fn sftp_list(conn: &Result<SshConn, String>, path: impl Txt) -> Vec<String> { let _ = (conn, path.to_string()); Vec::new() }
fn sftp_get(conn: &Result<SshConn, String>, remote: impl Txt, local: impl Txt) -> bool { let _ = (conn, remote.to_string(), local.to_string()); false }
fn sftp_put(conn: &Result<SshConn, String>, local: impl Txt, remote: impl Txt) -> bool { let _ = (conn, local.to_string(), remote.to_string()); false }
fn sftp_mkdir(conn: &Result<SshConn, String>, path: impl Txt) -> bool { let _ = (conn, path.to_string()); false }
fn sftp_remove(conn: &Result<SshConn, String>, path: impl Txt) -> bool { let _ = (conn, path.to_string()); false }

// FTP helpers (stubs unless feature suppaftp)
#[derive(Debug, Default, Clone)]
pub struct FtpConn {}
fn ftp_open(host: impl Txt) -> Result<FtpConn, String> { Err(format!("ftp {}: not available in this build", host)) }
fn ftp_login(conn: &mut Result<FtpConn, String>, user: impl Txt, pass: impl Txt) -> bool { let _ = (conn, user.to_string(), pass.to_string()); false }
fn ftp_list(conn: &mut Result<FtpConn, String>, path: impl Txt) -> Vec<String> { let _ = (conn, path.to_string()); Vec::new() }
fn ftp_get(conn: &mut Result<FtpConn, String>, remote: impl Txt, local: impl Txt) -> bool { let _ = (conn, remote.to_string(), local.to_string()); false }
fn ftp_put(conn: &mut Result<FtpConn, String>, local: impl Txt, remote: impl Txt) -> bool { let _ = (conn, local.to_string(), remote.to_string()); false }
fn ftp_mkdir(conn: &mut Result<FtpConn, String>, path: impl Txt) -> bool { let _ = (conn, path.to_string()); false }
fn ftp_rename(conn: &mut Result<FtpConn, String>, from: impl Txt, to: impl Txt) -> bool { let _ = (conn, from.to_string(), to.to_string()); false }
fn ftp_remove(conn: &mut Result<FtpConn, String>, path: impl Txt) -> bool { let _ = (conn, path.to_string()); false }
fn ftp_quit(conn: Result<FtpConn, String>) -> bool { let _ = conn; true }

// Email helpers (lettre-backed when available)
#[derive(Debug, Default, Clone)]
pub struct SmtpClient {
    pub url: String,
    pub user: Option<String>,
    pub pass: Option<String>,
}
fn smtp_open(url: impl Txt) -> SmtpClient { SmtpClient { url: url.to_string(), user: None, pass: None } }
fn mail_address_ok(text: &str) -> bool {
    let Some((local, domain)) = text.split_once('@') else { return false };
    !local.is_empty() && !domain.is_empty() && domain.contains('.') && !domain.starts_with('.') && !domain.ends_with('.')
        && !text.chars().any(|c| c.is_whitespace() || c.is_control() || matches!(c, '<' | '>' | ',' | ';' | '"'))
}
fn smtp_send(client: &SmtpClient, from: impl Txt, to: impl Txt, subject: impl Txt, body: impl Txt) -> bool {
    let (from, to) = (from.to_string(), to.to_string());
    if !mail_address_ok(&from) || !mail_address_ok(&to) {
        return false;
    }
    #[cfg(feature = "lettre")]
    {
        let (Ok(f), Ok(t)) = (from.parse(), to.parse()) else { return false };
        let Ok(message) = Message::builder().from(f).to(t).subject(subject.to_string()).body(body.to_string()) else { return false };
        let host = client.url.trim_start_matches("smtp://").split(':').next().unwrap_or("").to_string();
        let Ok(builder) = SmtpTransport::relay(&host) else { return false };
        let builder = match (&client.user, &client.pass) {
            (Some(u), Some(p)) => builder.credentials(Credentials::new(u.clone(), p.clone())),
            _ => builder,
        };
        return builder.build().send(&message).is_ok();
    }
    #[allow(unreachable_code)]
    {
        let _ = (client, subject.to_string(), body.to_string());
        println!("[mail] send (stub)");
        false
    }
}
fn mail_fetch_stub(mailbox: impl Txt) -> Vec<String> { println!("[mail] fetch {} (stub)", mailbox); Vec::new() }
fn imap_open_stub(host: impl Txt, _more0: impl Txt, _more1: impl Txt) -> bool { println!("[mail] imap open {} (stub)", host); false }
fn pop3_open_stub(host: impl Txt, _more0: impl Txt, _more1: impl Txt) -> bool { println!("[mail] pop3 open {} (stub)", host); false }
fn mail_attach_stub(path: impl Txt, _more0: impl Txt) -> bool { println!("[mail] attach {} (stub)", path); false }
fn mail_reply_stub(id: impl Txt, _more0: impl Txt) -> bool { println!("[mail] reply {} (stub)", id); false }
fn mail_forward_stub(id: impl Txt, to: impl Txt) -> bool { println!("[mail] forward {} to {} (stub)", id, to); false }
fn mail_search_stub(query: impl Txt, _more0: impl Txt) -> Vec<String> { println!("[mail] search {} (stub)", query); Vec::new() }
fn mail_delete_stub(id: impl Txt, _more0: impl Txt) -> bool { println!("[mail] delete {} (stub)", id); false }
fn mail_mark_read_stub(id: impl Txt, _more0: impl Txt) -> bool { println!("[mail] mark read {} (stub)", id); false }

// SMS helpers
fn sms_send_stub(to: impl Txt, text: impl Txt, _more0: impl Txt) -> bool { let _ = (to.to_string(), text.to_string()); println!("[sms] send (stub)"); false }
fn sms_fetch_stub(_more0: impl Txt) -> Vec<String> { Vec::new() }

// XMPP helpers
fn xmpp_open_stub(jid: impl Txt, _more0: impl Txt) -> bool { let _ = jid.to_string(); println!("[xmpp] open (stub)"); false }
fn xmpp_send_stub(to: impl Txt, text: impl Txt, _more0: impl Txt) -> bool { let _ = (to.to_string(), text.to_string()); println!("[xmpp] send (stub)"); false }

// MQTT helpers
fn mqtt_open_stub(url: impl Txt, _more0: impl Txt) -> bool { let _ = url.to_string(); println!("[mqtt] open (stub)"); false }
fn mqtt_publish_stub(topic: impl Txt, payload: impl Txt, _more0: impl Txt) -> bool { let _ = (topic.to_string(), payload.to_string()); println!("[mqtt] publish (stub)"); false }
fn mqtt_subscribe_stub(topic: impl Txt, _more0: impl Txt) -> bool { let _ = topic.to_string(); println!("[mqtt] subscribe (stub)"); false }
fn mqtt_unsubscribe_stub(topic: impl Txt, _more0: impl Txt) -> bool { let _ = topic.to_string(); println!("[mqtt] unsubscribe (stub)"); false }

// Kafka helpers
fn kafka_produce_stub(topic: impl Txt, payload: impl Txt) -> bool { let _ = (topic.to_string(), payload.to_string()); println!("[kafka] produce (stub)"); false }
fn kafka_consume_stub(topic: impl Txt) -> Vec<String> { let _ = topic.to_string(); Vec::new() }

// Generic MQ helpers
fn mq_send_stub(queue: impl Txt, payload: impl Txt, _more0: impl Txt) -> bool { let _ = (queue.to_string(), payload.to_string()); println!("[mq] send (stub)"); false }
fn mq_recv_stub(queue: impl Txt, _more0: impl Txt) -> String { let _ = queue.to_string(); String::new() }
fn mq_ack_stub(queue: impl Txt, id: impl Txt) -> bool { let _ = (queue.to_string(), id.to_string()); println!("[mq] ack (stub)"); false }
fn mq_nack_stub(queue: impl Txt, id: impl Txt) -> bool { let _ = (queue.to_string(), id.to_string()); println!("[mq] nack (stub)"); false }

// Browser stubs
#[derive(Debug, Default, Clone)]
pub struct Browser {
    pub url: String,
    pub history: Vec<String>,
    pub cookies: Vec<(String, String)>,
    pub local: Vec<(String, String)>,
    pub session: Vec<(String, String)>,
}
fn browser_open(url: impl Txt) -> Browser {
    let url = url.to_string();
    Browser { history: vec![url.clone()], url, ..Default::default() }
}
fn browser_close(b: &mut Browser) -> bool {
    *b = Browser::default();
    true
}
fn browser_go(b: &mut Browser, url: impl Txt) -> bool {
    b.url = url.to_string();
    b.history.push(b.url.clone());
    true
}
fn browser_back(b: &mut Browser) -> bool {
    if b.history.len() < 2 {
        return false;
    }
    b.history.pop();
    b.url = b.history.last().cloned().unwrap_or_default();
    true
}
fn browser_forward(b: &mut Browser) -> bool { let _ = b; false }
fn browser_reload(b: &mut Browser) -> bool { println!("[browser] reload {}", b.url); true }
fn browser_eval(b: &mut Browser, script: impl Txt) -> String { let _ = (b, script.to_string()); String::new() }
fn browser_screenshot(b: &mut Browser, path: impl Txt) -> bool { println!("[browser] screenshot {} -> {} (stub)", b.url, path); false }
fn browser_cookies(b: &Browser) -> Vec<(String, String)> { b.cookies.clone() }
fn browser_local_storage(b: &Browser) -> Vec<(String, String)> { b.local.clone() }
fn browser_session_storage(b: &Browser) -> Vec<(String, String)> { b.session.clone() }
fn browser_history(b: &Browser) -> Vec<String> { b.history.clone() }
fn browser_print(b: &Browser, path: impl Txt) -> bool { println!("[browser] print {} -> {} (stub)", b.url, path); false }

// Webview stubs
#[derive(Debug, Default, Clone)]
pub struct Webview {
    pub url: String,
}
fn webview_open(url: impl Txt) -> Webview { Webview { url: url.to_string() } }
fn webview_bind(w: &mut Webview, name: impl Txt, handler: impl Txt) -> bool { println!("[webview] bind {} -> {} on {}", name, handler, w.url); true }
fn webview_eval(w: &mut Webview, script: impl Txt) -> String { println!("[webview] eval {} on {}", script, w.url); String::new() }
fn webview_close(w: Webview) -> bool { println!("[webview] close {}", w.url); true }

// DOM document
#[derive(Debug, Default, Clone)]
pub struct DomDoc {
    pub html: String,
}
#[derive(Debug, Default, Clone)]
pub struct CssAst {
    pub css: String,
}
fn dom_parse(html: impl Txt) -> DomDoc { DomDoc { html: html.to_string() } }
fn dom_render(doc: &DomDoc) -> String { doc.html.clone() }
fn css_parse(css: impl Txt) -> CssAst { CssAst { css: css.to_string() } }
fn css_stringify(ast: CssAst) -> String { ast.css }
#[cfg(feature = "scraper")]
fn dom_select_texts(doc: &DomDoc, selector: &str, all: bool) -> Vec<String> {
    let Ok(sel) = scraper::Selector::parse(selector) else { return Vec::new() };
    let page = scraper::Html::parse_document(&doc.html);
    let found = page.select(&sel).map(|e| e.text().collect::<String>());
    if all { found.collect() } else { found.take(1).collect() }
}
fn dom_query(doc: &DomDoc, selector: impl AsRef<str>) -> String {
    #[cfg(feature = "scraper")]
    {
        return dom_select_texts(doc, selector.as_ref(), false).join("");
    }
    #[allow(unreachable_code)]
    { let _ = (doc, selector.as_ref()); String::new() }
}
fn dom_query_all(doc: &DomDoc, selector: impl AsRef<str>) -> Vec<String> {
    #[cfg(feature = "scraper")]
    {
        return dom_select_texts(doc, selector.as_ref(), true);
    }
    #[allow(unreachable_code)]
    { let _ = (doc, selector.as_ref()); Vec::new() }
}
fn dom_make(tag: impl Txt) -> String { format!("<{0}></{0}>", tag) }
fn dom_append(doc: &mut DomDoc, parent: impl Txt, child: impl Txt) -> bool { let _ = (doc, parent.to_string(), child.to_string()); true }
fn dom_remove(doc: &mut DomDoc, selector: impl Txt) -> bool { let _ = (doc, selector.to_string()); true }
fn dom_attr(doc: &DomDoc, selector: impl AsRef<str>, name: impl AsRef<str>) -> String {
    #[cfg(feature = "scraper")]
    {
        let Ok(sel) = scraper::Selector::parse(selector.as_ref()) else { return String::new() };
        let page = scraper::Html::parse_document(&doc.html);
        return page.select(&sel).next().and_then(|e| e.value().attr(name.as_ref())).unwrap_or("").to_string();
    }
    #[allow(unreachable_code)]
    { let _ = (doc, selector.as_ref(), name.as_ref()); String::new() }
}
fn dom_style(doc: &DomDoc, selector: impl Txt, property: impl Txt) -> String { let _ = (doc, selector.to_string(), property.to_string()); String::new() }
fn dom_text(doc: &DomDoc, selector: impl AsRef<str>) -> String { dom_query(doc, selector) }
fn dom_inner_html(doc: &DomDoc, selector: impl AsRef<str>) -> String {
    #[cfg(feature = "scraper")]
    {
        let Ok(sel) = scraper::Selector::parse(selector.as_ref()) else { return String::new() };
        let page = scraper::Html::parse_document(&doc.html);
        return page.select(&sel).next().map(|e| e.inner_html()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    { let _ = (doc, selector.as_ref()); String::new() }
}
fn dom_listen_stub(doc: &DomDoc, selector: impl Txt, event: impl Txt) -> bool { let _ = doc; println!("[dom] listen {} {} (stub)", selector, event); true }
fn dom_unlisten_stub(doc: &DomDoc, selector: impl Txt, event: impl Txt) -> bool { let _ = doc; println!("[dom] unlisten {} {} (stub)", selector, event); true }
fn dom_dispatch_stub(doc: &DomDoc, selector: impl Txt, event: impl Txt) -> bool { let _ = doc; println!("[dom] dispatch {} {} (stub)", selector, event); true }

// Templates & Docs helpers
#[derive(Debug, Default, Clone)]
pub struct TemplateDoc {
    pub body: String,
    pub layout: Option<String>,
}
#[derive(Debug, Default, Clone)]
pub struct MdDoc {
    pub text: String,
}
#[derive(Debug, Default, Clone)]
pub struct RstDoc {
    pub text: String,
}
trait WrapExt {
    fn wrap_with(&self, left: &str, right: &str) -> String;
}
impl WrapExt for str {
    fn wrap_with(&self, left: &str, right: &str) -> String { format!("{}{}{}", left, self, right) }
}
fn template_load(path: impl AsRef<str>) -> TemplateDoc {
    TemplateDoc { body: fs::read_to_string(path.as_ref()).unwrap_or_default(), layout: None }
}
fn template_set_layout(t: &TemplateDoc, layout: impl Txt) -> TemplateDoc {
    TemplateDoc { body: t.body.clone(), layout: Some(layout.to_string()) }
}
fn template_partial(name: impl Txt, body: impl Txt) -> String { format!("<!-- {} -->{}", name, body) }
fn template_render(t: &TemplateDoc, data: Vec<(String, String)>) -> String {
    let mut out = match &t.layout {
        Some(layout) => layout.replace("{{content}}", &t.body),
        None => t.body.clone(),
    };
    for (k, v) in &data {
        out = out.replace(&k.wrap_with("{{", "}}"), v);
    }
    out
}
fn md_parse(text: impl Txt) -> MdDoc { MdDoc { text: text.to_string() } }
fn md_render(doc: &MdDoc) -> String { md_to_html(&doc.text) }
fn md_to_html(text: impl AsRef<str>) -> String {
    #[cfg(feature = "pulldown-cmark")]
    {
        let mut opts = MdOptions::empty();
        opts.insert(MdOptions::ENABLE_TABLES);
        let mut out = String::new();
        md_html::push_html(&mut out, MdParser::new_ext(text.as_ref(), opts));
        return out;
    }
    #[allow(unreachable_code)]
    {
        let body = text.as_ref().trim().replace("\r\n", "\n").replace("\n\n", "</p><p>").replace('\n', "<br/>");
        body.as_str().wrap_with("<p>", "</p>")
    }
}
fn rst_parse(text: impl Txt) -> RstDoc { println!("[rst] parse (stub)"); RstDoc { text: text.to_string() } }
fn rst_render(doc: &RstDoc) -> String { println!("[rst] render (stub)"); doc.text.clone() }

// GUI stubs
#[cfg(feature = "gui-eframe")]
#[derive(Debug, Clone)]
pub enum UiCmd {
    Label(String), Button(String), Input(String), TextArea(String), Checkbox(String), Radio(String),
    Select(String), List(String), Table(String), Grid(String), Row(String), Column(String), Stack(String),
    Tabs(String), Menu(String), Toolbar(String), StatusBar(String), Sidebar(String), Dialog(String),
    Modal(String), Toast(String), Tooltip(String), Progress(String), Slider(String), Canvas(String),
    Webview(String), Tree(String), Splitter(String), Accordion(String),
}
#[derive(Debug, Default, Clone)]
pub struct UiApp {
    pub title: String,
    pub components: Vec<String>,
    #[cfg(feature = "gui-eframe")]
    pub cmds: Vec<UiCmd>,
}
#[cfg(feature = "gui-eframe")]
#[derive(Debug, Default, Clone)]
pub struct EguiApp {
    pub title: String,
    pub cmds: Vec<UiCmd>,
}
#[cfg(feature = "gui-eframe")]
impl eframe::App for EguiApp {
    fn update(&mut self, ctx: &egui::Context, _frame: &mut eframe::Frame) {
        egui::CentralPanel::default().show(ctx, |ui| {
            for cmd in &self.cmds {
                match cmd {
                    UiCmd::Button(t) => { ui.button(t.as_str()); }
                    other => { ui.label(format!("{:?}", other)); }
                }
            }
        });
    }
}
fn ui_open_app(title: impl Txt) -> UiApp { UiApp { title: title.to_string(), ..Default::default() } }
fn ui_main(app: &mut UiApp) -> bool {
    #[cfg(feature = "gui-eframe")]
    {
        let shown = EguiApp { title: app.title.clone(), cmds: app.cmds.clone() };
        let title = app.title.clone();
        let _ = eframe::run_native(&title, eframe::NativeOptions::default(), Box::new(move |_| Box::new(shown)));
        return true;
    }
    #[allow(unreachable_code)]
    {
        println!("[ui] main {}", app.title);
        true
    }
}
fn ui_add(app: &mut UiApp, kind: &str, detail: String) {
    println!("[ui] {} {}", kind, detail);
    #[cfg(feature = "gui-eframe")]
    {
        let d = detail.clone();
        let cmd = match kind {
            "label" => UiCmd::Label(d), "button" => UiCmd::Button(d), "input" => UiCmd::Input(d),
            "text_area" => UiCmd::TextArea(d), "checkbox" => UiCmd::Checkbox(d), "radio" => UiCmd::Radio(d),
            "select" => UiCmd::Select(d), "list" => UiCmd::List(d), "table" => UiCmd::Table(d),
            "grid" => UiCmd::Grid(d), "row" => UiCmd::Row(d), "column" => UiCmd::Column(d),
            "stack" => UiCmd::Stack(d), "tabs" => UiCmd::Tabs(d), "menu" => UiCmd::Menu(d),
            "toolbar" => UiCmd::Toolbar(d), "status_bar" => UiCmd::StatusBar(d), "sidebar" => UiCmd::Sidebar(d),
            "dialog" => UiCmd::Dialog(d), "modal" => UiCmd::Modal(d), "toast" => UiCmd::Toast(d),
            "tooltip" => UiCmd::Tooltip(d), "progress" => UiCmd::Progress(d), "slider" => UiCmd::Slider(d),
            "canvas" => UiCmd::Canvas(d), "webview" => UiCmd::Webview(d), "tree" => UiCmd::Tree(d),
            "splitter" => UiCmd::Splitter(d), _ => UiCmd::Accordion(d),
        };
        app.cmds.push(cmd);
    }
    app.components.push(format!("{}:{}", kind, detail));
}
fn ui_label(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "label", text.to_string()); true }
fn ui_button(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "button", text.to_string()); false }
fn ui_input(app: &mut UiApp, text: impl Txt) -> String { ui_add(app, "input", text.to_string()); String::new() }
fn ui_text_area(app: &mut UiApp, text: impl Txt) -> String { ui_add(app, "text_area", text.to_string()); String::new() }
fn ui_checkbox(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "checkbox", text.to_string()); false }
fn ui_radio(app: &mut UiApp, text: impl Txt) -> String { let t = text.to_string(); ui_add(app, "radio", t.clone()); t }
fn ui_select(app: &mut UiApp, text: impl Txt) -> String { ui_add(app, "select", text.to_string()); String::new() }
fn ui_list(app: &mut UiApp, text: impl std::fmt::Debug) -> bool { ui_add(app, "list", format!("{:?}", text)); true }
fn ui_table(app: &mut UiApp, text: impl std::fmt::Debug) -> bool { ui_add(app, "table", format!("{:?}", text)); true }
fn ui_grid(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "grid", text.to_string()); true }
fn ui_row(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "row", text.to_string()); true }
fn ui_column(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "column", text.to_string()); true }
fn ui_stack(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "stack", text.to_string()); true }
fn ui_tabs(app: &mut UiApp, text: impl std::fmt::Debug) -> bool { ui_add(app, "tabs", format!("{:?}", text)); true }
fn ui_menu(app: &mut UiApp, text: impl std::fmt::Debug) -> bool { ui_add(app, "menu", format!("{:?}", text)); true }
fn ui_toolbar(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "toolbar", text.to_string()); true }
fn ui_status_bar(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "status_bar", text.to_string()); true }
fn ui_sidebar(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "sidebar", text.to_string()); true }
fn ui_dialog(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "dialog", text.to_string()); true }
fn ui_modal(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "modal", text.to_string()); true }
fn ui_toast(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "toast", text.to_string()); true }
fn ui_tooltip(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "tooltip", text.to_string()); true }
fn ui_progress(app: &mut UiApp, value: impl Txt) -> f64 { ui_add(app, "progress", value.to_string()); 0.0 }
fn ui_slider(app: &mut UiApp, value: impl Txt) -> f64 { ui_add(app, "slider", value.to_string()); 0.0 }
fn ui_canvas(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "canvas", text.to_string()); true }
fn ui_webview(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "webview", text.to_string()); true }
fn ui_tree(app: &mut UiApp, text: impl std::fmt::Debug) -> bool { ui_add(app, "tree", format!("{:?}", text)); true }
fn ui_splitter(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "splitter", text.to_string()); true }
fn ui_accordion(app: &mut UiApp, text: impl Txt) -> bool { ui_add(app, "accordion", text.to_string()); true }

// Window stubs
#[derive(Debug, Default, Clone)]
pub struct Window {
    pub title: String,
    pub x: i32,
    pub y: i32,
    pub w: i32,
    pub h: i32,
    pub visible: bool,
    pub fullscreen: bool,
    pub opacity: f32,
}
fn window_create_sized(title: impl Txt, w: i32, h: i32) -> Window { window_create(title, Some((w, h))) }
fn window_create(title: impl Txt, size: Option<(i32, i32)>) -> Window {
    let (w, h) = size.unwrap_or((800, 600));
    let win = Window { title: title.to_string(), x: 100, y: 100, w, h, visible: false, fullscreen: false, opacity: 1.0 };
    println!("[win] create {} {}x{} at {},{}", win.title, win.w, win.h, win.x, win.y);
    win
}
fn window_show(w: &mut Window) -> bool { w.visible = true; println!("[win] show {}", w.title); true }
fn window_hide(w: &mut Window) -> bool { w.visible = false; println!("[win] hide {}", w.title); true }
fn window_close<T: 'static>(w: T) -> bool {
    let w: Box<dyn std::any::Any> = Box::new(w);
    match w.downcast_ref::<Window>() {
        Some(w) => println!("[win] close {}", w.title),
        None => println!("[win] close"),
    }
    true
}
fn window_resize(w: &mut Window, width: i32, height: i32) -> bool { w.w = width; w.h = height; println!("[win] resize {} {}x{}", w.title, width, height); true }
fn window_move(w: &mut Window, x: i32, y: i32) -> bool { w.x = x; w.y = y; println!("[win] move {} to {},{}", w.title, x, y); true }
fn window_set_title(w: &mut Window, title: impl Txt) -> bool { w.title = title.to_string(); println!("[win] title {}", w.title); true }
fn window_set_icon(w: &mut Window, icon: impl Txt) -> bool { println!("[win] icon {} {}", w.title, icon); true }
fn window_fullscreen(w: &mut Window, on: bool) -> bool { w.fullscreen = on; println!("[win] fullscreen {} {}", w.title, on); true }
fn window_maximize(w: &mut Window) -> bool { println!("[win] maximize {}", w.title); true }
fn window_minimize(w: &mut Window) -> bool { println!("[win] minimize {}", w.title); true }
fn window_focus(w: &mut Window) -> bool { println!("[win] focus {}", w.title); true }
fn window_set_opacity(w: &mut Window, opacity: f32) -> bool { w.opacity = opacity.clamp(0.0, 1.0); println!("[win] opacity {} {}", w.title, w.opacity); true }
fn window_set_cursor(w: &mut Window, cursor: impl Txt) -> bool { println!("[win] cursor {} {}", w.title, cursor); true }
fn window_clipboard_text(w: &Window) -> String { println!("[win] clipboard {}", w.title); String::new() }
fn window_dragdrop(w: &mut Window, on: impl Txt) -> bool { println!("[win] dragdrop {} {}", w.title, on); true }
fn window_screenshot(w: &Window, path: impl Txt) -> bool { println!("[win] screenshot {} -> {}", w.title, path); true }
fn window_vsync(w: &mut Window, on: impl Txt) -> bool { println!("[win] vsync {} {}", w.title, on); true }

// Terminal helpers
fn term_clear() -> bool {
    print!("\x1b[2J\x1b[H");
    io::stdout().flush().is_ok()
}
fn term_cursor_move(x: u16, y: u16) -> bool {
    print!("\x1b[{};{}H", y.saturating_add(1), x.saturating_add(1));
    io::stdout().flush().is_ok()
}
fn term_color_code(name: &str) -> u8 {
    match name.to_lowercase().as_str() {
        "black" => 30, "red" => 31, "green" => 32, "yellow" => 33, "blue" => 34, "magenta" => 35, "cyan" => 36, "white" => 37,
        _ => 39,
    }
}
fn term_set_color(name: impl AsRef<str>) -> bool {
    print!("\x1b[{}m", term_color_code(name.as_ref()));
    io::stdout().flush().is_ok()
}
fn term_set_style(style: impl AsRef<str>) -> bool {
    let code = match style.as_ref().to_lowercase().as_str() {
        "bold" => 1, "dim" => 2, "italic" => 3, "underline" => 4, "reverse" => 7, _ => 0,
    };
    print!("\x1b[{}m", code);
    io::stdout().flush().is_ok()
}
fn term_write(text: impl Txt) -> bool {
    print!("{}", text);
    io::stdout().flush().is_ok()
}
fn term_read_key() -> String {
    let mut buf = [0u8; 1];
    match io::stdin().read(&mut buf) {
        Ok(1) => (buf[0] as char).to_string(),
        _ => String::new(),
    }
}
fn term_read_line(prompt: impl Txt) -> String {
    print!("{}", prompt);
    let _ = io::stdout().flush();
    let mut line = String::new();
    let _ = io::stdin().lock().read_line(&mut line);
    line.trim_end_matches(['\r', '\n']).to_string()
}
fn term_size() -> String {
    #[cfg(feature = "crossterm")]
    {
        if let Ok((c, r)) = ct_term::size() {
            return format!("{}x{}", c, r);
        }
    }
    let cols = env::var("COLUMNS").unwrap_or_else(|_| "80".to_string());
    let rows = env::var("LINES").unwrap_or_else(|_| "24".to_string());
    format!("{}x{}", cols, rows)
}
fn term_alt_screen(on: bool) -> bool {
    print!("{}", if on { "\x1b[?1049h" } else { "\x1b[?1049l" });
    io::stdout().flush().is_ok()
}
fn term_progress(label: impl Txt, fraction: f64) -> bool {
    println!("[term] progress {}: {:>3}%", label, (fraction * 100.0) as i64);
    true
}
fn term_menu<S: Txt>(options: Vec<S>) -> String {
    for (i, o) in options.iter().enumerate() {
        println!("  {}. {}", i + 1, o);
    }
    String::new()
}
fn term_table<S: Txt>(rows: Vec<Vec<S>>) -> bool {
    for row in &rows {
        println!("{}", row.iter().map(|c| c.to_string()).collect::<Vec<_>>().join(" | "));
    }
    true
}
fn term_panel(text: impl Txt) -> bool {
    let text = text.to_string();
    let width = text.lines().map(|l| l.chars().count()).max().unwrap_or(0);
    let rule = format!("+{}+", "-".repeat(width + 2));
    println!("{}", rule);
    for l in text.lines() {
        println!("| {:<w$} |", l, w = width);
    }
    println!("{}", rule);
    true
}
fn term_show_cursor() -> bool { print!("\x1b[?25h"); io::stdout().flush().is_ok() }
fn term_hide_cursor() -> bool { print!("\x1b[?25l"); io::stdout().flush().is_ok() }
fn term_bell() -> bool { print!("\x07"); io::stdout().flush().is_ok() }

// Input & events helpers (stubs; crossterm can be used for key/mouse read)
fn input_key_down(key: impl Txt) -> bool { println!("[input] key down {}", key); true }
fn input_key_up(key: impl Txt) -> bool { println!("[input] key up {}", key); true }
fn input_key_press(key: impl Txt) -> bool { println!("[input] key press {}", key); true }
fn input_mouse_position() -> String { "0,0".to_string() }
fn input_mouse_down(button: impl Txt) -> bool { println!("[input] mouse down {}", button); true }
fn input_mouse_up(button: impl Txt) -> bool { println!("[input] mouse up {}", button); true }
fn input_mouse_click(button: impl Txt) -> bool { println!("[input] mouse click {}", button); true }
fn input_mouse_scroll(amount: impl Txt) -> bool { println!("[input] mouse scroll {}", amount); true }
fn input_touch(point: impl Txt) -> bool { println!("[input] touch {}", point); true }
fn input_gesture(kind: impl Txt) -> bool { println!("[input] gesture {}", kind); true }
fn input_gamepad(button: impl Txt) -> bool { println!("[input] gamepad {}", button); true }
fn input_joystick(axis: impl Txt) -> bool { println!("[input] joystick {}", axis); true }
fn input_shortcut(keys: impl Txt) -> bool { println!("[input] shortcut {}", keys); true }
fn input_drag(what: impl Txt) -> bool { println!("[input] drag {}", what); true }
fn input_drop(what: impl Txt) -> bool { println!("[input] drop {}", what); true }
fn input_focus(target: impl Txt) -> bool { println!("[input] focus {}", target); true }
fn input_blur(target: impl Txt) -> bool { println!("[input] blur {}", target); true }

// Simple event bus (names only; payload opaque string)
static EVENT_BUS: OnceLock<Mutex<HashMap<String, Vec<String>>>> = OnceLock::new();
fn bus() -> std::sync::MutexGuard<'static, HashMap<String, Vec<String>>> {
    EVENT_BUS.get_or_init(|| Mutex::new(HashMap::new())).lock().unwrap_or_else(|e| e.into_inner())
}
fn event_on(name: impl Txt, handler: impl Txt) -> bool {
    bus().entry(name.to_string()).or_default().push(handler.to_string());
    #[cfg(feature = "crossterm")]
    ensure_input_listener();
    true
}
fn event_off(name: impl Txt, handler: impl Txt) -> bool {
    let empty = {
        let mut b = bus();
        let name = name.to_string();
        let handler = handler.to_string();
        if let Some(list) = b.get_mut(&name) {
            list.retain(|h| *h != handler);
            if list.is_empty() {
                b.remove(&name);
            }
        }
        b.is_empty()
    };
    if empty {
        stop_input_listener();
    }
    true
}
fn event_emit(name: impl Txt, target: impl Txt, payload: impl Txt) -> bool {
    println!("[event] emit {} to {}: {}", name, target, payload);
    true
}

// Signals (stubs)
fn signal_on(name: impl Txt) -> bool { println!("[signal] on {}", name); true }
fn signal_off(name: impl Txt) -> bool { println!("[signal] off {}", name); true }
fn signal_emit(name: impl Txt) -> bool { println!("[signal] emit {}", name); true }

// Canvas (drawing) stubs — feature-ready for tiny-skia
#[derive(Debug, Default, Clone)]
pub struct Canvas {
    pub w: u32,
    pub h: u32,
    pub ops: Vec<String>,
}
fn canvas_new(w: u32, h: u32) -> Canvas { Canvas { w, h, ops: Vec::new() } }
fn canvas_op(c: &mut Canvas, op: String) -> bool {
    println!("[draw] {}", op);
    c.ops.push(op);
    true
}
fn canvas_clear(c: &mut Canvas) -> bool { canvas_op(c, "clear".to_string()) }
fn canvas_color(c: &mut Canvas, color: impl Txt) -> bool { canvas_op(c, format!("color {}", color)) }
fn canvas_stroke(c: &mut Canvas, width: impl Txt) -> bool { canvas_op(c, format!("stroke {}", width)) }
fn canvas_fill(c: &mut Canvas, color: impl Txt) -> bool { canvas_op(c, format!("fill {}", color)) }
fn canvas_line(c: &mut Canvas, x1: impl Into<f64>, y1: impl Into<f64>, x2: impl Into<f64>, y2: impl Into<f64>) -> bool {
    canvas_op(c, format!("line {},{} -> {},{}", x1.into(), y1.into(), x2.into(), y2.into()))
}
fn canvas_rect(c: &mut Canvas, x: impl Into<f64>, y: impl Into<f64>, w: impl Into<f64>, h: impl Into<f64>) -> bool {
    canvas_op(c, format!("rect {},{} {}x{}", x.into(), y.into(), w.into(), h.into()))
}
fn canvas_round_rect(c: &mut Canvas, x: impl Into<f64>, y: impl Into<f64>, w: impl Into<f64>, h: impl Into<f64>, r: impl Into<f64>) -> bool {
    canvas_op(c, format!("round_rect {},{} {}x{} r{}", x.into(), y.into(), w.into(), h.into(), r.into()))
}
fn canvas_circle(c: &mut Canvas, x: impl Into<f64>, y: impl Into<f64>, r: impl Into<f64>) -> bool {
    canvas_op(c, format!("circle {},{} r{}", x.into(), y.into(), r.into()))
}
fn canvas_ellipse(c: &mut Canvas, x: impl Into<f64>, y: impl Into<f64>, rx: impl Into<f64>, ry: impl Into<f64>) -> bool {
    canvas_op(c, format!("ellipse {},{} r{}x{}", x.into(), y.into(), rx.into(), ry.into()))
}
fn canvas_arc(c: &mut Canvas, x: impl Into<f64>, y: impl Into<f64>, r: impl Into<f64>, start: impl Into<f64>, end: impl Into<f64>) -> bool {
    canvas_op(c, format!("arc {},{} r{} {}..{}", x.into(), y.into(), r.into(), start.into(), end.into()))
}
fn canvas_polygon(c: &mut Canvas, points: impl std::fmt::Debug) -> bool { canvas_op(c, format!("polygon {:?}", points)) }
fn canvas_path(c: &mut Canvas, path: impl Txt) -> bool { canvas_op(c, format!("path {}", path)) }
fn canvas_bezier(
    c: &mut Canvas, x0: impl Into<f64>, y0: impl Into<f64>, cx: impl Into<f64>, cy: impl Into<f64>,
    x1: impl Into<f64>, y1: impl Into<f64>, width: impl Into<f64>,
) -> bool {
    canvas_op(c, format!("bezier {},{} ~{},{} -> {},{} w{}", x0.into(), y0.into(), cx.into(), cy.into(), x1.into(), y1.into(), width.into()))
}
fn canvas_text(c: &mut Canvas, x: impl Into<f64>, y: impl Into<f64>, text: impl Txt, size: impl Into<f64>) -> bool {
    canvas_op(c, format!("text {},{} {} {}", x.into(), y.into(), text, size.into()))
}
fn canvas_image(c: &mut Canvas, path: impl Txt, x: impl Into<f64>, y: impl Into<f64>) -> bool {
    canvas_op(c, format!("image {} {},{}", path, x.into(), y.into()))
}
fn canvas_transform(c: &mut Canvas, matrix: impl std::fmt::Debug) -> bool { canvas_op(c, format!("transform {:?}", matrix)) }
fn canvas_translate(c: &mut Canvas, x: impl Into<f64>, y: impl Into<f64>) -> bool { canvas_op(c, format!("translate {},{}", x.into(), y.into())) }
fn canvas_rotate(c: &mut Canvas, angle: impl Into<f64>) -> bool { canvas_op(c, format!("rotate {}", angle.into())) }
fn canvas_scale(c: &mut Canvas, sx: impl Into<f64>, sy: impl Into<f64>) -> bool { canvas_op(c, format!("scale {},{}", sx.into(), sy.into())) }
fn canvas_clip(c: &mut Canvas, region: impl Txt) -> bool { canvas_op(c, format!("clip {}", region)) }
fn canvas_mask(c: &mut Canvas, mask: impl Txt) -> bool { canvas_op(c, format!("mask {}", mask)) }
fn canvas_shadow(c: &mut Canvas, shadow: impl Txt) -> bool { canvas_op(c, format!("shadow {}", shadow)) }
fn canvas_gradient(c: &mut Canvas, gradient: impl Txt) -> bool { canvas_op(c, format!("gradient {}", gradient)) }
fn canvas_pattern(c: &mut Canvas, pattern: impl Txt) -> bool { canvas_op(c, format!("pattern {}", pattern)) }
fn canvas_blend(c: &mut Canvas, mode: impl Txt) -> bool { canvas_op(c, format!("blend {}", mode)) }
fn canvas_opacity(c: &mut Canvas, alpha: impl Into<f64>) -> bool { canvas_op(c, format!("opacity {}", alpha.into())) }
fn canvas_filter(c: &mut Canvas, filter: impl Txt) -> bool { canvas_op(c, format!("filter {}", filter)) }

// SVG stubs
#[derive(Debug, Default, Clone)]
pub struct SvgDoc {
    pub elements: Vec<String>,
}
fn svg_parse(source: impl Txt) -> SvgDoc {
    let source = source.to_string();
    SvgDoc { elements: if source.is_empty() { Vec::new() } else { vec![format!("source:{}", source)] } }
}
fn svg_save(doc: &SvgDoc, path: impl Txt) -> bool { println!("[svg] save {} elements -> {}", doc.elements.len(), path); true }
fn svg_add_path(doc: &mut SvgDoc, d: impl Txt) -> bool { doc.elements.push(format!("path:{}", d)); true }
fn svg_add_rect(doc: &mut SvgDoc, x: impl Into<f64>, y: impl Into<f64>, w: impl Into<f64>, h: impl Into<f64>) -> bool {
    doc.elements.push(format!("rect:{},{},{},{}", x.into(), y.into(), w.into(), h.into()));
    true
}
fn svg_add_circle(doc: &mut SvgDoc, x: impl Into<f64>, y: impl Into<f64>, r: impl Into<f64>) -> bool {
    doc.elements.push(format!("circle:{},{},{}", x.into(), y.into(), r.into()));
    true
}
fn svg_add_ellipse(doc: &mut SvgDoc, x: impl Into<f64>, y: impl Into<f64>, rx: impl Into<f64>, ry: impl Into<f64>) -> bool {
    doc.elements.push(format!("ellipse:{},{},{},{}", x.into(), y.into(), rx.into(), ry.into()));
    true
}
fn svg_add_line(doc: &mut SvgDoc, x1: impl Into<f64>, y1: impl Into<f64>, x2: impl Into<f64>, y2: impl Into<f64>) -> bool {
    doc.elements.push(format!("line:{},{},{},{}", x1.into(), y1.into(), x2.into(), y2.into()));
    true
}
fn svg_add_polyline(doc: &mut SvgDoc, points: impl std::fmt::Debug) -> bool { doc.elements.push(format!("polyline:{:?}", points)); true }
fn svg_add_polygon(doc: &mut SvgDoc, points: impl std::fmt::Debug) -> bool { doc.elements.push(format!("polygon:{:?}", points)); true }
fn svg_group(doc: &mut SvgDoc, id: impl Txt) -> bool { doc.elements.push(format!("group:{}", id)); true }
fn svg_add_text(doc: &mut SvgDoc, x: impl Into<f64>, y: impl Into<f64>, text: impl Txt, size: impl Into<f64>) -> bool {
    doc.elements.push(format!("text:{},{},{},{}", x.into(), y.into(), text, size.into()));
    true
}
fn svg_transform(doc: &mut SvgDoc, transform: impl Txt) -> bool { doc.elements.push(format!("transform:{}", transform)); true }
fn svg_style(doc: &mut SvgDoc, style: impl Txt) -> bool { doc.elements.push(format!("style:{}", style)); true }
fn svg_export(doc: &SvgDoc, path: impl Txt) -> bool { println!("[svg] export {} elements -> {}", doc.elements.len(), path); true }

// Chart stubs
#[derive(Debug, Default, Clone)]
pub struct Chart {
    pub series: Vec<String>,
    pub cfg: Vec<String>,
}
fn chart_make<T: std::fmt::Debug>(kind: &str, unit: &str, title: impl Txt, values: Vec<T>) -> Chart {
    println!("[chart] {} {} with {} {}", kind, title, values.len(), unit);
    Chart { series: vec![format!("{}:{}:{:?}", kind, title, values)], cfg: Vec::new() }
}
fn chart_line<T: std::fmt::Debug>(title: impl Txt, values: Vec<T>) -> Chart { chart_make("line", "points", title, values) }
fn chart_bar<T: std::fmt::Debug>(title: impl Txt, values: Vec<T>) -> Chart { chart_make("bar", "bars", title, values) }
fn chart_pie<T: std::fmt::Debug>(title: impl Txt, values: Vec<T>) -> Chart { chart_make("pie", "slices", title, values) }
fn chart_scatter<T: std::fmt::Debug>(title: impl Txt, values: Vec<T>) -> Chart { chart_make("scatter", "points", title, values) }
fn chart_area<T: std::fmt::Debug>(title: impl Txt, values: Vec<T>) -> Chart { chart_make("area", "points", title, values) }
fn chart_histogram<T: std::fmt::Debug>(title: impl Txt, values: Vec<T>) -> Chart { chart_make("histogram", "values", title, values) }
fn chart_heatmap<T: std::fmt::Debug>(title: impl Txt, values: Vec<T>) -> Chart { chart_make("heatmap", "values", title, values) }
fn chart_axis(mut chart: Chart, axis: impl Txt) -> Chart { chart.cfg.push(format!("axis:{}", axis)); chart }
fn chart_legend(mut chart: Chart, legend: impl Txt) -> Chart { chart.cfg.push(format!("legend:{}", legend)); chart }
fn chart_series(mut chart: Chart, series: impl std::fmt::Debug) -> Chart { chart.series.push(format!("{:?}", series)); chart }
fn chart_render(chart: Chart) -> bool { println!("[chart] render {} series", chart.series.len()); true }
fn chart_export(chart: Chart, path: impl Txt) -> bool { println!("[chart] export {} series -> {}", chart.series.len(), path); true }

// Animation stubs
#[derive(Debug, Default, Clone)]
pub struct Animation {
    pub playing: bool,
    pub time: f64,
    pub speed: f64,
    pub ops: Vec<String>,
}
fn animation_new() -> Animation { Animation { playing: false, time: 0.0, speed: 1.0, ops: Vec::new() } }
fn animation_op(a: &mut Animation, op: String) -> bool {
    println!("[anim] {}", op);
    a.ops.push(op);
    true
}
fn animation_play(a: &mut Animation) -> bool { a.playing = true; animation_op(a, "play".to_string()) }
fn animation_pause(a: &mut Animation) -> bool { a.playing = false; animation_op(a, "pause".to_string()) }
fn animation_stop(a: &mut Animation) -> bool { a.playing = false; a.time = 0.0; animation_op(a, "stop".to_string()) }
fn animation_reset(a: &mut Animation) -> bool { a.playing = false; a.time = 0.0; a.speed = 1.0; animation_op(a, "reset".to_string()) }
fn animation_seek(a: &mut Animation, t: impl Into<f64>) -> bool { a.time = t.into(); let op = format!("seek {}", a.time); animation_op(a, op) }
fn animation_speed(a: &mut Animation, s: impl Into<f64>) -> bool { a.speed = s.into(); let op = format!("speed {}", a.speed); animation_op(a, op) }
fn animation_loop(a: &mut Animation, on: bool) -> bool { animation_op(a, format!("loop {}", on)) }
fn animation_reverse(a: &mut Animation, on: bool) -> bool { animation_op(a, format!("reverse {}", on)) }
fn animation_delay(a: &mut Animation, d: impl Into<f64>) -> bool { animation_op(a, format!("delay {}", d.into())) }
fn animation_keyframe(a: &mut Animation, t: impl Into<f64>, value: impl Txt) -> bool { animation_op(a, format!("keyframe {} {}", t.into(), value)) }
fn animation_sequence(a: &mut Animation, steps: impl std::fmt::Debug) -> bool { animation_op(a, format!("sequence {:?}", steps)) }
fn animation_parallel(a: &mut Animation, steps: impl std::fmt::Debug) -> bool { animation_op(a, format!("parallel {:?}", steps)) }
fn animation_tween(a: &mut Animation, prop: impl Txt, from: impl Txt, to: impl Txt, ease: impl Txt) -> bool {
    animation_op(a, format!("tween {} {} -> {} {}", prop, from, to, ease))
}
fn animation_fade(a: &mut Animation, from: impl Txt, to: impl Txt, dur: impl Txt, ease: impl Txt) -> bool {
    animation_op(a, format!("fade {} -> {} in {} {}", from, to, dur, ease))
}
fn animation_move(a: &mut Animation, x: impl Txt, y: impl Txt, dur: impl Txt, ease: impl Txt) -> bool {
    animation_op(a, format!("move {},{} in {} {}", x, y, dur, ease))
}
fn animation_scale(a: &mut Animation, sx: impl Txt, sy: impl Txt, dur: impl Txt, ease: impl Txt) -> bool {
    animation_op(a, format!("scale {},{} in {} {}", sx, sy, dur, ease))
}
fn animation_rotate(a: &mut Animation, angle: impl Txt, ease: impl Txt) -> bool { animation_op(a, format!("rotate {} {}", angle, ease)) }
fn animation_color(a: &mut Animation, from: impl Txt, to: impl Txt, dur: impl Txt, ease: impl Txt) -> bool {
    animation_op(a, format!("color {} -> {} in {} {}", from, to, dur, ease))
}
fn animation_ease(a: &mut Animation, ease: impl Txt) -> bool { animation_op(a, format!("ease {}", ease)) }
fn animation_spring(a: &mut Animation, stiffness: impl Txt) -> bool { animation_op(a, format!("spring {}", stiffness)) }
fn animation_timeline(a: &Animation) -> Vec<String> { a.ops.clone() }

// 3D Scene stubs
#[derive(Debug, Default, Clone)]
pub struct Scene {
    pub name: String,
    pub ops: Vec<String>,
}
#[derive(Debug, Default, Clone)]
pub struct Camera {
    pub name: String,
    pub pos: (f64, f64, f64),
}
#[derive(Debug, Default, Clone)]
pub struct Mesh {
    pub name: String,
}
#[derive(Debug, Default, Clone)]
pub struct Material {
    pub name: String,
}
#[derive(Debug, Default, Clone)]
pub struct Light {
    pub kind: String,
    pub pos: (f64, f64, f64),
}
#[derive(Debug, Default, Clone)]
pub struct Shader {
    pub name: String,
}
#[derive(Debug, Default, Clone)]
pub struct Model {
    pub name: String,
}
fn scene_new() -> Scene { println!("[3d] scene new"); Scene { name: "scene".to_string(), ops: Vec::new() } }
fn scene_add(s: &mut Scene, item: impl std::fmt::Debug) -> bool { let op = format!("add {:?}", item); println!("[3d] {}", op); s.ops.push(op); true }
fn scene_remove(s: &mut Scene, item: impl std::fmt::Debug) -> bool { let op = format!("remove {:?}", item); println!("[3d] {}", op); s.ops.push(op); true }
fn scene_update(s: &mut Scene, dt: impl Txt) -> bool { let op = format!("update {}", dt); println!("[3d] {}", op); s.ops.push(op); true }
fn scene_render(s: &Scene) -> bool { println!("[3d] render {} ({} ops)", s.name, s.ops.len()); true }
fn scene_pick(s: &Scene, x: impl Txt, y: impl Txt) -> String { println!("[3d] pick {} at {},{}", s.name, x, y); "hit:none".to_string() }
fn camera_new(name: impl Txt) -> Camera { let c = Camera { name: name.to_string(), pos: (0.0, 0.0, 0.0) }; println!("[3d] camera {}", c.name); c }
fn camera_move(c: &mut Camera, x: impl Into<f64>, y: impl Into<f64>, z: impl Into<f64>) -> bool {
    c.pos = (x.into(), y.into(), z.into());
    println!("[3d] camera {} move {:?}", c.name, c.pos);
    true
}
fn camera_rotate(c: &mut Camera, x: impl Txt, y: impl Txt, z: impl Txt) -> bool { println!("[3d] camera {} rotate {},{},{}", c.name, x, y, z); true }
fn camera_look_at(c: &mut Camera, x: impl Txt, y: impl Txt, z: impl Txt) -> bool { println!("[3d] camera {} look at {},{},{}", c.name, x, y, z); true }
fn mesh_load(path: impl Txt) -> Mesh { let m = Mesh { name: path.to_string() }; println!("[3d] mesh load {}", m.name); m }
fn mesh_create(kind: impl Txt) -> Mesh { let m = Mesh { name: kind.to_string() }; println!("[3d] mesh create {}", m.name); m }
fn material_create(name: impl Txt) -> Material { let m = Material { name: name.to_string() }; println!("[3d] material {}", m.name); m }
fn material_set(m: &mut Material, key: impl Txt, value: impl Txt) -> bool { println!("[3d] material {} {}={}", m.name, key, value); true }
fn light_create(kind: impl Txt) -> Light { let l = Light { kind: kind.to_string(), pos: (0.0, 0.0, 0.0) }; println!("[3d] light {}", l.kind); l }
fn light_move(l: &mut Light, x: impl Into<f64>, y: impl Into<f64>, z: impl Into<f64>) -> bool {
    l.pos = (x.into(), y.into(), z.into());
    println!("[3d] light {} move {:?}", l.kind, l.pos);
    true
}
fn skybox_load(s: &mut Scene, path: impl Txt) -> bool { let op = format!("skybox {}", path); println!("[3d] {}", op); s.ops.push(op); true }
fn shader_load(path: impl Txt) -> Shader { let s = Shader { name: path.to_string() }; println!("[3d] shader load {}", s.name); s }
fn shader_set(s: &mut Shader, key: impl Txt, value: impl Txt) -> bool { println!("[3d] shader {} {}={}", s.name, key, value); true }
fn model_load(path: impl Txt) -> Model { let m = Model { name: path.to_string() }; println!("[3d] model load {}", m.name); m }
fn model_draw(m: &mut Model, at: impl std::fmt::Debug) -> bool { println!("[3d] model draw {} {:?}", m.name, at); true }

// GPU stubs
#[derive(Debug, Default, Clone)]
pub struct GpuAdapter {
    pub name: String,
}
#[derive(Debug, Default, Clone)]
pub struct GpuDevice {
    pub name: String,
}
#[derive(Debug, Default, Clone)]
pub struct GpuBuffer {
    pub kind: String,
    pub size: usize,
}
#[derive(Debug, Default, Clone)]
pub struct GpuTexture {
    pub w: u32,
    pub h: u32,
    pub fmt: String,
}
#[derive(Debug, Default, Clone)]
pub struct GpuPipeline {
    pub kind: String,
    pub shader: String,
}
#[derive(Debug, Default, Clone)]
pub struct GpuShader {
    pub src: String,
}
fn gpu_get_adapter() -> GpuAdapter { println!("[gpu] adapter (stub)"); GpuAdapter { name: "stub-adapter".to_string() } }
fn gpu_get_device() -> GpuDevice { println!("[gpu] device (stub)"); GpuDevice { name: "stub-device".to_string() } }
fn gpu_buffer_create(kind: impl Txt, size: usize) -> GpuBuffer { let b = GpuBuffer { kind: kind.to_string(), size }; println!("[gpu] buffer {} {}", b.kind, b.size); b }
fn gpu_buffer_write(b: &mut GpuBuffer, data: impl std::fmt::Debug) -> bool { println!("[gpu] buffer write {} {:?}", b.kind, data); true }
fn gpu_texture_create(w: u32, h: u32, fmt: impl Txt) -> GpuTexture { let t = GpuTexture { w, h, fmt: fmt.to_string() }; println!("[gpu] texture {}x{} {}", t.w, t.h, t.fmt); t }
fn gpu_texture_write(t: &mut GpuTexture, data: impl std::fmt::Debug) -> bool { println!("[gpu] texture write {}x{} {:?}", t.w, t.h, data); true }
fn gpu_pipeline_create(kind: impl Txt, shader: impl Txt) -> GpuPipeline {
    let p = GpuPipeline { kind: kind.to_string(), shader: shader.to_string() };
    println!("[gpu] pipeline {} {}", p.kind, p.shader);
    p
}
fn gpu_shader_compile(src: impl Txt) -> GpuShader { let s = GpuShader { src: src.to_string() }; println!("[gpu] shader compile {} bytes", s.src.len()); s }
fn gpu_compute_dispatch(p: &GpuPipeline, x: impl Txt, y: impl Txt, z: impl Txt) -> bool { println!("[gpu] dispatch {} {}x{}x{}", p.kind, x, y, z); true }
fn gpu_render_begin(d: &mut GpuDevice) -> bool { println!("[gpu] render begin {}", d.name); true }
fn gpu_render_draw(d: &mut GpuDevice, what: impl std::fmt::Debug) -> bool { println!("[gpu] render draw {} {:?}", d.name, what); true }
fn gpu_render_end(d: &mut GpuDevice) -> bool { println!("[gpu] render end {}", d.name); true }
fn gpu_present(d: &mut GpuDevice) -> bool { println!("[gpu] present {}", d.name); true }
fn gpu_uniform_set(p: &mut GpuPipeline, name: impl Txt, value: impl std::fmt::Debug) -> bool { println!("[gpu] uniform {} {}={:?}", p.kind, name, value); true }
fn gpu_bind_shader(p: &mut GpuPipeline, shader: impl std::fmt::Debug) -> bool { println!("[gpu] bind shader {} {:?}", p.kind, shader); true }

// Game: Sprites / ECS / Loop stubs
#[derive(Debug, Default, Clone)]
pub struct Sprite {
    pub name: String,
    pub x: f64,
    pub y: f64,
    pub rot: f64,
    pub sx: f64,
    pub sy: f64,
    pub flip_x: bool,
    pub anim: String,
}
#[derive(Debug, Default, Clone)]
pub struct Entity {
    pub id: String,
    pub layer: i32,
    pub tags: Vec<String>,
    pub comps: Vec<String>,
}
fn sprite_create(name: impl Txt) -> Sprite { let s = Sprite { name: name.to_string(), sx: 1.0, sy: 1.0, ..Default::default() }; println!("[game] sprite {}", s.name); s }
fn sprite_draw(s: &Sprite) -> bool { println!("[game] draw {} at {},{}", s.name, s.x, s.y); true }
fn sprite_move(s: &mut Sprite, x: impl Into<f64>, y: impl Into<f64>) -> bool { s.x = x.into(); s.y = y.into(); println!("[game] move {} to {},{}", s.name, s.x, s.y); true }
fn sprite_rotate(s: &mut Sprite, angle: impl Into<f64>) -> bool { s.rot = angle.into(); println!("[game] rotate {} {}", s.name, s.rot); true }
fn sprite_scale(s: &mut Sprite, sx: impl Into<f64>, sy: impl Into<f64>) -> bool { s.sx = sx.into(); s.sy = sy.into(); println!("[game] scale {} {},{}", s.name, s.sx, s.sy); true }
fn sprite_flip(s: &mut Sprite, on: bool) -> bool { s.flip_x = on; println!("[game] flip {} {}", s.name, on); true }
fn sprite_animate(s: &mut Sprite, anim: impl Txt) -> bool { s.anim = anim.to_string(); println!("[game] animate {} {}", s.name, s.anim); true }
fn sprite_collide(a: &Sprite, b: &Sprite) -> bool { (a.x - b.x).abs() < 1.0 && (a.y - b.y).abs() < 1.0 }
fn entity_create(id: impl Txt) -> Entity { let e = Entity { id: id.to_string(), ..Default::default() }; println!("[ecs] create {}", e.id); e }
fn entity_destroy(e: Entity) -> bool { println!("[ecs] destroy {}", e.id); true }
fn entity_add_component(e: &mut Entity, comp: impl Txt) -> bool { e.comps.push(comp.to_string()); println!("[ecs] add {} to {}", e.comps[e.comps.len() - 1], e.id); true }
fn entity_remove_component(e: &mut Entity, comp: impl Txt) -> bool { let c = comp.to_string(); e.comps.retain(|x| *x != c); println!("[ecs] remove {} from {}", c, e.id); true }
fn entity_tag(e: &mut Entity, tag: impl Txt) -> bool { e.tags.push(tag.to_string()); println!("[ecs] tag {} {}", e.id, e.tags[e.tags.len() - 1]); true }
fn entity_set_layer(e: &mut Entity, layer: i32) -> bool { e.layer = layer; println!("[ecs] layer {} {}", e.id, layer); true }
fn game_loop_start() -> bool { println!("[game] loop start"); true }
fn game_tick() -> bool { println!("[game] tick"); true }

// Physics stubs
#[derive(Debug, Default, Clone)]
pub struct PhysicsWorld {
    pub gravity: (f64, f64),
    pub paused: bool,
}
#[derive(Debug, Default, Clone)]
pub struct Body {
    pub id: String,
    pub vel: (f64, f64),
}
#[derive(Debug, Default, Clone)]
pub struct Collider {
    pub id: String,
}
#[derive(Debug, Default, Clone)]
pub struct Joint {
    pub id: String,
}
fn physics_world() -> PhysicsWorld { println!("[phys] world"); PhysicsWorld { gravity: (0.0, -9.8), paused: false } }
fn physics_body_create(id: impl Txt) -> Body { let b = Body { id: id.to_string(), vel: (0.0, 0.0) }; println!("[phys] body {}", b.id); b }
fn physics_collider_create(id: impl Txt) -> Collider { let c = Collider { id: id.to_string() }; println!("[phys] collider {}", c.id); c }
fn physics_apply_force(b: &mut Body, fx: impl Into<f64>, fy: impl Into<f64>) -> bool { println!("[phys] force {} {},{}", b.id, fx.into(), fy.into()); true }
fn physics_impulse(b: &mut Body, ix: impl Into<f64>, iy: impl Into<f64>) -> bool {
    b.vel = (b.vel.0 + ix.into(), b.vel.1 + iy.into());
    println!("[phys] impulse {} {:?}", b.id, b.vel);
    true
}
fn physics_set_velocity(b: &mut Body, vx: impl Into<f64>, vy: impl Into<f64>) -> bool { b.vel = (vx.into(), vy.into()); println!("[phys] velocity {} {:?}", b.id, b.vel); true }
fn physics_set_gravity(w: &mut PhysicsWorld, gx: impl Into<f64>, gy: impl Into<f64>) -> bool { w.gravity = (gx.into(), gy.into()); println!("[phys] gravity {:?}", w.gravity); true }
fn physics_raycast(w: &PhysicsWorld, from: impl std::fmt::Debug, to: impl std::fmt::Debug) -> String { let _ = w; println!("[phys] raycast {:?} -> {:?}", from, to); "hit:none".to_string() }
fn physics_overlap(a: &Collider, b: &Collider) -> bool { println!("[phys] overlap {} {}", a.id, b.id); false }
fn physics_simulate(w: &mut PhysicsWorld, dt: impl Into<f64>) -> bool { let dt = dt.into(); if !w.paused { println!("[phys] step {}", dt); } true }
fn physics_pause(w: &mut PhysicsWorld) -> bool { w.paused = true; println!("[phys] pause"); true }
fn physics_resume(w: &mut PhysicsWorld) -> bool { w.paused = false; println!("[phys] resume"); true }
fn physics_joint_create(id: impl Txt) -> Joint { let j = Joint { id: id.to_string() }; println!("[phys] joint {}", j.id); j }

// Tilemap stubs
type StdHashMap<K, V> = std::collections::HashMap<K, V>;
#[derive(Debug, Default, Clone)]
pub struct Tilemap {
    pub tiles: StdHashMap<(i32, i32), String>,
}
fn tilemap_load(path: impl AsRef<str>) -> Tilemap {
    let mut map = Tilemap::default();
    for line in fs::read_to_string(path.as_ref()).unwrap_or_default().lines() {
        let mut parts = line.splitn(3, ',');
        if let (Some(x), Some(y), Some(t)) = (parts.next(), parts.next(), parts.next()) {
            if let (Ok(x), Ok(y)) = (x.trim().parse(), y.trim().parse()) {
                map.tiles.insert((x, y), t.to_string());
            }
        }
    }
    map
}
fn tilemap_save(map: &Tilemap, path: impl AsRef<str>) -> bool {
    let mut cells: Vec<_> = map.tiles.iter().collect();
    cells.sort();
    let text: String = cells.iter().map(|((x, y), t)| format!("{},{},{}\n", x, y, t)).collect();
    fs::write(path.as_ref(), text).is_ok()
}
fn tilemap_draw(map: &Tilemap) -> bool { println!("[tile] draw {} tiles", map.tiles.len()); true }
fn tilemap_get(map: &Tilemap, x: i32, y: i32) -> String { map.tiles.get(&(x, y)).cloned().unwrap_or_default() }
fn tilemap_set(map: &mut Tilemap, x: i32, y: i32, tile: impl Txt) -> bool { map.tiles.insert((x, y), tile.to_string()); true }

// Board stubs
#[derive(Debug, Default, Clone)]
pub struct Board {
    pub w: i32,
    pub h: i32,
    pub cells: StdHashMap<(i32, i32), String>,
}
fn board_create(w: i32, h: i32) -> Board { println!("[board] create {}x{}", w, h); Board { w, h, cells: StdHashMap::new() } }
fn board_draw(b: &Board) -> bool {
    for y in 0..b.h {
        let row: Vec<String> = (0..b.w).map(|x| b.cells.get(&(x, y)).cloned().unwrap_or_else(|| ".".to_string())).collect();
        println!("{}", row.join(" "));
    }
    true
}
fn board_cell(b: &mut Board, x: i32, y: i32, value: impl Txt) -> bool {
    if x < 0 || y < 0 || x >= b.w || y >= b.h {
        return false;
    }
    b.cells.insert((x, y), value.to_string());
    true
}
fn board_highlight(b: &Board, x: i32, y: i32) -> bool { println!("[board] highlight {},{} on {}x{}", x, y, b.w, b.h); true }
fn board_reset(b: &mut Board) -> bool { b.cells.clear(); println!("[board] reset"); true }
fn board_undo(b: &mut Board) -> bool { let _ = b; println!("[board] undo (stub)"); false }
fn board_redo(b: &mut Board) -> bool { let _ = b; println!("[board] redo (stub)"); false }

// crossterm input listener (feature-gated)
#[cfg(feature = "crossterm")]
static INPUT_RUNNING: std::sync::atomic::AtomicBool = std::sync::atomic::AtomicBool::new(false);
#[cfg(feature = "crossterm")]
static INPUT_THREAD: Mutex<Option<thread::JoinHandle<()>>> = Mutex::new(None);
#[cfg(feature = "crossterm")]
fn ensure_input_listener() {
    if INPUT_RUNNING.swap(true, Ordering::SeqCst) {
        return;
    }
    let handle = thread::spawn(|| {
        while INPUT_RUNNING.load(Ordering::SeqCst) {
            if let Ok(true) = ct_event::poll(Duration::from_millis(100)) {
                match ct_event::read() {
                    Ok(ct_event::Event::Key(k)) => { event_emit("key", "terminal", format!("{:?}", k.code)); }
                    Ok(ct_event::Event::Mouse(m)) => { event_emit("mouse", "terminal", format!("{:?}", m.kind)); }
                    Ok(ct_event::Event::Resize(c, r)) => { event_emit("resize", "terminal", format!("{}x{}", c, r)); }
                    Ok(ct_event::Event::Paste(p)) => { event_emit("paste", "terminal", p); }
                    Ok(ct_event::Event::FocusGained) => { event_emit("focus", "terminal", "gained"); }
                    Ok(ct_event::Event::FocusLost) => { event_emit("focus", "terminal", "lost"); }
                    _ => {}
                }
            }
        }
    });
    *INPUT_THREAD.lock().unwrap_or_else(|e| e.into_inner()) = Some(handle);
}
#[cfg(not(feature = "crossterm"))]
fn ensure_input_listener() {}
#[cfg(feature = "crossterm")]
fn stop_input_listener() {
    INPUT_RUNNING.store(false, Ordering::SeqCst);
    if let Some(h) = INPUT_THREAD.lock().unwrap_or_else(|e| e.into_inner()).take() {
        let _ = h.join();
    }
}
#[cfg(not(feature = "crossterm"))]
fn stop_input_listener() {}

// Clipboard helpers
fn clipboard_copy(text: impl Txt) -> bool {
    #[cfg(feature = "arboard")]
    {
        return Clipboard::new().and_then(|mut c| c.set_text(text.to_string())).is_ok();
    }
    #[allow(unreachable_code)]
    {
        println!("[clipboard] copy {} bytes (no clipboard in this build)", text.to_string().len());
        true
    }
}
fn clipboard_paste() -> String {
    #[cfg(feature = "arboard")]
    {
        return Clipboard::new().and_then(|mut c| c.get_text()).unwrap_or_default();
    }
    #[allow(unreachable_code)]
    String::new()
}
fn clipboard_clear() -> bool {
    #[cfg(feature = "arboard")]
    {
        return Clipboard::new().and_then(|mut c| c.clear()).is_ok();
    }
    #[allow(unreachable_code)]
    {
        println!("[clipboard] clear (no clipboard in this build)");
        true
    }
}

// Drag & drop stubs
fn drag_start(what: impl Txt) -> bool { println!("[drag] start {}", what); true }
fn drag_move(x: impl Txt, y: impl Txt) -> bool { println!("[drag] move {},{}", x, y); true }
fn drag_end() -> bool { println!("[drag] end"); true }
fn drop_accept() -> bool { println!("[drop] accept"); true }
fn drop_files() -> Vec<String> { println!("[drop] files"); Vec::new() }
fn drop_text() -> String { println!("[drop] text"); String::new() }

// Server stubs
#[derive(Debug, Default, Clone)]
pub struct ServerHandle {
    pub addr: String,
    pub routes: Vec<(String, String, String)>,
    pub middle: Vec<String>,
    pub running: bool,
}
fn server_run(addr: impl Txt) -> ServerHandle {
    let s = ServerHandle { addr: addr.to_string(), running: true, ..Default::default() };
    println!("[server] run {} (not started)", s.addr);
    s
}
fn server_stop(s: &mut ServerHandle) -> bool { s.running = false; println!("[server] stop {}", s.addr); true }
fn server_add_route(s: &mut ServerHandle, method: impl Txt, path: impl Txt, handler: impl Txt) -> bool {
    s.routes.push((method.to_string(), path.to_string(), handler.to_string()));
    let (m, p, h) = &s.routes[s.routes.len() - 1];
    println!("[server] route {} {} -> {}", m, p, h);
    true
}
fn server_add_middleware(s: &mut ServerHandle, name: impl Txt) -> bool { s.middle.push(name.to_string()); println!("[server] middleware {}", s.middle[s.middle.len() - 1]); true }
fn server_static_files(s: &mut ServerHandle, dir: impl Txt) -> bool { println!("[server] static {} on {}", dir, s.addr); true }
fn server_template(s: &mut ServerHandle, path: impl Txt, template: impl Txt) -> bool { println!("[server] template {} -> {} on {}", path, template, s.addr); true }
fn server_ws_route(s: &mut ServerHandle, path: impl Txt) -> bool { println!("[server] ws route {} on {}", path, s.addr); true }
fn server_sse_route(s: &mut ServerHandle, path: impl Txt) -> bool { println!("[server] sse route {} on {}", path, s.addr); true }
fn server_cookie_stub(s: &mut ServerHandle, cookie: impl Txt) -> bool { println!("[server] cookie {} on {} (stub)", cookie, s.addr); true }
fn server_session_stub(s: &mut ServerHandle) -> bool { println!("[server] session on {} (stub)", s.addr); true }
fn server_upload_stub(s: &mut ServerHandle) -> bool { println!("[server] upload on {} (stub)", s.addr); true }
fn server_download_stub(s: &mut ServerHandle, path: impl Txt) -> bool { println!("[server] download {} on {} (stub)", path, s.addr); true }
fn server_cors_stub(s: &mut ServerHandle, origin: impl Txt) -> bool { println!("[server] cors {} on {} (stub)", origin, s.addr); true }
fn server_reverse_proxy_stub(s: &mut ServerHandle, upstream: impl Txt) -> bool { println!("[server] proxy {} on {} (stub)", upstream, s.addr); true }
fn server_tls_stub(s: &mut ServerHandle, cert: impl Txt, key: impl Txt) -> bool { println!("[server] tls {} {} on {} (stub)", cert, key, s.addr); true }
fn server_redirect_stub(s: &mut ServerHandle, from: impl Txt, to: impl Txt) -> bool { println!("[server] redirect {} -> {} on {} (stub)", from, to, s.addr); true }

// Web / HTTP helpers
#[derive(Debug, Default, Clone)]
pub struct WebClient {
    pub headers: Vec<(String, String)>,
    pub cookies: Vec<(String, String)>,
    pub follow_redirects: bool,
    pub timeout_ms: Option<u64>,
    pub proxy: Option<String>,
    pub basic_auth: Option<(String, String)>,
    pub bearer_token: Option<String>,
}
#[derive(Debug, Default, Clone)]
pub struct WebResponse {
    pub status: u16,
    pub text: String,
    pub bytes: Vec<u8>,
    pub headers: Vec<(String, String)>,
}
fn web_make_client() -> WebClient { WebClient { follow_redirects: true, ..Default::default() } }
fn web_set_header(mut c: WebClient, name: impl Txt, value: impl Txt) -> WebClient { c.headers.push((name.to_string(), value.to_string())); c }
fn web_set_cookie(mut c: WebClient, cookie: impl Txt) -> WebClient {
    let cookie = cookie.to_string();
    let (name, value) = cookie.split_once('=').unwrap_or((cookie.as_str(), ""));
    c.cookies.push((name.trim().to_string(), value.trim().to_string()));
    c
}
fn web_with_query(url: impl Txt, query: impl Txt) -> String {
    let url = url.to_string();
    let sep = if url.contains('?') { '&' } else { '?' };
    format!("{}{}{}", url, sep, query)
}
fn web_follow_redirects(mut c: WebClient, on: bool) -> WebClient { c.follow_redirects = on; c }
fn web_set_proxy(mut c: WebClient, proxy: impl Txt) -> WebClient { c.proxy = Some(proxy.to_string()); c }
fn web_set_timeout(mut c: WebClient, ms: u64) -> WebClient { c.timeout_ms = Some(ms); c }
fn web_basic_auth(mut c: WebClient, user: impl Txt, pass: impl Txt) -> WebClient { c.basic_auth = Some((user.to_string(), pass.to_string())); c }
fn web_bearer_auth(mut c: WebClient, token: impl Txt) -> WebClient { c.bearer_token = Some(token.to_string()); c }
#[cfg(feature = "reqwest")]
fn web_build_client(c: &WebClient) -> Option<blocking::Client> {
    let policy = if c.follow_redirects { reqwest::redirect::Policy::limited(10) } else { reqwest::redirect::Policy::none() };
    let mut b = blocking::Client::builder().redirect(policy);
    if let Some(ms) = c.timeout_ms {
        b = b.timeout(Duration::from_millis(ms));
    }
    if let Some(p) = &c.proxy {
        b = b.proxy(reqwest::Proxy::all(p.as_str()).ok()?);
    }
    b.build().ok()
}
#[cfg(not(feature = "reqwest"))]
fn web_build_client(c: &WebClient) -> Option<()> { let _ = c; None }
fn web_request(c: &WebClient, method: &str, url: &str, body: Option<(Vec<u8>, &str)>) -> WebResponse {
    #[cfg(feature = "reqwest")]
    {
        let Some(client) = web_build_client(c) else { return WebResponse::default() };
        let Ok(m) = Method::from_bytes(method.to_uppercase().as_bytes()) else { return WebResponse::default() };
        let mut req = client.request(m, url);
        for (k, v) in &c.headers {
            req = req.header(k.as_str(), v.as_str());
        }
        if !c.cookies.is_empty() {
            let joined = c.cookies.iter().map(|(k, v)| format!("{}={}", k, v)).collect::<Vec<_>>().join("; ");
            req = req.header("Cookie", joined);
        }
        if let Some((u, p)) = &c.basic_auth {
            req = req.basic_auth(u, Some(p));
        }
        if let Some(t) = &c.bearer_token {
            req = req.bearer_auth(t);
        }
        if let Some((bytes, kind)) = body {
            req = req.header("Content-Type", kind).body(bytes);
        }
        let Ok(resp) = req.send() else { return WebResponse::default() };
        let status = resp.status().as_u16();
        let headers = resp.headers().iter().map(|(k, v)| (k.to_string(), v.to_str().unwrap_or("").to_string())).collect();
        let bytes = resp.bytes().map(|b| b.to_vec()).unwrap_or_default();
        return WebResponse { status, text: String::from_utf8_lossy(&bytes).into_owned(), bytes, headers };
    }
    #[allow(unreachable_code)]
    {
        let _ = (c, method, url, body);
        WebResponse::default()
    }
}

// Convenience wrappers
fn web_get(c: impl std::borrow::Borrow<WebClient>, url: impl Txt) -> WebResponse { web_request(c.borrow(), "GET", &url.to_string(), None) }
fn web_get_url(url: impl Txt) -> WebResponse { web_get(web_make_client(), url) }
fn web_head(c: impl std::borrow::Borrow<WebClient>, url: impl Txt) -> WebResponse { web_request(c.borrow(), "HEAD", &url.to_string(), None) }
fn web_head_url(url: impl Txt) -> WebResponse { web_head(web_make_client(), url) }
fn web_delete(c: impl std::borrow::Borrow<WebClient>, url: impl Txt) -> WebResponse { web_request(c.borrow(), "DELETE", &url.to_string(), None) }
fn web_delete_url(url: impl Txt) -> WebResponse { web_delete(web_make_client(), url) }
fn web_post(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, body: impl Txt) -> WebResponse {
    web_request(c.borrow(), "POST", &url.to_string(), Some((body.to_string().into_bytes(), "text/plain")))
}
fn web_post_url(url: impl Txt, body: impl Txt) -> WebResponse { web_post(web_make_client(), url, body) }
fn web_put(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, body: impl Txt) -> WebResponse {
    web_request(c.borrow(), "PUT", &url.to_string(), Some((body.to_string().into_bytes(), "text/plain")))
}
fn web_put_url(url: impl Txt, body: impl Txt) -> WebResponse { web_put(web_make_client(), url, body) }
fn web_patch(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, body: impl Txt) -> WebResponse {
    web_request(c.borrow(), "PATCH", &url.to_string(), Some((body.to_string().into_bytes(), "text/plain")))
}
fn web_patch_url(url: impl Txt, body: impl Txt) -> WebResponse { web_patch(web_make_client(), url, body) }
fn web_options(c: impl std::borrow::Borrow<WebClient>, url: impl Txt) -> WebResponse { web_request(c.borrow(), "OPTIONS", &url.to_string(), None) }
fn web_options_url(url: impl Txt) -> WebResponse { web_options(web_make_client(), url) }
fn web_trace(c: impl std::borrow::Borrow<WebClient>, url: impl Txt) -> WebResponse { web_request(c.borrow(), "TRACE", &url.to_string(), None) }
fn web_trace_url(url: impl Txt) -> WebResponse { web_trace(web_make_client(), url) }
fn web_post_form(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, fields: Vec<(String, String)>) -> WebResponse {
    let form = fields.iter().map(|(k, v)| format!("{}={}", enc_url_encode(k), enc_url_encode(v))).collect::<Vec<_>>().join("&");
    web_request(c.borrow(), "POST", &url.to_string(), Some((form.into_bytes(), "application/x-www-form-urlencoded")))
}
fn web_post_json(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, json: impl Txt) -> WebResponse {
    web_request(c.borrow(), "POST", &url.to_string(), Some((json.to_string().into_bytes(), "application/json")))
}
fn web_multipart_body(parts: &[(String, String)]) -> Option<(Vec<u8>, String)> {
    let boundary = format!("qorv-{}", std::time::SystemTime::now().duration_since(std::time::UNIX_EPOCH).map(|d| d.as_nanos()).unwrap_or(0));
    let mut body = Vec::new();
    for (name, path) in parts {
        let data = fs::read(path).ok()?;
        let file = Path::new(path).file_name().map(|f| f.to_string_lossy().replace('"', "")).unwrap_or_default();
        body.extend_from_slice(format!("--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\nContent-Type: application/octet-stream\r\n\r\n", boundary, name.replace('"', ""), file).as_bytes());
        body.extend_from_slice(&data);
        body.extend_from_slice(b"\r\n");
    }
    body.extend_from_slice(format!("--{}--\r\n", boundary).as_bytes());
    Some((body, format!("multipart/form-data; boundary={}", boundary)))
}
fn web_post_multipart(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, files: Vec<(String, String)>) -> WebResponse {
    match web_multipart_body(&files) {
        Some((body, kind)) => web_request(c.borrow(), "POST", &url.to_string(), Some((body, kind.as_str()))),
        None => WebResponse::default(),
    }
}
fn web_upload_file(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, path: impl Txt) -> WebResponse {
    web_post_multipart(c, url, vec![("file".to_string(), path.to_string())])
}
fn web_stream_to_file(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, path: impl AsRef<str>) -> bool {
    let resp = web_get(c, url);
    !resp.bytes.is_empty() && fs::write(path.as_ref(), &resp.bytes).is_ok()
}
fn web_retry_with(attempts: u32, backoff_ms: u64, mut send: impl FnMut() -> WebResponse) -> WebResponse {
    let attempts = attempts.max(1);
    for attempt in 1..=attempts {
        let resp = send();
        if (200..=299).contains(&resp.status) {
            return resp;
        }
        if attempt < attempts {
            thread::sleep(Duration::from_millis(backoff_ms.saturating_mul(attempt as u64)));
        }
    }
    WebResponse::default()
}
fn web_retry_request(c: impl std::borrow::Borrow<WebClient>, method: impl Txt, url: impl Txt, attempts: u32, backoff_ms: u64) -> WebResponse {
    let (method, url) = (method.to_string(), url.to_string());
    let client = c.borrow();
    web_retry_with(attempts, backoff_ms, || web_request(client, &method, &url, None))
}
fn web_digest_auth(c: WebClient, token: impl Txt) -> WebClient { web_set_header(c, "Authorization", token) }
fn web_mutual_tls_stub(c: WebClient, cert: impl Txt, key: impl Txt) -> WebClient { println!("[web] mutual tls {} {} (stub)", cert, key); c }
fn web_set_tls_stub(c: WebClient, setting: impl Txt) -> WebClient { println!("[web] tls {} (stub)", setting); c }
fn web_cache_stub(resp: WebResponse, key: impl Txt) -> WebResponse { println!("[web] cache {} (stub)", key); resp }
fn web_resp_headers(resp: impl std::borrow::Borrow<WebResponse>) -> Vec<(String, String)> { resp.borrow().headers.clone() }
fn web_resp_cookies_stub(resp: impl std::borrow::Borrow<WebResponse>) -> Vec<String> {
    resp.borrow().headers.iter().filter(|(k, _)| k.eq_ignore_ascii_case("set-cookie")).map(|(_, v)| v.clone()).collect()
}

// WebSocket / SSE / RTC helpers
#[derive(Default)]
pub struct WsConn {
    #[cfg(feature = "tungstenite")]
    pub sock: Option<tungstenite::WebSocket<MaybeTlsStream<TcpStream>>>,
}
#[cfg(feature = "reqwest")]
#[derive(Default)]
pub struct SseStream {
    pub resp: Option<blocking::Response>,
    pub buf: Vec<u8>,
}
#[cfg(not(feature = "reqwest"))]
#[derive(Default)]
pub struct SseStream {
    pub buf: Vec<u8>,
}
fn ws_open(url: impl Txt) -> WsConn {
    #[cfg(feature = "tungstenite")]
    {
        let url = Url::parse(&url.to_string()).unwrap_or_else(|_| Url::parse("ws://127.0.0.1:9001").expect("fixed address"));
        return WsConn { sock: ws_connect(url.as_str()).ok().map(|(s, _)| s) };
    }
    #[allow(unreachable_code)]
    { let _ = url.to_string(); WsConn::default() }
}
fn ws_send(conn: &mut WsConn, text: impl Txt) -> bool {
    #[cfg(feature = "tungstenite")]
    {
        return conn.sock.as_mut().map(|s| s.send(WsMessage::Text(text.to_string())).is_ok()).unwrap_or(false);
    }
    #[allow(unreachable_code)]
    { let _ = (conn, text.to_string()); false }
}
fn ws_recv(conn: &mut WsConn) -> String {
    #[cfg(feature = "tungstenite")]
    {
        return match conn.sock.as_mut().map(|s| s.read()) {
            Some(Ok(WsMessage::Text(t))) => t.to_string(),
            Some(Ok(WsMessage::Binary(b))) => String::from_utf8_lossy(&b).into_owned(),
            _ => String::new(),
        };
    }
    #[allow(unreachable_code)]
    { let _ = conn; String::new() }
}
fn ws_close<T: 'static>(conn: T) -> bool {
    let mut conn: Box<dyn std::any::Any> = Box::new(conn);
    let Some(conn) = conn.downcast_mut::<WsConn>() else { return false };
    #[cfg(feature = "tungstenite")]
    {
        return conn.sock.as_mut().map(|s| s.close(None).is_ok()).unwrap_or(false);
    }
    #[allow(unreachable_code)]
    { let _ = conn; false }
}
fn ws_ping(conn: &mut WsConn) -> bool {
    #[cfg(feature = "tungstenite")]
    {
        return conn.sock.as_mut().map(|s| s.send(WsMessage::Ping(Vec::new().into())).is_ok()).unwrap_or(false);
    }
    #[allow(unreachable_code)]
    { let _ = conn; false }
}
fn ws_pong(conn: &mut WsConn) -> bool {
    #[cfg(feature = "tungstenite")]
    {
        return conn.sock.as_mut().map(|s| s.send(WsMessage::Pong(Vec::new().into())).is_ok()).unwrap_or(false);
    }
    #[allow(unreachable_code)]
    { let _ = conn; false }
}
fn sse_open(url: impl Txt) -> SseStream {
    #[cfg(feature = "reqwest")]
    {
        let resp = blocking::Client::new().get(url.to_string()).header("Accept", "text/event-stream").send().ok();
        return SseStream { resp, buf: Vec::new() };
    }
    #[allow(unreachable_code)]
    { let _ = url.to_string(); SseStream::default() }
}
fn sse_take_event(buf: &mut Vec<u8>) -> String {
    let text = String::from_utf8_lossy(buf).replace("\r\n", "\n");
    let Some(end) = text.find("\n\n") else { return String::new() };
    let event = text[..end].to_string();
    *buf = text[end + 2..].as_bytes().to_vec();
    let mut out = String::new();
    for line in event.lines() {
        if let Some(data) = line.strip_prefix("data:") {
            out.push_str(data.trim_start());
            out.push('\n');
        }
    }
    out
}
fn sse_read(s: &mut SseStream) -> String {
    #[cfg(feature = "reqwest")]
    {
        if let Some(resp) = s.resp.as_mut() {
            let mut chunk = [0u8; 4096];
            if let Ok(n) = resp.read(&mut chunk) {
                s.buf.extend_from_slice(&chunk[..n]);
            }
        }
    }
    sse_take_event(&mut s.buf)
}
fn sse_close(s: SseStream) -> bool { drop(s); true }

// WebRTC stubs
#[derive(Debug, Default, Clone)]
pub struct RtcPeer {}
fn rtc_make_peer_stub() -> RtcPeer { println!("[rtc] peer (stub)"); RtcPeer {} }
fn rtc_make_offer_stub(peer: impl std::fmt::Debug) -> String { let _ = peer; "v=0 offer (stub)".to_string() }
fn rtc_make_answer_stub(peer: impl std::fmt::Debug) -> String { let _ = peer; "v=0 answer (stub)".to_string() }
fn rtc_handle_ice_stub(peer: impl std::fmt::Debug, candidate: impl Txt) -> bool { let _ = peer; println!("[rtc] ice {} (stub)", candidate); true }
fn rtc_make_data_channel_stub(peer: impl std::fmt::Debug, label: impl Txt) -> bool { let _ = peer; println!("[rtc] data channel {} (stub)", label); true }
fn rtc_make_media_stream_stub(peer: impl std::fmt::Debug, kind: impl Txt) -> bool { let _ = peer; println!("[rtc] media stream {} (stub)", kind); true }
fn web_download_file(c: impl std::borrow::Borrow<WebClient>, url: impl Txt, path: impl AsRef<str>) -> bool {
    let resp = web_get(c, url);
    resp.status != 0 && web_save_response(&resp, path)
}
fn web_resp_status(resp: impl std::borrow::Borrow<WebResponse>) -> u16 { resp.borrow().status }
fn web_resp_text(resp: impl std::borrow::Borrow<WebResponse>) -> String { resp.borrow().text.clone() }
fn web_resp_bytes(resp: impl std::borrow::Borrow<WebResponse>) -> Vec<u8> { resp.borrow().bytes.clone() }
fn web_save_response(resp: impl std::borrow::Borrow<WebResponse>, path: impl AsRef<str>) -> bool { fs::write(path.as_ref(), &resp.borrow().bytes).is_ok() }
fn web_empty_response() -> WebResponse { WebResponse::default() }

// Language values and builtins
/* A playbook's values as a run holds them: lists and objects are shared and
   copied on write (Rc::make_mut), so a copy costs a count, as in a run, and
   each copy still behaves as a value of its own; numbers are f64 with their
   NaN and infinities. */
mod qv {
    use std::collections::BTreeMap;
    use std::rc::Rc;

    #[derive(Clone, Debug, Default, PartialEq)]
    pub enum Value {
        #[default]
        Null,
        Bool(bool),
        Number(f64),
        String(Text),
        Array(List),
        Object(Map),
    }
    impl Value {
        pub fn is_null(&self) -> bool { matches!(self, Value::Null) }
        pub fn is_object(&self) -> bool { matches!(self, Value::Object(_)) }
        pub fn as_str(&self) -> Option<&str> { match self { Value::String(s) => Some(s), _ => None } }
        pub fn as_f64(&self) -> Option<f64> { match self { Value::Number(x) => Some(*x), _ => None } }
        pub fn as_array(&self) -> Option<&Vec<Value>> { match self { Value::Array(a) => Some(a), _ => None } }
        pub fn as_object(&self) -> Option<&Map> { match self { Value::Object(o) => Some(o), _ => None } }
        pub fn as_object_mut(&mut self) -> Option<&mut Map> { match self { Value::Object(o) => Some(o), _ => None } }
        // An object's member; None for anything else.
        pub fn get(&self, key: &str) -> Option<&Value> { self.as_object().and_then(|o| o.get(key)) }
    }

    /* A shared text: one pointer wide, so a value is two words and a list of
       a million numbers is half the memory; a copy costs a count, a change
       copies the text only while others hold it. */
    #[derive(Clone, Default, PartialEq)]
    pub struct Text(Rc<String>);
    // Written as the text itself is ("why", quoted and escaped).
    impl std::fmt::Debug for Text {
        fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { std::fmt::Debug::fmt(&*self.0, f) }
    }
    impl Text {
        pub fn into_string(self) -> String { Rc::try_unwrap(self.0).unwrap_or_else(|shared| (*shared).clone()) }
    }
    impl std::ops::Deref for Text {
        type Target = String;
        fn deref(&self) -> &String { &self.0 }
    }
    impl std::ops::DerefMut for Text {
        fn deref_mut(&mut self) -> &mut String { Rc::make_mut(&mut self.0) }
    }
    impl From<String> for Text {
        fn from(s: String) -> Self { Text(Rc::new(s)) }
    }
    impl std::fmt::Display for Text {
        fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { f.write_str(&self.0) }
    }

    // A shared vector of values; a change copies it only while others hold it.
    #[derive(Clone, Debug, Default, PartialEq)]
    pub struct List(Rc<Vec<Value>>);
    impl List {
        pub fn into_vec(self) -> Vec<Value> { Rc::try_unwrap(self.0).unwrap_or_else(|shared| (*shared).clone()) }
    }
    impl std::ops::Deref for List {
        type Target = Vec<Value>;
        fn deref(&self) -> &Vec<Value> { &self.0 }
    }
    impl std::ops::DerefMut for List {
        fn deref_mut(&mut self) -> &mut Vec<Value> { Rc::make_mut(&mut self.0) }
    }
    impl From<Vec<Value>> for List {
        fn from(v: Vec<Value>) -> Self { List(Rc::new(v)) }
    }
    impl FromIterator<Value> for List {
        fn from_iter<I: IntoIterator<Item = Value>>(it: I) -> Self { List(Rc::new(it.into_iter().collect())) }
    }
    impl IntoIterator for List {
        type Item = Value;
        type IntoIter = std::vec::IntoIter<Value>;
        fn into_iter(self) -> Self::IntoIter { self.into_vec().into_iter() }
    }
    impl<'a> IntoIterator for &'a List {
        type Item = &'a Value;
        type IntoIter = std::slice::Iter<'a, Value>;
        fn into_iter(self) -> Self::IntoIter { self.0.iter() }
    }

    // A shared map ordered by the keys' bytes, as a run orders an object. A
    // key the playbook writes (an object literal's) is borrowed, not copied.
    // Up to FLAT_MAX entries sit in one sorted vector (one block, a binary
    // search finds a key); past it they move to a tree, so a map built by
    // map_put stays O(n log n).
    pub type Key = std::borrow::Cow<'static, str>;
    const FLAT_MAX: usize = 64;
    #[derive(Clone, Debug)]
    enum Store { Flat(Vec<(Key, Value)>), Tree(BTreeMap<Key, Value>) }
    #[derive(Clone, Debug, Default)]
    pub struct Map(Option<Rc<Store>>);
    pub enum Iter<'a> { Flat(std::slice::Iter<'a, (Key, Value)>), Tree(std::collections::btree_map::Iter<'a, Key, Value>), Empty }
    impl<'a> Iterator for Iter<'a> {
        type Item = (&'a Key, &'a Value);
        fn next(&mut self) -> Option<Self::Item> {
            match self { Iter::Flat(i) => i.next().map(|(k, v)| (k, v)), Iter::Tree(i) => i.next(), Iter::Empty => None }
        }
    }
    impl Map {
        pub fn new() -> Self { Map(None) }
        fn store_mut(&mut self) -> &mut Store { Rc::make_mut(self.0.get_or_insert_with(|| Rc::new(Store::Flat(Vec::new())))) }
        pub fn len(&self) -> usize {
            match self.0.as_deref() { Some(Store::Flat(v)) => v.len(), Some(Store::Tree(t)) => t.len(), None => 0 }
        }
        pub fn is_empty(&self) -> bool { self.len() == 0 }
        pub fn iter(&self) -> Iter<'_> {
            match self.0.as_deref() { Some(Store::Flat(v)) => Iter::Flat(v.iter()), Some(Store::Tree(t)) => Iter::Tree(t.iter()), None => Iter::Empty }
        }
        pub fn keys(&self) -> impl Iterator<Item = &Key> { self.iter().map(|(k, _)| k) }
        pub fn values(&self) -> impl Iterator<Item = &Value> { self.iter().map(|(_, v)| v) }
        pub fn get(&self, key: &str) -> Option<&Value> {
            match self.0.as_deref()? {
                // A few entries: equal lengths first, no ordering of bytes.
                Store::Flat(v) if v.len() <= 8 => v.iter().find(|(k, _)| k.len() == key.len() && k.as_bytes() == key.as_bytes()).map(|(_, x)| x),
                Store::Flat(v) => v.binary_search_by(|(k, _)| k.as_bytes().cmp(key.as_bytes())).ok().map(|i| &v[i].1),
                Store::Tree(t) => t.get(key),
            }
        }
        /* Fields named in any order: one block of the right size, sorted
           once; of two fields with one name the first holds, as in a run. */
        pub fn from_fields(it: impl IntoIterator<Item = (&'static str, Value)>) -> Self {
            let it = it.into_iter();
            let mut v: Vec<(Key, Value)> = Vec::with_capacity(it.size_hint().0);
            for (k, x) in it { v.push((Key::Borrowed(k), x)); }
            if v.is_empty() { return Map::new(); }
            if !v.windows(2).all(|w| w[0].0.as_bytes() < w[1].0.as_bytes()) {
                v.sort_by(|a, b| a.0.as_bytes().cmp(b.0.as_bytes()));  // stable: equal names keep their order
                let mut out: Vec<(Key, Value)> = Vec::with_capacity(v.len());
                for e in v {
                    if out.last().map_or(true, |l: &(Key, Value)| l.0 != e.0) { out.push(e); }
                }
                v = out;
            }
            if v.len() > FLAT_MAX { return Map(Some(Rc::new(Store::Tree(v.into_iter().collect())))); }
            Map(Some(Rc::new(Store::Flat(v))))
        }
        // Fields whose names the generator already put in order, once each.
        pub fn from_sorted(it: impl IntoIterator<Item = (&'static str, Value)>) -> Self {
            let v: Vec<(Key, Value)> = it.into_iter().map(|(k, x)| (Key::Borrowed(k), x)).collect();
            if v.len() > FLAT_MAX { return Map(Some(Rc::new(Store::Tree(v.into_iter().collect())))); }
            Map(Some(Rc::new(Store::Flat(v))))
        }
        pub fn contains_key(&self, key: &str) -> bool { self.get(key).is_some() }
        pub fn get_mut(&mut self, key: &str) -> Option<&mut Value> {
            if !self.contains_key(key) { return None; }
            match self.store_mut() {
                Store::Flat(v) => v.binary_search_by(|(k, _)| k.as_bytes().cmp(key.as_bytes())).ok().map(move |i| &mut v[i].1),
                Store::Tree(t) => t.get_mut(key),
            }
        }
        pub fn insert(&mut self, key: impl Into<Key>, value: Value) -> Option<Value> {
            let key = key.into();
            let store = self.store_mut();
            if let Store::Flat(v) = store {
                match v.binary_search_by(|(k, _)| k.as_bytes().cmp(key.as_bytes())) {
                    Ok(i) => return Some(std::mem::replace(&mut v[i].1, value)),
                    Err(i) if v.len() < FLAT_MAX => { v.insert(i, (key, value)); return None; }
                    Err(_) => *store = Store::Tree(std::mem::take(v).into_iter().collect()),
                }
            }
            match store { Store::Tree(t) => t.insert(key, value), Store::Flat(_) => None }
        }
        pub fn remove(&mut self, key: &str) -> Option<Value> {
            // No copy of a shared map to remove what it does not hold.
            if !self.contains_key(key) { return None; }
            match self.store_mut() {
                Store::Flat(v) => v.binary_search_by(|(k, _)| k.as_bytes().cmp(key.as_bytes())).ok().map(|i| v.remove(i).1),
                Store::Tree(t) => t.remove(key),
            }
        }
    }
    impl PartialEq for Map {
        fn eq(&self, other: &Map) -> bool { self.len() == other.len() && self.iter().zip(other.iter()).all(|(a, b)| a == b) }
    }
    impl<K: Into<Key>> FromIterator<(K, Value)> for Map {
        fn from_iter<I: IntoIterator<Item = (K, Value)>>(it: I) -> Self {
            let mut m = Map::new();
            for (k, v) in it { m.insert(k, v); }
            m
        }
    }
    impl IntoIterator for Map {
        type Item = (String, Value);
        type IntoIter = std::vec::IntoIter<(String, Value)>;
        fn into_iter(self) -> Self::IntoIter {
            let Some(rc) = self.0 else { return Vec::new().into_iter() };
            let owned: Vec<(String, Value)> = match Rc::try_unwrap(rc) {
                Ok(Store::Flat(v)) => v.into_iter().map(|(k, v)| (k.into_owned(), v)).collect(),
                Ok(Store::Tree(t)) => t.into_iter().map(|(k, v)| (k.into_owned(), v)).collect(),
                Err(shared) => Map(Some(shared)).iter().map(|(k, v)| (k.to_string(), v.clone())).collect(),
            };
            owned.into_iter()
        }
    }
    impl<'a> IntoIterator for &'a Map {
        type Item = (&'a Key, &'a Value);
        type IntoIter = Iter<'a>;
        fn into_iter(self) -> Iter<'a> { self.iter() }
    }
}
type QValue = qv::Value;
/* A playbook's numbers are f64, texts String, flags bool, lists
   Vec<QValue>; anything else (objects, records, values of no fixed
   kind) is a QValue. These helpers give them the meaning they have
   when `qorv run` runs the playbook: q_text is the text a run shows, q_num a
   number or the run's type error, untranslated stops where the generator had
   no Rust form, target refuses an action on nothing as the guard does. */
pub trait QArg {
    fn q(&self) -> QValue;
    // The value, moved out where the argument is an owned one.
    fn into_q(self) -> QValue where Self: Sized { self.q() }
    // The value itself when the argument is held as one.
    fn as_value(&self) -> Option<&QValue> { None }
    // The list itself when the argument is held as one.
    fn as_list(&self) -> Option<&[QValue]> { None }
    // The text itself when the argument is held as one.
    fn as_text(&self) -> Option<&str> { None }
    // The text a run shows for the value.
    fn text(&self) -> String { let mut out = String::new(); show_value(&self.q(), &mut out); out }
    // The same, moved out where the argument is an owned text.
    fn into_text(self) -> String where Self: Sized { self.text() }
}
impl QArg for f64 {
    fn q(&self) -> QValue { num_value(*self) }
    fn text(&self) -> String { show_number(*self) }
}
fn num_value(x: f64) -> QValue { QValue::Number(x) }
fn qstr(s: String) -> QValue { QValue::String(s.into()) }
/* A text the playbook writes, made once per place in the program and
   shared from then on: a loop that builds objects with it allocates none. */
macro_rules! q_lit {
    ($s:literal) => {{
        thread_local! { static QORV_LIT: QValue = qstr(String::from($s)); }
        QORV_LIT.with(QValue::clone)
    }};
}
fn num_of(v: &QValue) -> Option<f64> { v.as_f64() }
/* Reading a value in place where the argument already is one: no copy of a
   whole list or object for a lookup. */
fn with_q<R>(x: &impl QArg, f: impl FnOnce(&QValue) -> R) -> R {
    match x.as_value() {
        Some(v) => f(v),
        None => f(&x.q()),
    }
}
impl QArg for bool { fn q(&self) -> QValue { QValue::Bool(*self) } }
impl QArg for str {
    fn q(&self) -> QValue { qstr(self.to_string()) }
    fn text(&self) -> String { self.to_string() }
    fn as_text(&self) -> Option<&str> { Some(self) }
}
impl QArg for String {
    fn q(&self) -> QValue { qstr(self.clone()) }
    fn into_q(self) -> QValue { qstr(self) }
    fn text(&self) -> String { self.clone() }
    fn into_text(self) -> String { self }
    fn as_text(&self) -> Option<&str> { Some(self) }
}
impl QArg for Vec<QValue> {
    fn q(&self) -> QValue { QValue::Array(self.clone().into()) }
    fn into_q(self) -> QValue { QValue::Array(self.into()) }
    fn text(&self) -> String {
        let mut out = String::from("[");
        for (i, item) in self.iter().enumerate() {
            if i > 0 { out.push_str(", "); }
            show_value(item, &mut out);
        }
        out.push(']');
        out
    }
    fn as_list(&self) -> Option<&[QValue]> { Some(self) }
}
impl QArg for QValue {
    fn q(&self) -> QValue { self.clone() }
    fn into_q(self) -> QValue { self }
    fn text(&self) -> String { let mut out = String::new(); show_value(self, &mut out); out }
    fn as_value(&self) -> Option<&QValue> { Some(self) }
    fn as_list(&self) -> Option<&[QValue]> { self.as_array().map(|a| a.as_slice()) }
    fn as_text(&self) -> Option<&str> { self.as_str() }
}
/* A run holds a duration the playbook writes as its number of seconds:
   so it shows, compares and goes into JSON, alone or inside a list. */
impl QArg for Duration {
    fn q(&self) -> QValue { num_value(self.as_secs_f64()) }
    fn text(&self) -> String { show_number(self.as_secs_f64()) }
}
impl QArg for () { fn q(&self) -> QValue { QValue::Null } }
impl<T: QArg + ?Sized> QArg for &T {
    fn q(&self) -> QValue { (**self).q() }
    fn text(&self) -> String { (**self).text() }
    fn as_value(&self) -> Option<&QValue> { (**self).as_value() }
    fn as_list(&self) -> Option<&[QValue]> { (**self).as_list() }
    fn as_text(&self) -> Option<&str> { (**self).as_text() }
}
/* Whole numbers without a fraction, zero without a sign, "NaN", "inf". */
fn show_number(x: f64) -> String { QORV_Num(x).to_string() }
fn q(x: impl QArg) -> QValue { x.into_q() }
/* A number inside a text, shown as show_number shows it, without a String
   of its own. */
struct QORV_Num(f64);
impl std::fmt::Display for QORV_Num {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        let x = self.0;
        if x == 0.0 { f.write_str("0") }
        else if x.is_infinite() { f.write_str(if x > 0.0 { "inf" } else { "-inf" }) }
        // A whole number below 2^53 is written as an integer: the same
        // digits, without the float formatter's search for them.
        else if x == x.trunc() && x.abs() < 9007199254740992.0 { write!(f, "{}", x as i64) }
        else { write!(f, "{}", x) }
    }
}
fn show_value(v: &QValue, out: &mut String) {
    match v {
        QValue::Null => out.push_str("null"),
        QValue::Bool(b) => out.push_str(if *b { "true" } else { "false" }),
        QValue::Number(x) => out.push_str(&show_number(*x)),
        QValue::String(s) => out.push_str(s),
        QValue::Array(items) => {
            out.push('[');
            for (i, item) in items.iter().enumerate() {
                if i > 0 { out.push_str(", "); }
                show_value(item, out);
            }
            out.push(']');
        }
        QValue::Object(_) => out.push_str("<object>"),
    }
}
fn q_text(x: impl QArg) -> String { x.into_text() }
fn q_num(x: impl QArg) -> f64 {
    with_q(&x, |v| match num_of(v) {
        Some(n) => n,
        None => panic!("type error: expected Number, got {}", q_debug(v)),
    })
}
/* A value as a run's type errors show it: Text("a"), Object({"k": Number(1.0)}). */
fn q_debug(v: &QValue) -> String {
    let mut out = String::new();
    debug_into(v, &mut out);
    out
}
fn debug_into(v: &QValue, out: &mut String) {
    use std::fmt::Write as _;
    match v {
        QValue::Null => out.push_str("Null"),
        QValue::Bool(b) => { let _ = write!(out, "Bool({})", b); }
        QValue::Number(n) => { let _ = write!(out, "Number({:?})", n); }
        QValue::String(s) => { let _ = write!(out, "Text({:?})", s.as_str()); }
        QValue::Array(items) => {
            out.push_str("List([");
            for (i, item) in items.iter().enumerate() {
                if i > 0 { out.push_str(", "); }
                debug_into(item, out);
            }
            out.push_str("])");
        }
        QValue::Object(o) => {
            out.push_str("Object({");
            for (i, (k, item)) in o.iter().enumerate() {
                if i > 0 { out.push_str(", "); }
                let _ = write!(out, "{:?}: ", &**k);
                debug_into(item, out);
            }
            out.push_str("})");
        }
    }
}
/* NaN is no zero: it is true, as in a run. */
fn q_truthy(x: impl QArg) -> bool {
    with_q(&x, |v| {
    match v {
        QValue::Null => false,
        QValue::Bool(b) => *b,
        QValue::Number(n) => *n != 0.0,
        QValue::String(s) => !s.is_empty(),
        QValue::Array(a) => !a.is_empty(),
        QValue::Object(o) => !o.is_empty(),
    }
    })
}
fn q_list(x: impl QArg) -> Vec<QValue> {
    match x.into_q() { QValue::Array(a) => a.into_vec(), _ => Vec::new() }
}
fn strings(items: Vec<String>) -> Vec<QValue> { items.into_iter().map(qstr).collect() }
fn obj(fields: impl IntoIterator<Item = (&'static str, QValue)>) -> QValue { QValue::Object(qv::Map::from_fields(fields)) }
/* An object literal whose names the generator sorted: its fields in the
   playbook's order (so they are worked out in that order), then `order`
   takes the one that holds for each name (the first), in the names' order. */
fn obj_sorted<const N: usize>(fields: [(&'static str, QValue); N]) -> QValue { QValue::Object(qv::Map::from_sorted(fields)) }
fn obj_ordered<const N: usize>(fields: [(&'static str, QValue); N], order: &[usize]) -> QValue {
    let mut slots = fields.map(Some);
    QValue::Object(qv::Map::from_sorted(order.iter().filter_map(|&i| slots[i].take())))
}
fn field(x: impl QArg, name: &str) -> QValue { with_q(&x, |v| v.get(name).cloned().unwrap_or(QValue::Null)) }
fn text_arg(x: impl QArg) -> String { match x.into_q() { QValue::String(s) => s.into_string(), _ => String::new() } }
/* text_arg read in place: no copy where the argument already holds a text. */
fn with_text<R>(x: &impl QArg, f: impl FnOnce(&str) -> R) -> R {
    if let Some(t) = x.as_text() { return f(t); }
    if x.as_value().is_some() { return f(""); }
    let v = x.q();
    f(v.as_str().unwrap_or(""))
}
/* Values of two kinds are never equal; numbers as IEEE numbers (NaN
   equals nothing). */
fn values_equal(a: &QValue, b: &QValue) -> bool { a == b }
fn op_eq(a: impl QArg, b: impl QArg) -> bool { with_q(&a, |x| with_q(&b, |y| values_equal(x, y))) }
fn kind_name(v: &QValue) -> &'static str {
    match v {
        QValue::Null => "Null",
        QValue::Bool(_) => "Bool",
        QValue::Number(_) => "Number",
        QValue::String(_) => "Text",
        QValue::Array(_) => "List",
        QValue::Object(_) => "Object",
    }
}
fn type_failure(op: &str, a: &QValue, b: &QValue) -> ! {
    panic!("type error: expected {}, got {} vs {}", op, kind_name(a), kind_name(b))
}
/* Numbers compare as numbers (true 1, false and null 0), texts byte by byte. */
fn op_cmp(a: impl QArg, b: impl QArg, op: &str) -> std::cmp::Ordering {
    let view = |v: &QValue| match v {
        QValue::Number(_) => num_of(v),
        QValue::Bool(b) => Some(if *b { 1.0 } else { 0.0 }),
        QValue::Null => Some(0.0),
        _ => None,
    };
    let (a, b) = (a.q(), b.q());
    match (view(&a), view(&b), &a, &b) {
        (Some(x), Some(y), _, _) => x.partial_cmp(&y).unwrap_or(std::cmp::Ordering::Equal),
        (_, _, QValue::String(x), QValue::String(y)) => x.as_bytes().cmp(y.as_bytes()),
        _ => type_failure(op, &a, &b),
    }
}
/* Numbers are read where they stand: no copy of an operand on the common path. */
fn arg_num(x: &impl QArg) -> Option<f64> { with_q(x, num_of) }
fn op_add(a: impl QArg, b: impl QArg) -> QValue {
    if let (Some(x), Some(y)) = (arg_num(&a), arg_num(&b)) { return num_value(x + y); }
    let (a, b) = (a.q(), b.q());
    match (a, b) {
        (QValue::String(x), y) => qstr(x.into_string() + &q_text(y)),
        (x, QValue::String(y)) => qstr(q_text(x) + &y),
        (x, y) => type_failure("add", &x, &y),
    }
}
fn op_nums(a: impl QArg, b: impl QArg, op: &str) -> (f64, f64) {
    if let (Some(x), Some(y)) = (arg_num(&a), arg_num(&b)) { return (x, y); }
    let (a, b) = (a.q(), b.q());
    match (a, b) {
        (x, y) => type_failure(op, &x, &y),
    }
}
fn op_sub(a: impl QArg, b: impl QArg) -> f64 { let (x, y) = op_nums(a, b, "sub"); x - y }
fn op_mul(a: impl QArg, b: impl QArg) -> f64 { let (x, y) = op_nums(a, b, "mul"); x * y }
fn op_div_any(a: impl QArg, b: impl QArg) -> f64 { let (x, y) = op_nums(a, b, "div"); op_div(x, y) }
fn op_div(a: f64, b: f64) -> f64 { if b == 0.0 { panic!("division by zero") } a / b }
fn untranslated(what: &str) -> QValue { panic!("no Rust translation for {}", what) }
fn target(action: &str, x: impl QArg) -> String {
    let v = x.q();
    if v.is_null() {
        let (module, verb) = action.split_once('.').unwrap_or((action, ""));
        panic!("{}", gr_no_target(module, verb))
    }
    q_text(v)
}
fn target_in(action: &str, role: QValue, every: &[QValue]) -> String {
    if every.iter().all(|v| v.is_null()) { let _ = target(action, ()); }
    if role.is_null() { String::new() } else { q_text(role) }
}
fn attempt(body: impl FnOnce()) -> Option<String> {
    let hook = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    let outcome = std::panic::catch_unwind(std::panic::AssertUnwindSafe(body));
    std::panic::set_hook(hook);
    match outcome {
        Ok(()) => None,
        // A stop is no failure, and a refusal of the gate ends the run: no catch takes either.
        Err(failure) if failure.is::<RunStop>() || failure.is::<GateRefusal>() => std::panic::resume_unwind(failure),
        Err(failure) => Some(panic_text(&failure)),
    }
}
/* `stop` ends the run: the check returns, and a caller running the checks
   in turn asks run_stopped before the next one. From inside a define the
   stop unwinds to its check (run_check). */
pub struct RunStop;
thread_local! {
    static RUN_STOPPED: std::cell::Cell<bool> = const { std::cell::Cell::new(false) };
    static KEPT: RefCell<HashMap<String, QValue>> = RefCell::new(HashMap::new());
}
fn run_stop() { RUN_STOPPED.with(|s| s.set(true)); }
fn run_stop_unwind() -> ! { run_stop(); std::panic::resume_unwind(Box::new(RunStop)) }
fn run_stopped() -> bool { RUN_STOPPED.with(|s| s.get()) }
fn run_check(body: impl FnOnce()) {
    if let Err(failure) = std::panic::catch_unwind(std::panic::AssertUnwindSafe(body)) {
        if !failure.is::<RunStop>() { std::panic::resume_unwind(failure) }
    }
}
/* What `keep` holds lives as long as the run, seen by every check and define. */
fn keep_get(name: &str) -> QValue { KEPT.with(|k| k.borrow().get(name).cloned().unwrap_or(QValue::Null)) }
fn keep_set(name: &str, value: impl QArg) { let v = value.q(); KEPT.with(|k| k.borrow_mut().insert(name.to_string(), v)); }
/* A value of the prelude's own kind (a mail client, a browser, a canvas, ...)
   is kept here while the playbook holds it as a handle, an object naming its
   place; a call lends it out, or takes it back for good. */
thread_local! {
    static HANDLES: RefCell<Vec<Rc<RefCell<Option<Box<dyn std::any::Any>>>>>> = RefCell::new(Vec::new());
}
fn handle_new<T: 'static>(value: T) -> QValue {
    let place = HANDLES.with(|h| {
        let mut h = h.borrow_mut();
        h.push(Rc::new(RefCell::new(Some(Box::new(value) as Box<dyn std::any::Any>))));
        h.len() - 1
    });
    obj(vec![("handle", q(place as f64))])
}
fn handle_cell(x: impl QArg) -> Rc<RefCell<Option<Box<dyn std::any::Any>>>> {
    let v = x.q();
    let place = v.get("handle").and_then(|n| n.as_f64());
    match place.and_then(|p| HANDLES.with(|h| h.borrow().get(p as usize).cloned())) {
        Some(cell) => cell,
        None => panic!("type error: expected a handle, got {}", q_text(v)),
    }
}
fn handle_mut<T: 'static>(cell: &Rc<RefCell<Option<Box<dyn std::any::Any>>>>) -> RefMut<'_, T> {
    RefMut::map(cell.borrow_mut(), |held| match held.as_mut().and_then(|b| b.downcast_mut::<T>()) {
        Some(value) => value,
        None => panic!("type error: expected a handle of {}", std::any::type_name::<T>()),
    })
}
fn handle_take<T: 'static>(x: impl QArg) -> T {
    let held = handle_cell(x).borrow_mut().take();
    match held.map(|b| b.downcast::<T>()) {
        Some(Ok(value)) => *value,
        _ => panic!("type error: expected a handle of {}", std::any::type_name::<T>()),
    }
}
/* A new run: nothing kept, not stopped. */
fn run_reset() { RUN_STOPPED.with(|s| s.set(false)); KEPT.with(|k| k.borrow_mut().clear()); }
fn qorv_args() -> Vec<QValue> { std::env::args().skip(1).map(qstr).collect() }
fn len(x: impl QArg) -> f64 {
    if let Some(l) = x.as_list() { return l.len() as f64; }
    with_q(&x, |v| match v {
        QValue::String(s) => s.chars().count() as f64,
        QValue::Array(a) => a.len() as f64,
        _ => 0.0,
    })
}
fn upper(x: impl QArg) -> String { text_arg(x).to_uppercase() }
fn lower(x: impl QArg) -> String { text_arg(x).to_lowercase() }
fn trim(x: impl QArg) -> String { text_arg(x).trim().to_string() }
fn contains(x: impl QArg, part: impl QArg) -> bool { text_arg(x).contains(text_arg(part).as_str()) }
fn starts_with(x: impl QArg, part: impl QArg) -> bool { text_arg(x).starts_with(text_arg(part).as_str()) }
fn ends_with(x: impl QArg, part: impl QArg) -> bool { text_arg(x).ends_with(text_arg(part).as_str()) }
fn replace(x: impl QArg, from: impl QArg, to: impl QArg) -> String {
    /* An empty pattern matches around every character, as in a run. */
    text_arg(x).replace(text_arg(from).as_str(), text_arg(to).as_str())
}
fn split(x: impl QArg, sep: impl QArg) -> Vec<QValue> {
    let (x, sep) = (text_arg(x), text_arg(sep));
    if sep.is_empty() { return x.chars().map(|c| qstr(c.to_string())).collect(); }
    x.split(sep.as_str()).map(|p| qstr(p.to_string())).collect()
}
fn join(x: impl QArg, sep: impl QArg) -> String {
    let sep = text_arg(sep);
    q_list(x).iter().map(q_text).collect::<Vec<_>>().join(sep.as_str())
}
/* A number, or a text that is one whole decimal literal (inf and nan too). */
fn number_arg(x: impl QArg) -> f64 {
    with_q(&x, |v| match v {
        QValue::String(s) => s.parse::<f64>().unwrap_or(0.0),
        _ => num_of(v).unwrap_or(0.0),
    })
}
fn abs(x: impl QArg) -> f64 { number_arg(x).abs() }
fn min(a: impl QArg, b: impl QArg) -> f64 { number_arg(a).min(number_arg(b)) }
fn max(a: impl QArg, b: impl QArg) -> f64 { number_arg(a).max(number_arg(b)) }
fn round(x: impl QArg) -> f64 { number_arg(x).round() }
fn floor(x: impl QArg) -> f64 { number_arg(x).floor() }
fn ceil(x: impl QArg) -> f64 { number_arg(x).ceil() }
fn trunc(x: impl QArg) -> f64 { number_arg(x).trunc() }
fn sqrt(x: impl QArg) -> f64 { number_arg(x).sqrt() }
fn pow(x: impl QArg, y: impl QArg) -> f64 { number_arg(x).powf(number_arg(y)) }
fn clamp(x: impl QArg, lo: impl QArg, hi: impl QArg) -> f64 {
    let (x, lo, hi) = (number_arg(x), number_arg(lo), number_arg(hi));
    if lo > hi { return x; }  // bounds in the wrong order: x unchanged
    if x < lo { lo } else if x > hi { hi } else { x }
}
fn append(x: impl QArg, item: impl QArg) -> Vec<QValue> { let mut l = q_list(x); l.push(item.into_q()); l }
fn first(x: impl QArg) -> QValue {
    match x.as_list() { Some(l) => l.first().cloned(), None => q_list(x).into_iter().next() }.unwrap_or(QValue::Null)
}
fn last(x: impl QArg) -> QValue {
    match x.as_list() { Some(l) => l.last().cloned(), None => q_list(x).pop() }.unwrap_or(QValue::Null)
}
fn sort(x: impl QArg) -> Vec<QValue> {
    let mut l = q_list(x);
    let rank = |v: &QValue| if num_of(v).is_some() { 0 } else { match v { QValue::String(_) => 1, QValue::Bool(_) => 2, _ => 3 } };
    l.sort_by(|a, b| rank(a).cmp(&rank(b)).then_with(|| match (a, b) {
        (QValue::String(x), QValue::String(y)) => x.cmp(y),
        (QValue::Bool(x), QValue::Bool(y)) => x.cmp(y),
        // Not-a-number after every number, as in a run (a total order, so
        // the sort stays stable).
        _ => match (num_of(a), num_of(b)) {
            (Some(x), Some(y)) => match (x.is_nan(), y.is_nan()) {
                (false, false) => x.partial_cmp(&y).unwrap_or(std::cmp::Ordering::Equal),
                (a_nan, b_nan) => a_nan.cmp(&b_nan),
            },
            _ => std::cmp::Ordering::Equal,
        },
    }));
    l
}
fn unique(x: impl QArg) -> Vec<QValue> {
    let mut out: Vec<QValue> = Vec::new();
    for v in q_list(x) { if !out.iter().any(|o| values_equal(o, &v)) { out.push(v); } }
    out
}
fn map_new() -> QValue { QValue::Object(qv::Map::new()) }
fn map_put(m: impl QArg, key: impl QArg, value: impl QArg) -> QValue {
    let mut m = m.into_q();
    if let Some(o) = m.as_object_mut() { o.insert(q_text(key), value.into_q()); }
    m
}
/* An object, not a number that stands as one. */
fn obj_view(v: &QValue) -> Option<&qv::Map> {
    if num_of(v).is_some() { None } else { v.as_object() }
}
fn map_get(m: impl QArg, key: impl QArg) -> QValue {
    let key = q_text(key);
    with_q(&m, |v| obj_view(v).and_then(|o| o.get(&key)).cloned().unwrap_or(QValue::Null))
}
fn map_remove(m: impl QArg, key: impl QArg) -> QValue {
    let mut m = m.q();
    if let Some(o) = m.as_object_mut() { o.remove(&q_text(key)); }
    m
}
fn map_contains_key(m: impl QArg, key: impl QArg) -> bool {
    let key = q_text(key);
    with_q(&m, |v| obj_view(v).map(|o| o.contains_key(&key)).unwrap_or(false))
}
fn map_keys(m: impl QArg) -> Vec<QValue> { with_q(&m, |v| obj_view(v).map(|o| o.keys().map(|k| qstr(k.to_string())).collect()).unwrap_or_default()) }
fn map_values(m: impl QArg) -> Vec<QValue> { with_q(&m, |v| obj_view(v).map(|o| o.values().cloned().collect()).unwrap_or_default()) }
fn map_len(m: impl QArg) -> f64 { with_q(&m, |v| obj_view(v).map(|o| o.len() as f64).unwrap_or(0.0)) }
fn is_valid_ip(x: impl QArg) -> bool { text_arg(x).parse::<IpAddr>().is_ok() }
fn is_internal_ip(x: impl QArg) -> bool {
    match text_arg(x).parse::<IpAddr>() {
        Ok(IpAddr::V4(a)) => a.is_private() || a.is_loopback() || a.is_link_local(),
        Ok(IpAddr::V6(a)) => a.is_loopback() || (a.segments()[0] & 0xfe00) == 0xfc00,
        Err(_) => false,
    }
}
fn is_valid_cidr(x: impl QArg) -> bool {
    let t = text_arg(x);
    match t.split_once('/') {
        Some((ip, bits)) => match (ip.parse::<IpAddr>(), bits.parse::<u8>()) {
            (Ok(IpAddr::V4(_)), Ok(b)) => b <= 32,
            (Ok(IpAddr::V6(_)), Ok(b)) => b <= 128,
            _ => false,
        },
        None => false,
    }
}
fn is_valid_email(x: impl QArg) -> bool {
    let t = text_arg(x);
    match t.split_once('@') { Some((u, d)) => !u.is_empty() && d.contains('.') && !d.starts_with('.') && !d.ends_with('.'), None => false }
}
/* Milliseconds since the epoch, as a run counts them. */
fn now() -> f64 { std::time::SystemTime::now().duration_since(std::time::UNIX_EPOCH).map(|d| d.as_millis() as f64).unwrap_or(0.0) }
fn timestamp() -> f64 { now() }
fn thread_id_text() -> String { format!("{:?}", std::thread::current().id()) }
fn sleep_secs(secs: f64) { if secs.is_finite() && secs > 0.0 { std::thread::sleep(Duration::from_secs_f64(secs)) } }
fn repeat(x: impl QArg, n: impl QArg) -> String { text_arg(x).repeat(number_arg(n).max(0.0) as usize) }

// Builtins as the run gives them
/* Every builtin of the text, list, map, math, time, codec, hash, regex,
   option and validation families with the meaning `qorv run` gives it: the
   same arguments rules (a text argument that is not a text reads as "", a
   number as 0 unless it is a numeric text, an object as an empty one), the
   same results and the same answers for what cannot be done. Regular
   expressions are the regex crate's (the run's syntax is the same family,
   linear time, Unicode \d \w \s); SHA-256 is sha2's; UUIDs are uuid's. */
fn num_rule(v: &QValue) -> f64 {
    match v {
        QValue::String(s) => num_text(s),
        _ => num_of(v).unwrap_or(0.0),
    }
}
/* Rust's reading is the run's: sign, digits with a point on either side,
   exponent, inf, infinity and nan in any case; the whole text or 0. */
fn num_text(s: &str) -> f64 { s.parse::<f64>().unwrap_or(0.0) }
/* The number rule keeps what a value cannot: a not-a-number or an infinity
   passed straight from a number. */
pub trait QNumArg: QArg { fn qn(&self) -> f64 { num_rule(&self.q()) } }
impl QNumArg for f64 { fn qn(&self) -> f64 { *self } }
impl QNumArg for Duration { fn qn(&self) -> f64 { self.as_secs_f64() } }
impl QNumArg for bool {}
impl QNumArg for str {}
impl QNumArg for String {}
impl QNumArg for Vec<QValue> {}
impl QNumArg for QValue {}
impl QNumArg for () {}
impl<T: QNumArg + ?Sized> QNumArg for &T { fn qn(&self) -> f64 { (**self).qn() } }
fn obj_rule(v: QValue) -> qv::Map {
    if num_of(&v).is_some() { return qv::Map::new(); }
    match v { QValue::Object(o) => o, _ => qv::Map::new() }
}
fn kind_is(v: &QValue, kind: &str) -> bool {
    matches!(v.get("kind"), Some(QValue::String(k)) if k.as_str() == kind) && v.is_object()
}
fn text_list(items: Vec<String>) -> Vec<QValue> { items.into_iter().map(qstr).collect() }
fn filter(x: impl QArg, _f: impl QArg) -> Vec<QValue> { q_list(x) }
fn map(x: impl QArg, _f: impl QArg) -> Vec<QValue> { q_list(x) }
fn titlecase(x: impl QArg) -> String {
    let mut out = String::new();
    let mut start = true;
    for c in text_arg(x).chars() {
        if c.is_alphanumeric() {
            if start { out.extend(c.to_uppercase()); } else { out.push(c); }
            start = false;
        } else {
            out.push(c);
            start = true;
        }
    }
    out
}
fn slug(x: impl QArg) -> String {
    let mut out = String::new();
    let mut hyphen = false;
    for c in text_arg(x).to_lowercase().chars() {
        if c.is_ascii_lowercase() || c.is_ascii_digit() { out.push(c); hyphen = false; }
        else if c == '-' || c == '_' || c.is_whitespace() { if !hyphen { out.push('-'); } hyphen = true; }
    }
    out.trim_matches('-').to_string()
}
fn levenshtein(a: impl QArg, b: impl QArg) -> f64 {
    let (x, y): (Vec<char>, Vec<char>) = (text_arg(a).chars().collect(), text_arg(b).chars().collect());
    if x.is_empty() { return y.len() as f64; }
    if y.is_empty() { return x.len() as f64; }
    let mut prev: Vec<usize> = (0..=y.len()).collect();
    let mut cur = vec![0usize; y.len() + 1];
    for i in 1..=x.len() {
        cur[0] = i;
        for j in 1..=y.len() {
            cur[j] = (prev[j] + 1).min(cur[j - 1] + 1).min(prev[j - 1] + usize::from(x[i - 1] != y[j - 1]));
        }
        std::mem::swap(&mut prev, &mut cur);
    }
    prev[y.len()] as f64
}
fn sha256(x: impl QArg) -> String {
    use sha2::Digest;
    sha2::Sha256::digest(text_arg(x).as_bytes()).iter().map(|b| format!("{:02x}", b)).collect()
}
fn mask_secret(x: impl QArg) -> String { if text_arg(x).is_empty() { String::new() } else { "****".to_string() } }
fn entropy(x: impl QArg) -> f64 {
    let t = text_arg(x);
    if t.is_empty() { return 0.0; }
    let mut counts = [0usize; 256];
    for b in t.bytes() { counts[b as usize] += 1; }
    let n = t.len() as f64;
    let mut h = 0.0;
    for c in counts.iter().filter(|c| **c > 0) { let p = *c as f64 / n; h -= p * p.log2(); }
    h
}

/* Options and results are objects with a "kind" entry. */
fn option_some(v: impl QArg) -> QValue { obj(vec![("kind", q("some")), ("value", v.q())]) }
fn option_none() -> QValue { obj(vec![("kind", q("none"))]) }
fn result_ok(v: impl QArg) -> QValue { obj(vec![("kind", q("ok")), ("value", v.q())]) }
fn result_err(v: impl QArg) -> QValue { obj(vec![("kind", q("err")), ("value", v.q())]) }
fn is_some(v: impl QArg) -> bool { kind_is(&v.q(), "some") }
fn is_none(v: impl QArg) -> bool { kind_is(&v.q(), "none") }
fn is_ok(v: impl QArg) -> bool { kind_is(&v.q(), "ok") }
fn is_err(v: impl QArg) -> bool { kind_is(&v.q(), "err") }
fn unwrap_or(v: impl QArg, default: impl QArg) -> QValue {
    let v = v.q();
    if kind_is(&v, "some") { return v.get("value").cloned().unwrap_or(QValue::Null); }
    default.q()
}

/* Maps are objects; every result is a new one. */
fn map_items(m: impl QArg) -> Vec<QValue> {
    obj_rule(m.q()).into_iter().map(|(k, v)| QValue::Array(vec![qstr(k), v].into())).collect()
}
fn map_clear(_m: impl QArg) -> QValue { map_new() }
fn map_extend(a: impl QArg, b: impl QArg) -> QValue {
    let mut out = obj_rule(a.q());
    for (k, v) in obj_rule(b.q()) { out.insert(k, v); }
    QValue::Object(out)
}

/* Regular expressions. A pattern the run rejects gives a fixed answer:
   no match, the text unchanged, or the text as the one piece. */
/* The compiled program is shared, not cloned: a clone of a Regex sets up
   its matching state again at its first search. */
fn regex_compile(pattern: &str) -> Option<Rc<regex::Regex>> {
    thread_local! { static CACHE: RefCell<HashMap<String, Option<Rc<regex::Regex>>>> = RefCell::new(HashMap::new()); }
    if let Some(hit) = CACHE.with(|c| c.borrow().get(pattern).cloned()) { return hit; }
    /* The run's syntax: (?<name>...) groups, no \Q \E \C, no class set operations. */
    let mut p = String::with_capacity(pattern.len());
    let mut chars = pattern.chars().peekable();
    let mut depth = 0usize;
    let mut ok = true;
    while let Some(c) = chars.next() {
        if c == '\\' {
            match chars.next() {
                Some('Q') | Some('E') | Some('C') => { ok = false; break; }
                /* Any punctuation may be escaped in the run's syntax; here only the meta characters. */
                Some(e) if e.is_ascii_punctuation() && !"\\.+*?()|[]{}^$#&-~".contains(e) => p.push_str(&format!("\\x{{{:X}}}", e as u32)),
                Some(e) => { p.push('\\'); p.push(e); }
                None => p.push('\\'),
            }
            continue;
        }
        if depth > 0 {
            if (c == '&' || c == '-' || c == '~') && chars.peek() == Some(&c) { p.push('\\'); p.push(c); continue; }
            if c == '[' {
                /* A [:name:] class stands whole; any other [ is a literal one. */
                if chars.peek() == Some(&':') {
                    let rest: String = chars.clone().collect();
                    if let Some(end) = rest.find(":]") {
                        p.push('[');
                        p.push_str(&rest[..end + 2]);
                        for _ in rest[..end + 2].chars() { chars.next(); }
                        continue;
                    }
                }
                p.push('\\'); p.push(c); continue;
            }
            if c == ']' { depth -= 1; }
            p.push(c);
            continue;
        }
        if c == '[' {
            depth = 1;
            p.push(c);
            if chars.peek() == Some(&'^') { p.push(chars.next().unwrap_or('^')); }
            if chars.peek() == Some(&']') { chars.next(); p.push_str("\\]"); }
            continue;
        }
        if c == '{' && !regex_counted(chars.clone()) { p.push_str("\\{"); continue; }
        if c == '(' {
            let rest: String = chars.clone().take(3).collect();
            if rest.starts_with("?<") && !rest.starts_with("?<=") && !rest.starts_with("?<!") {
                chars.next(); chars.next();
                p.push_str("(?P<");
                continue;
            }
        }
        p.push(c);
    }
    let compiled = if ok { regex::Regex::new(&p).ok().map(Rc::new) } else { None };
    CACHE.with(|c| {
        let mut c = c.borrow_mut();
        if c.len() >= 64 { c.clear(); }
        c.insert(pattern.to_string(), compiled.clone());
    });
    compiled
}
/* A counted repetition {n}, {n,} or {n,m} follows; any other brace is a literal one. */
fn regex_counted(rest: std::iter::Peekable<std::str::Chars>) -> bool {
    let body: String = rest.take_while(|c| *c != '}').collect();
    let mut parts = body.splitn(2, ',');
    let lo = parts.next().unwrap_or("");
    let digits = |t: &str| !t.is_empty() && t.bytes().all(|b| b.is_ascii_digit());
    digits(lo) && parts.next().map(|hi| hi.is_empty() || digits(hi)).unwrap_or(true)
}
/* Successive matches left to right; an empty match where the last one
   ended is skipped by trying again one character on. */
fn regex_each(re: &regex::Regex, text: &str, mut f: impl FnMut(&regex::CaptureLocations) -> bool) {
    let mut locs = re.capture_locations();
    let mut pos = 0usize;
    let mut last_end: Option<usize> = None;
    while pos <= text.len() {
        let Some(m) = re.read_captures_at(&mut locs, text, pos) else { return };
        if m.start() == m.end() && last_end == Some(m.end()) {
            if pos >= text.len() { return; }
            pos += text[pos..].chars().next().map(|c| c.len_utf8()).unwrap_or(1);
            continue;
        }
        let end = m.end();
        if !f(&locs) { return; }
        pos = end;
        last_end = Some(end);
    }
}
fn regex_whole(text: &str, locs: &regex::CaptureLocations) -> QValue {
    locs.get(0).map(|(a, b)| q(&text[a..b])).unwrap_or(QValue::Null)
}
fn regex_groups(text: &str, locs: &regex::CaptureLocations) -> Vec<QValue> {
    (1..locs.len()).filter_map(|i| locs.get(i)).map(|(a, b)| q(&text[a..b])).collect()
}
fn regex_is_match(text: impl QArg, pattern: impl QArg) -> bool {
    with_text(&pattern, regex_compile).map(|re| with_text(&text, |t| re.is_match(t))).unwrap_or(false)
}
fn regex_find(text: impl QArg, pattern: impl QArg) -> QValue {
    let (text, Some(re)) = (text_arg(text), regex_compile(&text_arg(pattern))) else { return QValue::Null };
    let mut out = QValue::Null;
    regex_each(&re, &text, |c| { out = regex_whole(&text, c); false });
    out
}
fn regex_find_all(text: impl QArg, pattern: impl QArg) -> Vec<QValue> {
    let (text, Some(re)) = (text_arg(text), regex_compile(&text_arg(pattern))) else { return Vec::new() };
    let mut out = Vec::new();
    regex_each(&re, &text, |c| { out.push(regex_whole(&text, c)); true });
    out
}
fn regex_captures(text: impl QArg, pattern: impl QArg) -> Vec<QValue> {
    let (text, Some(re)) = (text_arg(text), regex_compile(&text_arg(pattern))) else { return Vec::new() };
    let mut out = Vec::new();
    regex_each(&re, &text, |c| { out = regex_groups(&text, c); false });
    out
}
fn regex_captures_all(text: impl QArg, pattern: impl QArg) -> Vec<QValue> {
    let (text, Some(re)) = (text_arg(text), regex_compile(&text_arg(pattern))) else { return Vec::new() };
    let mut out = Vec::new();
    regex_each(&re, &text, |c| { out.push(QValue::Array(regex_groups(&text, c).into())); true });
    out
}
/* $1, ${1}, $name, ${name} and $$; a reference to no group inserts nothing. */
fn regex_expand(re: &regex::Regex, text: &str, locs: &regex::CaptureLocations, rep: &str, out: &mut String) {
    let mut rest = rep;
    while let Some(at) = rest.find('$') {
        out.push_str(&rest[..at]);
        rest = &rest[at..];
        if rest.starts_with("$$") { out.push('$'); rest = &rest[2..]; continue; }
        let (name, used) = if rest.starts_with("${") {
            match rest[2..].find('}') { Some(close) => (&rest[2..2 + close], close + 3), None => ("", 0) }
        } else {
            let n = rest[1..].bytes().take_while(|b| b.is_ascii_alphanumeric() || *b == b'_').count();
            if n > 0 { (&rest[1..1 + n], n + 1) } else { ("", 0) }
        };
        if used == 0 { out.push('$'); rest = &rest[1..]; continue; }
        let group = if !name.is_empty() && name.bytes().all(|b| b.is_ascii_digit()) {
            name.parse::<usize>().ok().filter(|n| *n < re.captures_len())
        } else {
            re.capture_names().position(|n| n == Some(name))
        };
        if let Some((a, b)) = group.and_then(|g| locs.get(g)) { out.push_str(&text[a..b]); }
        rest = &rest[used..];
    }
    out.push_str(rest);
}
fn regex_replace_n(text: String, pattern: String, rep: String, all: bool) -> String {
    let Some(re) = regex_compile(&pattern) else { return text };
    let mut out = String::with_capacity(text.len());
    let mut copied = 0usize;
    regex_each(&re, &text, |c| {
        let (start, end) = c.get(0).unwrap_or((copied, copied));
        out.push_str(&text[copied..start]);
        regex_expand(&re, &text, c, &rep, &mut out);
        copied = end;
        all
    });
    out.push_str(&text[copied..]);
    out
}
fn regex_replace(text: impl QArg, pattern: impl QArg, rep: impl QArg) -> String { regex_replace_n(text_arg(text), text_arg(pattern), text_arg(rep), false) }
fn regex_replace_all(text: impl QArg, pattern: impl QArg, rep: impl QArg) -> String { regex_replace_n(text_arg(text), text_arg(pattern), text_arg(rep), true) }
fn regex_split(text: impl QArg, pattern: impl QArg) -> Vec<QValue> {
    let text = text_arg(text);
    let Some(re) = regex_compile(&text_arg(pattern)) else { return vec![qstr(text)] };
    let mut out = Vec::new();
    let mut piece = 0usize;
    regex_each(&re, &text, |c| {
        let (start, end) = c.get(0).unwrap_or((piece, piece));
        out.push(q(&text[piece..start]));
        piece = end;
        true
    });
    out.push(q(&text[piece..]));
    out
}
fn regex_escape(x: impl QArg) -> String {
    let mut out = String::new();
    for c in text_arg(x).chars() {
        if "\\.+*?()|[]{}^$#&-~".contains(c) { out.push('\\'); }
        out.push(c);
    }
    out
}
fn glob_is_match(text: impl QArg, pattern: impl QArg) -> bool {
    let mut re = String::from("^");
    for c in text_arg(pattern).chars() {
        match c {
            '*' => re.push_str(".*"),
            '?' => re.push('.'),
            '$' | '(' | ')' | '+' | '.' | '[' | '\\' | ']' | '^' | '{' | '|' | '}' => { re.push('\\'); re.push(c); }
            _ => re.push(c),
        }
    }
    re.push('$');
    regex_is_match(text, re)
}

/* Math: every argument by the number rule. */
fn fract(x: impl QNumArg) -> f64 { let x = x.qn(); x - x.trunc() }
fn cbrt(x: impl QNumArg) -> f64 { x.qn().cbrt() }
fn powi(a: impl QNumArg, n: impl QNumArg) -> f64 {
    let (a, n) = (a.qn(), n.qn());
    let n = if n.is_nan() { 0 } else { n.trunc().clamp(i32::MIN as f64, i32::MAX as f64) as i32 };
    let (mut base, mut e, mut acc) = (a, n.unsigned_abs(), 1.0f64);
    while e > 0 {
        if e & 1 == 1 { acc *= base; }
        base *= base;
        e >>= 1;
    }
    if n < 0 { 1.0 / acc } else { acc }
}
fn exp(x: impl QNumArg) -> f64 { x.qn().exp() }
fn ln(x: impl QNumArg) -> f64 { x.qn().ln() }
fn log2(x: impl QNumArg) -> f64 { x.qn().log2() }
fn log10(x: impl QNumArg) -> f64 { x.qn().log10() }
fn sin(x: impl QNumArg) -> f64 { x.qn().sin() }
fn cos(x: impl QNumArg) -> f64 { x.qn().cos() }
fn tan(x: impl QNumArg) -> f64 { x.qn().tan() }
fn asin(x: impl QNumArg) -> f64 { x.qn().asin() }
fn acos(x: impl QNumArg) -> f64 { x.qn().acos() }
fn atan(x: impl QNumArg) -> f64 { x.qn().atan() }
fn atan2(a: impl QNumArg, b: impl QNumArg) -> f64 { a.qn().atan2(b.qn()) }
fn sinh(x: impl QNumArg) -> f64 { x.qn().sinh() }
fn cosh(x: impl QNumArg) -> f64 { x.qn().cosh() }
fn tanh(x: impl QNumArg) -> f64 { x.qn().tanh() }
fn hypot(a: impl QNumArg, b: impl QNumArg) -> f64 { a.qn().hypot(b.qn()) }
fn signum(x: impl QNumArg) -> f64 { x.qn().signum() }
fn is_nan(x: impl QNumArg) -> bool { x.qn().is_nan() }
fn is_infinite(x: impl QNumArg) -> bool { x.qn().is_infinite() }
fn lerp(a: impl QNumArg, b: impl QNumArg, t: impl QNumArg) -> f64 {
    let (a, b, t) = (a.qn(), b.qn(), t.qn());
    (b - a) * t + a
}

/* Random values: one SplitMix64 generator per thread, as in the run, so a
   `seed` gives the same draws here as there. */
thread_local! { static QRNG: std::cell::Cell<Option<u64>> = std::cell::Cell::new(None); }
fn rng_next() -> u64 {
    QRNG.with(|s| {
        let state = s.get().unwrap_or_else(|| {
            let b = uuid::Uuid::new_v4();
            u64::from_le_bytes(b.as_bytes()[..8].try_into().unwrap_or([0; 8]))
        });
        let state = state.wrapping_add(0x9E3779B97F4A7C15);
        s.set(Some(state));
        let mut z = state;
        z = (z ^ (z >> 30)).wrapping_mul(0xBF58476D1CE4E5B9);
        z = (z ^ (z >> 27)).wrapping_mul(0x94D049BB133111EB);
        z ^ (z >> 31)
    })
}
fn rng_below(n: u64) -> u64 {
    /* Uniform in [0, n) without modulo bias (multiply and reject). */
    if n == 0 { return 0; }
    let mut m = (rng_next() as u128) * (n as u128);
    if (m as u64) < n {
        let threshold = n.wrapping_neg() % n;
        while (m as u64) < threshold { m = (rng_next() as u128) * (n as u128); }
    }
    (m >> 64) as u64
}
fn int() -> f64 { (rng_next() >> 1) as f64 }
fn float() -> f64 { (rng_next() >> 11) as f64 * (1.0 / (1u64 << 53) as f64) }
fn bool() -> bool { (rng_next() >> 63) != 0 }
fn range(a: impl QNumArg, b: impl QNumArg) -> f64 {
    let floor = |x: f64| if x.is_nan() { 0i64 } else { x.floor() as i64 };
    let (x, y) = (floor(a.qn()), floor(b.qn()));
    let (lo, hi) = (x.min(y), x.max(y));
    if lo == hi { return lo as f64; }
    let span = (hi as u64).wrapping_sub(lo as u64);
    let offset = if span == u64::MAX { rng_next() } else { rng_below(span + 1) };
    ((lo as u64).wrapping_add(offset) as i64) as f64
}
fn bytes(n: impl QNumArg) -> String {
    let n = n.qn();
    if !(n >= 1.0) || n.is_infinite() { return String::new(); }
    let k = (n as u64).min(1 << 20) as usize;
    let mut out = String::with_capacity(2 * k);
    let mut i = 0;
    while i < k {
        let mut r = rng_next();
        for _ in i..(i + 8).min(k) { out.push_str(&format!("{:02x}", r & 0xFF)); r >>= 8; }
        i += 8;
    }
    out
}
fn seed(x: impl QNumArg) -> QValue {
    let x = x.qn();
    let s = if x.is_finite() && x > 0.0 { x as u64 } else { 0 };
    QRNG.with(|c| c.set(Some(s)));
    QValue::Null
}
fn uuid() -> String { uuid::Uuid::new_v4().hyphenated().to_string() }
fn uuid_v7() -> String {
    let mut b = *uuid::Uuid::new_v4().as_bytes();
    let ms = now_ms() as u64;
    for i in 0..6 { b[i] = (ms >> (8 * (5 - i))) as u8; }
    b[6] = 0x70 | (b[6] & 0x0F);
    uuid::Uuid::from_bytes(b).hyphenated().to_string()
}
fn snowflake() -> String {
    static SEQ: AtomicUsize = AtomicUsize::new(0);
    let seq = (SEQ.fetch_add(1, Ordering::Relaxed) & 0xFFF) as u64;
    (((now_ms() as u64) << 12) | seq).to_string()
}
fn choose(x: impl QArg) -> QValue {
    let l = q_list(x);
    if l.is_empty() { return QValue::Null; }
    l[rng_below(l.len() as u64) as usize].clone()
}
fn shuffle(x: impl QArg) -> Vec<QValue> {
    let mut l = q_list(x);
    for i in (2..=l.len()).rev() { let j = rng_below(i as u64) as usize; l.swap(i - 1, j); }
    l
}

/* Time: milliseconds since 1970 in UTC, the proleptic Gregorian calendar. */
fn now_ms() -> f64 {
    std::time::SystemTime::now().duration_since(std::time::UNIX_EPOCH).map(|d| d.as_millis() as f64).unwrap_or(0.0)
}
fn days_from_civil(y: i64, m: i64, d: i64) -> i64 {
    let (y, mi) = if m <= 2 { (y - 1, m + 9) } else { (y, m - 3) };
    let era = y.div_euclid(400);
    let yoe = y - 400 * era;
    let doy = (153 * mi + 2).div_euclid(5) + d - 1;
    let doe = 365 * yoe + yoe.div_euclid(4) - yoe.div_euclid(100) + doy;
    146097 * era + doe - 719468
}
fn civil_from_days(z: u64) -> (u64, u64, u64) {
    let z = z + 719468;
    let era = z / 146097;
    let doe = z - 146097 * era;
    let yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    let doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    let mp = (5 * doy + 2) / 153;
    let d = doy - (153 * mp + 2) / 5 + 1;
    let m = if mp < 10 { mp + 3 } else { mp - 9 };
    (yoe + 400 * era + u64::from(m <= 2), m, d)
}
fn today() -> String {
    let (y, m, d) = civil_from_days((now_ms() / 1000.0) as u64 / 86400);
    format!("{:04}-{:02}-{:02}", y, m, d)
}
fn elapsed(a: impl QNumArg, b: impl QNumArg) -> f64 { (b.qn() - a.qn()).abs() / 1000.0 }
fn format_time(ms: impl QNumArg, format: impl QArg) -> String {
    let ms = ms.qn();
    let secs = if ms.is_nan() || ms < 0.0 { 0 } else { (ms / 1000.0) as u64 };
    let (days, sod) = (secs / 86400, secs % 86400);
    let (y, mo, d) = civil_from_days(days);
    text_arg(format)
        .replace("%Y", &format!("{:04}", y))
        .replace("%m", &format!("{:02}", mo))
        .replace("%d", &format!("{:02}", d))
        .replace("%H", &format!("{:02}", sod / 3600))
        .replace("%M", &format!("{:02}", sod % 3600 / 60))
        .replace("%S", &format!("{:02}", sod % 60))
}
fn time_fields(text: &str, sep: char) -> Option<Vec<u64>> {
    let parts: Vec<&str> = text.split(sep).collect();
    if parts.len() != 3 { return None; }
    parts.iter().map(|p| {
        let digits = p.strip_prefix('+').unwrap_or(p);
        if digits.is_empty() || !digits.bytes().all(|b| b.is_ascii_digit()) { return None; }
        digits.parse::<u64>().ok().filter(|v| *v <= u32::MAX as u64)
    }).collect()
}
fn time_parse(x: impl QArg) -> f64 {
    let t = text_arg(x);
    let at = t.find('T');
    let date = &t[..at.unwrap_or(t.len())];
    let ymd = time_fields(date, '-');
    if at.is_none() && ymd.is_none() { return 0.0; }
    let day = ymd.map(|f| days_from_civil(f[0] as i64, f[1] as i64, f[2] as i64)).unwrap_or(0) as i128;
    let mut tod: i128 = 0;
    if let Some(at) = at {
        let time = &t[at + 1..];
        let plain = time_fields(time, ':').map(|f| ((f[0] * 3600 + f[1] * 60 + f[2]) * 1000) as i64);
        let read = if plain.is_none() && rfc3339_date(date) { rfc3339_time(time) } else { plain };
        tod = i128::from(read.unwrap_or(0));
    }
    (day * 86400000 + tod) as f64
}

/* Address and e-mail checks. */
fn u8_text(p: &str) -> Option<u32> {
    let digits = p.strip_prefix('+').unwrap_or(p);
    if digits.is_empty() || !digits.bytes().all(|b| b.is_ascii_digit()) { return None; }
    digits.parse::<u32>().ok().filter(|v| *v <= 255)
}
fn q_is_valid_ip(x: impl QArg) -> bool { text_arg(x).parse::<IpAddr>().is_ok() }
fn q_is_internal_ip(x: impl QArg) -> bool {
    let n: Vec<u32> = text_arg(x).split('.').filter_map(u8_text).collect();
    n.len() == 4 && (n[0] == 10 || n[0] == 127 || (n[0] == 172 && (16..=31).contains(&n[1])) || (n[0] == 192 && n[1] == 168))
}
fn q_is_valid_cidr(x: impl QArg) -> bool {
    let t = text_arg(x);
    let Some((ip, bits)) = t.split_once('/') else { return false };
    if !q_is_valid_ip(ip) { return false; }
    match u8_text(bits) { Some(b) => b <= if ip.contains(':') { 128 } else { 32 }, None => false }
}
fn q_is_valid_email(x: impl QArg) -> bool {
    let t = text_arg(x);
    match t.find('@') {
        None | Some(0) => false,
        Some(at) => {
            let domain = &t[at + 1..];
            domain.contains('.') && !domain.starts_with('.') && domain.len() > 3 && !t.ends_with('.')
        }
    }
}

/* Codecs: bytes are the text's UTF-8; a decoding that fails gives "". */
fn b64_encode(bytes: &[u8]) -> String {
    const A: &[u8; 64] = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    let mut out = String::with_capacity(bytes.len().div_ceil(3) * 4);
    for chunk in bytes.chunks(3) {
        let v = (u32::from(chunk[0]) << 16) | (u32::from(*chunk.get(1).unwrap_or(&0)) << 8) | u32::from(*chunk.get(2).unwrap_or(&0));
        for i in 0..4 {
            if i <= chunk.len() { out.push(A[((v >> (18 - 6 * i)) & 63) as usize] as char); } else { out.push('='); }
        }
    }
    out
}
fn b64_decode(text: &str) -> Option<String> {
    let t = text.trim_end_matches('=').as_bytes();
    let val = |c: u8| -> Option<u32> {
        match c {
            b'A'..=b'Z' => Some(u32::from(c - b'A')),
            b'a'..=b'z' => Some(u32::from(c - b'a') + 26),
            b'0'..=b'9' => Some(u32::from(c - b'0') + 52),
            b'+' => Some(62),
            b'/' => Some(63),
            _ => None,
        }
    };
    let mut out = Vec::new();
    for chunk in t.chunks(4) {
        if chunk.len() == 1 { break; }
        let mut v = 0u32;
        for (i, c) in chunk.iter().enumerate() { v |= val(*c)? << (18 - 6 * i); }
        out.push((v >> 16) as u8);
        if chunk.len() > 2 { out.push((v >> 8) as u8); }
        if chunk.len() > 3 { out.push(v as u8); }
    }
    String::from_utf8(out).ok()
}
fn base64_encode(x: impl QArg) -> String { b64_encode(text_arg(x).as_bytes()) }
fn base64_decode(x: impl QArg) -> String { b64_decode(&text_arg(x)).unwrap_or_default() }
fn utf8_encode(x: impl QArg) -> String { base64_encode(x) }
fn utf8_decode(x: impl QArg) -> String { base64_decode(x) }
fn ascii_encode(x: impl QArg) -> String {
    let bytes: Vec<u8> = text_arg(x).chars().map(|c| if (c as u32) < 128 { c as u8 } else { b'?' }).collect();
    b64_encode(&bytes)
}
fn ascii_decode(x: impl QArg) -> String {
    b64_decode(&text_arg(x)).unwrap_or_default().bytes().map(|b| if b < 128 { b as char } else { '?' }).collect()
}
fn utf16_encode(x: impl QArg) -> String {
    let bytes: Vec<u8> = text_arg(x).encode_utf16().flat_map(|u| u.to_le_bytes()).collect();
    b64_encode(&bytes)
}
fn utf16_decode(x: impl QArg) -> String {
    let bytes = b64_decode(&text_arg(x)).unwrap_or_default().into_bytes();
    let units: Vec<u16> = bytes.chunks_exact(2).map(|p| u16::from_le_bytes([p[0], p[1]])).collect();
    String::from_utf16(&units).unwrap_or_default()
}
fn hex_encode(x: impl QArg) -> String { text_arg(x).bytes().map(|b| format!("{:02x}", b)).collect() }
fn hex_decode(x: impl QArg) -> String {
    let t = text_arg(x);
    let t = t.trim().as_bytes();
    if t.len() % 2 != 0 { return String::new(); }
    let digit = |c: u8| (c as char).to_digit(16);
    let mut out = Vec::with_capacity(t.len() / 2);
    for p in t.chunks(2) {
        match (digit(p[0]), digit(p[1])) { (Some(h), Some(l)) => out.push((h * 16 + l) as u8), _ => return String::new() }
    }
    String::from_utf8(out).unwrap_or_default()
}
fn base32_encode(x: impl QArg) -> String {
    const A: &[u8; 32] = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    let (mut out, mut acc, mut bits) = (String::new(), 0u32, 0u32);
    for b in text_arg(x).bytes() {
        acc = (acc << 8) | u32::from(b);
        bits += 8;
        while bits >= 5 { bits -= 5; out.push(A[((acc >> bits) & 31) as usize] as char); }
    }
    if bits > 0 { out.push(A[((acc << (5 - bits)) & 31) as usize] as char); }
    out
}
fn base32_decode(x: impl QArg) -> String {
    let (mut out, mut acc, mut bits) = (Vec::new(), 0u32, 0u32);
    for c in text_arg(x).chars() {
        let v = match c { 'A'..='Z' => c as u32 - 'A' as u32, 'a'..='z' => c as u32 - 'a' as u32, '2'..='7' => c as u32 - '2' as u32 + 26, _ => continue };
        acc = ((acc << 5) | v) & 0xFFFF;
        bits += 5;
        if bits >= 8 { bits -= 8; out.push((acc >> bits) as u8); }
    }
    String::from_utf8(out).unwrap_or_default()
}
const B58: &[u8; 58] = b"123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
fn base58_encode(x: impl QArg) -> String {
    let t = text_arg(x);
    let bytes = t.as_bytes();
    let zeros = bytes.iter().take_while(|b| **b == 0).count();
    let mut num: Vec<u8> = bytes[zeros..].to_vec();
    let mut digits = Vec::new();
    while !num.is_empty() {
        let (mut rem, mut q) = (0u32, Vec::with_capacity(num.len()));
        for b in &num {
            let cur = (rem << 8) | u32::from(*b);
            let d = (cur / 58) as u8;
            rem = cur % 58;
            if !q.is_empty() || d != 0 { q.push(d); }
        }
        digits.push(B58[rem as usize]);
        num = q;
    }
    let mut out = "1".repeat(zeros);
    out.extend(digits.iter().rev().map(|d| *d as char));
    out
}
fn base58_decode(x: impl QArg) -> String {
    let mut num: Vec<u8> = vec![0];
    for c in text_arg(x).bytes() {
        let Some(v) = B58.iter().position(|a| *a == c) else { continue };
        let mut carry = v as u32;
        for b in num.iter_mut().rev() {
            let cur = u32::from(*b) * 58 + carry;
            *b = cur as u8;
            carry = cur >> 8;
        }
        while carry > 0 { num.insert(0, carry as u8); carry >>= 8; }
    }
    let first = num.iter().position(|b| *b != 0).unwrap_or(num.len() - 1);
    String::from_utf8(num[first..].to_vec()).unwrap_or_default()
}
fn url_encode(x: impl QArg) -> String {
    let mut out = String::new();
    for b in text_arg(x).bytes() {
        if b.is_ascii_alphanumeric() || b"-._~".contains(&b) { out.push(b as char); } else { out.push_str(&format!("%{:02X}", b)); }
    }
    out
}
fn url_decode(x: impl QArg) -> String {
    let t = text_arg(x);
    let b = t.as_bytes();
    let (mut out, mut i) = (Vec::with_capacity(b.len()), 0usize);
    let hex = |c: u8| (c as char).to_digit(16);
    while i < b.len() {
        if b[i] == b'%' && i + 2 < b.len() {
            if let (Some(h), Some(l)) = (hex(b[i + 1]), hex(b[i + 2])) { out.push((h * 16 + l) as u8); i += 3; continue; }
        }
        out.push(b[i]);
        i += 1;
    }
    String::from_utf8(out).unwrap_or_default()
}
fn html_escape(x: impl QArg) -> String {
    let mut out = String::new();
    for c in text_arg(x).chars() {
        match c { '&' => out.push_str("&amp;"), '<' => out.push_str("&lt;"), '>' => out.push_str("&gt;"), '"' => out.push_str("&quot;"), '\'' => out.push_str("&apos;"), _ => out.push(c) }
    }
    out
}
fn html_unescape(x: impl QArg) -> String {
    text_arg(x).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&").replace("&quot;", "\"").replace("&apos;", "'")
}
fn q_replace(x: impl QArg, from: impl QArg, to: impl QArg) -> String {
    let (x, from, to) = (text_arg(x), text_arg(from), text_arg(to));
    if !from.is_empty() { return x.replace(from.as_str(), to.as_str()); }
    /* An empty text to replace stands before every character and at the end. */
    let mut out = String::with_capacity(x.len() + (x.chars().count() + 1) * to.len());
    for c in x.chars() { out.push_str(&to); out.push(c); }
    out.push_str(&to);
    out
}
fn q_abs(x: impl QNumArg) -> f64 { x.qn().abs() }
/* min and max: when exactly one is not a number, the other; on a tie, the first. */
fn q_min(a: impl QNumArg, b: impl QNumArg) -> f64 { let (a, b) = (a.qn(), b.qn()); if b.is_nan() || !(b < a) { if a.is_nan() { b } else { a } } else { b } }
fn q_max(a: impl QNumArg, b: impl QNumArg) -> f64 { let (a, b) = (a.qn(), b.qn()); if b.is_nan() || !(b > a) { if a.is_nan() { b } else { a } } else { b } }
fn q_round(x: impl QNumArg) -> f64 { x.qn().round() }
fn q_floor(x: impl QNumArg) -> f64 { x.qn().floor() }
fn q_ceil(x: impl QNumArg) -> f64 { x.qn().ceil() }
fn q_trunc(x: impl QNumArg) -> f64 { x.qn().trunc() }
fn q_sqrt(x: impl QNumArg) -> f64 { x.qn().sqrt() }
fn q_pow(a: impl QNumArg, b: impl QNumArg) -> f64 { a.qn().powf(b.qn()) }
fn q_repeat(x: impl QArg, n: impl QNumArg) -> String {
    let (x, n) = (text_arg(x), n.qn());
    let n = if n.is_nan() || n <= 0.0 { 0 } else { n as usize };
    /* Past 256 MiB the run answers with the empty text rather than run out of memory. */
    if x.is_empty() || n == 0 || n > (1usize << 28) / x.len() { return String::new(); }
    x.repeat(n)
}
/* Dates and times as the run reads them: "Y-M-D", "Y-M-DTh:m:s", and a
   whole RFC 3339 date-time with a fraction or a zone. */
fn two_digits(s: &str) -> Option<i64> {
    let b = s.as_bytes();
    if b.len() == 2 && b[0].is_ascii_digit() && b[1].is_ascii_digit() { Some(i64::from((b[0] - b'0') * 10 + (b[1] - b'0'))) } else { None }
}
fn rfc3339_date(d: &str) -> bool {
    let b = d.as_bytes();
    if b.len() != 10 || b[4] != b'-' || b[7] != b'-' { return false; }
    let (Some(y1), Some(y2), Some(m), Some(day)) = (two_digits(&d[0..2]), two_digits(&d[2..4]), two_digits(&d[5..7]), two_digits(&d[8..10])) else { return false };
    if !(1..=12).contains(&m) || day < 1 { return false; }
    let year = y1 * 100 + y2;
    let leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    let days = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
    day <= days[(m - 1) as usize] + i64::from(m == 2 && leap)
}
fn rfc3339_time(t: &str) -> Option<i64> {
    let b = t.as_bytes();
    if b.len() < 8 || b[2] != b':' || b[5] != b':' || !t.is_char_boundary(8) { return None; }
    let (h, mi, s) = (two_digits(&t[0..2])?, two_digits(&t[3..5])?, two_digits(&t[6..8])?);
    if h > 23 || mi > 59 || s > 60 { return None; }
    let mut ms = (h * 3600 + mi * 60 + s) * 1000;
    let mut rest = &t[8..];
    let mut extended = false;
    if let Some(frac) = rest.strip_prefix('.') {
        let n = frac.bytes().take_while(|c| c.is_ascii_digit()).count();
        if n == 0 { return None; }
        let mut scale = 100;
        for c in frac[..n].bytes() { ms += i64::from(c - b'0') * scale; scale /= 10; }
        rest = &frac[n..];
        extended = true;
    }
    if rest == "Z" || rest == "z" {
        extended = true;
    } else if !rest.is_empty() {
        let r = rest.as_bytes();
        if r.len() != 6 || (r[0] != b'+' && r[0] != b'-') || r[3] != b':' { return None; }
        let (oh, om) = (two_digits(&rest[1..3])?, two_digits(&rest[4..6])?);
        if oh > 23 || om > 59 { return None; }
        let offset = (oh * 3600 + om * 60) * 1000;
        ms += if r[0] == b'+' { -offset } else { offset };
        extended = true;
    }
    if extended { Some(ms) } else { None }
}
/* Log lines and the introspection builtins: one tagged line on standard
   output (the message by the text rule), then null or a fixed answer. */
fn q_log_line(tag: &str, message: impl QArg) -> QValue { println!("[{}] {}", tag, text_arg(message)); QValue::Null }
fn q_log_info(m: impl QArg) -> QValue { q_log_line("info", m) }
fn q_log_warn(m: impl QArg) -> QValue { q_log_line("warn", m) }
fn q_log_error(m: impl QArg) -> QValue { q_log_line("error", m) }
fn q_log_trace(m: impl QArg) -> QValue { q_log_line("trace", m) }
fn q_compiler_hint(m: impl QArg) -> QValue { q_log_line("hint", m) }
fn q_compiler_note(m: impl QArg) -> QValue { q_log_line("note", m) }
fn q_diagnostic_span(a: impl QNumArg, b: impl QNumArg) -> QValue {
    let whole = |x: f64| if x.is_nan() { 0i64 } else { x as i64 };
    println!("[span] {}-{}", whole(a.qn()), whole(b.qn()));
    QValue::Null
}
fn q_report(tag: &str, answer: &str, message: impl QArg) -> String { q_log_line(tag, message); answer.to_string() }
fn q_lint(m: impl QArg) -> String { q_report("lint", "lint:ok", m) }
fn q_fix_lint(m: impl QArg) -> String { q_report("fix-lint", "fix:ok", m) }
fn q_rustfmt(m: impl QArg) -> String { q_report("rustfmt", "fmt:ok", m) }
fn q_rustfmt_check(m: impl QArg) -> String { q_report("rustfmt --check", "fmt:check", m) }
fn q_build(m: impl QArg) -> String { q_report("build", "build:ok", m) }
fn q_cargo_check(m: impl QArg) -> String { q_report("check", "check:ok", m) }
fn q_emit(m: impl QArg) -> String { q_report("emit", "emit:ok", m) }
fn q_ast(m: impl QArg) -> String { q_report("ast", "ast:ok", m) }
fn q_ir(m: impl QArg) -> String { q_report("ir", "ir:ok", m) }
fn q_tokens(m: impl QArg) -> String { q_report("tokens", "tokens:ok", m) }
/* Formats the run knows by name only: it says so and gives null (a TOML
   writer: false). */
fn q_not_implemented(what: &str) -> QValue { println!("[{}] not implemented", what); QValue::Null }
fn q_yaml() -> QValue { q_not_implemented("yaml") }
fn q_xml() -> QValue { q_not_implemented("xml") }
fn q_ini() -> QValue { q_not_implemented("ini") }
fn q_binary_codec() -> QValue { q_not_implemented("binary codec") }
fn q_plist() -> QValue { q_not_implemented("plist") }
fn q_toml_write() -> bool { println!("[toml write] not implemented"); false }
/* Path arithmetic on texts. */
fn q_path_new() -> String { String::new() }
fn q_path_join(base: impl QArg, part: impl QArg) -> String {
    let (base, part) = (text_arg(base), text_arg(part));
    if part.starts_with('/') { return part; }
    if base.is_empty() || base.ends_with('/') { base + &part } else { base + "/" + &part }
}
fn q_path_pop(path: impl QArg) -> String {
    let p = text_arg(path);
    Path::new(&p).parent().map(|d| d.to_string_lossy().into_owned()).unwrap_or(p)
}
/* Standard streams by name: reads say what they would read and give "",
   writes to "stdout" and "stderr" print there. */
fn q_stdin() -> String { "stdin".to_string() }
fn q_stdout() -> String { "stdout".to_string() }
fn q_stderr() -> String { "stderr".to_string() }
fn q_count_text(x: f64) -> String { (if x > 0.0 { x as u64 } else { 0 }).to_string() }
fn q_stream_read(s: impl QArg) -> String { println!("[read] {}", text_arg(s)); String::new() }
fn q_stream_read_all(s: impl QArg) -> String { println!("[read_all] {}", text_arg(s)); String::new() }
fn q_stream_read_exact(s: impl QArg, n: impl QNumArg) -> String { println!("[read_exact] {} {}", text_arg(s), q_count_text(n.qn())); String::new() }
fn q_stream_read_line(s: impl QArg) -> String { println!("[read_line] {}", text_arg(s)); String::new() }
fn q_stream_write(s: impl QArg, data: impl QArg) -> bool {
    let (s, data) = (text_arg(s), text_arg(data));
    match s.as_str() { "stdout" => println!("{}", data), "stderr" => eprintln!("{}", data), _ => println!("[write {}] {}", s, data) }
    true
}
fn q_stream_flush(s: impl QArg) -> bool { println!("[flush] {}", text_arg(s)); true }
fn q_stream_seek(s: impl QArg, n: impl QNumArg) -> bool { println!("[seek] {} -> {}", text_arg(s), q_count_text(n.qn())); false }
fn q_stream_tell(s: impl QArg) -> f64 { println!("[tell] {}", text_arg(s)); 0.0 }
fn q_stream_copy(a: impl QArg, b: impl QArg) -> f64 { println!("[copy] {} -> {}", text_arg(a), text_arg(b)); 0.0 }
fn q_stream_pipe() -> Vec<QValue> { vec![q("pipe:r"), q("pipe:w")] }
fn q_buf_reader(s: impl QArg) -> String { format!("bufin:{}", text_arg(s)) }
fn q_buf_writer(s: impl QArg) -> String { format!("bufout:{}", text_arg(s)) }
/* Comma-separated lines: no quoting, a cell per comma. */
fn q_csv_rows(text: &str) -> Vec<QValue> {
    let mut rows = Vec::new();
    let mut rest = text;
    while !rest.is_empty() {
        let (line, next) = match rest.find('\n') { Some(nl) => (&rest[..nl], &rest[nl + 1..]), None => (rest, "") };
        let line = line.strip_suffix('\r').unwrap_or(line);
        rows.push(QValue::Array(line.split(',').map(q).collect()));
        rest = next;
    }
    rows
}
fn q_csv_text(rows: impl QArg) -> String {
    let rows = q_list(rows);
    let n = rows.len();
    let mut out = String::new();
    for (i, row) in rows.iter().enumerate() {
        let QValue::Array(cells) = row else { continue };
        out.push_str(&cells.iter().map(q_text).collect::<Vec<_>>().join(","));
        if i + 1 < n { out.push('\n'); }
    }
    out
}
fn q_csv_read(text: impl QArg) -> Vec<QValue> { q_csv_rows(&text_arg(text)) }
fn q_csv_write(rows: impl QArg) -> String { q_csv_text(rows) }
fn q_csv_read_file(path: impl QArg) -> Vec<QValue> { fs::read_to_string(text_arg(path)).map(|t| q_csv_rows(&t)).unwrap_or_default() }
fn q_csv_write_file(path: impl QArg, rows: impl QArg) -> bool { fs::write(text_arg(path), q_csv_text(rows)).is_ok() }
fn q_csv_append_file(path: impl QArg, rows: impl QArg) -> bool { fs_append_all(text_arg(path), q_csv_text(rows)) }
/* Byte writes carry their data as Base64; data that does not decode is written as it stands. */
fn q_bytes_of(data: impl QArg) -> Vec<u8> { let t = text_arg(data); b64_decode(&t).unwrap_or(t).into_bytes() }
fn q_fs_write_bytes(path: impl QArg, data: impl QArg) -> bool { fs::write(text_arg(path), q_bytes_of(data)).is_ok() }
fn q_fs_append_bytes(path: impl QArg, data: impl QArg) -> bool { fs_append_all_bytes(text_arg(path), q_bytes_of(data)) }
/* TOML documents as the language's values (the toml crate reads them);
   what does not read gives null. */
fn q_toml_value(v: toml::Value) -> QValue {
    match v {
        toml::Value::String(t) => qstr(t),
        toml::Value::Integer(i) => q(i as f64),
        toml::Value::Float(f) => q(f),
        toml::Value::Boolean(b) => QValue::Bool(b),
        toml::Value::Datetime(d) => qstr(d.to_string()),
        toml::Value::Array(items) => QValue::Array(items.into_iter().map(q_toml_value).collect()),
        toml::Value::Table(t) => QValue::Object(t.into_iter().map(|(k, v)| (k, q_toml_value(v))).collect()),
    }
}
fn q_toml_read(text: impl QArg) -> QValue {
    text_arg(text).parse::<toml::Value>().map(q_toml_value).unwrap_or(QValue::Null)
}
fn q_toml_read_file(path: impl QArg) -> QValue {
    fs::read_to_string(text_arg(path)).map(|t| q_toml_read(t)).unwrap_or(QValue::Null)
}
/* map_put and map_remove work on a copy of an object, or on a new one. */
fn q_map_put(m: impl QArg, key: impl QArg, value: impl QArg) -> QValue {
    let mut o = obj_rule(m.into_q());
    o.insert(q_text(key), value.into_q());
    QValue::Object(o)
}
/* JSON documents as the run reads and writes them: strict RFC 8259, no NUL
   byte, at most 512 levels; what does not read gives null. Written compact,
   members in key order, numbers in the run's form (1.0, 1e+20, 1e-05). */
const JSON_MAX_DEPTH: usize = 512;
struct JsonIn<'a> { b: &'a [u8], at: usize }
impl<'a> JsonIn<'a> {
    fn ws(&mut self) { while self.at < self.b.len() && matches!(self.b[self.at], b' ' | b'\t' | b'\n' | b'\r') { self.at += 1; } }
    fn eat(&mut self, c: u8) -> bool { if self.b.get(self.at) == Some(&c) { self.at += 1; true } else { false } }
    fn word(&mut self, w: &str) -> bool { if self.b[self.at..].starts_with(w.as_bytes()) { self.at += w.len(); true } else { false } }
    fn value(&mut self, depth: usize) -> Option<QValue> {
        if depth > JSON_MAX_DEPTH { return None; }
        self.ws();
        match *self.b.get(self.at)? {
            b'{' => {
                self.at += 1;
                let mut m = qv::Map::new();
                self.ws();
                if self.eat(b'}') { return Some(QValue::Object(m)); }
                loop {
                    self.ws();
                    if self.b.get(self.at) != Some(&b'"') { return None; }
                    let k = self.string()?;
                    self.ws();
                    if !self.eat(b':') { return None; }
                    let v = self.value(depth + 1)?;
                    m.insert(k, v);  // a repeated key: the last wins
                    self.ws();
                    if self.eat(b'}') { return Some(QValue::Object(m)); }
                    if !self.eat(b',') { return None; }
                }
            }
            b'[' => {
                self.at += 1;
                let mut l = Vec::new();
                self.ws();
                if self.eat(b']') { return Some(QValue::Array(l.into())); }
                loop {
                    l.push(self.value(depth + 1)?);
                    self.ws();
                    if self.eat(b']') { return Some(QValue::Array(l.into())); }
                    if !self.eat(b',') { return None; }
                }
            }
            b'"' => self.string().map(qstr),
            b't' => if self.word("true") { Some(QValue::Bool(true)) } else { None },
            b'f' => if self.word("false") { Some(QValue::Bool(false)) } else { None },
            b'n' => if self.word("null") { Some(QValue::Null) } else { None },
            _ => self.number(),
        }
    }
    fn number(&mut self) -> Option<QValue> {
        let start = self.at;
        let digits = |s: &mut Self| { let f = s.at; while s.at < s.b.len() && s.b[s.at].is_ascii_digit() { s.at += 1; } s.at - f };
        self.eat(b'-');
        if self.eat(b'0') {} else if digits(self) == 0 { return None; }
        if self.eat(b'.') && digits(self) == 0 { return None; }
        if self.eat(b'e') || self.eat(b'E') {
            if !self.eat(b'+') { self.eat(b'-'); }
            if digits(self) == 0 { return None; }
        }
        let text = std::str::from_utf8(&self.b[start..self.at]).ok()?;
        let x = text.parse::<f64>().ok().filter(|x| x.is_finite())?;  // past the largest double: no JSON
        // A whole number has no sign of zero: "-0" reads as 0.
        let whole = !text.contains(['.', 'e', 'E']);
        Some(num_value(if whole && x == 0.0 { 0.0 } else { x }))
    }
    fn hex4(&mut self) -> Option<u32> {
        let h = self.b.get(self.at..self.at + 4)?;
        self.at += 4;
        u32::from_str_radix(std::str::from_utf8(h).ok()?, 16).ok().filter(|_| h.iter().all(|c| c.is_ascii_hexdigit()))
    }
    fn string(&mut self) -> Option<String> {
        self.at += 1;
        let mut out = String::new();
        loop {
            let start = self.at;
            while self.at < self.b.len() && self.b[self.at] != b'"' && self.b[self.at] != b'\\' && self.b[self.at] >= 0x20 { self.at += 1; }
            out.push_str(std::str::from_utf8(&self.b[start..self.at]).ok()?);
            match *self.b.get(self.at)? {
                b'"' => { self.at += 1; return Some(out); }
                b'\\' => {
                    self.at += 1;
                    let c = *self.b.get(self.at)?;
                    self.at += 1;
                    match c {
                        b'"' => out.push('"'), b'\\' => out.push('\\'), b'/' => out.push('/'),
                        b'b' => out.push('\u{8}'), b'f' => out.push('\u{c}'), b'n' => out.push('\n'),
                        b'r' => out.push('\r'), b't' => out.push('\t'),
                        b'u' => {
                            let hi = self.hex4()?;
                            let code = if (0xD800..0xDC00).contains(&hi) {
                                if !(self.eat(b'\\') && self.eat(b'u')) { return None; }
                                let lo = self.hex4()?;
                                if !(0xDC00..0xE000).contains(&lo) { return None; }
                                0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00)
                            } else if (0xDC00..0xE000).contains(&hi) { return None; } else { hi };
                            out.push(char::from_u32(code)?);
                        }
                        _ => return None,
                    }
                }
                _ => return None,  // a raw control character
            }
        }
    }
}
fn json_parse(text: &str) -> Option<QValue> {
    if text.contains('\0') { return None; }
    let mut p = JsonIn { b: text.as_bytes(), at: 0 };
    let v = p.value(0)?;
    p.ws();
    if p.at == p.b.len() { Some(v) } else { None }
}
/* The run's number form: shortest digits; fixed with ".0" for whole numbers
   below 1e16, "0.000ddd" down to 1e-5, else d.ddde+XX. */
fn json_number(x: f64) -> String {
    if !x.is_finite() { return "0".to_string(); }
    if x == 0.0 { return if x.is_sign_negative() { "-0.0".to_string() } else { "0.0".to_string() }; }
    let sci = format!("{:e}", x.abs());
    let (mant, exp) = sci.split_once('e').unwrap_or((&sci, "0"));
    let digits: String = mant.chars().filter(|c| *c != '.').collect();
    let k = digits.len() as i32;
    let n = exp.parse::<i32>().unwrap_or(0) + 1;
    let mut out = String::new();
    if x < 0.0 { out.push('-'); }
    if k <= n && n <= 15 {
        out.push_str(&digits);
        for _ in k..n { out.push('0'); }
        out.push_str(".0");
    } else if 0 < n && n <= 15 {
        out.push_str(&digits[..n as usize]);
        out.push('.');
        out.push_str(&digits[n as usize..]);
    } else if -4 < n && n <= 0 {
        out.push_str("0.");
        for _ in 0..-n { out.push('0'); }
        out.push_str(&digits);
    } else {
        out.push_str(&digits[..1]);
        if k > 1 { out.push('.'); out.push_str(&digits[1..]); }
        let e = n - 1;
        out.push_str(&format!("e{}{:02}", if e < 0 { '-' } else { '+' }, e.abs()));
    }
    out
}
fn json_string(s: &str, out: &mut String) {
    out.push('"');
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""), '\\' => out.push_str("\\\\"),
            '\u{8}' => out.push_str("\\b"), '\u{c}' => out.push_str("\\f"), '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"), '\t' => out.push_str("\\t"),
            c if (c as u32) < 0x20 => out.push_str(&format!("\\u{:04x}", c as u32)),
            c => out.push(c),
        }
    }
    out.push('"');
}
fn json_text(v: &QValue, depth: usize, out: &mut String) {
    if depth > JSON_MAX_DEPTH { return out.push_str("null"); }
    match v {
        QValue::Null => out.push_str("null"),
        QValue::Bool(b) => out.push_str(if *b { "true" } else { "false" }),
        QValue::Number(x) => out.push_str(&json_number(*x)),
        QValue::String(s) => json_string(s, out),
        QValue::Array(items) => {
            out.push('[');
            for (i, item) in items.iter().enumerate() {
                if i > 0 { out.push(','); }
                json_text(item, depth + 1, out);
            }
            out.push(']');
        }
        QValue::Object(o) => {
            out.push('{');
            for (i, (k, item)) in o.iter().enumerate() {
                if i > 0 { out.push(','); }
                json_string(k, out);
                out.push(':');
                json_text(item, depth + 1, out);
            }
            out.push('}');
        }
    }
}
fn q_json_read(text: impl QArg) -> QValue { json_parse(&text_arg(text)).unwrap_or(QValue::Null) }
fn q_json_write(v: impl QArg) -> String {
    let mut out = String::new();
    with_q(&v, |v| json_text(v, 0, &mut out));
    out
}
fn q_json_read_file(path: impl QArg) -> QValue {
    q_file_text(&text_arg(path), "json_read_file").and_then(|t| json_parse(&t)).unwrap_or(QValue::Null)
}
/* Files read as the run reads them: a FIFO without a writer is no hang at
   the open, one with a writer is read to its end (waited for, not cut at
   the first pause), at most 64 MiB (a larger file is said and not read),
   text only when it is UTF-8; what cannot be read gives null. */
const FILE_MAX_BYTES: u64 = 64 << 20;
fn q_file_bytes(path: &str, who: &str) -> Option<Vec<u8>> {
    if path.contains('\0') { return None; }
    let mut open = fs::OpenOptions::new();
    open.read(true);
    #[cfg(target_os = "linux")]
    { use std::os::unix::fs::OpenOptionsExt; open.custom_flags(0o4000 | 0o400); }  // O_NONBLOCK | O_NOCTTY
    let mut f = open.open(path).ok()?;
    let mut out = Vec::new();
    let mut buf = [0u8; 65536];
    loop {
        match f.read(&mut buf) {
            Ok(0) => return Some(out),
            Ok(n) => {
                out.extend_from_slice(&buf[..n]);
                if out.len() as u64 > FILE_MAX_BYTES {
                    let shown: String = path.chars().map(|c| if c.is_control() { '?' } else { c }).collect();
                    println!("[{}] '{}' holds more than 64 MiB: not read", who, shown);
                    return None;
                }
            }
            Err(e) if e.kind() == io::ErrorKind::Interrupted => continue,
            Err(e) if e.kind() == io::ErrorKind::WouldBlock => std::thread::sleep(std::time::Duration::from_millis(2)),
            Err(_) => return None,
        }
    }
}
fn q_file_text(path: &str, who: &str) -> Option<String> { q_file_bytes(path, who).and_then(|b| String::from_utf8(b).ok()) }
fn q_fs_read(path: impl QArg) -> QValue {
    q_file_text(&text_arg(path), "fs_read").map(qstr).unwrap_or(QValue::Null)
}
fn q_fs_read_bytes(path: impl QArg) -> QValue {
    q_file_bytes(&text_arg(path), "fs_read_bytes").map(|b| qstr(b64_encode(&b))).unwrap_or(QValue::Null)
}
fn q_fs_hash(path: impl QArg) -> QValue {
    use sha2::Digest;
    q_file_bytes(&text_arg(path), "fs_hash")
        .map(|b| qstr(sha2::Sha256::digest(&b).iter().map(|x| format!("{:02x}", x)).collect()))
        .unwrap_or(QValue::Null)
}
fn q_fs_metadata(path: impl QArg) -> QValue {
    let path = text_arg(path);
    if path.contains('\0') { return QValue::Null; }
    match fs::metadata(&path) {
        Ok(m) => {
            #[cfg(unix)]
            let readonly = m.permissions().mode() & 0o222 == 0;
            #[cfg(not(unix))]
            let readonly = m.permissions().readonly();
            obj(vec![("is_file", q(m.is_file())), ("is_dir", q(m.is_dir())), ("readonly", q(readonly)), ("len", q(m.len() as f64))])
        }
        Err(_) => QValue::Null,
    }
}
/* Each entry's full path with links resolved; an entry that does not
   resolve is left out; the directory's own order. */
fn q_fs_list(dir: impl QArg) -> Vec<QValue> {
    let dir = text_arg(dir);
    if dir.contains('\0') { return Vec::new(); }
    let Ok(entries) = fs::read_dir(&dir) else { return Vec::new() };
    let mut out = Vec::new();
    for e in entries.flatten() {
        let name = e.file_name();
        let name = name.to_string_lossy();
        let joined = if dir.is_empty() { name.to_string() } else if dir.ends_with('/') { format!("{}{}", dir, name) } else { format!("{}/{}", dir, name) };
        if let Ok(c) = fs::canonicalize(&joined) { out.push(qstr(c.to_string_lossy().into_owned())); }
    }
    out
}
/* Path components: the root, a leading ".", ".." and names; repeated and
   trailing separators and inner "." are none. Each as (kind, start, end). */
fn q_path_comps(p: &str) -> Vec<(u8, usize, usize)> {
    let b = p.as_bytes();
    let mut out = Vec::new();
    let mut i = 0;
    if b.first() == Some(&b'/') { out.push((b'/', 0, 1)); i = 1; }
    else if b.first() == Some(&b'.') && (b.len() == 1 || b[1] == b'/') { out.push((b'.', 0, 1)); i = 1; }
    while i < b.len() {
        if b[i] == b'/' { i += 1; continue; }
        let end = p[i..].find('/').map(|k| i + k).unwrap_or(b.len());
        let seg = &p[i..end];
        if seg == ".." { out.push((b'^', i, end)); } else if seg != "." { out.push((b'n', i, end)); }
        i = end;
    }
    out
}
/* The second path without the leading components of the first; the second
   as it is when the first does not lead it. */
fn q_path_relative(base: impl QArg, path: impl QArg) -> String {
    let (base, path) = (text_arg(base), text_arg(path));
    let (b, p) = (q_path_comps(&base), q_path_comps(&path));
    if b.len() > p.len() { return path; }
    for (x, y) in b.iter().zip(p.iter()) {
        if x.0 != y.0 || base[x.1..x.2] != path[y.1..y.2] { return path; }
    }
    if b.len() == p.len() { return String::new(); }
    path[p[b.len()].1..p[p.len() - 1].2].to_string()
}
/* Configurations are objects: every change gives a new one. */
fn q_config_load(text: impl QArg) -> QValue {
    let t = text_arg(text);
    json_parse(&t).unwrap_or_else(|| q_toml_read(t))
}
fn q_config_get(c: impl QArg, key: impl QArg) -> QValue {
    let key = q_text(key);
    with_q(&c, |v| obj_view(v).and_then(|o| o.get(&key)).cloned().unwrap_or(QValue::Null))
}
fn q_config_set(c: impl QArg, key: impl QArg, value: impl QArg) -> QValue {
    let mut o = obj_rule(c.q());
    o.insert(q_text(key), value.q());
    QValue::Object(o)
}
fn q_config_has(c: impl QArg, key: impl QArg) -> bool {
    let key = q_text(key);
    with_q(&c, |v| obj_view(v).map(|o| o.contains_key(&key)).unwrap_or(false))
}
fn q_config_merge(a: impl QArg, b: impl QArg) -> QValue {
    let mut o = obj_rule(a.q());
    with_q(&b, |v| if let Some(other) = obj_view(v) { for (k, x) in other { o.insert(k.clone(), x.clone()); } });
    QValue::Object(o)
}
fn q_config_clear(_c: impl QArg) -> QValue { map_new() }
fn q_config_file(path: impl QArg) -> QValue {
    let p = text_arg(path);
    if p.ends_with(".json") { q_json_read_file(p) }
    else if p.ends_with(".toml") { q_file_text(&p, "toml_read_file").map(q_toml_read).unwrap_or(QValue::Null) }
    else { QValue::Null }
}
fn q_config_env(prefix: impl QArg) -> QValue {
    let prefix = text_arg(prefix);
    let mut m = qv::Map::new();
    for (k, v) in env::vars_os() {
        let (Some(k), Some(v)) = (k.to_str(), v.to_str()) else { continue };
        if let Some(rest) = k.strip_prefix(prefix.as_str()) { m.insert(rest.to_lowercase(), qstr(v.to_string())); }
    }
    QValue::Object(m)
}
/* `change m = map_put(m, k, v)` and its kin change the variable in place:
   the value is the one a copy would give, without the copy. */
fn q_map_put_in(m: &mut QValue, key: String, value: QValue) {
    if obj_view(m).is_none() { *m = map_new(); }
    if let QValue::Object(o) = m { o.insert(key, value); }
}
fn q_map_remove_in(m: &mut QValue, key: String) {
    if obj_view(m).is_none() { *m = map_new(); }
    if let QValue::Object(o) = m { o.remove(&key); }
}
fn q_append_in(l: &mut Vec<QValue>, item: QValue) { l.push(item); }
/* `set x = map_get(m, k)` whose entry `change m = map_put(m, k, x)` puts
   back before anything else reads m: the entry is lent out, not copied. */
fn q_map_lend(m: &mut QValue, key: impl QArg) -> QValue {
    if obj_view(m).is_none() { return QValue::Null; }
    let key = q_text(key);
    match m { QValue::Object(o) => o.get_mut(&key).map(std::mem::take).unwrap_or(QValue::Null), _ => QValue::Null }
}
fn q_map_remove(m: impl QArg, key: impl QArg) -> QValue {
    let mut o = obj_rule(m.q());
    o.remove(&q_text(key));
    QValue::Object(o)
}
