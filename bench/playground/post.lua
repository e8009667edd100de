-- wrk: POST the playbook in $PLAYBOOK_JSON (a ready request body) to the URL's path.
local f = assert(io.open(os.getenv("PLAYBOOK_JSON"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"

function done(summary, latency, requests)
  io.write(string.format("%.0f requests/s, p99 %.2f ms, max %.0f ms, errors %d (of them not 2xx: %d)\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, latency.max / 1000,
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    summary.errors.status))
end
