-- Twin of interpolate.qorv.
local report = ""
local i = 0
while i < 10000 do
  report = report .. "host-" .. i .. " ok;"
  i = i + 1
end
print(#report)
