#include "relay/server.h"

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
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

class SessionBase : public std::enable_shared_from_this<SessionBase> {
public:
    virtual ~SessionBase() = default;
    virtual void start() = 0;
    virtual void send(bool binary, std::string data) = 0;
    virtual void shutdown() = 0;
    std::string address;
    bool closing = false;
};

struct Server::Impl : Output {
    ServerConfig cfg;
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    udp::socket usock{ioc};
    udp::endpoint from;
    std::array<uint8_t, 2048> ubuf{};
    asio::steady_timer timer{ioc};
    asio::steady_timer accept_pause{ioc};
    bool accept_warned = false;
    std::chrono::steady_clock::time_point next_tick;
    std::unique_ptr<ssl::context> tls;
    Accounts accounts;
    std::unique_ptr<Hub> hub;
    std::unordered_map<ConnId, std::weak_ptr<SessionBase>> sessions;
    std::unordered_map<std::string, size_t> per_address;
    ConnId next_id = 1;
    int bound_port = 0, bound_udp = 0;
    bool stopping = false;
    std::unique_ptr<asio::thread_pool> pool;

    void send_text(ConnId c, std::string text) override { deliver(c, false, std::move(text)); }
    void send_binary(ConnId c, netp::Bytes b) override { deliver(c, true, std::string(b.begin(), b.end())); }
    void send_udp(const UdpPeer& peer, netp::Bytes b) override {
        boost::system::error_code ec;
        auto addr = asio::ip::make_address(peer.addr, ec);
        if (ec) return;
        usock.send_to(asio::buffer(b), udp::endpoint(addr, peer.port), 0, ec);
    }
    void deliver(ConnId c, bool binary, std::string data) {
        auto it = sessions.find(c);
        if (it == sessions.end()) return;
        if (auto s = it->second.lock()) s->send(binary, std::move(data));
    }
    void close(ConnId c) override {
        auto it = sessions.find(c);
        if (it == sessions.end()) return;
        if (auto s = it->second.lock()) s->shutdown();
    }
    bool admit(const std::string& address);

    void accept();
    void receive_udp();
    void schedule_tick();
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
    Session(Server::Impl& srv, ConnId id, Stream&& stream) : _srv(srv), _id(id), _ws(std::move(stream)) {}

