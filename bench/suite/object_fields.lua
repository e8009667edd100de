-- Twin of object_fields.qorv.
local total = 0
local i = 0
while i < 300000 do
  local p = {host = "web", port = i, up = true}
  if p.up then
    total = total + p.port
  end
  i = i + 1
end
print(total)
