-- wrk script: POST one security event per request, each with its own id
-- (per thread and counter), so every event runs the matching playbook.
local made = 0
function setup(thread)
  thread:set("tid", made)
  made = made + 1
end

local counter = 0
request = function()
  counter = counter + 1
  local body = string.format(
    '{"id":"ev-%d-%d","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"BruteForce"},' ..
    '"source":"edr","severity":"High","hostname":"ws-042","source_ip":"203.0.113.7","username":"alice",' ..
    '"raw_payload":{"rule":"ssh-brute","count":%d}}',
    tid or 0, counter, counter)
  return wrk.format("POST", "/events", {["Content-Type"] = "application/json"}, body)
end
