// The reference server's messaging side on received frames: one in-process
// server with two seeded users; each input is one websocket connection that
// sends every part (split at "\n--\n" lines) as one masked text frame, the
// first part prefixed with a LOGIN of the first user when it starts with '+'.
// An unsolicited PING at the end is awaited (its PONG), so the server has
// handled everything before the connection closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzInput.h"
#include "server/Database.h"
#include "server/MessagingServer.h"

using namespace tvx;

namespace {

struct Fixture {
    std::string dir;
    std::unique_ptr<server::MessagingServer> server;
    std::string login;

    Fixture() {
        char tmpl[] = "/tmp/tarvox-fuzz-msg-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        const std::string db = dir + "/tarvox.db";
        std::string firstId;
        {
            server::Database database(db);
            for (const char* name : {"alice", "bob"}) {
                server::UserRow row;
                row.email = std::string(name) + "@example.test";
                row.name = name;
                row.token = std::string("token-") + name;
                auto id = database.CreateUser(row);
                if (!id) std::abort();
                if (firstId.empty()) firstId = std::to_string(*id);
            }
        }
        login =
            R"({"Command":"LOGIN","User":{"UserId":")" + firstId + R"(","Token":"token-alice"}})";
        server = std::make_unique<server::MessagingServer>(db, 0);
        server->SetPingInterval(std::chrono::milliseconds(0));
        if (!server->Start()) std::abort();
    }
};

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A client frame: FIN, the opcode, masked with a fixed key.
std::string ClientFrame(int opcode, std::string_view payload) {
    std::string f;
    f += static_cast<char>(0x80 | opcode);
    const std::size_t n = payload.size();
    if (n < 126) {
        f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xff);
    } else {
        f += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    for (unsigned char m : mask) f += static_cast<char>(m);
    for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
    return f;
}

// Reads until `marker` arrived, the peer closed or the deadline passed.
bool ReadUntil(int fd, std::string& got, std::string_view marker, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (got.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
        if (got.size() > (16u << 20)) got.erase(0, got.size() - 64);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture* fixture = new Fixture;  // lives for the whole run
    std::vector<std::string_view> parts = fuzz::SplitParts(fuzz::AsText(data, size));

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(fixture->server->Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    std::string got;
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!SendAll(fd, request) || !ReadUntil(fd, got, "\r\n\r\n", 5000)) std::abort();
    got.clear();

    std::string frames;
    if (!parts.empty() && !parts[0].empty() && parts[0][0] == '+') {
        frames += ClientFrame(1, fixture->login);
        parts[0].remove_prefix(1);
    }
    for (std::string_view part : parts) frames += ClientFrame(1, part);
    frames += ClientFrame(1, R"({"Command":"PING"})");
    // The server may close on a frame it refuses (not UTF-8, too long); either
    // way the connection ends only after this.
    if (SendAll(fd, frames)) (void)ReadUntil(fd, got, "PONG", 10000);
    ::close(fd);
    return 0;
}
