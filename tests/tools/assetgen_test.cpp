#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/audio/audio_buffer.h"
#include "kit.h"
#include "mesh_builder.h"
#include "model_builder.h"
#include "rig.h"
#include "sound.h"

namespace fs = std::filesystem;
using namespace ag;

namespace {
std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Signed volume of the closed surfaces: positive when every face points outward.
float volume(const MeshBuilder& mb) {
    double v = 0.0;
    for (auto& p : mb.parts())
        for (size_t i = 0; i + 2 < p.indices.size(); i += 3) {
            vec3 a = p.vertices[p.indices[i]].pos, b = p.vertices[p.indices[i + 1]].pos, c = p.vertices[p.indices[i + 2]].pos;
            v += double(glm::dot(a, glm::cross(b, c))) / 6.0;
        }
    return float(v);
}
}  // namespace

TEST(Assetgen, OutputIsByteIdenticalAcrossRuns) {
    fs::path base = fs::temp_directory_path() / ("assetgen_test_" + std::to_string(::getpid()));
    fs::remove_all(base);
    Output a(base / "a"), b(base / "b");
    ASSERT_TRUE(run_generators(a));
    ASSERT_TRUE(run_generators(b));
    ASSERT_FALSE(a.written().empty());
    ASSERT_EQ(a.written(), b.written());
    for (auto& rel : a.written()) {
        auto x = bytes_of(base / "a" / rel), y = bytes_of(base / "b" / rel);
        EXPECT_FALSE(x.empty()) << rel;
        EXPECT_TRUE(x == y) << rel;
    }
    fs::remove_all(base);
}

TEST(Assetgen, ShapesAreClosedAndFaceOutward) {
    const float pi = 3.14159265f;
    std::vector<vec2> ell = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};  // concave L, area 4
    struct Case {
        const char* name;
        std::function<void(MeshBuilder&)> build;
        float expected, tolerance;
    } cases[] = {
        {"box", [](MeshBuilder& m) { m.box("m", vec3(1, 2, 3)); }, 6.0f, 1e-4f},
        {"bevel box", [](MeshBuilder& m) { m.bevel_box("m", vec3(1, 1, 1), 0.1f); }, 1.0f - 12 * 0.005f * 0.8f - 8 * 0.001f * 5.0f / 6.0f, 1e-4f},
        {"cylinder", [](MeshBuilder& m) { m.cylinder("m", 1.0f, 2.0f, 64); }, 2 * pi, 0.02f},
        {"cone", [](MeshBuilder& m) { m.cone("m", 1.0f, 3.0f, 64); }, pi, 0.02f},
        {"sphere", [](MeshBuilder& m) { m.sphere("m", 1.0f, 48, 24); }, 4.0f / 3 * pi, 0.05f},
        {"capsule", [](MeshBuilder& m) { m.capsule("m", 0.5f, 3.0f, 48); }, pi * 0.25f * 2.0f + 4.0f / 3 * pi * 0.125f, 0.03f},
        {"wedge", [](MeshBuilder& m) { m.wedge("m", vec3(2, 1, 3)); }, 3.0f, 1e-4f},
        {"extrusion", [&](MeshBuilder& m) { m.extrusion("m", ell, 0.5f); }, 2.0f, 1e-4f},
        {"lathe", [](MeshBuilder& m) { m.lathe("m", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 64); }, pi, 0.02f},
        {"mirrored box", [](MeshBuilder& m) { m.box("m", vec3(1, 2, 3), place(vec3(1, 0, 0), quat(1, 0, 0, 0), vec3(-1, 1, 1))); }, 6.0f, 1e-4f},
    };
    for (auto& c : cases) {
        MeshBuilder mb;
        c.build(mb);
        EXPECT_NEAR(volume(mb), c.expected, c.tolerance) << c.name;
        // Each triangle's face agrees with its vertex normals (lighting matches the side seen).
        for (auto& p : mb.parts())
            for (size_t i = 0; i + 2 < p.indices.size(); i += 3) {
                const Vertex &a = p.vertices[p.indices[i]], &b = p.vertices[p.indices[i + 1]], &d = p.vertices[p.indices[i + 2]];
                vec3 n = glm::cross(b.pos - a.pos, d.pos - a.pos);
                ASSERT_GT(glm::dot(n, a.normal + b.normal + d.normal), 0.0f) << c.name;
            }
    }
}

