-- Twin of recursion.qorv.
local function tak(x, y, z)
  if y < x then
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
  end
  return z
end

local function sum_to(n)
  if n == 0 then
    return 0
  end
  return n + sum_to(n - 1)
end

local t = tak(26, 18, 9)
local total = 0
local i = 0
while i < 10000 do
  total = total + sum_to(200)
  i = i + 1
end
print(string.format("%d %d", t, total))
