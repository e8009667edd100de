-- Twin of text_build.qorv: Lua's own way of building a long text piece by
-- piece is a table of pieces and one table.concat.
local parts = {}
local i = 0
while i < 200000 do
  parts[#parts + 1] = i .. ","
  i = i + 1
end
print(#table.concat(parts))
