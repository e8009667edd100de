-- Twin of aggregate.qorv.
local counts = {}
local seed = 7
local i = 0
while i < 200000 do
  seed = seed * 75 + 74
  seed = seed - math.floor(seed / 65537) * 65537
  local h = seed - math.floor(seed / 40) * 40
  local u = math.floor(seed / 40)
  u = u - math.floor(u / 25) * 25
  local host = "host-" .. h
  local user = "user" .. u
  local per_host = counts[host]
  if per_host == nil then
    per_host = {}
  end
  local n = per_host[user]
  if n == nil then
    n = 0
  end
  per_host[user] = n + 1
  counts[host] = per_host
  i = i + 1
end
local total = 0
local pairs_seen = 0
for _, per_host in pairs(counts) do
  for _, n in pairs(per_host) do
    total = total + n
    pairs_seen = pairs_seen + 1
  end
end
print(string.format("%d %d", total, pairs_seen))
