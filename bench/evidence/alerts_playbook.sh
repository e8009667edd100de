# Sourced by the evidence scripts: write_alerts N writes alerts.qorv, a loop
# that raises N alerts, into the current directory; write_prints N writes
# prints.qorv, the same loop printing the same text.
write_alerts() {
  cat > alerts.qorv <<PLAY
check alerts
  set i = 0
  while i < $1
    alert high "Brute force suspected on host-{i}: failed logins"
    change i = i + 1
  end
end
PLAY
}
write_prints() {
  cat > prints.qorv <<PLAY
check prints
  set i = 0
  while i < $1
    print("Brute force suspected on host-{i}: failed logins")
    change i = i + 1
  end
end
PLAY
}
