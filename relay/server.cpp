#include "relay/server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <chrono>
#include <cstdio>
#include <deque>
#include <unordered_map>

namespace relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// One outgoing frame, queued as it came: text as a string, binary as the bytes the hub built.
struct OutFrame {
    bool binary = false;
    bool raw = false;  // bytes already framed: the rest of a frame written past the WebSocket layer
    bool passing = false;  // does not last: a reader who lags loses it first
    bool bulk = false;     // one large message that is not counted against the allowance
    std::string text;
    netp::Bytes bytes;
    size_t size() const { return binary ? bytes.size() : text.size(); }
    size_t counted() const { return bulk ? 0 : size(); }
    asio::const_buffer buffer() const { return binary ? asio::buffer(bytes) : asio::buffer(text); }
};

class SessionBase : public std::enable_shared_from_this<SessionBase> {
public:
    virtual ~SessionBase() = default;
    virtual void start() = 0;
    virtual void send(OutFrame out) = 0;
    virtual void shutdown() = 0;
    void shutdown_for(const char* why) {
        if (closing) return;
        std::fprintf(stderr, "relay: closing connection from %s: %s\n", address.c_str(), why);
        shutdown();
    }
    // A WebSocket ping, sent once a connection has been silent a while.
    virtual void ping() = 0;
    std::string address;
    bool closing = false;
    std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
    bool pinged = false;
};

// A worker: its own loop and timer, ticking one shard of the rooms.
struct Worker {
    asio::io_context ioc{1};
    asio::steady_timer timer{ioc};
    int64_t next_ms = 0;  // the shard's next due moment, monotonic ms
    std::thread thread;
};

struct Server::Impl : Output {
    static constexpr int RECV_BATCH = 32;
    static constexpr size_t RECV_BYTES = 2048;
    static constexpr size_t SEND_BATCH = 64;
    static constexpr std::chrono::microseconds UDP_PAUSE{1000};
    ServerConfig cfg;
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    // The UDP socket stays out of the loop's own poll set, which would wake the thread for every
    // datagram: a one-shot poll set of its own (uep) wakes it for the first, and under load the
    // socket is then read once a UDP_PAUSE until a read finds it empty.
    int ufd = -1, uep = -1;
    asio::posix::stream_descriptor uwait{ioc};
    std::array<std::array<uint8_t, RECV_BYTES>, RECV_BATCH> rbufs{};
    std::array<sockaddr_storage, RECV_BATCH> rnames{};
    std::array<iovec, RECV_BATCH> riov{};
    std::array<mmsghdr, RECV_BATCH> rmsgs{};
    std::vector<std::unique_ptr<Worker>> workers;
    asio::steady_timer timer{ioc};
    asio::steady_timer accept_pause{ioc};
    asio::steady_timer udp_pause{ioc};
    asio::steady_timer rooms_timer{ioc};  // the first shard's rooms tick on this thread
    int64_t rooms_next = 0;
    std::thread::id own_thread;  // the one running ioc
    bool accept_warned = false;
    std::chrono::steady_clock::time_point next_tick;
    std::unique_ptr<ssl::context> tls;
    Accounts accounts;
    std::unique_ptr<Hub> hub;
    std::unordered_map<ConnId, std::weak_ptr<SessionBase>> sessions;
    std::unordered_map<std::string, size_t> per_address;
    // New connections an address may still open: refilled at opens_per_second up to its share.
    struct Allowance {
        double left = 0.0;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<std::string, Allowance> opens;
    ConnId next_id = 1;
    int bound_port = 0, bound_udp = 0;
    bool stopping = false;
    std::unique_ptr<asio::thread_pool> pool;

