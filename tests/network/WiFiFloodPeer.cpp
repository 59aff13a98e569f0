// SPDX-License-Identifier: GPL-3.0-or-later
// A hostile module for the flood test, in a process of its own so the
// flood it sends never counts against the program measured. It listens on
// 127.0.0.1 (a free port, printed as "port N"), takes one client and
// answers its engine record requests; the first one with a failure
// (status 6), and right behind that answer it sends FLOOD_MB megabytes of
// keep-alives. Its writes block when the kernel's buffer is full, so it
// never holds more than one 64 KiB piece of the flood itself.

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string FrameText(const std::vector<unsigned char> &body)
{
    std::vector<unsigned char> f{0xD1};
    unsigned sum = 0;
    auto put = [&](unsigned char b) {
        f.push_back(b);
        sum += b;
    };
    for (unsigned char b : body) {
        if (b == 0xD1 || b == 0xDE || b == 0xDF)
            put(0xDE);
        put(b);
    }
    unsigned char check = (256 - sum % 256) % 256;
    if (check == 0xD1 || check == 0xDE || check == 0xDF) {
        put(0xDE);
        check = (256 - sum % 256) % 256;
    }
    f.push_back(check);
    f.push_back(0xDF);
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : f) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The engine record answer for record `n` (69 bytes, a name that says which).
std::vector<unsigned char> EngineAnswer(int n, int status)
{
    std::vector<unsigned char> p(69, 0);
    p[0] = 0x20;
    p[1] = static_cast<unsigned char>(n);
    p[2] = 0x01;
    p[3] = static_cast<unsigned char>(status);
    for (int i = 0; i < 10; ++i)
        p[11 + i] = static_cast<unsigned char>('A' + (n + i) % 26);
    const std::string road = std::to_string(1000 + n).substr(0, 4);
    for (int i = 0; i < 4; ++i)
        p[44 + i] = static_cast<unsigned char>(road[i]);
    return p;
}

} // namespace

int main()
{
    const long floodMb = std::getenv("FLOOD_MB") ? std::atol(std::getenv("FLOOD_MB")) : 48;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(server, 1) != 0
        || ::getsockname(server, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 2;
    std::printf("port %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    const int fd = ::accept(server, nullptr, nullptr);
    if (fd < 0)
        return 2;

    std::string keepAlives;
    while (keepAlives.size() < 64 * 1024)
        keepAlives += "D129D7DF";
    int pending = -1;
    bool inFrame = false;
    bool escaped = false;
    std::vector<unsigned char> frame;
    bool flooded = false;
    char buf[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buf[i];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0)
                continue;
            if (pending < 0) {
                pending = v;
                continue;
            }
            const unsigned char b = static_cast<unsigned char>(pending << 4 | v);
            pending = -1;
            if (!inFrame) {
                if (b == 0xD1) {
                    inFrame = true;
                    frame.clear();
                }
                continue;
            }
            if (escaped) {
                frame.push_back(b);
                escaped = false;
            } else if (b == 0xDE) {
                escaped = true;
            } else if (b != 0xDF) {
                frame.push_back(b);
            } else {
                inFrame = false;
                if (frame.size() < 4 || frame[0] != 0x20)
                    continue; // pings and anything else go unanswered
                if (!WriteAll(fd, FrameText(EngineAnswer(frame[1], flooded ? 0 : 6))))
                    return 0;
                if (!flooded) {
                    flooded = true;
                    for (long sent = 0; sent < floodMb * 1024 * 1024; sent += long(keepAlives.size())) {
                        if (!WriteAll(fd, keepAlives))
                            return 0;
                    }
                }
            }
        }
    }
    ::close(fd);
    ::close(server);
    return 0;
}
