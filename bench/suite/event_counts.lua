-- Twin of event_counts.qorv.
local events = {}
local seed = 11
local i = 0
while i < 200000 do
  seed = seed * 75 + 74
  seed = seed - math.floor(seed / 65537) * 65537
  local h = seed - math.floor(seed / 60) * 60
  local r = math.floor(seed / 60)
  r = r - math.floor(r / 25) * 25
  events[#events + 1] = {host = "host-" .. h, rule = "rule-" .. r, bytes = seed, blocked = r < 5}
  i = i + 1
end
local counts = {}
local blocked = {}
for _, e in ipairs(events) do
  local per_host = counts[e.host]
  if per_host == nil then
    per_host = {}
  end
  local n = per_host[e.rule]
  if n == nil then
    n = 0
  end
  per_host[e.rule] = n + 1
  counts[e.host] = per_host
  if e.blocked then
    local b = blocked[e.host]
    if b == nil then
      b = 0
    end
    blocked[e.host] = b + e.bytes
  end
end
local total = 0
local pairs_seen = 0
for _, per_host in pairs(counts) do
  for _, n in pairs(per_host) do
    total = total + n
    pairs_seen = pairs_seen + 1
  end
end
local hosts = 0
local bytes = 0
for _, b in pairs(blocked) do
  hosts = hosts + 1
  bytes = bytes + b
end
print(string.format("%d %d", total, pairs_seen))
print(string.format("%d %d", hosts, bytes))
