# A private session bus for the shell tests (after lib.sh): a minimal dbus-daemon that activates
# no services, so nothing outlives the test. Programs on it must go before it: a lost bus ends a
# GLib program with SIGTERM.

# start_bus: starts it and exports DBUS_SESSION_BUS_ADDRESS; its pid is $bus.
start_bus() {
  cat >"$work/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
  bus=$!
  pids+=($bus)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  unset XDG_RUNTIME_DIR
  wait_for 10 test -S "$work/bus" || fail "no private bus"
}
