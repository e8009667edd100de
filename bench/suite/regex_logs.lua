-- Twin of regex_logs.qorv, with Lua's patterns.
local per_ip = {}
local failed = 0
local pid_digits = 0
local port_digits = 0
for line in io.lines("auth.log") do
  if string.find(line, "Failed password for") then
    failed = failed + 1
    local ip, port = string.match(line, "from ([%d.]+) port (%d+)")
    port_digits = port_digits + #port
    local n = per_ip[ip]
    if n == nil then
      n = 0
    end
    per_ip[ip] = n + 1
  end
  pid_digits = pid_digits + #string.match(line, "sshd%[(%d+)%]")
end
local ips = 0
local most = 0
for _, n in pairs(per_ip) do
  ips = ips + 1
  if n > most then
    most = n
  end
end
print(string.format("%d %d %d", failed, ips, most))
print(string.format("%d %d", pid_digits, port_digits))
