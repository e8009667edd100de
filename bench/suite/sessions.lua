-- Twin of sessions.qorv.
local seen = {}
local seed = 5
local i = 0
while i < 200000 do
  seed = seed * 75 + 74
  seed = seed - math.floor(seed / 65537) * 65537
  local u = seed - math.floor(seed / 300) * 300
  local a = math.floor(seed / 300)
  a = a - math.floor(a / 12) * 12
  local user = "user" .. u
  local ip = "10.0." .. a .. "." .. (u - math.floor(u / 7) * 7)
  if seen[user] == nil then
    seen[user] = {}
  end
  local ips = seen[user]
  if ips[ip] ~= nil then
    ips[ip] = ips[ip] + 1
  else
    ips[ip] = 1
  end
  seen[user] = ips
  i = i + 1
end
local users = 0
local spread = 0
local logins = 0
for _, ips in pairs(seen) do
  users = users + 1
  local n = 0
  for _ in pairs(ips) do
    n = n + 1
  end
  if n > 1 then
    spread = spread + 1
  end
  for _, c in pairs(ips) do
    logins = logins + c
  end
end
print(string.format("%d %d %d", users, spread, logins))