TEST(Assetgen, ModelsRejectInconsistentContent) {
    ModelBuilder m("clash");
    m.material("paint_test_a", vec4(1, 0, 0, 1));
    EXPECT_TRUE(register_material({"paint_test_a", vec4(1, 0, 0, 1)}));
    EXPECT_FALSE(register_material({"paint_test_a", vec4(0, 1, 0, 1)}));  // one colour per name

    ModelBuilder undeclared("undeclared");
    MeshBuilder mb;
    mb.box("paint_nowhere", vec3(1));
    undeclared.set_mesh(undeclared.node("Box"), mb);
    EXPECT_TRUE(undeclared.glb().empty());

    ModelBuilder keys("keys");
    int n = keys.node("N");
    keys.clip("c").translation(n, {0.0f, 1.0f}, {vec3(0)});
    EXPECT_TRUE(keys.glb().empty());
}

TEST(Assetgen, LoopsJoinWithoutAClickAndWavHeader) {
    Sound s(0.5f, 8000);
    s.tone(123.0f, Wave::Sine, 0.8f).make_loop(0.05f);
    const auto& x = s.samples();
    // Going round the loop steps no further than a sample step inside the sound does.
    float max_step = 0.0f;
    for (size_t i = 1; i < x.size(); ++i) max_step = std::max(max_step, std::fabs(x[i] - x[i - 1]));
    EXPECT_LE(std::fabs(x.front() - x.back()), max_step * 1.5f);
    auto wav = s.wav();
    ASSERT_EQ(wav.size(), 44 + x.size() * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    EXPECT_EQ(wav[24] | wav[25] << 8, 8000);
}

TEST(Assetgen, RigBonesRunAlongTheirY) {
    // An arm reaching forward and down, as a first-person rig holds it.
    Rig rig;
    rig.bone("upper_arm.R", "", vec3(0.18f, -0.22f, 0.05f), vec3(0.2f, -0.35f, -0.2f));
    rig.bone("forearm.R", "upper_arm.R", vec3(0.2f, -0.35f, -0.2f), vec3(0.15f, -0.25f, -0.45f), 0.3f);
    ModelBuilder m("rig");
    int root = m.node("Root", -1, vec3(0, 1, 0));
    rig.build(m, root);
    for (int b = 0; b < 2; ++b) {
        mat4 g = m.global(rig.joints()[size_t(b)]);
        float len = glm::distance(rig.head(b), rig.tail(b));
        EXPECT_NEAR(glm::distance(vec3(g * vec4(0, 0, 0, 1)), rig.head(b) + vec3(0, 1, 0)), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::distance(vec3(g * vec4(0, len, 0, 1)), rig.tail(b) + vec3(0, 1, 0)), 0.0f, 1e-5f);
    }
    // turn() rotates the bone about a model axis: the forearm's tail swings about its head.
    quat local = rig.turn(1, vec3(0, 1, 0), 0.5f);
    quat global = rig.rest_global(0) * local;
    vec3 dir = global * vec3(0, 1, 0);
    vec3 want = glm::angleAxis(0.5f, vec3(0, 1, 0)) * glm::normalize(rig.tail(1) - rig.head(1));
    EXPECT_NEAR(glm::distance(dir, want), 0.0f, 1e-5f);
}

TEST(Assetgen, SoundsDecodeInTheGame) {
    Sound s(0.75f, 22050);
    s.tone(220.0f, Wave::Triangle, 0.6f).envelope(0.01f, 0.1f, 0.7f, 0.2f);
    auto wav = s.wav(), ogg = s.ogg();
    auto w = eng::AudioBuffer::decode_wav(std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()), "wav");
    auto o = eng::AudioBuffer::decode_ogg(std::string_view(reinterpret_cast<const char*>(ogg.data()), ogg.size()), "ogg");
    ASSERT_TRUE(w && o);
    EXPECT_EQ(w->rate(), 22050);
    EXPECT_EQ(w->frames(), s.samples().size());
    EXPECT_EQ(o->rate(), 22050);
    EXPECT_NEAR(o->length_seconds(), 0.75, 0.01);
    EXPECT_EQ(s.ogg(), ogg);  // deterministic
}
