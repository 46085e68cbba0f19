#pragma once
// A UDP socket aimed at one server: the OS then drops datagrams from anyone else. Receiving
// never blocks; opening resolves the host to IPv4 and waits for the answer.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace eng {

class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool open(const std::string& host, int port, std::string& error);
    void close();
    bool is_open() const;
    bool send(std::span<const uint8_t> bytes);
    // One waiting datagram; false when none.
    bool receive(std::vector<uint8_t>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace eng
