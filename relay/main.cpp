// The relay server. Rooms, sign-in and the state relay are not served yet: it reads its
// switches, reports them and exits cleanly.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    int port = 8765;
    std::string bind = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--port=", 0) == 0) {
            char* end = nullptr;
            long p = std::strtol(a.c_str() + 7, &end, 10);
            if (!end || *end != '\0' || p <= 0 || p > 65535) {
                std::fprintf(stderr, "relay: bad port '%s'\n", a.c_str() + 7);
                return 2;
            }
            port = int(p);
        } else if (a.rfind("--bind=", 0) == 0) {
            bind = a.substr(7);
        } else {
            std::fprintf(stderr, "relay: unknown switch '%s' ignored\n", a.c_str());
        }
    }
    std::printf("relay: would listen on %s:%d; serving is not built yet\n", bind.c_str(), port);
    return 0;
}
