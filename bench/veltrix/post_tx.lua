-- wrk script: POST one anchoring transaction per request, each with its own
-- pack id and file hash, as a client submitting evidence would.
local counter = 0

request = function()
  counter = counter + 1
  local body = string.format(
    '{"tx_type":"EvidenceAnchor","pack_id":"pack-%d","merkle_root":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",' ..
    '"timestamp":"2024-05-01T12:00:00Z","signer":"soc-bot","signature":"c2lnbmF0dXJl","payload":{"file_hash":"f-%d","case":"INC-1"}}',
    counter, counter)
  return wrk.format("POST", "/api/v1/transactions", {["Content-Type"] = "application/json"}, body)
end
