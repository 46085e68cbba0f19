/*
 * Runs the relay's lobby and rooms: on_text passes messages through the rate, depth and sign-in
 * gates to handle, which dispatches by type. Password work goes to _offload and ends in a callback
 * that finds the connection again by id, while later messages queue for pump. Entering a room
 * creates a Member whose key ties binary and UDP packets to it; take_states filters their records
 * into the room's feed, and ticking the shards drives the feeds' output. Conn, Member, Room and
 * _by_key refer to each other, so enter_room and leave_room must change them together.
 */
#include "relay/hub.h"

#include <sodium.h>

#include "net_protocol/json_limits.h"
#include "relay/hub_state.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>

namespace relay {

using json = nlohmann::json;

namespace {

// The 32-bit count wraps after about 49.7 days, so times taken from it are compared through
// wrap_diff and not with a plain less-than.
uint32_t steady_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Where a person's own state puts him, unless it names a carrier (then where the carrier is,
// which the feed knows) or is not finite.
std::optional<std::array<float, 3>> claimed_place(netp::ByteView p) {
    // The carrier id sits in the last two of the 28 bytes, so a shortened payload cannot prove
    // that there is no carrier and gives no place either.
    if (p.size() < netp::PERSON_BYTES || netp::get_u16(p.data() + 26)) return std::nullopt;
    std::array<float, 3> at{};
    for (int i = 0; i < 3; ++i) {
        at[size_t(i)] = std::bit_cast<float>(netp::get_u32(p.data() + 4 * i));
        if (!std::isfinite(at[size_t(i)])) return std::nullopt;
    }
    return at;
}

// The replace handler swaps invalid UTF-8 for a substitute character; the default would throw on a
// nick or chat line with broken bytes.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

bool get_str(const json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Leaves out untouched on failure, so a caller's default stands, as with max in do_create. A
// number written as 2.0 is a float and is refused.
bool get_int(const json& j, const char* key, int64_t& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}

// Counts the bytes that are not of the form 10xxxxxx, which is one per character: two Cyrillic
// letters take four bytes and count as 2.
size_t utf8_length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts at a character boundary after max characters.
std::string utf8_cut(const std::string& s, size_t max) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Byte i starts character max + 1, so everything before it is whole characters. With
            // max 2, a string of three two-byte letters is cut at byte 4.
            if (n == max) return s.substr(0, i);
            ++n;
        }
    }
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool has_control(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool valid_login(const std::string& s) {
    if (s.size() < 3 || s.size() > Hub::MAX_LOGIN) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return false;
    return true;
}

bool valid_nick(const std::string& s) {
    size_t n = utf8_length(s);
    return n >= 1 && n <= Hub::MAX_NICK && !has_control(s) && trim(s) == s;
}

// Hashes the salt and then the password in one run. do_create stores the result and do_join
// repeats it, so changing the order or size would break the comparison.
std::string room_pass_hash(const std::string& salt, const std::string& pass) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, sizeof out);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(pass.data()), pass.size());
    crypto_generichash_final(&st, out, sizeof out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

constexpr size_t MAX_QUEUE = 64;
// Excess up to twice this is dropped; past that on_text closes the connection.
constexpr int MAX_RATE = 200;  // text messages per second and connection
constexpr uint32_t OFFSET_WINDOW_MS = 4000;
constexpr uint32_t FAILURE_WINDOW_MS = 60000;
constexpr uint32_t REGISTER_WINDOW_MS = 600000;
constexpr uint32_t SWEEP_MS = 250;

// Drops times older than the window; true while fewer than max remain.
bool under(std::deque<uint32_t>& times, uint32_t now, uint32_t window, int max) {
    // Times are pushed in order, so the loop can stop at the first one still inside the window.
    // With a window of 60000, a time of 1000 stays at 61000 and goes at 61001. A time that appears
    // to lie in the future is dropped too, so it cannot block its key.
    while (!times.empty() && (netp::wrap_diff(now, times.front()) > int64_t(window) || netp::wrap_diff(now, times.front()) < 0))
        times.pop_front();
    return int(times.size()) < max;
}

}  // namespace

UdpPeer::UdpPeer(const sockaddr* sa, socklen_t n) {
    // Caps the length at the storage size, so the copy below cannot run past addr.
    len = std::min<socklen_t>(n, sizeof addr);
    std::memcpy(&addr, sa, len);
}

