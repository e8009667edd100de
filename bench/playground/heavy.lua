-- wrk: POST heavy runs to /api/run, cycling through the request bodies in
-- the files named by $HEAVY_JSON (colon-separated), and count how each was
-- answered: refused by a bound (a "Runtime error: " reply), refused at once
-- because the server runs as many as it takes (503), or otherwise.
local bodies = {}
for path in string.gmatch(os.getenv("HEAVY_JSON"), "[^:]+") do
  local f = assert(io.open(path, "rb"))
  bodies[#bodies + 1] = f:read("*a")
  f:close()
end

local threads = {}
function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

n, refused, busy, other = 0, 0, 0, 0  -- globals: done() reads them per thread
request = function()
  n = n + 1
  return wrk.format("POST", "/api/run", {["Content-Type"] = "application/json"}, bodies[(n + id) % #bodies + 1])
end

response = function(status, headers, body)
  if status == 200 and string.find(body, '"errors":["Runtime error: ', 1, true) then
    refused = refused + 1
  elseif status == 503 then
    busy = busy + 1
  else
    other = other + 1
  end
end

function done(summary, latency, requests)
  local r, b, o = 0, 0, 0
  for _, t in ipairs(threads) do
    r = r + t:get("refused")
    b = b + t:get("busy")
    o = o + t:get("other")
  end
  io.write(string.format(
    "heavy runs: %d refused by a bound, %d refused at once (503), %d otherwise answered, p50 %.0f ms, max %.0f ms\n",
    r, b, o, latency:percentile(50) / 1000, latency.max / 1000))
end