    void send_text(ConnId c, std::string text) override {
        OutFrame f;
        f.text = std::move(text);
        deliver(c, std::move(f));
    }
    void send_passing(ConnId c, std::string text) override {
        OutFrame f;
        f.passing = true;
        f.text = std::move(text);
        deliver(c, std::move(f));
    }
    void send_bulk(ConnId c, std::string text) override {
        OutFrame f;
        f.bulk = true;
        f.text = std::move(text);
        deliver(c, std::move(f));
    }
    void send_binary(ConnId c, netp::Bytes b) override {
        OutFrame f;
        f.binary = true;
        f.bytes = std::move(b);
        deliver(c, std::move(f));
    }
    void send_udp(const UdpPeer& peer, netp::Bytes b) override {
        if (!peer.len) return;
        ::sendto(ufd, b.data(), b.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer.addr),
                 peer.len);
    }
    // From the workers: the kernel keeps concurrent sends on one socket apart.
    void send_datagrams(std::span<const Datagram> batch) override {
        std::array<mmsghdr, SEND_BATCH> msgs;
        size_t i = 0;
        while (i < batch.size()) {
            size_t n = std::min(SEND_BATCH, batch.size() - i);
            for (size_t k = 0; k < n; ++k) {
                const Datagram& d = batch[i + k];
                msgs[k] = {};
                msgs[k].msg_hdr.msg_name = const_cast<sockaddr_storage*>(&d.to->addr);
                msgs[k].msg_hdr.msg_namelen = d.to->len;
                msgs[k].msg_hdr.msg_iov = const_cast<iovec*>(d.iov);
                msgs[k].msg_hdr.msg_iovlen = d.iovlen;
            }
            int sent = ::sendmmsg(ufd, msgs.data(), unsigned(n), MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR) continue;
            // A datagram the kernel refused (a full buffer, a bad address) is lost like any other.
            i += sent > 0 ? size_t(sent) : 1;
        }
    }
    // From the workers the frames go to the sessions' own thread in one batch.
    void send_frames(std::vector<std::pair<ConnId, netp::Bytes>>& frames) override {
        if (std::this_thread::get_id() == own_thread) {
            for (auto& [c, b] : frames) send_binary(c, std::move(b));
            return;
        }
        asio::post(ioc, [this, f = std::move(frames)]() mutable {
            for (auto& [c, b] : f) send_binary(c, std::move(b));
        });
        frames.clear();
    }
    void deliver(ConnId c, OutFrame f) {
        auto it = sessions.find(c);
        if (it == sessions.end()) return;
        if (auto s = it->second.lock()) s->send(std::move(f));
    }
    void close(ConnId c) override {
        auto it = sessions.find(c);
        if (it == sessions.end()) return;
        if (auto s = it->second.lock()) s->shutdown();
    }
    bool admit(const std::string& address);

    void accept();
    void receive_udp();
    void pause_udp();
    size_t drain_udp();
    void schedule_tick();
    void schedule_rooms();
    void schedule_worker(Worker& w, size_t shard);
    // Clients ping every 2 s: one silent for half the limit gets a ping, for all of it is gone.
    std::chrono::steady_clock::time_point last_watch;
    void watch_silence() {
        auto now = std::chrono::steady_clock::now();
        auto limit = std::chrono::milliseconds(std::max(100, cfg.silence_ms));
        if (now - last_watch < std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(1), limit / 4)) return;
        last_watch = now;
        // An address whose allowance is whole again is forgotten.
        double burst = double(std::max<size_t>(1, cfg.max_per_address));
        for (auto it = opens.begin(); it != opens.end();) {
            double refill = std::chrono::duration<double>(now - it->second.at).count() * cfg.opens_per_second;
            if (it->second.left + refill >= burst) it = opens.erase(it);
            else ++it;
        }
        for (auto& [id, w] : sessions) {
            auto s = w.lock();
            if (!s || s->closing) continue;
            auto quiet = now - s->heard;
            if (quiet > limit) s->shutdown_for("silent too long");
            else if (quiet > limit / 2 && !s->pinged) {
                s->pinged = true;
                s->ping();
            }
        }
    }
    void stop_workers() {
        for (auto& w : workers) {
            asio::post(w->ioc, [wk = w.get()] { wk->ioc.stop(); });
            if (w->thread.joinable()) w->thread.join();
        }
    }
    void gone(ConnId id, bool registered) {
        auto it = sessions.find(id);
        if (it != sessions.end()) {
            if (auto s = it->second.lock()) {
                auto a = per_address.find(s->address);
                if (a != per_address.end() && --a->second == 0) per_address.erase(a);
            }
            sessions.erase(it);
        }
        if (registered && !stopping) hub->on_close(id);
    }
};

