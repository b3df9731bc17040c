#!/bin/sh
# Engine for the measurement: Debian's Chromium behind the engine's switches, like the
# development stand-in, but headless with a DevTools port so that tabs.mjs can open tabs.
for a; do
  case $a in
    --malvora-home=*) home=${a#*=} ;;
    --malvora-profile=*) profile=${a#*=} ;;
  esac
done
mkdir -p "$profile"
printf '%s' "$home" > "$profile/home-url"
sandbox=
[ "$(id -u)" = 0 ] && sandbox=--no-sandbox
exec /usr/bin/chromium --headless=new $sandbox --disable-gpu --no-first-run --no-default-browser-check \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile/standin-chromium" --remote-debugging-port=0 "$home" 2>/dev/null
