// What a loopback UDP send costs the sender on this machine, with nothing of a relay around it:
// one thread sends bursts of 10 datagrams with sendmmsg, 1,500 bursts a second (the load case's
// 50 rooms of 10 members, spread over the period), each datagram to the next of 500 receiving
// sockets, which one epoll thread drains. On loopback the sender also pays the receiving side
// (the softirq that queues the datagram and wakes the reader), as both relays in relay_load do;
// this is the floor under their CPU per snapshot.
// With --poll the reader never sleeps: it polls its sockets without blocking, pinned to a core of
// its own (the last of the run's cores; the sender gets the others), so no datagram has a sleeping
// reader to wake. That is how a relay's send looks when its clients are on other machines: the
// receiver's wake-up is then paid there, not by the relay.
//   relay_udp_floor [--poll] [bytes a datagram = 430] [seconds = 5]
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
    bool poll = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--poll") == 0) poll = true;
        else args.push_back(argv[i]);
    }
    const int size = args.size() > 0 ? std::max(1, std::min(65000, std::atoi(args[0]))) : 430;
    const double seconds = args.size() > 1 ? std::max(1.0, std::atof(args[1])) : 5.0;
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
    if (poll) sched_setaffinity(0, sizeof sender_cores, &sender_cores);
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<char> payload(size_t(size), 'x');
    iovec iov{payload.data(), payload.size()};
    mmsghdr msgs[burst];
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const auto start = std::chrono::steady_clock::now();
    long sent = 0;
    int next = 0;
    const int total = int(seconds * bursts_per_s);
    for (int b = 0; b < total; ++b) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(b) * 1000000 / bursts_per_s));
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
    reader.join();
    double us = (double(c1.tv_sec - c0.tv_sec) * 1e9 + double(c1.tv_nsec - c0.tv_nsec)) / 1e3;
    double per = sent ? us / double(sent) : 0.0;
    double l1 = 0, l5 = 0, l15 = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &l1, &l5, &l15) != 3) l1 = l5 = l15 = 0;
        std::fclose(f);
    }
    std::printf("relay_udp_floor (%s): %ld datagrams of %d bytes, sender CPU %.2f us a datagram; at 15,000 snapshots "
                "a second that is %.1f %% of one core before any relay work (load %.2f %.2f %.2f)\n",
                poll ? "reader polling on a core of its own" : "reader sleeping in epoll", sent, size, per,
                per * 15000.0 / 1e4, l1, l5, l15);
    return 0;
}