template <class Stream>
class Session : public SessionBase {
public:
    Session(Server::Impl& srv, ConnId id, Stream&& stream)
        : _srv(srv), _id(id), _ws(std::move(stream)), _hs_timer(_ws.get_executor()) {}

    void start() override {
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            accept_ws();
        } else {
            auto self = shared_from_this();
            // The TLS handshake has its own deadline; the WebSocket one is the stream's.
            _hs_timer.expires_after(std::chrono::milliseconds(_srv.cfg.handshake_ms));
            _hs_timer.async_wait([this, self](beast::error_code ec) {
                if (!ec && !_open) fail();
            });
            _ws.next_layer().async_handshake(ssl::stream_base::server, [this, self](beast::error_code ec) {
                if (ec || _closed) return fail();
                accept_ws();
            });
        }
    }

    void ping() override {
        // One ping at a time: a reader that does not drain its socket keeps the last one waiting.
        if (!_open || _closed || _pinging) return;
        if (raw_in_flight()) {
            _ping_after = true;  // sent once the frame's rest is out
            return;
        }
        _pinging = true;
        auto self = shared_from_this();
        _ws.async_ping({}, [this, self](beast::error_code) { _pinging = false; });
    }

    void send(OutFrame out) override {
        if (_closed) return;
        if (out.binary && write_direct(out)) return;
        // A reader who lags loses what does not last first; one who lets the rest pile up is
        // closed. One message always fits an empty queue.
        if (out.passing && _out_bytes > _srv.cfg.max_out_bytes / 2) return;
        if (!_queue.empty() && _out_bytes + out.counted() > _srv.cfg.max_out_bytes)
            return shutdown_for("output piled up (a reader who lags)");
        _out_bytes += out.counted();
        _queue.push_back(std::move(out));
        if (_open && _queue.size() == 1) write_next();
    }

    void shutdown() override {
        if (_closed) return;
        _closed = true;
        closing = true;
        beast::error_code ec;
        _hs_timer.cancel();
        beast::get_lowest_layer(_ws).shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(_ws).close(ec);
    }

