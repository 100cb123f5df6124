#include "quillkit/serve/server.h"

// Connections that arrive together wait to be accepted, not refused; where
// httplib is compiled in (Windows) this is its listening backlog.
#define CPPHTTPLIB_LISTEN_BACKLOG SOMAXCONN
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <random>
#include <system_error>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#endif

#include "platform/platform.h"
#include "quillkit/serve/page.h"
#include "quillkit/serve/page_text.h"
#include "quillkit/serve/workbench.h"
#include "quillkit/serve/workbench_project.h"
#include "quillkit/serve/workbench_suggestions.h"
#include "quillkit/text_forms.h"

std::string MakeServeToken() {
    std::random_device random;  // the system's source of random bytes
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        uint32_t word = random();
        for (int k = 0; k < 8; ++k, word >>= 4)
            token += hex[word & 15];
    }
    return token;
}

namespace {
using json = nlohmann::json;

// Compares without stopping at the first difference, so that the time a
// refusal takes tells nothing about the secret.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void Refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

void Answer(httplib::Response& res, const std::string& json) {
    res.status = 200;
    res.set_content(json, "application/json; charset=utf-8");
}

std::string MessageJson(const char* key, const std::string& message) {
    std::string out = "{\"";
    out += key;
    out += "\":";
    AppendJsonUtf8(out, message);
    out += '}';
    return out;
}

// ---- Connections ----
//
// Each connection has a thread of its own (up to a limit), so that clients
// that send slowly hold only their own; and a request must arrive whole,
// headers and body, within kReceiveLimit of its first byte, so that none
// holds its thread for long. When every thread is taken and another
// connection waits, the connection idle the longest (one that has sent
// nothing yet, or waits between kept-alive requests) is closed to make room.
using Clock = std::chrono::steady_clock;
const size_t kMostConnectionThreads = 64;
const int kKeepAliveSeconds = 5;
const int kSendLimitSeconds = 30;
const int kSlice = 100;  // ms: how often a wait looks whether the server stops
// After a refusal, what the client still sends is read and dropped for a
// while, so that closing does not reset the connection before the client
// has read why.
const int kLingerMs = 1000;
const size_t kMostLingerBytes = 1u << 20;

void ShutDown(socket_t sock) {
#ifdef _WIN32
    shutdown(sock, SD_BOTH);
#else
    shutdown(sock, SHUT_RDWR);
#endif
}

// A connection as its thread serves it.
struct Connection {
    socket_t sock;
    bool idle = false;  // waiting for a request: none yet, or between kept-alive ones
    Clock::time_point idleSince;
    std::atomic<bool> dropped{false};  // closed to make room for a waiting one
    explicit Connection(socket_t s) : sock(s) {}
};

// A thread for each connection while fewer than `most` are busy; beyond
// that they wait their turn, and idle connections make room for them.
class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(size_t most) : most(most) {}

    void enqueue(std::function<void()> job) override {
        std::lock_guard<std::mutex> hold(lock);
        jobs.push_back(std::move(job));
        if (jobs.size() > freeThreads && threads.size() < most)
            threads.emplace_back([this] { Work(); });
        else
            wake.notify_one();
        MakeRoom();
    }
    void shutdown() override {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : threads)
            t.join();
    }

    void Hold(Connection& c) {
        std::lock_guard<std::mutex> hold(lock);
        held.push_back(&c);
    }
    // The connection waits for a request from now on.
    void Waiting(Connection& c) {
        std::lock_guard<std::mutex> hold(lock);
        c.idle = true;
        c.idleSince = Clock::now();
        MakeRoom();
    }
    // A request has begun; false when the connection was closed to make room.
    bool Serving(Connection& c) {
        std::lock_guard<std::mutex> hold(lock);
        if (c.dropped)
            return false;
        c.idle = false;
        return true;
    }
    // The connection is closed: its thread is as good as free.
    void Done(Connection& c) {
        std::lock_guard<std::mutex> hold(lock);
        held.erase(std::find(held.begin(), held.end(), &c));
        if (c.dropped)
            --dropping;
        --busyThreads;
    }

private:
    const size_t most;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    std::vector<Connection*> held;  // connections that have a thread
    size_t freeThreads = 0, busyThreads = 0;
    size_t dropping = 0;  // dropped connections whose threads have not yet let go
    bool stopping = false;

    // Connections beyond the threads that are or will be free each close
    // the connection idle the longest, while there is one.
    void MakeRoom() {
        while (jobs.size() > most - busyThreads + dropping) {
            Connection* oldest = nullptr;
            for (Connection* c : held)
                if (c->idle && !c->dropped && (!oldest || c->idleSince < oldest->idleSince))
                    oldest = c;
            if (!oldest)
                return;
            oldest->dropped = true;
            ++dropping;
            ShutDown(oldest->sock);  // its wait ends at once
        }
    }

    void Work() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            ++freeThreads;
            wake.wait(hold, [this] { return !jobs.empty() || stopping; });
            --freeThreads;
            if (jobs.empty())
                return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            ++busyThreads;  // until its connection is Done
            hold.unlock();
            job();
            hold.lock();
        }
    }
};

