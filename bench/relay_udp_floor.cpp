// What the minimal relay traffic costs the relay on this machine, with nothing of a relay around
// it: one datagram in and one out per member per tick. Members (500 sockets, the load case's 50
// rooms of 10) send their state to the relay's socket, 10 datagrams 1,500 times a second (spread
// over the period), and one epoll thread drains what comes back to them. The relay's thread, on
// each of those 1,500 beats, takes in what has arrived (recvmmsg) and sends a burst of 10
// datagrams with sendmmsg, each to the next member. Its thread CPU per datagram out, with its one
// datagram in, is the whole kernel cost a relay cannot avoid: the floor under both relays' CPU
// per snapshot. --send-only leaves the members silent (the older, send-side-only reading).
// On loopback the relay's send also pays the receiving side (the softirq that queues the datagram
// and wakes the reader), as both relays in relay_load do.
// With --poll the reader never sleeps: it polls its sockets without blocking, pinned to a core of
// its own (the last of the run's cores; the relay's thread gets the others), so no datagram has a
// sleeping reader to wake. That is how a relay's send looks when its clients are on other
// machines: the receiver's wake-up is then paid there, not by the relay.
//   relay_udp_floor [--poll] [--send-only] [bytes a datagram out = 430] [seconds = 5] [bytes in = 120]
// Run it on the relay's cores: taskset -c 8-10 build/bench/relay_udp_floor
#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const int receivers = 500, burst = 10, bursts_per_s = 1500;
    bool poll = false, send_only = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--poll") == 0) poll = true;
        else if (std::strcmp(argv[i], "--send-only") == 0) send_only = true;
        else args.push_back(argv[i]);
    }
    const int size = args.size() > 0 ? std::max(1, std::min(65000, std::atoi(args[0]))) : 430;
    const double seconds = args.size() > 1 ? std::max(1.0, std::atof(args[1])) : 5.0;
    const int in_size = args.size() > 2 ? std::max(1, std::min(65000, std::atoi(args[2]))) : 120;
    // With --poll: the reader on the last core given, the sender on the rest.
    cpu_set_t given, reader_core, sender_cores;
    CPU_ZERO(&reader_core);
    CPU_ZERO(&sender_cores);
    sched_getaffinity(0, sizeof given, &given);
    int last = -1, count = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &given)) {
            last = c;
            ++count;
        }
    if (poll && count < 2) {
        std::fprintf(stderr, "relay_udp_floor: --poll needs at least two cores\n");
        return 2;
    }
    for (int c = 0; c < last; ++c)
        if (CPU_ISSET(c, &given)) CPU_SET(c, &sender_cores);
    CPU_SET(last, &reader_core);
    int ep = epoll_create1(0);
    std::vector<sockaddr_in> to(receivers);
    std::vector<int> rx(receivers);
    for (int i = 0; i < receivers; ++i) {
        rx[i] = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (rx[i] < 0 || bind(rx[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(rx[i], reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::perror("relay_udp_floor: receiver");
            return 1;
        }
        to[i] = a;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, rx[i], &ev);
    }
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        if (poll) sched_setaffinity(0, sizeof reader_core, &reader_core);
        char buf[65536];
        epoll_event evs[256];
        while (!stop) {
            int k = epoll_wait(ep, evs, 256, poll ? 0 : 10);
            for (int i = 0; i < k; ++i)
                while (recv(rx[evs[i].data.u32], buf, sizeof buf, 0) > 0) {
                }
        }
    });
    // The relay's one socket: members send to it, it sends to them.
    int tx = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in relay_at{};
    relay_at.sin_family = AF_INET;
    relay_at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t relay_len = sizeof relay_at;
    if (tx < 0 || bind(tx, reinterpret_cast<sockaddr*>(&relay_at), sizeof relay_at) != 0 ||
        getsockname(tx, reinterpret_cast<sockaddr*>(&relay_at), &relay_len) != 0) {
        std::perror("relay_udp_floor: relay socket");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const int total = int(seconds * bursts_per_s);
    // The members' states, half a beat ahead of the relay's sends, from the reader's core.
    std::thread members([&] {
        if (send_only) return;
        if (poll) sched_setaffinity(0, sizeof reader_core, &reader_core);
        std::vector<char> state(size_t(in_size), 's');
        int from = 0;
        for (int b = 0; b < total && !stop; ++b) {
            std::this_thread::sleep_until(start + std::chrono::microseconds((int64_t(b) * 2 + 1) * 500000 / bursts_per_s));
            for (int k = 0; k < burst; ++k) {
                sendto(rx[size_t(from)], state.data(), state.size(), 0, reinterpret_cast<const sockaddr*>(&relay_at),
                       sizeof relay_at);
                from = (from + 1) % receivers;
            }
        }
    });
    if (poll) sched_setaffinity(0, sizeof sender_cores, &sender_cores);
    // What comes in: up to a burst's worth of datagrams a call, as a relay would drain them.
    constexpr int IN_BATCH = 64;
    std::vector<char> in_buf(size_t(IN_BATCH) * 2048);
    iovec in_iov[IN_BATCH];
    mmsghdr in_msgs[IN_BATCH];
    sockaddr_in in_from[IN_BATCH];
    long received = 0;
    std::vector<char> payload(size_t(size), 'x');
    iovec iov{payload.data(), payload.size()};
    mmsghdr msgs[burst];
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    long sent = 0;
    int next = 0;
    for (int b = 0; b < total; ++b) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(b) * 1000000 / bursts_per_s));
        for (;;) {
            for (int k = 0; k < IN_BATCH; ++k) {
                in_iov[k] = {in_buf.data() + size_t(k) * 2048, 2048};
                in_msgs[k] = {};
                in_msgs[k].msg_hdr.msg_name = &in_from[k];
                in_msgs[k].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                in_msgs[k].msg_hdr.msg_iov = &in_iov[k];
                in_msgs[k].msg_hdr.msg_iovlen = 1;
            }
            int got = recvmmsg(tx, in_msgs, IN_BATCH, MSG_DONTWAIT, nullptr);
            if (got <= 0) break;
            received += got;
            if (got < IN_BATCH) break;
        }
        for (int k = 0; k < burst; ++k) {
            msgs[k] = {};
            msgs[k].msg_hdr.msg_name = &to[size_t(next)];
            msgs[k].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            msgs[k].msg_hdr.msg_iov = &iov;
            msgs[k].msg_hdr.msg_iovlen = 1;
            next = (next + 1) % receivers;
        }
        int n = sendmmsg(tx, msgs, burst, 0);
        if (n > 0) sent += n;
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    stop = true;
    members.join();
    reader.join();
    double us = (double(c1.tv_sec - c0.tv_sec) * 1e9 + double(c1.tv_nsec - c0.tv_nsec)) / 1e3;
    double per = sent ? us / double(sent) : 0.0;
    double l1 = 0, l5 = 0, l15 = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &l1, &l5, &l15) != 3) l1 = l5 = l15 = 0;
        std::fclose(f);
    }
    std::printf("relay_udp_floor (%s, %s): %ld datagrams of %d bytes out, %ld of %d bytes in; relay CPU %.2f us a "
                "datagram out%s; at 15,000 snapshots a second that is %.1f %% of one core before any relay work "
                "(load %.2f %.2f %.2f)\n",
                poll ? "reader polling on a core of its own" : "reader sleeping in epoll",
                send_only ? "send side only" : "one in and one out a member a beat", sent, size, received, in_size, per,
                send_only ? "" : " with its datagram in", per * 15000.0 / 1e4, l1, l5, l15);
    std::printf("RESULT floor_us_per_datagram=%.3f sent=%ld received=%ld\n", per, sent, received);
    return 0;
}