private:
    void accept_ws() {
        // Silence is watched by the server's sweep (a ping at half the limit, closed at the
        // limit) rather than by a timer set again on every frame.
        auto t = ws::stream_base::timeout::suggested(beast::role_type::server);
        t.idle_timeout = beast::websocket::stream_base::none();
        t.handshake_timeout = std::chrono::milliseconds(_srv.cfg.handshake_ms);
        t.keep_alive_pings = false;
        _ws.set_option(t);
        // A pong (or any control frame) counts as hearing from the client.
        _ws.control_callback([this](ws::frame_type kind, beast::string_view) {
            heard = std::chrono::steady_clock::now();
            pinged = false;
            if (kind == ws::frame_type::pong) return;
            // The WebSocket layer answers a ping or a close itself, right after this: frames go
            // through it again until the next message is read, and one whose rest is still on its
            // way past it would be cut by that answer, so the connection goes instead.
            _layer_writes = true;
            if (raw_in_flight()) shutdown();
        });
        _ws.read_message_max(Hub::MAX_TEXT);
        auto self = shared_from_this();
        _ws.async_accept([this, self](beast::error_code ec) {
            if (ec || _closed) return fail();
            _hs_timer.cancel();
            _open = true;
            heard = std::chrono::steady_clock::now();
            _srv.hub->on_open(_id, address);
            _registered = true;
            if (!_queue.empty()) write_next();
            read();
        });
    }

    void read() {
        auto self = shared_from_this();
        _ws.async_read(_in, [this, self](beast::error_code ec, size_t) {
            if (ec) return fail();
            heard = std::chrono::steady_clock::now();
            pinged = false;
            _layer_writes = false;  // any answer to a ping went out before this message was read
            auto data = _in.cdata();
            auto* p = static_cast<const char*>(data.data());
            if (_ws.got_text()) _srv.hub->on_text(_id, std::string_view(p, data.size()));
            else _srv.hub->on_binary(_id, netp::ByteView(reinterpret_cast<const uint8_t*>(p), data.size()));
            _in.consume(_in.size());
            if (!_closed) read();
        });
    }

    void write_next() {
        if (_closed) return;
        if (_queue.empty()) {
            if (_ping_after) {
                _ping_after = false;
                ping();
            }
            return;
        }
        auto self = shared_from_this();
        auto done = [this, self](beast::error_code ec, size_t) {
            if (ec) return fail();
            _out_bytes -= _queue.front().counted();
            _queue.pop_front();
            write_next();
        };
        if (_queue.front().raw) return asio::async_write(beast::get_lowest_layer(_ws), _queue.front().buffer(), done);
        _ws.binary(_queue.front().binary);
        _ws.async_write(_queue.front().buffer(), done);
    }

    bool raw_in_flight() const { return !_queue.empty() && _queue.front().raw; }

    // A binary frame with nothing queued before it goes straight to a plain socket in one
    // non-blocking write (header and payload), past the WebSocket layer's own queue of
    // operations; what the socket did not take is queued first. TLS streams keep the layer.
    bool write_direct(OutFrame& out) {
        if constexpr (!std::is_same_v<Stream, tcp::socket>) {
            return false;
        } else {
            if (!_open || !_queue.empty() || _pinging || _layer_writes) return false;
            uint8_t head[10];
            size_t n = out.bytes.size(), h = 0;
            head[h++] = 0x82;  // final frame, binary; a server's frames are not masked
            if (n < 126) {
                head[h++] = uint8_t(n);
            } else if (n < 65536) {
                head[h++] = 126;
                head[h++] = uint8_t(n >> 8);
                head[h++] = uint8_t(n);
            } else {
                head[h++] = 127;
                for (int i = 7; i >= 0; --i) head[h++] = uint8_t(uint64_t(n) >> (8 * i));
            }
            iovec v[2] = {{head, h}, {out.bytes.data(), n}};
            msghdr m{};
            m.msg_iov = v;
            m.msg_iovlen = 2;
            ssize_t put = ::sendmsg(_ws.next_layer().native_handle(), &m, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put == ssize_t(h + n)) return true;
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                shutdown();
                return true;
            }
            size_t from = put > 0 ? size_t(put) : 0;
            OutFrame rest;
            rest.binary = true;
            rest.raw = true;
            rest.bytes.reserve(h + n - from);
            for (size_t i = from; i < h; ++i) rest.bytes.push_back(head[i]);
            size_t body = from > h ? from - h : 0;
            rest.bytes.insert(rest.bytes.end(), out.bytes.begin() + long(body), out.bytes.end());
            _out_bytes += rest.size();
            _queue.push_back(std::move(rest));
            write_next();
            return true;
        }
    }

    void fail() {
        if (!_closed) shutdown();
        if (!_gone) {
            _gone = true;
            _srv.gone(_id, _registered);
        }
    }

    Server::Impl& _srv;
    ConnId _id;
    ws::stream<Stream> _ws;
    asio::steady_timer _hs_timer;
    beast::flat_buffer _in;
    std::deque<OutFrame> _queue;
    size_t _out_bytes = 0;
    bool _open = false, _closed = false, _registered = false, _gone = false, _pinging = false;
    bool _ping_after = false;    // a ping waits for the rest of a frame
    bool _layer_writes = false;  // the WebSocket layer may be answering a ping or a close
};

