/*
 * Runs a WebSocket client whose completion handlers run inside poll(). connect starts a chain of
 * them: resolve, TCP connect, TLS handshake for wss, WebSocket upgrade, then a read loop that
 * fills the inbox which next_frame empties. Outgoing frames wait in the link's queue and go out
 * one at a time. The socket object and the link share Impl; each connect bumps its generation, and
 * handlers compare their own copy before touching it, so late results of an older connection are
 * ignored.
 */
#include "engine/net/web_socket.h"

#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <deque>

namespace eng {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wsk = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// One live connection over a plain or a TLS stream; the flow is the same.
class Link {
public:
    virtual ~Link() = default;
    virtual void start(const tcp::resolver::results_type& eps) = 0;
    virtual void write(bool binary, std::string data) = 0;
    virtual void close(int code, const std::string& reason) = 0;
};

}  // namespace

struct WebSocket::Impl {
    asio::io_context ioc{1};
    tcp::resolver resolver{ioc};
    std::unique_ptr<ssl::context> tls;
    std::shared_ptr<Link> link;
    Url url;
    Options options;
    State state = State::Closed;
    bool was_open = false;
    std::deque<Frame> inbox;
    int close_code = -1;
    std::string close_reason;
    std::string error;
    size_t queued_out = 0;
    // Bumped on each connect so handlers of an older connection do nothing.
    uint64_t generation = 0;

    void ended(const beast::error_code& ec, int code, std::string reason) {
        // The first report wins: a read and a close can both finish for the same end, and the
        // later one must not overwrite the code.
        if (state == State::Closed) return;
        state = State::Closed;
        close_code = code;
        close_reason = std::move(reason);
        if (ec && error.empty()) error = ec.message();
    }
};

namespace {

// Handlers capture self, so the link and its buffers live until the pending operation completes,
// even after Impl has let go of it.
template <class Stream>
class LinkOf : public Link, public std::enable_shared_from_this<LinkOf<Stream>> {
public:
    // _gen is taken here, so connect must bump the generation before it makes the link. The
    // arguments go to the stream: the io_context, and for TLS also the TLS context.
    template <class... A>
    LinkOf(WebSocket::Impl& o, A&&... args) : _o(o), _gen(o.generation), _ws(std::forward<A>(args)...) {}

    void start(const tcp::resolver::results_type& eps) override {
        auto self = this->shared_from_this();
        beast::get_lowest_layer(_ws).async_connect(eps, [this, self](beast::error_code ec, const tcp::endpoint&) {
            if (stale()) return;
            if (ec) return fail(ec);
            beast::error_code e2;
            beast::get_lowest_layer(_ws).socket().set_option(tcp::no_delay(true), e2);
            if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
                upgrade();
            } else {
                SSL* ssl = _ws.next_layer().native_handle();
                // Server name for SNI, and the name the certificate must carry.
                if (!SSL_set_tlsext_host_name(ssl, _o.url.host.c_str()))
                    return fail(beast::error_code(int(::ERR_get_error()), asio::error::get_ssl_category()));
                _ws.next_layer().set_verify_callback(ssl::host_name_verification(_o.url.host));
                _ws.next_layer().async_handshake(ssl::stream_base::client, [this, self](beast::error_code ec) {
                    if (stale()) return;
                    if (ec) return fail(ec);
                    upgrade();
                });
            }
        });
    }

    void write(bool binary, std::string data) override {
        _queue.push_back({binary, std::move(data)});
        // Size 1 means nothing was in flight. With A being written, B makes the size 2 and waits
        // until A's handler pops A and writes B; the stream permits one write at a time.
        if (_queue.size() == 1) write_next();
    }

    void close(int code, const std::string& reason) override {
        if (!_open) {
            beast::error_code ec;
            beast::get_lowest_layer(_ws).socket().close(ec);
            return;
        }
        // What was sent before the close goes out first (a "logout", say).
        _close_code = code;
        _close_reason = reason;
        _close_wanted = true;
        if (_queue.empty()) start_close();
    }

private:
    void start_close() {
        if (_close_started) return;
        _close_started = true;
        int code = _close_code;
        const std::string& reason = _close_reason;
        auto self = this->shared_from_this();
        wsk::close_reason cr(wsk::close_code(uint16_t(code)), reason);
        // Completes once the peer has answered or the wait failed, so reason() holds the peer's
        // code, or none, which becomes -1.
        _ws.async_close(cr, [this, self](beast::error_code) {
            if (stale()) return;
            _o.ended({}, _ws.reason().code ? int(_ws.reason().code) : -1, std::string(_ws.reason().reason.data(), _ws.reason().reason.size()));
        });
    }

