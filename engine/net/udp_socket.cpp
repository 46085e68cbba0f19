/*
 * Wraps one non-blocking UDP socket connected to a single peer. open resolves the target and
 * readies the socket, after which the caller sends, and drains datagrams by calling receive until
 * it returns false. A failed open leaves the socket closed, since any earlier one is closed first.
 */
#include "engine/net/udp_socket.h"

#include <utility>

#include <boost/asio.hpp>

namespace eng {

namespace asio = boost::asio;
using udp = asio::ip::udp;

struct UdpSocket::Impl {
    asio::io_context ioc{1};
    udp::socket sock{ioc};
    // No UDP payload exceeds 65535 bytes, so a datagram is never cut short.
    std::vector<uint8_t> buf = std::vector<uint8_t>(65536);
};

UdpSocket::UdpSocket() : _impl(std::make_unique<Impl>()) {}
UdpSocket::~UdpSocket() = default;

bool UdpSocket::open(const std::string& host, int port, std::string& error) {
    close();
    if (port <= 0 || port > 65535) {
        error = "bad port";
        return false;
    }
    boost::system::error_code ec;
    udp::endpoint target;
    // A literal address, IPv4 or IPv6, needs no lookup; only names go to the blocking resolver,
    // which asks for IPv4.
    auto addr = asio::ip::make_address(host, ec);
    if (!ec) {
        target = udp::endpoint(addr, uint16_t(port));
    } else {
        udp::resolver res(_impl->ioc);
        auto found = res.resolve(udp::v4(), host, std::to_string(port), ec);
        if (ec || found.empty()) {
            error = ec ? ec.message() : "no address";
            return false;
        }
        target = *found.begin();
    }
    _impl->sock.open(target.protocol(), ec);
    // Connecting UDP sends nothing, so success does not show that a server is listening.
    if (!ec) _impl->sock.connect(target, ec);
    if (!ec) _impl->sock.non_blocking(true, ec);
    if (ec) {
        error = ec.message();
        close();
        return false;
    }
    return true;
}

void UdpSocket::close() {
    boost::system::error_code ec;
    if (_impl->sock.is_open()) _impl->sock.close(ec);
}

bool UdpSocket::is_open() const { return _impl->sock.is_open(); }

bool UdpSocket::send(std::span<const uint8_t> bytes) {
    if (!is_open()) return false;
    boost::system::error_code ec;
    _impl->sock.send(asio::buffer(bytes.data(), bytes.size()), 0, ec);
    return !ec;
}

bool UdpSocket::receive(std::vector<uint8_t>& out) {
    if (!is_open()) return false;
    for (;;) {
        boost::system::error_code ec;
        size_t n = _impl->sock.receive(asio::buffer(_impl->buf), 0, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return false;
        // A refused port (ICMP) shows up here; it is no datagram, so try the next one.
        if (ec == asio::error::connection_refused) continue;
        if (ec) return false;
        // out is written only here, so it keeps its old content on false; an empty datagram gives
        // true and an empty out.
        out.assign(_impl->buf.begin(), _impl->buf.begin() + long(n));
        return true;
    }
}

}  // namespace eng