// Room for a new connection from address: each address has its share of connections open and
// a rate of new ones, and connections that have not signed in take at most max_unsigned places.
// Past that, the one that has come the least far toward playing goes (the oldest of those): one
// that never said hello before one waiting to sign in; one whose password is being checked and
// signed-in players never go.
bool Server::Impl::admit(const std::string& address) {
    auto a = per_address.find(address);
    if (a != per_address.end() && a->second >= cfg.max_per_address) return false;
    if (hub->penalised(address)) return false;
    auto now = std::chrono::steady_clock::now();
    double burst = double(std::max<size_t>(1, cfg.max_per_address));
    if (opens.size() > 100000) opens.clear();  // bounded under a flood of addresses
    auto [o, fresh] = opens.try_emplace(address);
    Allowance& al = o->second;
    if (fresh) al.left = burst;
    else al.left = std::min(burst, al.left + std::chrono::duration<double>(now - al.at).count() * cfg.opens_per_second);
    al.at = now;
    if (al.left < 1.0) return false;
    al.left -= 1.0;
    size_t open = sessions.size();
    if (open < cfg.max_unsigned) return true;
    size_t members = size_t(hub->online_count());
    if (open - members < cfg.max_unsigned && open < cfg.max_connections) return true;
    ConnId pick = 0;
    Hub::Stage least = Hub::Stage::checking;
    for (auto& [id, w] : sessions) {
        auto s = w.lock();
        if (!s || s->closing) continue;
        Hub::Stage st = hub->stage(id);
        if (st >= Hub::Stage::checking) continue;
        if (!pick || st < least || (st == least && id < pick)) {
            pick = id;
            least = st;
        }
    }
    if (!pick) return false;
    if (auto s = sessions[pick].lock()) s->shutdown();
    return true;
}

void Server::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket sock) {
        if (stopping || ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or memory: wait a little instead of spinning; closing idle
            // connections frees them again.
            if (!accept_warned) std::fprintf(stderr, "relay: accept failed: %s\n", ec.message().c_str());
            accept_warned = true;
            accept_pause.expires_after(std::chrono::milliseconds(100));
            accept_pause.async_wait([this](beast::error_code e) {
                if (!e && !stopping) accept();
            });
            return;
        }
        accept_warned = false;
        beast::error_code e2;
        auto ep = sock.remote_endpoint(e2);
        std::string address = e2 ? std::string("?") : ep.address().to_string();
        if (!e2 && admit(address)) {
            sock.set_option(tcp::no_delay(true), ec);
            ConnId id = next_id++;
            std::shared_ptr<SessionBase> s;
            if (tls)
                s = std::make_shared<Session<ssl::stream<tcp::socket>>>(*this, id,
                                                                       ssl::stream<tcp::socket>(std::move(sock), *tls));
            else
                s = std::make_shared<Session<tcp::socket>>(*this, id, std::move(sock));
            s->address = address;
            ++per_address[address];
            sessions[id] = s;
            s->start();
        }
        accept();
    });
}

// Every datagram waiting is taken in batches; the address stays as the kernel gave it.
size_t Server::Impl::drain_udp() {
    size_t got = 0;
    for (int round = 0; round < 16 && !stopping; ++round) {
        for (int i = 0; i < RECV_BATCH; ++i) {
            riov[i] = {rbufs[i].data(), RECV_BYTES};
            rmsgs[i] = {};
            rmsgs[i].msg_hdr.msg_name = &rnames[i];
            rmsgs[i].msg_hdr.msg_namelen = sizeof rnames[i];
            rmsgs[i].msg_hdr.msg_iov = &riov[i];
            rmsgs[i].msg_hdr.msg_iovlen = 1;
        }
        int n = ::recvmmsg(ufd, rmsgs.data(), RECV_BATCH, MSG_DONTWAIT, nullptr);
        if (n <= 0) break;
        got += size_t(n);
        for (int i = 0; i < n && !stopping; ++i) {
            if (rmsgs[i].msg_hdr.msg_flags & MSG_TRUNC) continue;  // longer than any packet of ours
            hub->on_udp(UdpPeer(reinterpret_cast<const sockaddr*>(&rnames[i]), rmsgs[i].msg_hdr.msg_namelen),
                        netp::ByteView(rbufs[i].data(), rmsgs[i].msg_len));
        }
        if (n < RECV_BATCH) break;
    }
    return got;
}

