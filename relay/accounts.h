#pragma once
// Player accounts in SQLite: salted slow password hashes (libsodium) and sign-in tokens stored
// only as hashes. Every statement is prepared with bound parameters.
#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;

namespace relay {

struct Account {
    int64_t id = 0;
    std::string login;
    std::string nick;
    std::string hash;  // libsodium's self-describing hash string
};

class Accounts {
public:
    enum class Cost { Interactive, Minimum };

    Accounts() = default;
    ~Accounts();
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    // ":memory:" for a throwaway store. False (with a message in error()) when it cannot open.
    bool open(const std::string& path);
    const std::string& error() const { return _error; }

    std::optional<Account> find(const std::string& login);
    // 0 when the login is taken (or the insert fails).
    int64_t create(const std::string& login, const std::string& nick, const std::string& hash);
    // A fresh random token (hex of 32 bytes); only its hash is stored.
    std::string issue_token(int64_t account);
    std::optional<Account> by_token(const std::string& token);
    void revoke_token(const std::string& token);

    // Thread-safe and slow: callers run these off the server thread.
    static std::string hash_password(const std::string& pass, Cost cost);
    static bool verify_password(const std::string& hash, const std::string& pass);

private:
    std::string token_hash(const std::string& token) const;
    sqlite3* _db = nullptr;
    std::string _error;
};

}  // namespace relay
