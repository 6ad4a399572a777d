# Shared by the bench scripts that play live sources (run-zap.sh, soak.sh):
# generated media, free ports, and nginx with the rtmp module on 127.0.0.1.
# Source it; it defines functions only.

# make_media FILE WxH GOP SECONDS: H.264 (a key frame every GOP pictures
# exactly, 30 fps) + AAC stereo, made once.
make_media() {
  local file=$1 size=$2 gop=$3 seconds=$4
  [ -s "$file" ] && return 0
  echo "generating $file" >&2
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$seconds" -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -g "$gop" -keyint_min "$gop" -sc_threshold 0 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -ac 2 "$file.part.mp4"
  mv "$file.part.mp4" "$file"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wait_port() {  # port
  for _ in $(seq 200); do
    ss -ltnH "sport = :$1" | grep -q . && return 0
    sleep 0.1
  done
  echo "port $1 never opened" >&2
  return 1
}

# write_nginx_conf DIR RTMP_PORT HTTP_PORT [RTMP_OPTIONS]: nginx.conf in DIR
# (logs/, tmp/ and www/ made there): the rtmp application "live" (with
# RTMP_OPTIONS, e.g. "idle_streams off;") and an HTTP server whose root is
# DIR/www (HLS playlists uncached). Run it with start_nginx DIR.
write_nginx_conf() {
  local dir=$1 rtmp_port=$2 http_port=$3 options=${4:-}
  local t="$dir/tmp"
  mkdir -p "$dir/logs" "$t" "$dir/www"
  cat >"$dir/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off; master_process off; worker_processes 1;
error_log $dir/logs/error.log warn;
pid $dir/nginx.pid;
events { worker_connections 256; }
rtmp { server { listen 127.0.0.1:$rtmp_port; chunk_size 4096;
  application live { live on; $options } } }
http { access_log off;
  client_body_temp_path $t/body; proxy_temp_path $t/proxy; fastcgi_temp_path $t/fcgi;
  uwsgi_temp_path $t/uwsgi; scgi_temp_path $t/scgi;
  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }
  server { listen 127.0.0.1:$http_port; root $dir/www;
    location ~ \.m3u8\$ { add_header Cache-Control no-cache; } } }
CONF
}

# start_nginx DIR: runs nginx in the background (its PID in $!).
start_nginx() {
  nginx -p "$1" -c "$1/nginx.conf" >"$1/logs/nginx.log" 2>&1 &
}

# wait_rtmp_playable URL [TRIES]: a reader gets the stream (ffprobe succeeds),
# tried every 0.5 s.
wait_rtmp_playable() {
  for _ in $(seq "${2:-60}"); do
    ffprobe -v quiet -rw_timeout 3000000 "$1" && return 0
    sleep 0.5
  done
  echo "$1 never became playable" >&2
  return 1
}