// 1 when sock has bytes (or an end) to read within ms, 0 when not, -1 on error.
int WaitReadable(socket_t sock, int ms) {
#ifdef _WIN32
    WSAPOLLFD p = {sock, POLLRDNORM, 0};
    int n = WSAPoll(&p, 1, ms);
#else
    pollfd p = {sock, POLLIN, 0};
    int n;
    do n = poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
#endif
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

int Receive(socket_t sock, char* out, size_t size) {
#ifdef _WIN32
    return recv(sock, out, static_cast<int>(size), 0);
#else
    ssize_t n;
    do n = recv(sock, out, size, 0);
    while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
#endif
}

// A connection's socket for httplib's request handling: reads buffered and
// cut off at the request's deadline; writes whole. A request's head is read
// first, whole and within its bounds, into the same buffer, so that nothing
// beyond them is ever held.
class ConnectionStream : public httplib::Stream {
public:
    enum Head { kHeadWhole, kHeadTooLarge, kHeadCut };

    ConnectionStream(socket_t s, const std::atomic<socket_t>& listening)
        : sock(s), server(listening) {}
    void StartRequest(Clock::duration limit) { deadline = Clock::now() + limit; }
    bool HasBytes() const { return have < filled; }

    // Reads the next request's line and headers up to their blank line:
    // kHeadTooLarge before a header beyond kMostRequestHeaders, or a head
    // beyond kLargestRequestHead; kHeadCut when the client stopped or the
    // deadline passed. *head and *size: the head, in the buffer.
    Head ReadHead(const char** head, size_t* size) {
        // What was read beyond the last request is this one's start.
        memmove(buffer, buffer + have, filled - have);
        filled -= have;
        have = 0;
        size_t lines = 0, lineStart = 0, at = 0, start = 0;
        for (;;) {
            for (; at < filled; ++at) {
                if (lines > kMostRequestHeaders && at == lineStart && buffer[at] != '\r' && buffer[at] != '\n')
                    return kHeadTooLarge;  // the line and kMostRequestHeaders headers, and more to come
                if (buffer[at] != '\n')
                    continue;
                size_t length = at - lineStart;
                lineStart = at + 1;
                if (length == 0 || (length == 1 && buffer[at - 1] == '\r')) {
                    if (lines == 0) {
                        // Blank lines before a request (some clients end a body with one) are passed over.
                        have = start = lineStart;
                        continue;
                    }
                    *head = buffer + start;
                    *size = lineStart - start;
                    return kHeadWhole;
                }
                if (++lines > kMostRequestHeaders + 1)
                    return kHeadTooLarge;
            }
            if (filled == sizeof buffer)
                return kHeadTooLarge;
            if (!WaitForBytes())
                return kHeadCut;
            int n = Receive(sock, buffer + filled, sizeof buffer - filled);
            if (n <= 0)
                return kHeadCut;
            filled += static_cast<size_t>(n);
        }
    }

    bool is_readable() const override { return have < filled || WaitForBytes(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* out, size_t size) override {
        if (have == filled) {
            if (!WaitForBytes())
                return -1;
            int n = Receive(sock, buffer, sizeof buffer);
            if (n <= 0)
                return n;
            have = 0;
            filled = static_cast<size_t>(n);
        }
        size_t n = std::min(size, filled - have);
        memcpy(out, buffer + have, n);
        have += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* data, size_t size) override {
        size = std::min<size_t>(size, 1u << 30);
#ifdef _WIN32
        int n = send(sock, data, static_cast<int>(size), 0);
#else
        ssize_t n;
        do n = send(sock, data, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
#endif
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { Name(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Name(false, ip, port); }
    socket_t socket() const override { return sock; }

    // After a refusal: the answer goes out, then what the client still sends
    // is dropped until it closes, for a second or a megabyte at most.
    void Linger() {
#ifdef _WIN32
        shutdown(sock, SD_SEND);
#else
        shutdown(sock, SHUT_WR);
#endif
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(kLingerMs);
        for (size_t dropped = 0; dropped < kMostLingerBytes;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || WaitReadable(sock, static_cast<int>(left)) <= 0)
                return;
            int n = Receive(sock, buffer, sizeof buffer);
            if (n <= 0)
                return;
            dropped += static_cast<size_t>(n);
        }
    }

private:
    socket_t sock;
    const std::atomic<socket_t>& server;  // INVALID_SOCKET once the server stops
    Clock::time_point deadline = Clock::time_point::max();
    char buffer[kLargestRequestHead];
    size_t have = 0, filled = 0;

    bool WaitForBytes() const {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || server == INVALID_SOCKET)
                return false;
            int n = WaitReadable(sock, static_cast<int>(std::min<long long>(left, kSlice)));
            if (n != 0)
                return n > 0;
        }
    }
    void Name(bool remote, std::string& ip, int& port) const {
        sockaddr_storage address = {};
        socklen_t size = sizeof address;
        sockaddr* a = reinterpret_cast<sockaddr*>(&address);
        char host[64] = "", service[16] = "";
        if ((remote ? getpeername(sock, a, &size) : getsockname(sock, a, &size)) == 0 &&
            getnameinfo(a, size, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = atoi(service);
        }
    }
};

// Listening: the port is this server's alone. Without SO_REUSEPORT a second
// server on the same port fails to bind, instead of sharing its requests.
void ListeningSocketOptions(socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    // Only a port left in TIME_WAIT may be taken again.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

const std::pair<const char*, const char*> kAnswerHeaders[] = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
};

// A refusal of a request's head, written by us: httplib never sees it.
void SendRefusal(ConnectionStream& stream, int status, const std::string& why) {
    const char* reason = status == 431 ? "Request Header Fields Too Large" : status == 403 ? "Forbidden" : "Bad Request";
    std::string body = why + "\n";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& header : kAnswerHeaders)
        out += std::string(header.first) + ": " + header.second + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < out.size();) {
        ssize_t n = stream.write(out.data() + sent, out.size() - sent);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// httplib's server with connections handled as above. vetHead sees each
// request's head before httplib does; it gives the status of a refusal (and
// why), or 0.
class Http : public httplib::Server {
public:
    std::chrono::milliseconds receiveLimit{10000};
    std::chrono::milliseconds idleLimit{kKeepAliveSeconds * 1000};
    size_t mostConnections = kMostConnectionThreads;
    ConnectionPool* pool = nullptr;
    std::function<int(const char* head, size_t size, std::string* why)> vetHead;

    // httplib listens with a backlog of 5: connections that come together
    // beyond that are dropped and try again a second later. Listening again
    // widens it (Linux; elsewhere the macro above does).
    void WidenBacklog() {
#ifndef _WIN32
        ::listen(svr_sock_, SOMAXCONN);
#endif
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        // Each answer leaves at once: the header and the body are two writes,
        // which Nagle's algorithm would hold for the client's delayed ACK.
        int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        // A client that stops reading its answer frees the thread too.
#ifdef _WIN32
        DWORD sendLimit = kSendLimitSeconds * 1000;
#else
        timeval sendLimit = {kSendLimitSeconds, 0};
#endif
        setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit), sizeof sendLimit);
        Connection connection(sock);
        ConnectionStream stream(sock, svr_sock_);
        bool ok = false;
        pool->Hold(connection);
        for (size_t served = 0; served < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++served) {
            // A request already read in part is no idle connection.
            if (!stream.HasBytes()) {
                pool->Waiting(connection);
                if (!AwaitRequest(connection))
                    break;
            }
            if (!pool->Serving(connection))
                break;
            stream.StartRequest(receiveLimit);
            const char* head = nullptr;
            size_t size = 0;
            ConnectionStream::Head read = stream.ReadHead(&head, &size);
            if (read == ConnectionStream::kHeadCut)
                break;
            std::string why;
            int refused = read == ConnectionStream::kHeadTooLarge ? 431 : vetHead(head, size, &why);
            if (refused) {
                if (refused == 431)
                    why = "要求のヘッダーが大きすぎます (" + std::to_string(kMostRequestHeaders) + " 個、合わせて " +
                          std::to_string(kLargestRequestHead >> 10) + " KiB まで)";
                SendRefusal(stream, refused, why);
                stream.Linger();
                break;
            }
            bool closed = false;
            ok = process_request(stream, served + 1 == keep_alive_max_count_, closed, nullptr);
            if (!ok || closed)
                break;
        }
        pool->Done(connection);
        httplib::detail::close_socket(sock);
        return ok;
    }

    // Waits for the next request of a connection; false when none comes in
    // time, the server stops or the connection makes room for another.
    bool AwaitRequest(const Connection& c) {
        for (long long waited = 0; waited < idleLimit.count(); waited += kSlice) {
            if (svr_sock_ == INVALID_SOCKET || c.dropped)
                return false;
            int n = WaitReadable(c.sock, kSlice);
            if (n != 0)
                return n > 0;
        }
        return false;
    }
};

// What the admission needs of a request's head, read from its bytes: the
// first Host, the first token header, the query's first token.
struct RequestHead {
    bool hasHost = false, hasTokenHeader = false;
    std::string host, tokenHeader, tokenParam;
};

int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A query value as httplib decodes it: %XX and '+' for a space.
std::string DecodeQueryValue(const char* from, const char* to) {
    std::string out;
    for (const char* p = from; p < to; ++p) {
        if (*p == '+') {
            out += ' ';
        } else if (*p == '%' && to - p >= 3 && HexDigit(p[1]) >= 0 && HexDigit(p[2]) >= 0) {
            out += static_cast<char>(HexDigit(p[1]) * 16 + HexDigit(p[2]));
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void ReadRequestHead(const char* head, size_t size, RequestHead* seen) {
    const char* end = head + size;
    bool first = true;
    for (const char* line = head; line < end;) {
        const char* stop = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!stop)
            stop = end;
        const char* next = stop + (stop < end);
        if (stop > line && stop[-1] == '\r')
            --stop;
        if (first) {
            // METHOD TARGET VERSION: the token among the target's query values.
            first = false;
            const char* target = static_cast<const char*>(memchr(line, ' ', static_cast<size_t>(stop - line)));
            const char* targetEnd = target ? std::find(target + 1, stop, ' ') : stop;
            const char* query = target ? std::find(target + 1, targetEnd, '?') : targetEnd;
            for (const char* p = query; p < targetEnd;) {
                const char* pairEnd = std::find(p + 1, targetEnd, '&');
                const char* equals = std::find(p + 1, pairEnd, '=');
                if (equals - (p + 1) == 5 && memcmp(p + 1, "token", 5) == 0 && equals < pairEnd) {
                    seen->tokenParam = DecodeQueryValue(equals + 1, pairEnd);
                    break;
                }
                p = pairEnd;
            }
        } else {
            const char* colon = std::find(line, stop, ':');
            if (colon < stop) {
                const char* value = colon + 1;
                const char* valueEnd = stop;
                while (value < valueEnd && IsBlank(*value))
                    ++value;
                while (valueEnd > value && IsBlank(valueEnd[-1]))
                    --valueEnd;
                const std::string name(line, colon);
                if (!seen->hasHost && EqualsIgnoringCase(name, "Host")) {
                    seen->hasHost = true;
                    seen->host.assign(value, valueEnd);
                } else if (!seen->hasTokenHeader && EqualsIgnoringCase(name, kTokenHeader)) {
                    seen->hasTokenHeader = true;
                    seen->tokenHeader.assign(value, valueEnd);
                }
            }
        }
        line = next;
    }
}

const char* const kGetPaths[] = {"/", "/api/table", "/api/changes", "/api/entry", "/api/suggestions", "/api/concordance"};
const char* const kPostPaths[] = {"/api/edit", "/api/save", "/api/quit", "/api/review", "/api/reload", "/api/mark",
                                  "/api/note", "/api/replace"};
const char* const kProjectGetPaths[] = {"/api/project", "/api/search"};
const char* const kProjectPostPaths[] = {"/api/save-all"};
// A search lists this many hits at most, and says whether there were more.
const size_t kMostSearchHits = 500;

bool IsOneOf(const std::string& path, const char* const* paths, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (path == paths[i])
            return true;
    return false;
}

// The body of a POST as an object whose keys are all among allowed; else
// null after a 400.
bool ParseBody(const httplib::Request& req, httplib::Response& res, std::initializer_list<const char*> allowed,
               json* body) {
    *body = json::parse(req.body, nullptr, false);
    if (body->is_discarded() || !body->is_object()) {
        Refuse(res, 400, "本文が JSON のオブジェクトではありません");
        return false;
    }
    for (auto it = body->begin(); it != body->end(); ++it) {
        bool known = false;
        for (const char* key : allowed)
            known = known || it.key() == key;
        if (!known) {
            // A request cannot name a file, or anything else the server does not take.
            Refuse(res, 400, "不明な欄: " + it.key());
            return false;
        }
    }
    return true;
}

// A query's number: false after a 400 when it is not one, or is missing and required.
bool NumberParam(const httplib::Request& req, httplib::Response& res, const char* name, bool required,
                 uint64_t* value) {
    if (!req.has_param(name)) {
        if (required)
            Refuse(res, 400, std::string("\"") + name + "\" が必要です");
        return !required;
    }
    const std::string text = req.get_param_value(name);
    char* end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end || errno == ERANGE) {
        Refuse(res, 400, std::string("\"") + name + "\" は数でなければなりません");
        return false;
    }
    *value = n;
    return true;
}

// One edit of a replace: {"entry", "version", "text" or "units"}, as /api/edit
// takes them, the version required.
bool ReadReplacement(const json& edit, uint64_t* entry, uint64_t* version, std::u16string* text, std::string* why) {
    for (auto it = edit.begin(); it != edit.end(); ++it) {
        if (it.key() != "entry" && it.key() != "version" && it.key() != "text" && it.key() != "units") {
            *why = "不明な欄: " + it.key();
            return false;
        }
    }
    auto at = edit.find("entry"), basedOn = edit.find("version"), plain = edit.find("text"), units = edit.find("units");
    if (at == edit.end() || !at->is_number_unsigned() || basedOn == edit.end() || !basedOn->is_number_unsigned())
        return false;
    *entry = at->get<uint64_t>();
    *version = basedOn->get<uint64_t>();
    text->clear();
    if (plain != edit.end() && units == edit.end() && plain->is_string()) {
        FromUtf8(plain->get_ref<const std::string&>(), *text);  // valid: the parser checked it
        return true;
    }
    if (units == edit.end() || plain != edit.end() || !units->is_array())
        return false;
    for (const json& unit : *units) {
        if (!unit.is_number_unsigned() || unit.get<uint64_t>() > 0xFFFF) {
            *why = "\"units\" は UTF-16 のコード単位でなければなりません";
            return false;
        }
        *text += static_cast<char16_t>(unit.get<uint64_t>());
    }
    return true;
}
}  // namespace

struct TableRequests;

struct WorkbenchServer::Impl {
    std::unique_ptr<WorkbenchProject> ownProject;  // of the one Workbench given
    WorkbenchProject& project;
    std::string token;
    Http http;
    int port = -1;
    // Each table's requests, made when it is first asked for.
    std::mutex requestsLock;
    std::vector<std::unique_ptr<TableRequests>> requests;
    // The --tm memories, read once; every table's suggestions use them.
    SharedMemories memories = std::make_shared<const std::vector<TranslationMemory>>();

    Impl(WorkbenchProject& p, const std::string& t) : project(p), token(t), requests(p.Count()) {}
    Impl(Workbench& bench, const std::string& t)
        : ownProject(OneTable(bench)), project(*ownProject), token(t), requests(1) {}
    static WorkbenchProject* OneTable(Workbench& bench) {
        const std::string& path = bench.Files().table;
        size_t slash = path.find_last_of("/\\");
        WorkbenchProject* one = new WorkbenchProject;
        one->AddLoaded(slash == std::string::npos ? path : path.substr(slash + 1), bench);
        return one;
    }

    // Only this server's own name: a page elsewhere whose domain was made
    // to point here still sends its own name, and is refused. 403 and why,
    // or 0.
    int Admit(const std::string* host, const std::string& given, std::string* why) const {
        const std::string suffix = ":" + std::to_string(port);
        if (!host || (*host != "127.0.0.1" + suffix && !EqualsIgnoringCase(*host, "localhost" + suffix))) {
            *why = "拒否しました: このサーバーは 127.0.0.1" + suffix + " あての要求にだけ答えます";
            return 403;
        }
        if (!SameSecret(given, token)) {
            *why = "拒否しました: アドレスにこの実行の秘密の値がありません (quillkit serve が表示したアドレスを使ってください)";
            return 403;
        }
        return 0;
    }

    // The same test on the request's head as it came, before httplib reads
    // it and before its body is read.
    int VetHead(const char* head, size_t size, std::string* why) const {
        RequestHead seen;
        ReadRequestHead(head, size, &seen);
        return Admit(seen.hasHost ? &seen.host : nullptr,
                     seen.hasTokenHeader ? seen.tokenHeader : seen.tokenParam, why);
    }

    httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        // Again as httplib read the request: both must agree to let it in.
        const std::string host = req.get_header_value("Host");
        std::string given = req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader)
                                                         : req.get_param_value("token");
        std::string why;
        if (int status = Admit(req.has_header("Host") ? &host : nullptr, given, &why)) {
            Refuse(res, status, why);
            return R::Handled;
        }
        bool isGet = IsOneOf(req.path, kGetPaths, std::size(kGetPaths)),
             isPost = IsOneOf(req.path, kPostPaths, std::size(kPostPaths));
        isGet = isGet || IsOneOf(req.path, kProjectGetPaths, std::size(kProjectGetPaths));
        isPost = isPost || IsOneOf(req.path, kProjectPostPaths, std::size(kProjectPostPaths));
        if (!isGet && !isPost) {
            Refuse(res, 404, "見つかりません");
            return R::Handled;
        }
        if ((isGet && req.method != "GET") || (isPost && req.method != "POST")) {
            res.set_header("Allow", isGet ? "GET" : "POST");
            Refuse(res, 405, isPost ? "変更は POST でだけ受け付けます" : "このメソッドは使えません");
            return R::Handled;
        }
        if (isPost) {
            std::string type = req.get_header_value("Content-Type");
            if (type.compare(0, 16, "application/json") != 0) {
                Refuse(res, 415, "変更は application/json で送ってください");
                return R::Handled;
            }
        }
        // A table is named only as the project lists it: never a path.
        if (req.has_param("table") && project.Find(req.get_param_value("table")) < 0) {
            Refuse(res, 404, "そのテーブルはありません");
            return R::Handled;
        }
        return R::Unhandled;
    }

    // ---- The project: its tables, each addressed by its relative name ----
    // The table a request is for (its "table" parameter, which must name a
    // listed table; none where there is one table), opened when first asked
    // for; null after a refusal.
    TableRequests* TableFor(const httplib::Request& req, httplib::Response& res);
    void Project(const httplib::Request& req, httplib::Response& res);
    void Search(const httplib::Request& req, httplib::Response& res);
    void SaveAll(const httplib::Request& req, httplib::Response& res);

    void Quit(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {}, &body))
            return;
        res.set_header("Connection", "close");
        Answer(res, "{\"quit\":true}");
        http.stop();
    }
};

