-- wrk script: POST events whose playbooks are heavy (they grow memory, do
-- much work in one builtin, loop), each with its own id, cycling through
-- the event kinds those playbooks answer.
local made = 0
function setup(thread)
  thread:set("tid", made)
  made = made + 1
end

local kinds = {"DDoS", "MalwareDetected", "DataExfiltration"}
local counter = 0
request = function()
  counter = counter + 1
  local body = string.format(
    '{"id":"heavy-%d-%d","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"%s"},' ..
    '"source":"edr","severity":"High","source_ip":"203.0.113.9","raw_payload":null}',
    tid or 0, counter, kinds[counter % #kinds + 1])
  return wrk.format("POST", "/events", {["Content-Type"] = "application/json"}, body)
end

function done(summary, latency, requests)
  io.write(string.format("heavy events: %d answered, p50 %.0f ms, max %.0f ms\n",
    summary.requests, latency:percentile(50) / 1000, latency.max / 1000))
end