    bool stale() const { return _gen != _o.generation; }

    void fail(const beast::error_code& ec) {
        if (stale()) return;
        // The peer's close frame is a normal end: its code is kept and no error text is set.
        // Anything else reports -1 and the transport's message.
        if (ec == wsk::error::closed) {
            auto r = _ws.reason();
            _o.ended({}, r.code ? int(r.code) : -1, std::string(r.reason.data(), r.reason.size()));
        } else {
            _o.ended(ec, -1, {});
        }
    }

    void upgrade() {
        beast::get_lowest_layer(_ws).expires_never();
        _ws.read_message_max(_o.options.max_message);
        wsk::stream_base::timeout t = wsk::stream_base::timeout::suggested(beast::role_type::client);
        _ws.set_option(t);
        auto self = this->shared_from_this();
        // parse_url strips the brackets of an IPv6 host, and the Host header needs them: "::1"
        // with port 80 gives "[::1]:80".
        std::string host = _o.url.host.find(':') != std::string::npos ? "[" + _o.url.host + "]" : _o.url.host;
        _ws.async_handshake(host + ":" + _o.url.port, _o.url.path, [this, self](beast::error_code ec) {
            if (stale()) return;
            if (ec) return fail(ec);
            _open = true;
            _o.state = WebSocket::State::Open;
            _o.was_open = true;
            if (!_queue.empty()) write_next();
            read();
        });
    }

    void read() {
        // Not reading leaves data in the socket, so TCP slows the peer instead of the inbox
        // growing without bound.
        if (_o.inbox.size() >= _o.options.max_queue) {
            _paused = true;  // resumed when the game drains the inbox
            return;
        }
        auto self = this->shared_from_this();
        _ws.async_read(_in, [this, self](beast::error_code ec, size_t) {
            if (stale()) return;
            if (ec) return fail(ec);
            WebSocket::Frame f;
            f.binary = _ws.got_binary();
            f.data = beast::buffers_to_string(_in.data());
            // async_read appends to _in, so leftovers would become the start of the next message.
            _in.consume(_in.size());
            _o.inbox.push_back(std::move(f));
            read();
        });
    }

public:
    void resume() {
        // Checking _paused keeps a second read from starting beside a pending one. With max_queue
        // 4096, reading stops at 4096 frames and starts again when one is taken.
        if (_paused && _o.inbox.size() < _o.options.max_queue) {
            _paused = false;
            read();
        }
    }

private:
    void write_next() {
        if (!_open || _queue.empty()) return;
        auto self = this->shared_from_this();
        _ws.binary(_queue.front().binary);
        // The buffer only points at the front element, which therefore stays queued until the
        // write is done; push_back on a deque does not move it.
        _ws.async_write(asio::buffer(_queue.front().data), [this, self](beast::error_code ec, size_t) {
            if (stale()) return;
            if (ec) return fail(ec);
            _o.queued_out -= std::min(_o.queued_out, size_t(1));
            _queue.pop_front();
            if (_queue.empty() && _close_wanted) return start_close();
            write_next();
        });
    }

    struct Out {
        bool binary;
        std::string data;
    };
    WebSocket::Impl& _o;
    uint64_t _gen;
    wsk::stream<Stream> _ws;
    beast::flat_buffer _in;
    std::deque<Out> _queue;
    bool _open = false, _paused = false;
    bool _close_wanted = false, _close_started = false;
    int _close_code = 1000;
    std::string _close_reason;
};

using PlainLink = LinkOf<beast::tcp_stream>;
using TlsLink = LinkOf<ssl::stream<beast::tcp_stream>>;

}  // namespace

WebSocket::WebSocket() : _impl(std::make_unique<Impl>()) {}

WebSocket::~WebSocket() {
    ++_impl->generation;
    _impl->link.reset();
}

bool WebSocket::parse_url(const std::string& text, Url& out) {
    out = Url{};
    std::string rest;
    if (text.rfind("wss://", 0) == 0) {
        out.tls = true;
        rest = text.substr(6);
    } else if (text.rfind("ws://", 0) == 0) {
        rest = text.substr(5);
    } else {
        return false;
    }
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) out.path = rest.substr(slash);
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        out.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            port = authority.substr(close + 2);
        }
    } else {
        size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (out.host.empty()) return false;
    if (port.empty()) port = out.tls ? "443" : "80";
    for (char c : port)
        if (c < '0' || c > '9') return false;
    // The length check comes first so that stoi cannot overflow; 99999 still fits an int.
    if (port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) return false;
    out.port = port;
    return true;
}