    void start() override {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            accept_ws();
        } else {
            auto self = shared_from_this();
            beast::get_lowest_layer(_ws).expires_after(std::chrono::milliseconds(_srv.cfg.handshake_ms));
            _ws.next_layer().async_handshake(ssl::stream_base::server, [this, self](beast::error_code ec) {
                if (ec) return fail();
                accept_ws();
            });
        }
    }

    void send(bool binary, std::string data) override {
        if (_closed) return;
        // A reader that lets output pile up is closed; one message always fits an empty queue.
        if (!_queue.empty() && _out_bytes + data.size() > _srv.cfg.max_out_bytes) return shutdown();
        _out_bytes += data.size();
        _queue.push_back({binary, std::move(data)});
        if (_open && _queue.size() == 1) write_next();
    }

    void shutdown() override {
        if (_closed) return;
        _closed = true;
        closing = true;
        beast::error_code ec;
        beast::get_lowest_layer(_ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(_ws).socket().close(ec);
    }

private:
    void accept_ws() {
        beast::get_lowest_layer(_ws).expires_never();
        // Clients ping every 2 s; one silent for 30 s is gone.
        auto t = ws::stream_base::timeout::suggested(beast::role_type::server);
        t.idle_timeout = std::chrono::seconds(30);
        t.handshake_timeout = std::chrono::milliseconds(_srv.cfg.handshake_ms);
        t.keep_alive_pings = true;
        _ws.set_option(t);
        _ws.read_message_max(Hub::MAX_TEXT);
        auto self = shared_from_this();
        _ws.async_accept([this, self](beast::error_code ec) {
            if (ec) return fail();
            _open = true;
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
            std::string data = beast::buffers_to_string(_in.data());
            _in.consume(_in.size());
            if (_ws.got_text()) _srv.hub->on_text(_id, data);
            else _srv.hub->on_binary(_id, netp::ByteView(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
            if (!_closed) read();
        });
    }

    void write_next() {
        if (_queue.empty() || _closed) return;
        auto self = shared_from_this();
        _ws.binary(_queue.front().binary);
        _ws.async_write(asio::buffer(_queue.front().data), [this, self](beast::error_code ec, size_t) {
            if (ec) return fail();
            _out_bytes -= _queue.front().data.size();
            _queue.pop_front();
            write_next();
        });
    }

    void fail() {
        if (!_closed) shutdown();
        if (!_gone) {
            _gone = true;
            _srv.gone(_id, _registered);
        }
    }

    struct Out {
        bool binary;
        std::string data;
    };
    Server::Impl& _srv;
    ConnId _id;
    ws::stream<Stream> _ws;
    beast::flat_buffer _in;
    std::deque<Out> _queue;
    size_t _out_bytes = 0;
    bool _open = false, _closed = false, _registered = false, _gone = false;
};

// Room for a new connection from address: each address has its share, and connections that
// have not signed in take at most max_unsigned places; past that the oldest of them goes.
bool Server::Impl::admit(const std::string& address) {
    auto a = per_address.find(address);
    if (a != per_address.end() && a->second >= cfg.max_per_address) return false;
    if (hub->penalised(address)) return false;
    size_t open = sessions.size();
    if (open < cfg.max_unsigned) return true;
    size_t members = size_t(hub->online_count());
    if (open - members < cfg.max_unsigned && open < cfg.max_connections) return true;
    ConnId oldest = 0;
    for (auto& [id, w] : sessions) {
        auto s = w.lock();
        if (s && !s->closing && !hub->signed_in(id) && (!oldest || id < oldest)) oldest = id;
    }
    if (!oldest) return false;
    if (auto s = sessions[oldest].lock()) s->shutdown();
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
                s = std::make_shared<Session<ssl::stream<beast::tcp_stream>>>(
                    *this, id, ssl::stream<beast::tcp_stream>(beast::tcp_stream(std::move(sock)), *tls));
            else
                s = std::make_shared<Session<beast::tcp_stream>>(*this, id, beast::tcp_stream(std::move(sock)));
            s->address = address;
            ++per_address[address];
            sessions[id] = s;
            s->start();
        }
        accept();
    });
}

void Server::Impl::receive_udp() {
    usock.async_receive_from(asio::buffer(ubuf), from, [this](beast::error_code ec, size_t n) {
        if (stopping) return;
        if (!ec) hub->on_udp(UdpPeer{from.address().to_string(), from.port()}, netp::ByteView(ubuf.data(), n));
        if (ec == asio::error::operation_aborted) return;
        receive_udp();
    });
}

void Server::Impl::schedule_tick() {
    next_tick += std::chrono::microseconds(1000000 / std::max(1, cfg.hub.tick_hz));
    auto now = std::chrono::steady_clock::now();
    if (next_tick < now) next_tick = now;  // after a stall, no burst of catch-up ticks
    timer.expires_at(next_tick);
    timer.async_wait([this](beast::error_code ec) {
        if (ec || stopping) return;
        hub->tick();
        schedule_tick();
    });
}

Server::Server(ServerConfig cfg) : _impl(std::make_unique<Impl>()) { _impl->cfg = std::move(cfg); }

Server::~Server() {
    if (_impl->pool) _impl->pool->join();
    _impl->stopping = true;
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
        s.usock.open(uep.protocol(), ec);
        if (!ec) s.usock.bind(uep, ec);
        if (ec) {
            error = "cannot open UDP port " + std::to_string(want) + ": " + ec.message();
            return false;
        }
        s.bound_udp = s.usock.local_endpoint().port();
    }
    HubConfig hc = s.cfg.hub;
    hc.udp_port = s.bound_udp;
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

void Server::run() { _impl->ioc.run(); }

void Server::stop() {
    Impl* s = _impl.get();
    asio::post(s->ioc, [s] {
        s->stopping = true;
        beast::error_code ec;
        s->acceptor.close(ec);
        s->usock.close(ec);
        s->timer.cancel();
        s->accept_pause.cancel();
        for (auto& [id, w] : s->sessions)
            if (auto p = w.lock()) p->shutdown();
        s->ioc.stop();
    });
}

}  // namespace relay
