/*
 * Starts the game from its command line and turns SIGINT and SIGTERM into a stop request to the
 * app.
 */
#include <csignal>

#include "game/app/app.h"

namespace {
void on_stop_signal(int) { game::App::request_stop(); }
}

int main(int argc, char** argv) {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    game::App app(game::Switches::parse(argc, argv));
    return app.run();
}