// The requests of one table, on its Workbench under its own locks.
struct TableRequests {
    Workbench& bench;
    std::mutex& lock;
    // One save at a time, and no review mark while one writes the table and
    // its review file; edits and reads go on under lock alone.
    std::mutex& saving;

    // The suggestions' index, built at the first ask outside the lock (edits
    // go on meanwhile); a reload, which replaces the sources it points into,
    // waits for it. Taken after saving and before lock.
    WorkbenchSuggestions suggestions;
    std::mutex suggesting;
    // Built behind the page once it has the whole table (its first look for
    // others' edits), so that neither its loading nor the first entry opened
    // waits for it: a million sources take seconds.
    std::atomic<bool> prepareStarted{false};
    std::thread preparing;

    TableRequests(Workbench& b, std::mutex& l, std::mutex& s, const SharedMemories& memories)
        : bench(b), lock(l), saving(s) {
        suggestions.UseMemories(memories);
    }
    ~TableRequests() { AwaitPreparing(); }
    // The server has ended (no handler runs): the build is not left running.
    void AwaitPreparing() {
        if (preparing.joinable())
            preparing.join();
    }

    void PrepareSoon() {
        if (prepareStarted.exchange(true))
            return;
        try {
            preparing = std::thread([this] {
                std::lock_guard<std::mutex> oneQuery(suggesting);
                suggestions.Prepare(bench);
            });
        } catch (const std::system_error&) {
            // no thread to be had: built at the first ask
        }
    }