// Waits for the first datagram; the one-shot set is armed after the wait is queued, so a
// datagram that came meanwhile still wakes it.
void Server::Impl::receive_udp() {
    uwait.async_wait(asio::posix::stream_descriptor::wait_read, [this](beast::error_code ec) {
        if (stopping || ec) return;
        epoll_event ev{};
        ::epoll_wait(uep, &ev, 1, 0);  // takes the one-shot event: the socket is out of the set now
        drain_udp();
        pause_udp();
    });
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ::epoll_ctl(uep, EPOLL_CTL_MOD, ufd, &ev);
}

// Under load: read again after a pause, and go back to waiting once a read finds nothing.
void Server::Impl::pause_udp() {
    udp_pause.expires_after(UDP_PAUSE);
    udp_pause.async_wait([this](beast::error_code e) {
        if (e || stopping) return;
        if (drain_udp()) pause_udp();
        else receive_udp();
    });
}

// Each worker sleeps until the next room of its shard is due.
void Server::Impl::schedule_worker(Worker& w, size_t shard) {
    w.timer.expires_at(std::chrono::steady_clock::time_point(std::chrono::milliseconds(w.next_ms)));
    w.timer.async_wait([this, &w, shard](beast::error_code ec) {
        if (ec) return;
        using namespace std::chrono;
        int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        w.next_ms = hub->tick_shard(shard, now);
        schedule_worker(w, shard);
    });
}

void Server::Impl::schedule_rooms() {
    rooms_timer.expires_at(std::chrono::steady_clock::time_point(std::chrono::milliseconds(rooms_next)));
    rooms_timer.async_wait([this](beast::error_code ec) {
        if (ec || stopping) return;
        using namespace std::chrono;
        int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        rooms_next = hub->tick_shard(0, now);
        schedule_rooms();
    });
}

void Server::Impl::schedule_tick() {
    next_tick += std::chrono::microseconds(1000000 / std::max(1, cfg.hub.tick_hz));
    auto now = std::chrono::steady_clock::now();
    if (next_tick < now) next_tick = now;  // after a stall, no burst of catch-up ticks
    timer.expires_at(next_tick);
    timer.async_wait([this](beast::error_code ec) {
        if (ec || stopping) return;
        hub->sweep();
        watch_silence();
        schedule_tick();
    });
}

Server::Server(ServerConfig cfg) : _impl(std::make_unique<Impl>()) { _impl->cfg = std::move(cfg); }

Server::~Server() {
    if (_impl->pool) _impl->pool->join();
    _impl->stopping = true;
    _impl->stop_workers();
    if (_impl->ufd >= 0) ::close(_impl->ufd);
}

