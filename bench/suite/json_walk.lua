-- Twin of json_walk.qorv, reading with lua-cjson.
local cjson = require("cjson")
local f = assert(io.open("events.json", "rb"))
local doc = cjson.decode(f:read("a"))
f:close()
local per_severity = {}
local bytes = 0
local tags = 0
local tag_chars = 0
local blocked = 0
local score = 0
local names = 0
local pids = 0
for _, e in ipairs(doc.events) do
  local n = per_severity[e.severity]
  if n == nil then
    n = 0
  end
  per_severity[e.severity] = n + 1
  local d = e.details
  bytes = bytes + d.bytes
  names = names + #d.process.name
  pids = pids + d.process.pid
  for _, t in ipairs(e.tags) do
    tags = tags + 1
    tag_chars = tag_chars + #t
  end
  if e.blocked then
    blocked = blocked + 1
  end
  score = score + math.floor(e.score)
end
print(string.format("%s %d %d", doc.source, doc.version, #doc.events))
print(string.format("%d %d %d", per_severity["low"], per_severity["critical"], blocked))
print(string.format("%d %d %d %d %d %d", bytes, tags, tag_chars, score, names, pids))