    void Table(const httplib::Request& req, httplib::Response& res) {
        // A part of the table (from, count), so that the page can show the
        // first rows while the rest is on its way.
        size_t range[2] = {0, SIZE_MAX};
        const char* names[2] = {"from", "count"};
        for (int k = 0; k < 2; ++k) {
            if (!req.has_param(names[k]))
                continue;
            const std::string value = req.get_param_value(names[k]);
            char* end = nullptr;
            unsigned long long n = strtoull(value.c_str(), &end, 10);
            if (value.empty() || value[0] == '-' || *end) {
                Refuse(res, 400, std::string("\"") + names[k] + "\" は数でなければなりません");
                return;
            }
            range[k] = static_cast<size_t>(std::min<unsigned long long>(n, SIZE_MAX));
        }
        std::lock_guard<std::mutex> hold(lock);
        Answer(res, bench.TableJson(range[0], range[1]));
    }

    void Edit(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {"entry", "text", "units", "version"}, &body))
            return;
        // The version the page based the edit on; a client without versions
        // (a script) edits whatever is there.
        auto basedOn = body.find("version");
        if (basedOn != body.end() && !basedOn->is_number_unsigned()) {
            Refuse(res, 400, "\"version\" は項目の版の番号でなければなりません");
            return;
        }
        auto entry = body.find("entry");
        if (entry == body.end() || !entry->is_number_unsigned()) {
            Refuse(res, 400, "\"entry\" は項目の位置でなければなりません");
            return;
        }
        auto text = body.find("text"), units = body.find("units");
        std::u16string value;
        if (text != body.end() && units == body.end() && text->is_string()) {
            FromUtf8(text->get_ref<const std::string&>(), value);  // valid: the parser checked it
        } else if (units != body.end() && text == body.end() && units->is_array()) {
            // A text with a lone surrogate, which JSON's strings cannot carry to us.
            for (const json& unit : *units) {
                if (!unit.is_number_unsigned() || unit.get<uint64_t>() > 0xFFFF) {
                    Refuse(res, 400, "\"units\" は UTF-16 のコード単位でなければなりません");
                    return;
                }
                value += static_cast<char16_t>(unit.get<uint64_t>());
            }
        } else {
            Refuse(res, 400, "編集には \"text\" (文字列) か \"units\" が必要です");
            return;
        }
        std::lock_guard<std::mutex> hold(lock);
        uint64_t position = entry->get<uint64_t>();
        std::string facts;
        if (position < bench.Count() && basedOn != body.end() &&
            basedOn->get<uint64_t>() != bench.Version(static_cast<size_t>(position))) {
            // Another page changed the entry since: its text, not this edit, stands.
            res.status = 409;
            res.set_content("{\"stale\":" + bench.EntryJson(static_cast<size_t>(position)) + "}",
                            "application/json; charset=utf-8");
            return;
        }
        if (position >= bench.Count() || !bench.Edit(static_cast<size_t>(position), value, &facts)) {
            Refuse(res, 400, "その項目はありません");
            return;
        }
        Answer(res, facts);
    }

    void Changes(const httplib::Request& req, httplib::Response& res) {
        const std::string value = req.get_param_value("since");
        char* end = nullptr;
        unsigned long long since = strtoull(value.c_str(), &end, 10);
        if (value.empty() || value[0] == '-' || *end) {
            Refuse(res, 400, "\"since\" は数でなければなりません");
            return;
        }
        PrepareSoon();
        std::lock_guard<std::mutex> hold(lock);
        Answer(res, bench.ChangesJson(since));
    }

    void Review(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {"entry"}, &body))
            return;
        auto entry = body.find("entry");
        if (entry == body.end() || !entry->is_number_unsigned()) {
            Refuse(res, 400, "\"entry\" は項目の位置でなければなりません");
            return;
        }
        std::lock_guard<std::mutex> oneAtATime(saving);
        std::lock_guard<std::mutex> hold(lock);
        uint64_t position = entry->get<uint64_t>();
        std::string message, facts;
        if (position >= bench.Count()) {
            Refuse(res, 400, "その項目はありません");
        } else if (!bench.ConfirmReviewed(static_cast<size_t>(position), &message, &facts)) {
            Refuse(res, 409, message);
        } else {
            // with the entry's problems now (a text kept as is is no longer `unchanged`)
            std::string answer = MessageJson("reviewed", message);
            answer.back() = ',';
            Answer(res, answer + "\"facts\":" + facts + "}");
        }
    }

    void Save(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {}, &body))
            return;
        std::lock_guard<std::mutex> oneAtATime(saving);
        std::unique_lock<std::mutex> hold(lock);
        std::string message;
        std::vector<std::pair<size_t, uint64_t>> written;
        Workbench::SaveResult result = bench.Save(&message, &written, &hold);
        if (result == Workbench::kSaved || result == Workbench::kUnchanged) {
            // The versions on disk now: an edit the page made later is not among them.
            std::string answer = MessageJson("saved", message);
            answer.back() = ',';
            answer += "\"changes\":" + std::to_string(bench.Changes()) + ",\"written\":[";
            for (size_t k = 0; k < written.size(); ++k) {
                if (k) answer += ',';
                answer += '[' + std::to_string(written[k].first) + ',' + std::to_string(written[k].second) + ']';
            }
            Answer(res, answer + "]}");
        } else {
            res.status = result == Workbench::kChangedOnDisk ? 409 : 500;
            res.set_content(MessageJson("error", message), "application/json; charset=utf-8");
        }
    }

    void Reload(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {}, &body))
            return;
        // Not while a save, which lets go of the lock while it writes, still uses the table.
        std::lock_guard<std::mutex> oneAtATime(saving);
        std::lock_guard<std::mutex> notSuggesting(suggesting);
        std::lock_guard<std::mutex> hold(lock);
        std::string message;
        if (!bench.Reload(&message)) {
            res.status = 500;
            res.set_content(MessageJson("error", message), "application/json; charset=utf-8");
            return;
        }
        suggestions.Forget();
        Answer(res, MessageJson("reloaded", message));
    }

    // ---- Suggestions, concordance, replacing ----

    void Suggestions(const httplib::Request& req, httplib::Response& res) {
        uint64_t entry = 0;
        if (!NumberParam(req, res, "entry", true, &entry))
            return;
        std::lock_guard<std::mutex> oneQuery(suggesting);
        if (!suggestions.Prepare(bench)) {
            Refuse(res, 500, "メモリーが足りません (候補を探せません)");
            return;
        }
        std::lock_guard<std::mutex> hold(lock);
        if (entry >= bench.Count()) {
            Refuse(res, 400, "その項目はありません");
            return;
        }
        Answer(res, suggestions.SuggestionsJson(bench, static_cast<size_t>(entry)));
    }

    void Concordance(const httplib::Request& req, httplib::Response& res) {
        std::u16string phrase;
        if (!req.has_param("phrase") || !FromUtf8(req.get_param_value("phrase"), phrase)) {
            Refuse(res, 400, "\"phrase\" (UTF-8 の語句) が必要です");
            return;
        }
        uint64_t limit = 100;
        if (!NumberParam(req, res, "limit", false, &limit))
            return;
        limit = std::min<uint64_t>(std::max<uint64_t>(limit, 1), WorkbenchSuggestions::kMostConcordanceHits);
        // Not the index: not kept waiting while it is built. The memories stay as loaded.
        std::lock_guard<std::mutex> hold(lock);
        Answer(res, suggestions.ConcordanceJson(bench, phrase, static_cast<size_t>(limit)));
    }

    // Many edits as one, as a replace over the entries a page shows makes
    // them: each goes the way of /api/edit (its version checked, journaled,
    // checked again), all under one hold of the lock. An edit based on an
    // older version is refused and its entry's present state told; the
    // others are made. The request is refused whole when any edit is
    // malformed or names no entry.
    void Replace(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {"edits"}, &body))
            return;
        auto edits = body.find("edits");
        if (edits == body.end() || !edits->is_array()) {
            Refuse(res, 400, "\"edits\" は編集の配列でなければなりません");
            return;
        }
        struct Planned {
            uint64_t entry, version;
            std::u16string text;
        };
        std::vector<Planned> planned;
        for (const json& edit : *edits) {
            Planned p;
            std::string why;
            if (!edit.is_object() || !ReadReplacement(edit, &p.entry, &p.version, &p.text, &why)) {
                Refuse(res, 400, why.empty() ? "編集は {\"entry\", \"version\", \"text\"} でなければなりません" : why);
                return;
            }
            planned.push_back(std::move(p));
        }
        std::lock_guard<std::mutex> hold(lock);
        for (const Planned& p : planned) {
            if (p.entry >= bench.Count()) {
                Refuse(res, 400, "その項目はありません: " + std::to_string(p.entry));
                return;
            }
        }
        std::string applied, stale, failed;
        for (const Planned& p : planned) {
            const size_t i = static_cast<size_t>(p.entry);
            std::string facts;
            if (p.version != bench.Version(i)) {
                // Another page changed it since: its text stands.
                (stale.empty() ? stale : stale += ',') += bench.EntryJson(i);
            } else if (bench.Edit(i, p.text, &facts)) {
                (applied.empty() ? applied : applied += ',') += facts;
            } else {
                (failed.empty() ? failed : failed += ',') += std::to_string(i);
            }
        }
        Answer(res, "{\"applied\":[" + applied + "],\"stale\":[" + stale + "],\"failed\":[" + failed + "]}");
    }

    // ---- The editing pane ----
    // GET /api/entry?entry=N: what the pane shows of the entry.
    void EntryDetail(const httplib::Request& req, httplib::Response& res) {
        const std::string value = req.get_param_value("entry");
        char* end = nullptr;
        unsigned long long position = strtoull(value.c_str(), &end, 10);
        if (value.empty() || value[0] == '-' || *end) {
            Refuse(res, 400, "\"entry\" は項目の位置でなければなりません");
            return;
        }
        std::lock_guard<std::mutex> hold(lock);
        if (position >= bench.Count()) {
            Refuse(res, 400, "その項目はありません");
            return;
        }
        Answer(res, bench.EntryDetailJson(static_cast<size_t>(position)));
    }

    // POST /api/mark {"entry": N, "mark": "reviewed" | "needs-review" | "new" | null,
    // "source": "..."}: the entry's mark in TABLE.review; without "source",
    // for the present source. The answer names the mark it replaced, so that
    // the page can put it back (undo).
    void Mark(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {"entry", "mark", "source"}, &body))
            return;
        auto entry = body.find("entry"), mark = body.find("mark"), given = body.find("source");
        if (entry == body.end() || !entry->is_number_unsigned()) {
            Refuse(res, 400, "\"entry\" は項目の位置でなければなりません");
            return;
        }
        ReviewMark chosen = ReviewMark::Reviewed;
        bool none = mark != body.end() && mark->is_null();
        if (!none) {
            const std::string name = mark != body.end() && mark->is_string() ? mark->get<std::string>() : "";
            if (name == "reviewed") chosen = ReviewMark::Reviewed;
            else if (name == "needs-review") chosen = ReviewMark::NeedsReview;
            else if (name == "new") chosen = ReviewMark::New;
            else {
                Refuse(res, 400, "\"mark\" は reviewed、needs-review、new か null でなければなりません");
                return;
            }
        }
        std::u16string source;
        if (given != body.end()) {
            if (!given->is_string()) {
                Refuse(res, 400, "\"source\" は文字列でなければなりません");
                return;
            }
            FromUtf8(given->get_ref<const std::string&>(), source);
        }
        std::lock_guard<std::mutex> oneAtATime(saving);
        std::lock_guard<std::mutex> hold(lock);
        uint64_t position = entry->get<uint64_t>();
        std::string message, before, facts;
        if (position >= bench.Count()) {
            Refuse(res, 400, "その項目はありません");
        } else if (!bench.SetMark(static_cast<size_t>(position), none ? nullptr : &chosen,
                                  given != body.end() ? &source : nullptr, &message, &before, &facts)) {
            Refuse(res, 409, message);
        } else {
            std::string answer = MessageJson("marked", message);
            answer.back() = ',';
            Answer(res, answer + "\"before\":" + before + ",\"facts\":" + facts + "}");
        }
    }

    // POST /api/note {"entry": N, "text": "..."}: the translator's note in
    // TABLE.review; the answer names the note it replaced, for undo.
    void Note(const httplib::Request& req, httplib::Response& res) {
        json body;
        if (!ParseBody(req, res, {"entry", "text"}, &body))
            return;
        auto entry = body.find("entry"), text = body.find("text");
        if (entry == body.end() || !entry->is_number_unsigned()) {
            Refuse(res, 400, "\"entry\" は項目の位置でなければなりません");
            return;
        }
        if (text == body.end() || !text->is_string()) {
            Refuse(res, 400, "\"text\" は文字列でなければなりません");
            return;
        }
        std::lock_guard<std::mutex> oneAtATime(saving);
        std::lock_guard<std::mutex> hold(lock);
        uint64_t position = entry->get<uint64_t>();
        std::string message, before;
        if (position >= bench.Count()) {
            Refuse(res, 400, "その項目はありません");
        } else if (!bench.SetNote(static_cast<size_t>(position), text->get<std::string>(), &message, &before)) {
            Refuse(res, 409, message);
        } else {
            std::string answer = MessageJson("noted", message);
            answer.back() = ',';
            Answer(res, answer + "\"before\":" + before + "}");
        }
    }

};

