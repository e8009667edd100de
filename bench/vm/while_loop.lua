-- The same loop as BM_WhileLoop10M, with a local variable.
local i = 0
while i < 10000000 do
  i = i + 1
end
