-- Twin of map_build.qorv.
local m = {}
local i = 0
while i < 100000 do
  m["k" .. i] = i
  i = i + 1
end
local total = 0
i = 0
while i < 100000 do
  total = total + m["k" .. i]
  i = i + 1
end
print(total)
local entries = 0
for _ in pairs(m) do
  entries = entries + 1
end
print(entries)