TableRequests* WorkbenchServer::Impl::TableFor(const httplib::Request& req, httplib::Response& res) {
    long k = 0;
    if (req.has_param("table")) {
        k = project.Find(req.get_param_value("table"));
    } else if (project.Count() != 1) {
        Refuse(res, 400, "テーブルを指定してください (table=相対名)");
        return nullptr;
    }
    if (k < 0) {
        Refuse(res, 404, "そのテーブルはありません");
        return nullptr;
    }
    ServedTable& table = project.At(static_cast<size_t>(k));
    std::string message;
    Workbench* bench = project.Open(static_cast<size_t>(k), &message);
    if (!bench) {
        res.status = 500;
        res.set_content(MessageJson("error", message), "application/json; charset=utf-8");
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(requestsLock);
    std::unique_ptr<TableRequests>& made = requests[static_cast<size_t>(k)];
    if (!made) made.reset(new TableRequests(*bench, table.lock, table.saving, memories));
    return made.get();
}

void WorkbenchServer::Impl::Project(const httplib::Request&, httplib::Response& res) {
    Answer(res, project.ProjectJson());
}

// Sources and translations of every table; the hits name table and entry.
void WorkbenchServer::Impl::Search(const httplib::Request& req, httplib::Response& res) {
    const std::string query = req.get_param_value("q");
    std::u16string needle;
    if (query.empty() || !FromUtf8(query, needle)) {
        Refuse(res, 400, "\"q\" に探す文字列を指定してください");
        return;
    }
    Answer(res, project.SearchJson(needle, kMostSearchHits));
}

// Every open table with unsaved edits, one after another, each as its Save.
void WorkbenchServer::Impl::SaveAll(const httplib::Request& req, httplib::Response& res) {
    json body;
    if (!ParseBody(req, res, {}, &body))
        return;
    std::string answer = "{\"tables\":[";
    bool failed = false, first = true;
    for (size_t k = 0; k < project.Count(); ++k) {
        ServedTable& table = project.At(k);
        Workbench* bench = table.bench.load();
        if (!bench) continue;
        std::lock_guard<std::mutex> oneAtATime(table.saving);
        std::unique_lock<std::mutex> hold(table.lock);
        if (bench->UnsavedCount() == 0) continue;
        std::string message;
        Workbench::SaveResult result = bench->Save(&message, nullptr, &hold);
        const bool saved = result == Workbench::kSaved || result == Workbench::kUnchanged;
        failed = failed || !saved;
        if (!first) answer += ',';
        first = false;
        answer += "{\"table\":";
        AppendJsonUtf8(answer, table.name);
        answer += ",\"saved\":";
        answer += saved ? "true" : "false";
        answer += ",\"message\":";
        AppendJsonUtf8(answer, message);
        answer += '}';
    }
    answer += "]}";
    res.status = failed ? 409 : 200;
    res.set_content(answer, "application/json; charset=utf-8");
}

WorkbenchServer::WorkbenchServer(Workbench& bench, const std::string& token)
    : WorkbenchServer(std::unique_ptr<Impl>(new Impl(bench, token))) {}

WorkbenchServer::WorkbenchServer(std::unique_ptr<Impl> made) : impl(std::move(made)) {
    httplib::Server& http = impl->http;
    Impl* self = impl.get();
    http.set_payload_max_length(kLargestRequestBody);
    http.set_socket_options(ListeningSocketOptions);
    Http* server = &impl->http;
    http.new_task_queue = [server] { return server->pool = new ConnectionPool(server->mostConnections); };
    server->vetHead = [self](const char* head, size_t size, std::string* why) { return self->VetHead(head, size, why); };
    httplib::Headers answerHeaders;
    for (const auto& header : kAnswerHeaders)
        answerHeaders.emplace(header.first, header.second);
    http.set_default_headers(answerHeaders);
    http.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        return self->Gate(req, res);
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                       "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
                       "frame-ancestors 'none'");
        res.set_content(WorkbenchPage(), WorkbenchPageSize(), "text/html; charset=utf-8");
    });
    http.Get("/api/table", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Table(req, res); });
    http.Get("/api/changes", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Changes(req, res); });
    http.Post("/api/edit", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Edit(req, res); });
    http.Post("/api/save", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Save(req, res); });
    http.Post("/api/reload", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Reload(req, res); });
    http.Post("/api/quit", [self](const httplib::Request& req, httplib::Response& res) { self->Quit(req, res); });
    http.Post("/api/review", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Review(req, res); });
    // the project: every table with its figures, a search over all, saving all
    http.Get("/api/project", [self](const httplib::Request& req, httplib::Response& res) { self->Project(req, res); });
    http.Get("/api/search", [self](const httplib::Request& req, httplib::Response& res) { self->Search(req, res); });
    http.Post("/api/save-all", [self](const httplib::Request& req, httplib::Response& res) { self->SaveAll(req, res); });
    http.Get("/api/entry", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->EntryDetail(req, res); });
    http.Post("/api/mark", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Mark(req, res); });
    http.Post("/api/note", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Note(req, res); });
    http.Get("/api/suggestions", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Suggestions(req, res); });
    http.Get("/api/concordance", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Concordance(req, res); });
    http.Post("/api/replace", [self](const httplib::Request& req, httplib::Response& res) { if (TableRequests* t = self->TableFor(req, res)) t->Replace(req, res); });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            Refuse(res, res.status, res.status == 413 ? "要求の本文が大きすぎます" : "拒否しました");
    });
}

