// Every JSON reader holds to the depth cap: deeper text is refused whole with a warning,
// before a tree is built, and conversions stop at the cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/json_io.h"
#include "support/scratch_dir.h"

using namespace eng;
namespace fs = std::filesystem;

namespace {

// Wraps the inner text in depth pairs of brackets: nested(2) gives "[[1]]".
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

// The folder is a function static, made on the first call and shared by later ones, so a reader
// that uses the same name again overwrites its earlier file.
std::string scratch(const std::string& name) {
    static testsupport::ScratchDir dir("kolbrant-json");
    return (dir.path() / name).string();
}

// Silences the console and counts every message above or below Info for as long as it lives. The
// sink holds this object's address, so the destructor has to remove it before the object goes.
struct Quiet {
    int warnings = 0;
    int id;
    Quiet() {
        Log::set_console(false);
        id = Log::add_sink([this](Log::Level l, const std::string&) { warnings += l != Log::Level::Info; });
    }
    ~Quiet() {
        Log::remove_sink(id);
        Log::set_console(true);
    }
};

}  // namespace

TEST(JsonIO, DepthCapAtEveryReader) {
    const int cap = JsonIO::MAX_DEPTH;
    struct Reader {
        const char* name;
        std::function<bool(const std::string&)> reads;  // true when the text was taken
    };
    // The readers differ in how they report a refusal, so each lambda reduces it to one bool. For
    // settings the sign is that the key is absent after loading.
    const Reader readers[] = {
        {"parse", [](const std::string& t) { return JsonIO::parse(t).has_value(); }},
        {"data file",
         [](const std::string& t) {
             std::string path = scratch("data.json");
             Files::write_atomic(path, t);
             return JsonIO::read(path).has_value();
         }},
        {"ordered data file",
         [](const std::string& t) {
             std::string path = scratch("ordered.json");
             Files::write_atomic(path, t);
             return JsonIO::read_ordered(path).has_value();
         }},
        {"settings value",
         [](const std::string& t) {
             std::string path = scratch("settings.cfg");
             Files::write_atomic(path, "[bots]\nconfig=" + t + "\n");
             ConfigFile cfg;
             cfg.load(path);
             return cfg.has_section_key("bots", "config");
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        // A new counter for each reader, so the warning check at the end cannot be met by an
        // earlier reader's messages.
        Quiet q;
        EXPECT_TRUE(r.reads(nested(cap - 1)));
        EXPECT_FALSE(r.reads(nested(cap + 1)));
        EXPECT_FALSE(r.reads(nested(200000)));  // the size that took the stack before
        EXPECT_FALSE(r.reads("[\"" + nested(100) + "\"," + nested(200000) + "]"));  // brackets in strings count for nothing
        EXPECT_TRUE(r.reads("[\"" + nested(100) + "\"]"));
        EXPECT_GT(q.warnings, 0);
    }
    // The escaped quote does not end the string, so its four brackets are skipped. What remains is
    // the object and one array, depth 2, which just fits.
    EXPECT_TRUE(JsonIO::depth_within(R"({"a":"\"[[[[","b":[]})", 2));
    // One object and three arrays make depth 4, one over the limit.
    EXPECT_FALSE(JsonIO::depth_within("{\"a\":[[[]]]}", 3));
}

TEST(JsonIO, ConversionsStopAtTheCap) {
    // Trees built in code can be deeper than any text a reader takes.
    nlohmann::json deep = 1;
    // Moving the tree into its new parent avoids copying all the levels built so far on each of
    // the 5000 rounds.
    for (int i = 0; i < 5000; ++i) deep = nlohmann::json::array({std::move(deep)});
    Variant v = JsonIO::to_variant(deep);
    int depth = 0;
    // Each array has one element, so following index 0 walks the whole chain. The walk ends at the
    // first value that is not an array, which means the converter must not leave an empty array at
    // the cut.
    for (const Variant* p = &v; p->is_array(); p = &p->as_array()[0]) ++depth;
    EXPECT_EQ(depth, JsonIO::MAX_DEPTH);

    Variant back = Variant(1);
    for (int i = 0; i < 5000; ++i) {
        Variant::Array a;
        a.push_back(std::move(back));
        back = Variant(std::move(a));
    }
    // The opposite direction has to stop at the same level, so the count is taken the same way.
    nlohmann::json j = JsonIO::from_variant(back);
    depth = 0;
    for (const nlohmann::json* p = &j; p->is_array(); p = &(*p)[0]) ++depth;
    EXPECT_EQ(depth, JsonIO::MAX_DEPTH);
}
