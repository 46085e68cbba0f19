/*
 * Keeps accounts and sign-in tokens behind one SQLite handle that open sets up and the destructor
 * closes. Lookups and inserts go through a Stmt that lives for one call, and they report failure
 * as an empty optional, zero or an empty string. A token leaves issue_token as hex while the table
 * gets its hash, so by_token and revoke_token hash their input again to find the row. Password
 * hashing is static and touches no database state.
 */
#include "relay/accounts.h"

#include <sodium.h>
#include <sqlite3.h>

#include <ctime>

namespace relay {

namespace {

constexpr int64_t TOKEN_LIFE_S = 30LL * 24 * 3600;

bool sodium_ready() {
    // The function-local static runs sodium_init once, even when hash_password is called from
    // several threads at the same time.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// One prepared statement, finalised on scope exit.
struct Stmt {
    // Stays null when there is no database or the SQL does not compile; callers test ok() before
    // binding or stepping.
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) {
        if (db) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    }
    ~Stmt() { sqlite3_finalize(s); }
    bool ok() const { return s != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes. blob needs this as well: token_hash(token) is
    // a temporary that dies at the end of the bind line.
    void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    void blob(int i, const std::string& v) { sqlite3_bind_blob(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    void i64(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    int step() { return sqlite3_step(s); }
    std::string col_text(int i) {
        auto* p = sqlite3_column_text(s, i);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(s, i))) : std::string();
    }
};

}  // namespace

Accounts::~Accounts() {
    if (_db) sqlite3_close(_db);
}

bool Accounts::open(const std::string& path) {
    if (!sodium_ready()) {
        _error = "libsodium failed to start";
        return false;
    }
    if (sqlite3_open(path.c_str(), &_db) != SQLITE_OK) {
        _error = _db ? sqlite3_errmsg(_db) : "cannot open the database";
        // sqlite3_open usually hands back a handle even on failure; the message is read from it
        // before it is closed.
        if (_db) sqlite3_close(_db);
        _db = nullptr;
        return false;
    }
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " nick TEXT NOT NULL, hash TEXT NOT NULL, created INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS tokens (hash BLOB PRIMARY KEY, account INTEGER NOT NULL, created INTEGER NOT NULL);";
    char* err = nullptr;
    if (sqlite3_exec(_db, schema, nullptr, nullptr, &err) != SQLITE_OK) {
        _error = err ? err : "schema failed";
        sqlite3_free(err);
        return false;
    }
    return true;
}

std::optional<Account> Accounts::find(const std::string& login) {
    Stmt st(_db, "SELECT id, login, nick, hash FROM accounts WHERE login = ?1");
    if (!st.ok()) return std::nullopt;
    st.text(1, login);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    Account a;
    a.id = sqlite3_column_int64(st.s, 0);
    a.login = st.col_text(1);
    a.nick = st.col_text(2);
    a.hash = st.col_text(3);
    return a;
}

int64_t Accounts::create(const std::string& login, const std::string& nick, const std::string& hash) {
    Stmt st(_db, "INSERT INTO accounts (login, nick, hash, created) VALUES (?1, ?2, ?3, ?4)");
    if (!st.ok()) return 0;
    st.text(1, login);
    st.text(2, nick);
    st.text(3, hash);
    st.i64(4, int64_t(std::time(nullptr)));
    // The UNIQUE NOCASE column makes the insert fail for a login that differs only in case: with
    // Fox stored, fox gives 0.
    if (st.step() != SQLITE_DONE) return 0;
    return sqlite3_last_insert_rowid(_db);
}

std::string Accounts::token_hash(const std::string& token) const {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string Accounts::issue_token(int64_t account) {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // Two digits per byte and the closing zero: 32 bytes need 65 characters.
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    std::string token(hex);
    Stmt st(_db, "INSERT INTO tokens (hash, account, created) VALUES (?1, ?2, ?3)");
    if (!st.ok()) return {};
    st.blob(1, token_hash(token));
    st.i64(2, account);
    st.i64(3, int64_t(std::time(nullptr)));
    if (st.step() != SQLITE_DONE) return {};
    return token;
}

std::optional<Account> Accounts::by_token(const std::string& token) {
    // Bounds the hashing work before the database is touched; issued tokens have 64 characters.
    if (token.empty() || token.size() > 256) return std::nullopt;
    Stmt st(_db,
            "SELECT a.id, a.login, a.nick, a.hash FROM tokens t JOIN accounts a ON a.id = t.account"
            " WHERE t.hash = ?1 AND t.created >= ?2");
    if (!st.ok()) return std::nullopt;
    st.blob(1, token_hash(token));
    // Age counts from creation and use does not extend it: a token made 2592000 seconds ago still
    // passes, one a second older does not.
    st.i64(2, int64_t(std::time(nullptr)) - TOKEN_LIFE_S);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    Account a;
    a.id = sqlite3_column_int64(st.s, 0);
    a.login = st.col_text(1);
    a.nick = st.col_text(2);
    a.hash = st.col_text(3);
    return a;
}

void Accounts::revoke_token(const std::string& token) {
    Stmt st(_db, "DELETE FROM tokens WHERE hash = ?1");
    if (!st.ok()) return;
    st.blob(1, token_hash(token));
    st.step();
}

std::string Accounts::hash_password(const std::string& pass, Cost cost) {
    if (!sodium_ready()) return {};
    char out[crypto_pwhash_STRBYTES];
    unsigned long long ops = cost == Cost::Minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = cost == Cost::Minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // An empty string reports failure, such as not getting the memory the cost asks for;
    // verify_password refuses an empty hash, so it can never match.
    if (crypto_pwhash_str(out, pass.data(), pass.size(), ops, mem) != 0) return {};
    return std::string(out);
}

bool Accounts::verify_password(const std::string& hash, const std::string& pass) {
    if (!sodium_ready() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    // The verify runs in constant time over the hash.
    return crypto_pwhash_str_verify(hash.c_str(), pass.data(), pass.size()) == 0;
}

}  // namespace relay