WorkbenchServer::WorkbenchServer(WorkbenchProject& project, const std::string& token)
    : WorkbenchServer(std::unique_ptr<Impl>(new Impl(project, token))) {}

WorkbenchServer::~WorkbenchServer() = default;

int WorkbenchServer::Bind(int port) {
    // Each connection is a descriptor: a thousand idle ones must not use up
    // the soft limit (often 1,024) before they are closed to make room.
    PlatformRaiseOpenFileLimit(SIZE_MAX);
    // The loopback address only: nothing on the network can connect.
    if (port == 0)
        impl->port = impl->http.bind_to_any_port("127.0.0.1");
    else
        impl->port = impl->http.bind_to_port("127.0.0.1", port) ? port : -1;
    if (impl->port > 0)
        impl->http.WidenBacklog();
    return impl->port;
}

bool WorkbenchServer::Run() {
    bool served = impl->http.listen_after_bind();
    // Every handler has ended: no one starts a build now.
    std::lock_guard<std::mutex> hold(impl->requestsLock);
    for (std::unique_ptr<TableRequests>& made : impl->requests)
        if (made) made->AwaitPreparing();
    return served;
}

void WorkbenchServer::SetReceiveLimit(std::chrono::milliseconds limit) {
    impl->http.receiveLimit = limit;
}

void WorkbenchServer::SetIdleLimit(std::chrono::milliseconds limit) {
    impl->http.idleLimit = limit;
}

void WorkbenchServer::SetMostConnections(size_t most) {
    impl->http.mostConnections = std::max<size_t>(most, 1);
}

void WorkbenchServer::UseMemories(std::vector<TranslationMemory> memories) {
    impl->memories = std::make_shared<const std::vector<TranslationMemory>>(std::move(memories));
}

void WorkbenchServer::Stop() {
    impl->http.stop();
}

std::string WorkbenchServer::Address() const {
    return "http://127.0.0.1:" + std::to_string(impl->port) + "/?token=" + impl->token;
}
