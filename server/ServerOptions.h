// Command line of tarvox-server.
//
//   --db PATH|URL      the SQLite file (default $XDG_DATA_HOME/tarvox-server/tarvox.db,
//                      ~/.local/share when XDG_DATA_HOME is unset), or a
//                      postgresql://user@host:port/dbname URL (several
//                      instances may share one PostgreSQL database)
//   --data-dir DIR     folder of media, crashes and downloads (default: the
//                      db's folder; with PostgreSQL the default db's folder)
//   --host ADDR        address to bind (default 127.0.0.1)
//   --port N           HTTP port (default 8088)
//   --ws-port N        messaging websocket port (default 8888)
//   --public-url URL   base address announced in the configuration (media,
//                      updates, the messaging host); needed when clients reach the
//                      server by another name than --host (default: http://host:port)
//   --public-ws-url URL  the messaging address announced in the configuration
//                      (ws:// or wss://), e.g. the front proxy's TLS listener
//                      (default: the host of --public-url and --ws-port, wss://
//                      when --public-url is https://)
//   --seed TEXT        seed of the daily catalogue key (default: random, kept in the db)
//   --link-iv HEX      the 16-byte link IV as 32 hex digits (default: the built-in IV)
//   --media-dir DIR    files served under /media/ (default: "media" next to the db)
//   --seed-demo        add the demo account and streams once, and generate the
//                      demo media files when missing
//   --no-media         with --seed-demo: do not generate media files
//                      Either flag set in the config file is turned off on the
//                      command line by --no-seed-demo / --media, or by
//                      --seed-demo=false / --no-media=0 (true/false, yes/no,
//                      on/off, 1/0)
//   --facebook-login on|off  accept Facebook sign-in (default off); "on" needs
//                      --facebook-graph, where each sign-in's access token is checked,
//                      and the application's --facebook-app-id and --facebook-app-secret
//                      (the token must have been issued to that application)
//   --facebook-graph URL  the Graph API base address (e.g. https://graph.facebook.com)
//   --facebook-app-id ID / --facebook-app-secret SECRET  this application's id
//                      and secret at Facebook (keep the secret in the config file)
//   --peer-connections N  open HTTP connections allowed per client address (default
//                      128: players behind one NAT address share it)
//   --trusted-proxy ADDR[,ADDR...]  peers (a front proxy) whose X-Forwarded-For
//                      or X-Real-IP name the client; repeatable (default none)
//   --ws-connections N messaging connections in all (default: half the
//                      process's descriptor limit, the other half kept for HTTP)
//   --max-crash-reports N / --max-crash-mb N  what the crash folder keeps
//                      (default 100 reports, 256 MB; the oldest are dropped)
//   --request-timeout S   seconds a client has to send a request head (and, plus
//                      the time its length needs, its body) (default 10)
//   --offer-update FILE VERSION  offer FILE as the program's update VERSION: it is
//                      served under /downloads/ and the configuration announces
//                      VERSION, its address and its SHA-256 ("UpdateSha256")
//   --metrics-allow ADDR[,ADDR...]  client addresses that may read /metrics
//                      (default 127.0.0.1,::1; "none" closes it)
//   --log-format text|json  form of the one line logged per request (default text)
//   --config FILE      read settings from FILE first (ConfigFile.h); the
//                      command line overrides them
//   --check-config     validate the settings, print them and exit
//   --backup FILE      copy the SQLite database to FILE while it may be in use,
//                      and exit
//   --help
// Crash reports are stored under "crashes" in the data folder; files in
// "downloads" there are served under /downloads/ (the update installer).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvx::server {

struct ServerOptions {
    std::string dbPath;  // file path or postgresql:// URL
    std::string dataDir;
    std::string host = "127.0.0.1";
    int port = 8088;
    int wsPort = 8888;
    std::string publicUrl;
    std::string publicWsUrl;
    std::optional<std::string> seed;
    std::string linkIvHex;
    std::string mediaDir;
    std::string crashDir;
    std::string downloadDir;
    bool seedDemo = false;
    bool generateMedia = true;
    bool facebookLogin = false;
    std::string facebookGraphUrl;
    std::string facebookAppId;
    std::string facebookAppSecret;
    int connectionsPerPeer = 128;
    int requestTimeout = 10;
    std::vector<std::string> trustedProxies;
    int wsConnections = 0;  // 0: from the descriptor limit
    int maxCrashReports = 100;
    int maxCrashMegabytes = 256;
    std::string offerUpdateFile;  // empty: the configuration offers nothing new
    std::string offerUpdateVersion;
    std::vector<std::string> metricsAllow{"127.0.0.1", "::1"};
    bool jsonLog = false;
};

// Parses argv. On failure returns nothing and sets `error`; "--help" returns
// nothing with an empty error.
std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args,
                                                std::string& error);
std::string ServerUsage();

}  // namespace tvx::server
