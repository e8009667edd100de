-- Twin of logparse.qorv.
local function split(s, sep)
  local out = {}
  local from = 1
  while true do
    local at = string.find(s, sep, from, true)
    if not at then
      out[#out + 1] = string.sub(s, from)
      return out
    end
    out[#out + 1] = string.sub(s, from, at - 1)
    from = at + #sep
  end
end

local errors = 0
local failed = 0
local bytes = 0
local report_len = 0
local k = 0
local h = 0
local i = 0
while i < 100000 do
  local level = "INFO"
  local msg = "Accepted publickey for deploy"
  if k == 1 then
    level = "ERROR"
  end
  if k == 2 then
    level = "WARN"
    msg = "Failed password for root"
  end
  local line = level .. " host-" .. h .. " sshd[" .. i .. "]: " .. msg .. " from 10.0." .. h .. "." .. k
  local parts = split(line, " ")
  if parts[1] == "ERROR" then
    errors = errors + 1
  end
  if string.find(line, "Failed password", 1, true) then
    failed = failed + 1
    local summary = "login failure from " .. parts[#parts] .. " (" .. parts[1] .. ")"
    report_len = report_len + #summary
  end
  bytes = bytes + #line
  k = k + 1
  if k == 3 then
    k = 0
  end
  h = h + 1
  if h == 37 then
    h = 0
  end
  i = i + 1
end
print(string.format("%d %d %d %d", errors, failed, bytes, report_len))
