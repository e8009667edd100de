-- wrk script: POST one security event per request, each with its own id
-- (per run, thread and counter), so every event runs the matching playbook
-- and a daemon that keeps its record across runs never sees an id twice.
-- The run's mark comes from QORV_BENCH_RUN (run.sh sets it), else the clock.
local made = 0
local run = os.getenv("QORV_BENCH_RUN") or tostring(os.time())
function setup(thread)
  thread:set("tid", made)
  thread:set("run", run)
  made = made + 1
end

local counter = 0
request = function()
  counter = counter + 1
  local body = string.format(
    '{"id":"ev-%s-%d-%d","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"BruteForce"},' ..
    '"source":"edr","severity":"High","hostname":"ws-042","source_ip":"203.0.113.7","username":"alice",' ..
    '"raw_payload":{"rule":"ssh-brute","count":%d}}',
    run or "", tid or 0, counter, counter)
  return wrk.format("POST", "/events", {["Content-Type"] = "application/json"}, body)
end