UdpPeer::UdpPeer(const std::string& ip, uint16_t port) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    // Text that is neither an IPv4 nor an IPv6 address leaves the peer with its default members,
    // which the callers see as no match.
    if (inet_pton(AF_INET, ip.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        *this = UdpPeer(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    } else if (inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        *this = UdpPeer(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    }
}

// Compares the whole stored address, port included, so the same host on a new port is unequal;
// on_udp uses same_host for that case.
bool UdpPeer::operator==(const UdpPeer& o) const { return len == o.len && std::memcmp(&addr, &o.addr, len) == 0; }

// Compares the IP address and ignores the port. Different families never match, even when an IPv6
// address wraps the same IPv4 one.
static bool same_host(const UdpPeer& a, const UdpPeer& b) {
    if (!a.len || a.addr.ss_family != b.addr.ss_family) return false;
    if (a.addr.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a.addr).sin_addr.s_addr == reinterpret_cast<const sockaddr_in&>(b.addr).sin_addr.s_addr;
    if (a.addr.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a.addr).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b.addr).sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

// Fallback for outputs without a batched send: joins the pieces of each datagram into one buffer
// and sends them one by one.
void Output::send_datagrams(std::span<const Datagram> batch) {
    for (const Datagram& d : batch) {
        netp::Bytes b;
        for (size_t i = 0; i < d.iovlen; ++i) {
            auto* p = static_cast<const uint8_t*>(d.iov[i].iov_base);
            b.insert(b.end(), p, p + d.iov[i].iov_len);
        }
        send_udp(*d.to, std::move(b));
    }
}

void Output::send_frames(std::vector<std::pair<ConnId, netp::Bytes>>& frames) {
    // Moves the bytes out, so the caller's vector keeps its entries but must not count on their
    // contents afterwards.
    for (auto& [conn, bytes] : frames) send_binary(conn, std::move(bytes));
}

Hub::Hub(HubConfig cfg, Accounts& accounts, Output& out, Offload offload)
    : clock(steady_ms), _cfg(cfg), _accounts(accounts), _out(out), _offload(std::move(offload)),
      _shards(std::make_unique<FeedShards>(size_t(std::clamp(cfg.shards, 1, 64)), std::clamp(cfg.tick_hz, 1, 120),
                                           cfg.spread_ticks, cfg.tick_step_ms, cfg.first_shard_rooms)) {
    // Without a worker pool both steps run inline, so the completion has already run when _offload
    // returns. Callers therefore set busy before the call, or it would stay set.
    if (!_offload) _offload = [](std::function<void()> work, std::function<void()> done) {
        work();
        done();
    };
    // The shards got a clamped copy of the rate; clamping the stored one too keeps the value sent
    // to clients and given to the feeds the same.
    _cfg.tick_hz = std::clamp(_cfg.tick_hz, 1, 120);
    // Unknown logins are checked against this, so a miss costs as long as a wrong password.
    _dummy_hash = Accounts::hash_password("unused password", _cfg.hash_cost);
}

Hub::~Hub() { *_alive = false; }

int Hub::online_count() const {
    int n = 0;
    for (auto& [id, c] : _conns)
        if (c->account) ++n;
    return n;
}

bool Hub::signed_in(ConnId id) const {
    auto it = _conns.find(id);
    return it != _conns.end() && it->second->account != 0;
}

Hub::Stage Hub::stage(ConnId id) const {
    auto it = _conns.find(id);
    if (it == _conns.end()) return Stage::opening;
    const Conn& c = *it->second;
    // The account is tested first, so a signed-in connection that is checking another login still
    // counts as a member.
    if (c.account) return Stage::member;
    if (c.busy) return Stage::checking;
    return c.hello ? Stage::greeted : Stage::opening;
}

bool Hub::penalised(const std::string& address) const {
    auto it = _penalty.find(address);
    // An expired entry stays in the map but no longer counts, because its end time is then not
    // ahead of the clock.
    return it != _penalty.end() && netp::wrap_diff(it->second, clock()) > 0;
}

void Hub::on_open(ConnId id, const std::string& address) {
    auto c = std::make_unique<Conn>();
    c->id = id;
    c->address = address;
    // The floor of 0 matters: a negative setting cast to unsigned would put the deadline far off
    // or in the past.
    c->deadline = clock() + uint32_t(std::max(0, _cfg.hello_ms));
    _conns[id] = std::move(c);
}

void Hub::on_close(ConnId id) {
    auto it = _conns.find(id);
    if (it == _conns.end()) return;
    // Must come before the erase: the Member in the room holds a pointer to this Conn, and leaving
    // the room drops it.
    sign_out(*it->second);
    _conns.erase(it);
}

void Hub::send(Conn& c, const json& j) { _out.send_text(c.id, dump(j)); }

void Hub::close_conn(Conn& c, const char* why) {
    // Makes repeated calls harmless. The entry stays in _conns until on_close, and on_text ignores
    // further messages meanwhile.
    if (c.closing) return;
    c.closing = true;
    std::fprintf(stderr, "relay: closing connection %llu (%s%s%s): %s\n", static_cast<unsigned long long>(c.id),
                 c.address.c_str(), c.login.empty() ? "" : ", ", c.login.c_str(), why);
    _out.close(c.id);
}

void Hub::send_error(Conn& c, const std::string& code, const std::string& text) {
    json j = {{"t", "error"}, {"code", code}, {"text", text}};
    if (code == "old_version") j["need"] = std::to_string(netp::BUILD);
    send(c, j);
}

void Hub::send_to_room(Room& r, const json& j, const Member* except) {
    // Serialised once for the whole room; each member gets the same text.
    std::string text = dump(j);
    for (auto& [slot, m] : r.members)
        if (m.get() != except) _out.send_text(m->conn->id, text);
}

void Hub::on_text(ConnId id, std::string_view text) {
    auto it = _conns.find(id);
    if (it == _conns.end() || text.size() > MAX_TEXT) return;
    Conn& c = *it->second;
    if (c.closing) return;
    // A client that floods loses the excess; queued messages were counted when they came.
    if (!c.replaying) {
        uint32_t now = clock();
        // Starts a new one-second count. The negative case restarts it as well, so a stored time
        // that looks later than now cannot freeze the count.
        if (netp::wrap_diff(now, c.rate_start) >= 1000 || netp::wrap_diff(now, c.rate_start) < 0) {
            c.rate_start = now;
            c.rate_count = 0;
        }
        // With the cap of 200, messages 201 to 400 within a second are dropped, and number 401
        // closes the connection.
        if (++c.rate_count > MAX_RATE) {
            // Twice the cap in a second is no player: the connection goes and its address waits.
            if (c.rate_count > 2 * MAX_RATE && !c.closing) {
                // Bounds the memory; the price is that running penalties are forgotten.
                if (_penalty.size() > 100000) _penalty.clear();
                _penalty[c.address] = now + uint32_t(std::max(0, _cfg.flood_penalty_ms));
                close_conn(c, "flood of messages");
            }
            return;
        }
    }
    // Nesting is checked on the text, before any tree is built.
    if (!netp::json_depth_within(text, netp::MAX_JSON_DEPTH)) return send_error(c, "bad_request", "Неверный запрос");
    if (c.busy) {
        // Pings are answered at once; everything else keeps its order behind the sign-in.
        json j = json::parse(text, nullptr, false);
        if (j.is_object() && j.value("t", json()) == "ping") {
            handle(c, "ping", j);
            return;
        }
        // Past 64 waiting messages the newest are dropped without an answer. The text is copied,
        // since the view belongs to the caller.
        if (c.queue.size() < MAX_QUEUE) c.queue.emplace_back(text);
        return;
    }
    // With exceptions off, bad JSON gives a discarded value, which is no object and so falls out
    // at the next test.
    json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return;
    auto t = j.find("t");
    if (t == j.end() || !t->is_string()) return;
    handle(c, t->get<std::string>(), j);
}

// Replays queued messages in order until the queue is empty or one of them starts new password
// work. In that case busy is set again, the rest wait, and the next completion calls pump once
// more.
void Hub::pump(ConnId id) {
    for (;;) {
        auto it = _conns.find(id);
        if (it == _conns.end()) return;
        Conn& c = *it->second;
        if (c.busy || c.queue.empty()) return;
        std::string text = std::move(c.queue.front());
        c.queue.pop_front();
        // Keeps on_text from counting the message against the rate a second time.
        c.replaying = true;
        on_text(id, text);
        // Looked up afresh, since handling the message may have led to the connection being
        // removed, and c would then dangle.
        auto again = _conns.find(id);
        if (again != _conns.end()) again->second->replaying = false;
    }
}

// The order of the tests is the access rule: ping and hello work at once, sign-in needs a hello,
// the lobby needs an account, and kick, chat, udp_off and the world messages need a room. A new
// type must go below the gate it depends on.
void Hub::handle(Conn& c, const std::string& type, const json& j) {
    if (type == "ping") {
        // Only a number is echoed, whatever else came.
        json p = {{"t", "pong"}, {"t0", 0}};
        auto t0 = j.find("t0");
        if (t0 != j.end() && t0->is_number()) p["t0"] = *t0;
        send(c, p);
        return;
    }
    if (type == "hello") {
        std::string game;
        int64_t protocol = 0, build = 0;
        if (!get_str(j, "game", game) || game != netp::GAME_ID) return send_error(c, "wrong_game", "Это сервер другой игры");
        if (!get_int(j, "protocol", protocol) || protocol != netp::PROTOCOL)
            return send_error(c, "wrong_protocol", "Другая версия сетевого протокола");
        if (!get_int(j, "build", build) || build < netp::BUILD)
            return send_error(c, "old_version", "Нужна более новая версия игры");
        c.hello = true;
        // Moves a connection without an account from its hello deadline to the sign-in one.
        if (!c.account) c.deadline = clock() + uint32_t(std::max(0, _cfg.signin_ms));
        send(c, {{"t", "welcome"}, {"game", netp::GAME_ID}, {"udp_port", _cfg.udp_port}});
        return;
    }
    if (!c.hello) return send_error(c, "no_hello", "Сначала приветствие");
    if (type == "register") return do_register(c, j);
    if (type == "login") return do_login(c, j);
    if (type == "auth") return do_auth(c, j);
    if (type == "logout") {
        // Must run before sign_out, which clears c.token and would leave nothing to revoke.
        if (!c.token.empty()) _accounts.revoke_token(c.token);
        sign_out(c);
        send(c, {{"t", "logged_out"}});
        return;
    }
    if (!c.account) {
        // Sent without a request from the player's view, so it is dropped quietly and not answered
        // with an error.
        if (type == "rtt") return;
        return send_error(c, "not_authorized", "Сначала войдите");
    }
    if (type == "rooms") {
        json list = json::array();
        for (auto& [id, r] : _rooms) {
            std::string host;
            auto h = r->members.find(r->host_slot);
            if (h != r->members.end()) host = h->second->nick;
            list.push_back({{"id", r->id}, {"name", r->name}, {"players", r->members.size()}, {"max", r->max},
                            {"locked", r->locked}, {"host", host}});
        }
        send(c, {{"t", "rooms"}, {"list", list}, {"online", online_count()}});
        return;
    }
    if (type == "create") return do_create(c, j);
    if (type == "join") return do_join(c, j);
    if (type == "rtt") {
        int64_t ms = 0;
        auto it = j.find("ms");
        if (c.member && it != j.end() && it->is_number()) {
            double v = it->get<double>();
            // Clamped before the cast to int: 90000 becomes 60000 and -5 becomes 0.
            ms = std::isfinite(v) ? int64_t(std::clamp(v, 0.0, 60000.0)) : 0;
            c.member->rtt = int(ms);
        }
        return;
    }
    if (type == "leave") {
        if (c.member) leave_room(c, false);
        return;
    }
    if (!c.member) return send_error(c, "not_in_room", "Вы не в комнате");
    if (type == "kick") return do_kick(c, j);
    if (type == "chat") return do_chat(c, j);
    if (type == "udp_off") {
        if (c.member->udp) {
            c.member->udp = false;
            // The address is kept and just the flag changes, so the feed learns of the new route
            // and the room list shows it.
            c.member->room->feed->set_route(c.member->slot, false, c.member->peer);
            send_room(*c.member->room);
        }
        return;
    }
    world_message(c, type, j);
}

// Failures count per address and login together, so one user cannot lock out another on the
// same address; a looser cap per address bounds guessing over many logins.
bool Hub::signin_allowed(Conn& c, const std::string& what) {
    uint32_t now = clock();
    if (_failures.size() > 100000) _failures.clear();  // bounded memory under an address flood
    // Checks both counters without adding to them; signin_failed does that once the outcome is
    // known. The newline keeps address and name apart in the key, and under prunes old entries on
    // the way.
    if (!under(_failures[c.address + "\n" + what], now, FAILURE_WINDOW_MS, _cfg.signin_failures) ||
        !under(_failures[c.address], now, FAILURE_WINDOW_MS, _cfg.address_failures)) {
        send_error(c, "too_many", "Слишком много попыток входа, подождите минуту");
        return false;
    }
    // A try that is weighed gives the connection its time again.
    if (!c.account) c.deadline = now + uint32_t(std::max(0, _cfg.signin_ms));
    return true;
}

// Feeds both counters that signin_allowed reads. Besides wrong passwords, it is called for stale
// tokens, wrong room passwords and registrations of a taken login.
void Hub::signin_failed(Conn& c, const std::string& what) {
    uint32_t now = clock();
    _failures[c.address + "\n" + what].push_back(now);
    _failures[c.address].push_back(now);
}

// Only registrations that ran count, so refused tries cannot fill the caps. An address that made
// an account lately may take only three quarters of the cap in all: a flood from a few
// addresses leaves room for a new player from another.
bool Hub::register_allowed(Conn& c) {
    uint32_t now = clock();
    // Must stay ahead of the next line: clearing the map later would leave mine dangling.
    if (_registrations.size() > 100000) _registrations.clear();
    auto& mine = _registrations[c.address];
    // Runs before mine.empty() is tested, because it removes expired entries; an address whose
    // registrations are all old counts as new again.
    bool mine_ok = under(mine, now, REGISTER_WINDOW_MS, _cfg.register_per_address);
    int total = std::max(1, _cfg.register_total);
    // With a total of 100, a new address may use all 100 places and one with a recent account
    // stops at 75. A total of 1 stays at 1.
    int cap = mine.empty() ? total : std::max(1, total - total / 4);
    if (!mine_ok || !under(_all_registrations, now, uint32_t(std::max(1, _cfg.register_total_ms)), cap)) {
        send_error(c, "too_many", "Слишком много новых учётных записей, попробуйте позже");
        return false;
    }
    return true;
}

void Hub::registration_ran(Conn& c) {
    uint32_t now = clock();
    _registrations[c.address].push_back(now);
    _all_registrations.push_back(now);
}

// Password hashing waits on a small pool: its queue stays short so sign-ins stay prompt, and new
// accounts may take only a quarter of it.
bool Hub::hash_slot(Conn& c, bool for_register) {
    // With 8 jobs allowed, registrations stop at 2; with 3 the quarter rounds to 0 and is raised
    // to 1. Both kinds share one count, so running logins can also hold registrations back.
    int limit = for_register ? std::max(1, _cfg.max_hash_jobs / 4) : std::max(1, _cfg.max_hash_jobs);
    if (_hash_jobs >= limit) {
        send_error(c, "busy", "Сервер занят, попробуйте ещё раз");
        return false;
    }
    // The caller now owns a slot and must start the work: the completion callback is where the
    // count goes down again.
    ++_hash_jobs;
    return true;
}

void Hub::do_register(Conn& c, const json& j) {
    std::string login, nick, pass;
    if (!get_str(j, "login", login) || !get_str(j, "nick", nick) || !get_str(j, "pass", pass))
        return send_error(c, "bad_request", "Неверный запрос");
    if (!valid_login(login))
        return send_error(c, "bad_login_name", "Логин: от 3 до 32 латинских букв, цифр и знаков _ . -");
    if (!valid_nick(nick)) return send_error(c, "bad_nick", "Имя: от 1 до 24 знаков");
    if (pass.empty() || pass.size() > MAX_PASS) return send_error(c, "bad_pass", "Пароль: от 1 до 128 знаков");
    if (!signin_allowed(c, login)) return;
    if (_accounts.find(login)) {
        // A taken login counts as a failure, so trying names one after another meets the same
        // limits as guessing passwords.
        signin_failed(c, login);
        return send_error(c, "login_taken", "Этот логин уже занят");
    }
    // hash_slot comes last because it takes a slot; a refusal after it would leave the slot
    // counted for good.
    if (!register_allowed(c) || !hash_slot(c, true)) return;
    registration_ran(c);
    c.busy = true;
    // Shared by the two callbacks: the work writes the hash and the completion reads it after this
    // function has returned.
    auto hash = std::make_shared<std::string>();
    ConnId id = c.id;
    auto cost = _cfg.hash_cost;
    std::weak_ptr<bool> alive = _alive;
    _offload([hash, pass, cost] { *hash = Accounts::hash_password(pass, cost); },
             [this, alive, id, hash, login, nick] {
                 // Tested before any member is touched, because the hub may have been destroyed
                 // while the hash was computed.
                 if (alive.expired()) return;
                 // Comes before the lookup, so the slot is given back even when the connection
                 // closed in the meantime.
                 --_hash_jobs;
                 auto it = _conns.find(id);
                 if (it == _conns.end()) return;
                 Conn& c = *it->second;
                 c.busy = false;
                 // The earlier find is not enough: another connection may have taken the login
                 // during the hashing. The insert then fails on the unique column and gives 0.
                 int64_t account = hash->empty() ? 0 : _accounts.create(login, nick, *hash);
                 if (!account) {
                     send_error(c, "login_taken", "Этот логин уже занят");
                 } else {
                     Account a{account, login, nick, *hash};
                     signed_in(c, a, _accounts.issue_token(account));
                 }
                 // Runs once busy is off and the result has been sent, so the queued messages see
                 // the new sign-in state.
                 pump(id);
             });
}

void Hub::do_login(Conn& c, const json& j) {
    std::string login, pass;
    if (!get_str(j, "login", login) || !get_str(j, "pass", pass) || login.size() > MAX_LOGIN || pass.size() > MAX_PASS)
        return send_error(c, "bad_request", "Неверный запрос");
    if (!signin_allowed(c, login) || !hash_slot(c, false)) return;
    auto found = _accounts.find(login);
    auto hash = found ? found->hash : _dummy_hash;
    auto ok = std::make_shared<bool>(false);
    c.busy = true;
    ConnId id = c.id;
    std::weak_ptr<bool> alive = _alive;
    _offload([ok, hash, pass] { *ok = Accounts::verify_password(hash, pass); },
             [this, alive, id, ok, found, login] {
                 if (alive.expired()) return;
                 --_hash_jobs;
                 auto it = _conns.find(id);
                 if (it == _conns.end()) return;
                 Conn& c = *it->second;
                 c.busy = false;
                 // Testing found as well keeps a match against the dummy hash from signing anyone
                 // in.
                 if (found && *ok) {
                     signed_in(c, *found, _accounts.issue_token(found->id));
                 } else {
                     signin_failed(c, login);
                     send_error(c, "bad_login", "Неверный логин или пароль");
                 }
                 pump(id);
             });
}

void Hub::do_auth(Conn& c, const json& j) {
    std::string token;
    if (!get_str(j, "token", token)) return send_error(c, "bad_request", "Неверный запрос");
    // Token tries from an address share one counter. valid_login allows no '#', so the name cannot
    // be that of a registered account.
    if (!signin_allowed(c, "#token")) return;
    auto a = _accounts.by_token(token);
    if (!a) {
        signin_failed(c, "#token");
        return send_error(c, "bad_token", "Вход устарел, войдите снова");
    }
    // Hands the same token back and issues no new one, so its lifetime still runs from when it was
    // created.
    signed_in(c, *a, token);
}

// Keeps one connection per account: any other one holding it is signed out and told so, but stays
// open with a new sign-in deadline. The loop changes rooms and members, not _conns, so its
// iterators hold.
void Hub::signed_in(Conn& c, const Account& a, const std::string& token) {
    if (c.account) sign_out(c);
    for (auto& [id, other] : _conns) {
        if (other.get() != &c && other->account == a.id) {
            // Read before sign_out, which leaves the room and sets member to null.
            bool in_room = other->member != nullptr;
            sign_out(*other);
            send_error(*other, "replaced", "С этой учётной записью вошли в другом месте");
            if (in_room) send(*other, {{"t", "left"}});
        }
    }
    c.account = a.id;
    c.deadline = 0;
    c.login = a.login;
    c.nick = a.nick;
    c.token = token;
    send(c, {{"t", "auth_ok"}, {"login", a.login}, {"nick", a.nick}, {"stats", json::object()}, {"token", token}});
}

// Leaves the room and drops the identity, but does not revoke the token, so the client can use it
// again through auth. The deadline restarts just for a connection that had an account; otherwise
// its old one stands.
void Hub::sign_out(Conn& c) {
    if (c.member) leave_room(c, false);
    if (c.account) c.deadline = clock() + uint32_t(std::max(0, _cfg.signin_ms));
    c.account = 0;
    c.login.clear();
    c.nick.clear();
    c.token.clear();
}

void Hub::do_create(Conn& c, const json& j) {
    std::string name, pass;
    if (!get_str(j, "name", name)) return send_error(c, "bad_request", "Неверный запрос");
    get_str(j, "pass", pass);
    name = trim(name);
    if (name.empty() || utf8_length(name) > MAX_ROOM_NAME || has_control(name))
        return send_error(c, "bad_room_name", "Название комнаты: от 1 до 32 знаков");
    if (pass.size() > MAX_PASS) return send_error(c, "bad_pass", "Пароль: от 1 до 128 знаков");
    // Counted before the player leaves his present room, so that room still takes up a place here.
    if (int(_rooms.size()) >= _cfg.max_rooms) return send_error(c, "too_many_rooms", "Слишком много комнат");
    // The player's own room does not block the name when he is alone in it, since leave_room below
    // deletes it.
    for (auto& [id, other] : _rooms)
        if (other->name == name && !(c.member && c.member->room == other.get() && other->members.size() == 1))
            return send_error(c, "room_name_taken", "Комната с таким названием уже есть");
    int64_t max = 8;
    get_int(j, "max", max);
    // Happens after the last check, so a refused request leaves the player in the room he was in.
    if (c.member) leave_room(c, false);
    auto r = std::make_unique<Room>();
    r->id = _next_room++;
    r->name = name;
    r->max = int(std::clamp<int64_t>(max, 1, MAX_PLAYERS));
    if (!pass.empty()) {
        r->locked = true;
        unsigned char salt[16];
        // A salt for each room makes equal passwords give different hashes.
        randombytes_buf(salt, sizeof salt);
        r->salt.assign(reinterpret_cast<const char*>(salt), sizeof salt);
        r->pass_hash = room_pass_hash(r->salt, pass);
    }
    FeedConfig fc;
    fc.tick_hz = _cfg.tick_hz;
    fc.max_datagram = _cfg.max_datagram;
    fc.max_frame = _cfg.max_frame;
    fc.budget = _cfg.snapshot_budget;
    fc.near_m = _cfg.near_m;
    fc.close_m = _cfg.close_m;
    r->feed = std::make_shared<RoomFeed>(fc);
    _shards->add(r->feed);
    // Moving the unique_ptr into the map does not move the Room itself, so this reference stays
    // valid after the next line.
    Room& room = *r;
    _rooms[room.id] = std::move(r);
    enter_room(c, room);
}

void Hub::do_join(Conn& c, const json& j) {
    int64_t id = 0;
    std::string pass;
    if (!get_int(j, "room", id)) return send_error(c, "bad_request", "Неверный запрос");
    get_str(j, "pass", pass);
    // Clamps before narrowing to int: 4294967297 would otherwise become 1 and find the wrong room.
    auto it = _rooms.find(int(std::clamp<int64_t>(id, 0, INT32_MAX)));
    if (it == _rooms.end()) return send_error(c, "no_room", "Комната не найдена");
    Room& r = *it->second;
    // Joining the room one is already in just sends the world again; slot, key and body stay as
    // they are.
    if (c.member && c.member->room == &r) return send_world(c, r);
    if (int(r.members.size()) >= r.max) return send_error(c, "room_full", "Комната заполнена");
    if (r.locked) {
        std::string what = "#room" + std::to_string(r.id);
        // Failures are counted per address and room, and also add to the address's total shared
        // with sign-ins.
        if (!signin_allowed(c, what)) return;
        std::string h = room_pass_hash(r.salt, pass);
        // Takes the same time wherever the bytes differ. Both hashes come from room_pass_hash, so
        // their lengths match.
        if (sodium_memcmp(h.data(), r.pass_hash.data(), h.size()) != 0) {
            signin_failed(c, what);
            return send_error(c, "bad_room_pass", "Неверный пароль комнаты");
        }
    }
    // Cannot delete r, even when the old room becomes empty: the case of both being the same room
    // returned above.
    if (c.member) leave_room(c, false);
    enter_room(c, r);
}

void Hub::do_kick(Conn& c, const json& j) {
    Room& r = *c.member->room;
    if (c.member->slot != r.host_slot) return send_error(c, "not_host", "Выгонять игроков может только хозяин комнаты");
    int64_t slot = 0;
    get_int(j, "slot", slot);
    // Slots start at 1, so a missing or negative number ends up as 0 and finds nobody.
    auto it = r.members.find(int(std::clamp<int64_t>(slot, 0, MAX_PLAYERS)));
    if (it == r.members.end() || it->second.get() == c.member) return send_error(c, "no_player", "Такого игрока нет");
    // Taken before leave_room, which erases the Member that it points to; the Conn itself lives on
    // in _conns.
    Conn& target = *it->second->conn;
    send_error(target, "kicked", "Вас выгнали из комнаты");
    send(target, {{"t", "left"}});
    leave_room(target, true);
}

void Hub::do_chat(Conn& c, const json& j) {
    std::string text;
    if (!get_str(j, "text", text)) return;
    std::string clean;
    clean.reserve(text.size());
    // Turns line breaks and other control bytes into spaces. Bytes of multi-byte characters are
    // 0x80 or above and pass unchanged.
    for (char ch : text) clean += (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ? ' ' : ch;
    clean = utf8_cut(trim(clean), MAX_CHAT);
    if (clean.empty()) return;
    // No member is excepted, so the sender gets his own line back along with the others.
    send_to_room(*c.member->room, {{"t", "chat"}, {"from", c.member->nick}, {"slot", c.member->slot}, {"text", clean}});
}

uint64_t Hub::new_key() {
    for (;;) {
        uint64_t k = 0;
        randombytes_buf(&k, sizeof k);
        k &= (uint64_t(1) << 53) - 1;  // exact in every JSON reader
        // Zero and keys in use are drawn again, so each key in _by_key leads to one member.
        if (k && !_by_key.count(k)) return k;
    }
}

json Hub::room_json(const Room& r) const {
    json list = json::array();
    for (auto& [slot, m] : r.members) list.push_back({{"slot", slot}, {"nick", m->nick}, {"rtt", m->rtt}, {"udp", m->udp}});
    return {{"t", "room"}, {"name", r.name}, {"players", r.members.size()}, {"max", r.max},
            {"host_slot", r.host_slot}, {"list", list}};
}

void Hub::send_room(Room& r) { send_to_room(r, room_json(r)); }

void Hub::enter_room(Conn& c, Room& r) {
    // Finds the lowest free slot: with 1, 2 and 4 taken the newcomer gets 3.
    int slot = 1;
    while (r.members.count(slot)) ++slot;
    auto m = std::make_unique<Member>();
    m->conn = &c;
    m->room = &r;
    m->slot = slot;
    m->nick = c.nick;
    // Nicks are not unique: a second one in the room is shown with its slot.
    for (auto& [s, other] : r.members)
        if (other->nick == m->nick) m->nick = c.nick + " #" + std::to_string(slot);
    m->key = new_key();
    int eid = new_eid(r);
    m->eid = eid;
    Entity e;
    e.eid = eid;
    e.kind = netp::K_PLAYER;
    e.sub = m->nick;
    e.owner = slot;
    r.entities[eid] = e;
    r.feed->add_body(eid, netp::K_PLAYER, slot, {});
    r.feed->add_member(slot, c.id, eid);
    // The room's map owns the Member after the move; _by_key and c.member hold plain pointers,
    // which leave_room must clear before the Member is erased.
    Member* raw = m.get();
    r.members[slot] = std::move(m);
    _by_key[raw->key] = raw;
    c.member = raw;
    // Zero stands for no host, as slots start at 1; the first to enter becomes host.
    if (!r.host_slot) r.host_slot = slot;
    // The newcomer gets the whole world, his own body included, while the others get just the new
    // entity. The member list then goes to everyone.
    send_world(c, r);
    send_to_room(r, entity_json(r, r.entities[eid]), raw);
    send_room(r);
}

void Hub::send_world(Conn& c, Room& r) {
    Member& m = *c.member;
    json ents = json::array();
    for (auto& [eid, e] : r.entities) ents.push_back(entity_json(r, e));
    json room = room_json(r);
    // room_json builds a complete message; nested in this one, its type field is dropped.
    room.erase("t");
    _out.send_bulk(c.id, dump(json{{"t", "world"}, {"room", room}, {"slot", m.slot}, {"me", m.eid}, {"host_slot", r.host_slot},
             {"tick_hz", _cfg.tick_hz}, {"udp", {{"port", _cfg.udp_port}, {"key", m.key}}},
             {"entities", ents}, {"events", r.events}}));
}

void Hub::leave_room(Conn& c, bool /*kicked*/) {
    Member* m = c.member;
    if (!m) return;
    Room& r = *m->room;
    // Copied now, because the erase from r.members below destroys the Member they are read from.
    int slot = m->slot, eid = m->eid;
    c.member = nullptr;
    _by_key.erase(m->key);
    r.feed->remove_member(slot);
    r.members.erase(slot);
    if (r.members.empty()) {
        // An empty room goes at once: its feed leaves the shards first, then the room is erased. r
        // is gone after that, so the function must return here.
        _shards->remove(r.feed.get());
        _rooms.erase(r.id);
        return;
    }
    remove_entity(r, eid);
    release_member(r, slot);
}

void Hub::on_binary(ConnId id, netp::ByteView bytes) {
    auto it = _conns.find(id);
    if (it == _conns.end() || bytes.size() > MAX_BINARY) return;
    Member* m = it->second->member;
    if (!m) return;
    uint64_t key = 0;
    // Over the WebSocket just state packets count, and the key must be this connection's own.
    // bytes[0] is read after read_key succeeded, so it exists.
    if (netp::read_key(bytes, key) && key == m->key && bytes[0] == netp::UDP_STATE) take_states(*m, bytes, clock());
}

void Hub::on_udp(const UdpPeer& from, netp::ByteView b) {
    if (b.empty() || b.size() > MAX_BINARY) return;
    uint64_t key = 0;
    if (!netp::read_key(b, key)) return;
    auto it = _by_key.find(key);
    if (it == _by_key.end()) return;
    Member& m = *it->second;
    uint32_t now = clock();
    switch (b[0]) {
    case netp::UDP_HELLO:
        // The only way to bind the address snapshots go to. The key alone binds it once; a
        // new address later (a router's new port) must be the bound one's host or the
        // WebSocket's, or anyone who learnt the key could take the member's snapshots.
        if (m.peer && !(*m.peer == from) && !same_host(*m.peer, from) && !same_host(UdpPeer(m.conn->address, 0), from))
            return;
        if (!m.peer || !(*m.peer == from)) {
            m.peer = from;
            // Reached for a new address alone; a repeated hello from the bound one is answered
            // again without touching the route.
            m.room->feed->set_route(m.slot, m.udp, m.peer);
        }
        _out.send_udp(from, netp::hello_ok(now));
        break;
    case netp::UDP_PING:
        // The client's stamp follows the type byte and the 8-byte key, hence offset 9. read_key
        // vouches for the key alone, so the length is checked here.
        if (b.size() >= netp::PING_BYTES) _out.send_udp(from, netp::pong(netp::get_u32(b.data() + 9), now));
        break;
    case netp::UDP_STATE:
        take_states(m, b, now);
        break;
    default:
        break;
    }
}

// Turns the client's stamp into server time and passes on the records that hold up. The smallest
// difference between arrival and stamp belongs to the least delayed packet. With differences of
// 8050 and then 8090, a stamp of 2040 in the second packet becomes 10090, not its arrival at
// 10130.
void Hub::take_states(Member& m, netp::ByteView packet, uint32_t now) {
    netp::StateRecordView recs[netp::MAX_RECORDS];
    uint64_t key = 0;
    uint32_t stamp = 0;
    int n = netp::read_states(packet, key, stamp, recs, netp::MAX_RECORDS);
    if (n < 0) return;
    int64_t sample = netp::wrap_diff(now, stamp);
    if (!m.has_off) {
        m.has_off = true;
        m.off_cur = m.off_prev = sample;
        m.off_start = now;
    } else if (netp::wrap_diff(now, m.off_start) > int64_t(OFFSET_WINDOW_MS)) {
        // The finished window's minimum is kept beside the new one. If the new window opens with a
        // slow packet at 8090 after a minimum of 8050, best stays 8050 and the times do not jump.
        m.off_prev = m.off_cur;
        m.off_cur = sample;
        m.off_start = now;
    } else {
        m.off_cur = std::min(m.off_cur, sample);
    }
    int64_t best = std::min(m.off_cur, m.off_prev);
    // Works modulo 2^32, also for a client clock that is ahead: stamp 5000 arriving at 3000 gives
    // -2000 and a time of 3000.
    uint32_t time = uint32_t(stamp + uint32_t(best));
    // The feed checks each record against its body's owner and kind; the length is checked here.
    RoomFeed::Take takes[netp::MAX_RECORDS];
    size_t k = 0;
    Room& r = *m.room;
    for (int i = 0; i < n; ++i) {
        const auto& rec = recs[i];
        size_t len = rec.payload.size();
        // Shortened payloads are accepted from 12 bytes up, so a person record may have 12 to 28;
        // longer than the full size is refused.
        if (len < netp::MIN_PAYLOAD || len > netp::payload_size(rec.kind)) continue;
        // Only the owner's, and only where its body could have got to.
        auto e = r.entities.find(rec.eid);
        if (e == r.entities.end() || e->second.owner != m.slot || e->second.kind != rec.kind) continue;
        const bool taken = plausible_state(r, e->second, rec.payload, now);
        // A jump of his own that others do not see yet (a teleport, until the relay gives in)
        // still tells what is near him: it orders his own feed, nothing of anyone else's.
        if (rec.eid == m.eid) {
            auto claimed = taken ? std::nullopt : claimed_place(rec.payload);
            r.feed->set_eye(m.slot, claimed ? claimed->data() : nullptr);
        }
        if (!taken) continue;
        // The payload is a view into packet and is not copied here, so packet must outlive the
        // call to take.
        takes[k++] = {rec.eid, rec.kind, rec.payload};
    }
    if (k) m.room->feed->take(m.slot, time, std::span<const RoomFeed::Take>(takes, k));
}

// Connections that never said hello or never signed in are closed at their deadline.
void Hub::close_late(uint32_t now) {
    // Collected first and closed after the loop, so a close that reaches on_close at once cannot
    // erase from _conns during the iteration.
    std::vector<Conn*> late;
    for (auto& [id, c] : _conns)
        if (!c->account && !c->busy && !c->closing && netp::wrap_diff(now, c->deadline) >= 0) late.push_back(c.get());
    for (Conn* c : late) close_conn(*c, c->hello ? "no sign-in in time" : "no hello in time");
}

void Hub::sweep() {
    uint32_t now = clock();
    // Lets the scan run at most every 250 ms however often it is called, so a deadline may be met
    // that much late.
    if (netp::wrap_diff(now, _last_sweep) >= int64_t(SWEEP_MS) || netp::wrap_diff(now, _last_sweep) < 0) {
        _last_sweep = now;
        close_late(now);
    }
}

size_t Hub::shard_count() const { return _shards->size(); }

// Does not sweep, unlike tick: a caller that drives the shards one by one must call sweep too, or
// late connections stay open.
int64_t Hub::tick_shard(size_t shard, int64_t now_ms) { return _shards->tick_due(shard, now_ms, _out); }

void Hub::tick() {
    sweep();
    _shards->tick_all(clock(), _out);
}

}  // namespace relay
