-- Twin of nested_update.qorv.
local function remember(seen, host, user)
  local users = seen[host]
  if users == nil then
    users = {}
  end
  users[#users + 1] = user
  seen[host] = users
  return seen
end

local counts = {}
local seen = {}
local a = 11
local b = 3
local i = 0
while i < 200000 do
  a = a + 7
  if a >= 53 then
    a = a - 53
  end
  b = b + 5
  if b >= 29 then
    b = b - 29
  end
  local host = "web-" .. a
  local user = "u" .. b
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
local j = 0
while j < 20000 do
  local host = "web-" .. (j - math.floor(j / 53) * 53)
  seen = remember(seen, host, "u" .. j)
  j = j + 1
end
local total = 0
local pairs_seen = 0
for _, per_host in pairs(counts) do
  for _, n in pairs(per_host) do
    total = total + n
    pairs_seen = pairs_seen + 1
  end
end
local listed = 0
for _, users in pairs(seen) do
  listed = listed + #users
end
print(string.format("%d %d %d", total, pairs_seen, listed))
