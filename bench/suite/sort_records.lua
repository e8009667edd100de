-- Twin of sort_records.qorv: the records sorted by table.sort with a
-- comparator on (score, id).
local records = {}
local seed = 3
local i = 0
while i < 100000 do
  seed = seed * 75 + 74
  seed = seed - math.floor(seed / 65537) * 65537
  local score = seed - math.floor(seed / 5000) * 5000
  records[#records + 1] = {id = i, score = score, host = "host-" .. (seed - math.floor(seed / 97) * 97)}
  i = i + 1
end
table.sort(records, function(a, b)
  if a.score ~= b.score then
    return a.score < b.score
  end
  return a.id < b.id
end)
local check_sum = 0
local pos = 0
local prev = -1
local ordered = true
local head = ""
local tail = ""
for _, r in ipairs(records) do
  if r.score < prev then
    ordered = false
  end
  prev = r.score
  check_sum = check_sum + pos * r.id
  check_sum = check_sum - math.floor(check_sum / 1000000007) * 1000000007
  if pos == 0 then
    head = string.format("%d %d %s", r.id, r.score, r.host)
  end
  tail = string.format("%d %d %s", r.id, r.score, r.host)
  pos = pos + 1
end
print(string.format("%d %s %d", pos, tostring(ordered), check_sum))
print(head)
print(tail)