bool WebSocket::connect(const std::string& url, const Options& options, std::string& error) {
    Impl& o = *_impl;
    // Comes before everything else so that handlers of the former connection are stale from here
    // on, even when this call fails.
    ++o.generation;
    o.link.reset();
    o.resolver.cancel();
    o.inbox.clear();
    o.queued_out = 0;
    o.state = State::Closed;
    o.was_open = false;
    o.close_code = -1;
    o.close_reason.clear();
    o.error.clear();
    o.options = options;
    // The earlier state is already cleared, so a failure here leaves Closed and was_open false;
    // the text goes to the caller's error, not to error().
    if (!parse_url(url, o.url)) {
        error = "bad address";
        return false;
    }
    if (o.url.tls) {
        o.tls = std::make_unique<ssl::context>(ssl::context::tls_client);
        beast::error_code ec;
        o.tls->set_default_verify_paths(ec);
        if (!ec && !options.ca_file.empty()) o.tls->load_verify_file(options.ca_file, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        // Without this mode a client handshake goes on even when the chain or the host name does
        // not check out.
        o.tls->set_verify_mode(ssl::verify_peer);
        o.link = std::make_shared<TlsLink>(o, o.ioc, *o.tls);
    } else {
        o.link = std::make_shared<PlainLink>(o, o.ioc);
    }
    o.state = State::Connecting;
    uint64_t gen = o.generation;
    o.resolver.async_resolve(o.url.host, o.url.port, [&o, gen](beast::error_code ec, tcp::resolver::results_type r) {
        // cancel() cannot recall a completion that is already queued, so the generation is checked
        // too.
        if (gen != o.generation) return;
        if (ec) return o.ended(ec, -1, {});
        o.link->start(r);
    });
    return true;
}

void WebSocket::poll() {
    Impl& o = *_impl;
    // poll() stops the context once it runs out of work, and a stopped context runs nothing until
    // restart.
    o.ioc.restart();
    o.ioc.poll();
}

WebSocket::State WebSocket::state() const { return _impl->state; }
bool WebSocket::was_open() const { return _impl->was_open; }

bool WebSocket::send_text(std::string text) {
    Impl& o = *_impl;
    if (o.state != State::Open || o.queued_out >= o.options.max_queue || text.size() > o.options.max_message) return false;
    ++o.queued_out;
    o.link->write(false, std::move(text));
    return true;
}

bool WebSocket::send_binary(const std::vector<uint8_t>& bytes) {
    Impl& o = *_impl;
    if (o.state != State::Open || o.queued_out >= o.options.max_queue || bytes.size() > o.options.max_message)
        return false;
    ++o.queued_out;
    o.link->write(true, std::string(bytes.begin(), bytes.end()));
    return true;
}

bool WebSocket::next_frame(Frame& out) {
    Impl& o = *_impl;
    // Frames received before the end can still be taken after the state is Closed; the next
    // connect discards the rest.
    if (o.inbox.empty()) return false;
    out = std::move(o.inbox.front());
    o.inbox.pop_front();
    if (o.link) {
        if (auto* p = dynamic_cast<PlainLink*>(o.link.get())) p->resume();
        else if (auto* t = dynamic_cast<TlsLink*>(o.link.get())) t->resume();
    }
    return true;
}

void WebSocket::close(int code, const std::string& reason) {
    Impl& o = *_impl;
    if (o.state == State::Open) {
        // Frames already queued still go out, but new sends are refused; the state becomes Closed
        // when ended runs in a later poll.
        o.state = State::Closing;
        o.link->close(code, reason);
    } else if (o.state == State::Connecting) {
        // Aborted handlers are then stale and never call ended, so the state is set below and
        // close_code stays -1.
        ++o.generation;
        o.resolver.cancel();
        if (o.link) o.link->close(code, reason);
        o.state = State::Closed;
    }
}

int WebSocket::close_code() const { return _impl->close_code; }
const std::string& WebSocket::close_reason() const { return _impl->close_reason; }
const std::string& WebSocket::error() const { return _impl->error; }

}  // namespace eng
