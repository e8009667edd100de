-- Twin of hanoi.qorv.
local function moves(n, from, to, via)
  if n == 0 then
    return 0
  end
  return moves(n - 1, from, via, to) + 1 + moves(n - 1, via, to, from)
end

local is_odd

local function is_even(n)
  if n == 0 then
    return true
  end
  return is_odd(n - 1)
end

is_odd = function(n)
  if n == 0 then
    return false
  end
  return is_even(n - 1)
end

local m = moves(20, 1, 3, 2)
local evens = 0
local k = 0
local odd = 0
while k < 3000 do
  if is_even(200 + odd) then
    evens = evens + 1
  end
  odd = 1 - odd
  k = k + 1
end
print(string.format("%d %d", m, evens))