bool Server::start(std::string& error) {
    Impl& s = *_impl;
    if (!s.accounts.open(s.cfg.db_path)) {
        error = "cannot open the account store " + s.cfg.db_path + ": " + s.accounts.error();
        return false;
    }
    boost::system::error_code ec;
    auto addr = asio::ip::make_address(s.cfg.bind, ec);
    if (ec) {
        error = "bad bind address " + s.cfg.bind;
        return false;
    }
    if (!s.cfg.tls_cert.empty() || !s.cfg.tls_key.empty()) {
        s.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        s.tls->use_certificate_chain_file(s.cfg.tls_cert, ec);
        if (!ec) s.tls->use_private_key_file(s.cfg.tls_key, ssl::context::pem, ec);
        if (ec) {
            error = "cannot load the TLS certificate or key: " + ec.message();
            return false;
        }
    }
    tcp::endpoint ep(addr, uint16_t(s.cfg.port));
    s.acceptor.open(ep.protocol(), ec);
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(ep, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + s.cfg.bind + ":" + std::to_string(s.cfg.port) + ": " + ec.message();
        return false;
    }
    s.bound_port = s.acceptor.local_endpoint().port();
    if (s.cfg.udp) {
        int want = s.cfg.udp_port < 0 ? s.bound_port : s.cfg.udp_port;
        udp::endpoint uep(addr, uint16_t(want));
        s.ufd = ::socket(uep.protocol().family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        bool ok = s.ufd >= 0 && ::bind(s.ufd, uep.data(), socklen_t(uep.size())) == 0;
        // Room for the states of a stall of the hub's thread, whatever the system default.
        int rcvbuf = 4 << 20;
        if (ok) ::setsockopt(s.ufd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        if (ok) s.uep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ok = ok && s.uep >= 0 && ::epoll_ctl(s.uep, EPOLL_CTL_ADD, s.ufd, &ev) == 0;
        if (ok) s.uwait.assign(s.uep, ec);
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        ok = ok && !ec && ::getsockname(s.ufd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
        if (!ok) {
            error = "cannot open UDP port " + std::to_string(want) + ": " + (ec ? ec.message() : std::strerror(errno));
            return false;
        }
        s.bound_udp = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                        : reinterpret_cast<sockaddr_in&>(local).sin_port);
    }
    HubConfig hc = s.cfg.hub;
    hc.udp_port = s.bound_udp;
    hc.shards = 1 + std::max(0, s.cfg.workers);
    hc.first_shard_rooms = s.cfg.workers > 0 ? std::max<size_t>(1, s.cfg.own_rooms) : 0;
    s.pool = std::make_unique<asio::thread_pool>(2);
    Impl* self = &s;
    s.hub = std::make_unique<Hub>(hc, s.accounts, s, [self](std::function<void()> work, std::function<void()> done) {
        asio::post(*self->pool, [self, work = std::move(work), done = std::move(done)]() mutable {
            work();
            asio::post(self->ioc, std::move(done));
        });
    });
    s.accept();
    if (s.cfg.udp) s.receive_udp();
    s.next_tick = std::chrono::steady_clock::now();
    s.schedule_tick();
    return true;
}

int Server::port() const { return _impl->bound_port; }
int Server::udp_port() const { return _impl->bound_udp; }
bool Server::tls() const { return _impl->tls != nullptr; }

void Server::run() {
    Impl& s = *_impl;
    for (int i = 0; i < s.cfg.workers; ++i) s.workers.push_back(std::make_unique<Worker>());
    for (size_t i = 0; i < s.workers.size(); ++i) {
        Worker& w = *s.workers[i];
        s.schedule_worker(w, i + 1);
        w.thread = std::thread([&w] { w.ioc.run(); });
    }
    s.schedule_rooms();
    s.own_thread = std::this_thread::get_id();
    s.ioc.run();
    s.stop_workers();
}

void Server::stop() {
    Impl* s = _impl.get();
    asio::post(s->ioc, [s] {
        s->stopping = true;
        // The workers send on the UDP socket: they end before it closes.
        s->stop_workers();
        beast::error_code ec;
        s->acceptor.close(ec);
        s->uwait.close(ec);  // closes the one-shot set
        s->uep = -1;
        if (s->ufd >= 0) ::close(s->ufd);
        s->ufd = -1;
        s->timer.cancel();
        s->accept_pause.cancel();
        s->udp_pause.cancel();
        s->rooms_timer.cancel();
        for (auto& [id, w] : s->sessions)
            if (auto p = w.lock()) p->shutdown();
        s->ioc.stop();
    });
}

}  // namespace relay
