#!/usr/bin/env bash
# Starts or stops Debian's nginx on loopback for the download tests and the benchmark.
#   nginx_server.sh start DIR [LIFETIME_SECONDS]
#   nginx_server.sh stop DIR
# start needs DIR/certs from test_ca.sh and serves the files of DIR/root (the folder the
# Python test server serves too). It runs nginx as the current user with a configuration of
# its own in DIR/nginx (pid file, logs, temporary folders: nothing under /var or /etc), on
# free ports found at start, and writes them to DIR/nginx.ports:
#   ranges=PORT     TLS, byte ranges on
#   noranges=PORT   TLS, max_ranges 0 (ranges are ignored, every answer is 200)
#   plain=PORT      plain HTTP, the target of a redirect from https to http
#   untrusted=PORT  TLS with a certificate from nobody the client trusts
# Every server has the same locations (below). The access log, DIR/nginx/access.log, has one
# line a request: "PORT STATUS BODY_BYTES_SENT "REQUEST" range="..." ifrange="..." total=BYTES_SENT"
# (BYTES_SENT counts the headers too).
# nginx stops by itself after LIFETIME_SECONDS (default 1200) if stop is never called.
set -euo pipefail
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
ng=$dir/nginx

stop_nginx() {
  if [ -f "$ng/watchdog.pid" ]; then
    kill "$(cat "$ng/watchdog.pid")" 2>/dev/null || true
    rm -f "$ng/watchdog.pid"
  fi
  if [ -f "$ng/nginx.pid" ]; then
    local pid
    pid=$(cat "$ng/nginx.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    rm -f "$ng/nginx.pid"
  fi
}

if [ "$action" = stop ]; then
  stop_nginx
  exit 0
fi

lifetime=${3:-1200}
certs=$dir/certs
[ -f "$certs/server.pem" ] || { echo "nginx_server.sh: $certs has no server certificate (run test_ca.sh)" >&2; exit 1; }
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "nginx_server.sh: nginx is not installed" >&2; exit 1; }
nginx_exe=$(command -v nginx || echo /usr/sbin/nginx)
stop_nginx
mkdir -p "$dir/root" "$ng/tmp"
rm -f "$dir/nginx.ports" "$ng/access.log" "$ng/error.log"

# The locations every server has. /files/NAME is a file of DIR/root; the others answer with
# a status or a redirect whose target is a file of DIR/root.
locations() {
  local ranges=$1 plain=$2 untrusted=$3
  cat <<EOF
    root $dir/root;
    location /files/ { alias $dir/root/; }
    # 150 KiB/s, so a download can be stopped partway.
    location /limited/ { alias $dir/root/; limit_rate 153600; }
    location ~ ^/r301/(.*)\$ { return 301 /files/\$1; }
    location ~ ^/r302/(.*)\$ { absolute_redirect off; return 302 /files/\$1; }
    location ~ ^/r307/(.*)\$ { return 307 /files/\$1; }
    location ~ ^/deep/a/b/(.*)\$ { return 302 ../../../files/\$1; }
    location ~ ^/tohttp/(.*)\$ { return 302 http://127.0.0.1:$plain/files/\$1; }
    location ~ ^/tountrusted/(.*)\$ { return 302 https://127.0.0.1:$untrusted/files/\$1; }
    location ~ ^/userinfo/(.*)\$ { return 302 https://hopuser:hop-secret@127.0.0.1:$ranges/files/\$1; }
    location = /loop { return 302 /loop; }
    location = /nolocation { return 302; }
    location = /forbidden { return 403; }
    location = /busy { add_header Retry-After 120 always; return 503; }
EOF
  # /chain/N/NAME takes N redirects to reach /files/NAME.
  local n
  for n in $(seq 2 12); do
    echo "    location ~ ^/chain/$n/(.*)\$ { return 302 /chain/$((n - 1))/\$1; }"
  done
  echo "    location ~ ^/chain/1/(.*)\$ { return 302 /files/\$1; }"
}

write_config() {
  local ranges=$1 noranges=$2 plain=$3 untrusted=$4 user=""
  # The master runs as whoever starts it; as root the workers would switch to nobody.
  [ "$(id -u)" = 0 ] && user="user $(id -un) $(id -gn);"
  cat >"$ng/nginx.conf" <<EOF
$user
daemon on;
worker_processes 2;
pid $ng/nginx.pid;
lock_file $ng/nginx.lock;
error_log $ng/error.log warn;
events { worker_connections 512; }
http {
  client_body_temp_path $ng/tmp/body;
  proxy_temp_path $ng/tmp/proxy;
  fastcgi_temp_path $ng/tmp/fastcgi;
  uwsgi_temp_path $ng/tmp/uwsgi;
  scgi_temp_path $ng/tmp/scgi;
  default_type application/octet-stream;
  log_format kelvo '\$server_port \$status \$body_bytes_sent "\$request" range="\$http_range" ifrange="\$http_if_range" total=\$bytes_sent';
  access_log $ng/access.log kelvo;
  sendfile on;
  keepalive_timeout 30;
  ssl_certificate $certs/server.pem;
  ssl_certificate_key $certs/server.key;
  server {
    listen 127.0.0.1:$ranges ssl;
$(locations "$ranges" "$plain" "$untrusted")
  }
  server {
    listen 127.0.0.1:$noranges ssl;
    max_ranges 0;
$(locations "$ranges" "$plain" "$untrusted")
  }
  server {
    listen 127.0.0.1:$plain;
$(locations "$ranges" "$plain" "$untrusted")
  }
  server {
    listen 127.0.0.1:$untrusted ssl;
    ssl_certificate $certs/untrusted.pem;
    ssl_certificate_key $certs/untrusted.key;
$(locations "$ranges" "$plain" "$untrusted")
  }
}
EOF
}

# Four ports that are free now; another program may take one before nginx binds it, so a
# failed start is tried again with new ones.
free_ports() {
  python3 -c '
import socket
socks = [socket.socket() for _ in range(4)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
for s in socks:
    s.close()'
}

for attempt in 1 2 3; do
  read -r p_ranges p_noranges p_plain p_untrusted <<<"$(free_ports)"
  write_config "$p_ranges" "$p_noranges" "$p_plain" "$p_untrusted"
  if setsid "$nginx_exe" -e "$ng/error.log" -p "$ng/" -c "$ng/nginx.conf" </dev/null >"$ng/start.out" 2>&1; then
    for _ in $(seq 1 50); do
      [ -s "$ng/nginx.pid" ] && break
      sleep 0.1
    done
    if [ -s "$ng/nginx.pid" ]; then
      printf 'ranges=%s\nnoranges=%s\nplain=%s\nuntrusted=%s\n' "$p_ranges" "$p_noranges" "$p_plain" "$p_untrusted" \
        >"$dir/nginx.ports.tmp"
      mv "$dir/nginx.ports.tmp" "$dir/nginx.ports"
      setsid bash -c "sleep $lifetime; kill -TERM \$(cat '$ng/nginx.pid' 2>/dev/null) 2>/dev/null" \
        </dev/null >/dev/null 2>&1 &
      echo $! >"$ng/watchdog.pid"
      exit 0
    fi
  fi
  echo "nginx_server.sh: start $attempt failed" >&2
  cat "$ng/start.out" "$ng/error.log" >&2 2>/dev/null || true
done
exit 1
