-- wrk: POST the playbook in $PLAYBOOK_JSON (a ready request body) to the path given as the script's argument.
local f = assert(io.open(os.getenv("PLAYBOOK_JSON"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"

function init(args)
  if args[1] then wrk.path = args[1] end
end

function done(summary, latency, requests)
  io.write(string.format("%s: %.0f requests/s, p99 %.2f ms, errors %d\n", wrk.path,
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000,
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
