/*
 * Tests how glTF models, binary or text, become cached assets and then node trees with meshes,
 * skeletons and animation players. Two model files from the resource folder supply the expected
 * names, order and numbers, while a small text model built in memory covers cases that are easier
 * to write by hand. The failure tests start from an input that loads, damage it, and expect a null
 * result with an error text or a logged warning. Playback is driven by hand: a clip must be
 * started with play() before advance() moves it, and the resulting node transforms are then
 * compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/anim/animation_player.h"
#include "engine/anim/skeleton.h"
#include "engine/core/log.h"
#include "engine/io/paths.h"
#include "engine/scene/model_library.h"
#include "engine/scene/model_node.h"

using namespace eng;

namespace {

// Collects each log line above Info level for as long as it lives, so a test can count warnings.
// Create it before the call under test, because earlier lines are not seen. The sink holds a
// pointer to this object, so it must stay where it was built: a copy would have its own list, and
// its destructor would remove the same sink id.
struct LogCapture {
    std::vector<std::string> warnings;
    int id;
    LogCapture() {
        Log::set_console(false);
        id = Log::add_sink([this](Log::Level l, const std::string& line) {
            if (l != Log::Level::Info) warnings.push_back(line);
        });
    }
    // The sink goes first, while the warnings vector it writes to still exists. The console is
    // then switched on whatever its state was before.
    ~LogCapture() {
        Log::remove_sink(id);
        Log::set_console(true);
    }
};

// A file that cannot be opened gives an empty vector and no error, so the caller has to check the
// size.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists direct children only, in tree order. Comparing the result with a full list therefore also
// catches an extra, missing or reordered child.
std::vector<std::string> child_names(const Node* n) {
    std::vector<std::string> out;
    for (auto& c : n->children()) out.push_back(c->name());
    return out;
}

// Packs three bytes into 24 bits and emits four characters of 6 bits each, with '=' for bytes past
// the end. The single byte 0x4D gives v = 0x4D0000, indices 19 and 16, and so "TQ==". The
// fixture's 148 bytes leave one over after 49 groups and end the same way.
std::string base64(const std::vector<uint8_t>& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | (i + 1 < in.size() ? uint32_t(in[i + 1]) << 8 : 0) |
                     (i + 2 < in.size() ? in[i + 2] : 0);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += i + 1 < in.size() ? t[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? t[v & 63] : '=';
    }
    return out;
}

template <class T>
void put(std::vector<uint8_t>& b, std::initializer_list<T> v) {
    // Copies the values in the host's byte order. glTF buffers are little-endian, so the fixture
    // relies on a little-endian host.
    for (T x : v) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &x, sizeof(T));
        b.insert(b.end(), raw, raw + sizeof(T));
    }
}

// A hand-written .gltf: one triangle on two sibling nodes that share a name, a cubic
// translation track and a step rotation track. `patch` edits the JSON to break it.
std::string fixture_gltf(const std::string& nodes_override = "", const std::string& accessor_override = "") {
    // The order and sizes of these blocks must match the literal bufferViews below: offsets 0, 36,
    // 44 and 116, with 148 bytes in all. Only the total byteLength is computed, so a block that
    // grows means editing the views by hand.
    std::vector<uint8_t> buf;
    put<float>(buf, {0, 0, 0, 1, 0, 0, 0, 1, 0});        // 36: positions
    put<float>(buf, {0, 2});                              // 8: times
    // cubic: (in, value, out) per key, VEC3
    put<float>(buf, {0, 0, 0, 0, 0, 0, 3, 0, 0, /**/ 0, 0, 0, 1, 0, 0, 0, 0, 0});  // 72
    // Quaternions are stored x, y, z, w: first the identity, then a quarter turn about Y, since
    // 0.7071068 is the sine and cosine of 45 degrees.
    put<float>(buf, {0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f});                   // 32: step quats
    // An override replaces the whole array, and an empty string selects the default. Indices
    // elsewhere in the JSON stay fixed: the scene starts at node 0, and the clip moves node 2 and
    // turns node 1, so a replacement meant to load needs at least three nodes.
    std::string nodes = nodes_override.empty()
                            ? R"([{"name":"Root","children":[1,2]},{"name":"Twin","mesh":0,"translation":[1,0,0]},{"name":"Twin","mesh":0}])"
                            : nodes_override;
    // Accessor 2 counts 6 vectors for 2 keys, because a cubic key stores in-tangent, value and
    // out-tangent.
    std::string accessors = accessor_override.empty()
                                ? R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
        {"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[2]},
        {"bufferView":2,"componentType":5126,"count":6,"type":"VEC3"},
        {"bufferView":3,"componentType":5126,"count":2,"type":"VEC4"}])"
                                : accessor_override;
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":)" + nodes + R"(,
      "meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0},"material":0}]}],
      "materials":[{"name":"paint_red","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}}],
      "buffers":[{"byteLength":)" + std::to_string(buf.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64(buf) + R"("}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":8},
        {"buffer":0,"byteOffset":44,"byteLength":72},{"buffer":0,"byteOffset":116,"byteLength":32}],
      "accessors":)" + accessors + R"(,
      "animations":[{"name":"slide","samplers":[{"input":1,"output":2,"interpolation":"CUBICSPLINE"},
        {"input":1,"output":3,"interpolation":"STEP"}],
        "channels":[{"sampler":0,"target":{"node":2,"path":"translation"}},
                    {"sampler":1,"target":{"node":1,"path":"rotation"}}]}]})";
}

// Gives a null pointer when the text is refused; pass err to receive the reason as well.
std::shared_ptr<const ModelAsset> from_text(const std::string& json, std::string* err = nullptr) {
    return Models::load_memory(std::vector<uint8_t>(json.begin(), json.end()), "fixture", "", err);
}

}  // namespace

TEST(ModelLoader, VehicleKeepsNamesHierarchyAndMaterials) {
    auto root = Models::instance("assets/models/test_vehicle.glb");
    ASSERT_TRUE(root);
    // The instance root takes the file's name without its extension, and the file's own top node
    // hangs below it.
    EXPECT_EQ(root->name(), "test_vehicle");
    Node* vehicle = root->find_child("TestVehicle", false);
    ASSERT_TRUE(vehicle);
    EXPECT_EQ(child_names(vehicle), (std::vector<std::string>{"Body", "Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"}));
    Node* body = vehicle->get_node("Body");
    EXPECT_EQ(child_names(body), (std::vector<std::string>{"COL_body", "COL_cabin", "Door_L"}));
    auto* door = dynamic_cast<ModelNode*>(body->get_node("Door_L"));
    ASSERT_TRUE(door);
    EXPECT_EQ(child_names(door), (std::vector<std::string>{"COL_door"}));
    EXPECT_NEAR(door->position().x, 1.0f, 1e-6f);

    // A collision box is a unit cube scaled to half its size.
    auto* col = dynamic_cast<Node3D*>(body->get_node("COL_body"));
    ASSERT_TRUE(col);
    EXPECT_NEAR(col->scale().z, 2.1f, 1e-5f);

    auto* hull = dynamic_cast<ModelNode*>(body);
    ASSERT_TRUE(hull && hull->mesh_data());
    std::vector<std::string> mats;
    // Indices form whole triangles, and every vertex has its own normal.
    for (auto& p : hull->mesh_data()->primitives) {
        mats.push_back(p.material_name());
        EXPECT_EQ(p.indices.size() % 3, 0u);
        EXPECT_EQ(p.normals.size(), p.positions.size());
    }
    // Order matters here: the checks below pick primitives 0, 3 and 4 by index and expect paint,
    // plate and lamp.
    EXPECT_EQ(mats, (std::vector<std::string>{"paint_olive", "glass_window", "metal_dark", "plastic_plate", "emit_lamp"}));
    // The embedded texture: white plate, dark marks.
    auto tex = hull->mesh_data()->primitives[3].material->base_texture;
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width, 32);
    EXPECT_EQ(tex->height, 8);
    EXPECT_GT(tex->rgba[0], 200);
    // Row 3, column 4 of a 32-pixel-wide image with 4 bytes per pixel: (3 * 32 + 4) * 4 = 400, the
    // red byte of a dark mark.
    EXPECT_LT(tex->rgba[(3 * 32 + 4) * 4], 40);
    EXPECT_TRUE(hull->mesh->surface(3).material->albedo_texture);
    // It draws one surface per primitive, from a render mesh every instance shares.
    ASSERT_TRUE(hull->mesh);
    EXPECT_EQ(hull->mesh->surface_count(), mats.size());
    auto again = Models::instance("assets/models/test_vehicle.glb");
    auto* hull2 = dynamic_cast<ModelNode*>(again->find_child("Body"));
    ASSERT_TRUE(hull2);
    EXPECT_EQ(hull2->mesh, hull->mesh);
    // One colour per material name, in every mesh that uses it.
    Color olive = hull->mesh_data()->primitives[0].material->base_color;
    EXPECT_EQ(door->mesh_data()->primitives[0].material_name(), "paint_olive");
    EXPECT_EQ(door->mesh_data()->primitives[0].material->base_color, olive);
    // Vertex colours survive (the striped light bar).
    const MeshPrimitive& lamp = hull->mesh_data()->primitives[4];
    ASSERT_EQ(lamp.colors.size(), lamp.positions.size());
    // One vertex of each colour is enough. The upper bound on the opposite channel keeps a white
    // vertex from counting as either.
    bool red = false, blue = false;
    for (auto& c : lamp.colors) {
        red |= c.x > 0.9f && c.z < 0.2f;
        blue |= c.z > 0.9f && c.x < 0.2f;
    }
    EXPECT_TRUE(red && blue);
}

TEST(ModelLoader, NodeClipMovesTheDoor) {
    auto root = Models::instance("assets/models/test_vehicle.glb");
    ASSERT_TRUE(root);
    auto* player = dynamic_cast<AnimationPlayer*>(root->find_child("AnimationPlayer", false));
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play("door_open"));
    // No scene tree is running, so the clip's time moves only through this call.
    player->advance(0.5f);
    auto* door = dynamic_cast<Node3D*>(root->find_child("Door_L"));
    // The angle carries neither axis nor direction, so this checks how far the door turns and not
    // which way.
    float angle = glm::angle(door->transform().rotation());
    EXPECT_NEAR(angle, glm::radians(35.0f), 1e-3f);
    EXPECT_NEAR(door->position().x, 1.0f, 1e-6f);  // untouched channels keep their values
}

TEST(ModelLoader, ArmBecomesSkeletonAndSkinnedMesh) {
    auto root = Models::instance("assets/models/test_arm.glb");
    ASSERT_TRUE(root);
    Node* arm = root->find_child("Arm", false);
    ASSERT_TRUE(arm);
    EXPECT_EQ(child_names(arm), (std::vector<std::string>{"Skeleton", "Base", "ArmMesh"}));
    auto* sk = dynamic_cast<Skeleton*>(arm->get_node("Skeleton"));
    ASSERT_TRUE(sk);
    ASSERT_EQ(sk->bone_count(), 3);
    EXPECT_EQ(sk->bone_name(0), "upper_arm.R");
    EXPECT_EQ(sk->bone_name(1), "forearm.R");
    EXPECT_EQ(sk->bone_name(2), "hand.R");
    EXPECT_EQ(sk->bone_parent(2), 1);
    // The global pose combines the bone with its parents, so a wrong parent or a lost bone offset
    // would move the hand off this point.
    EXPECT_NEAR(glm::distance(sk->bone_global_pose(2).origin, Vec3(0, 0.68f, 0)), 0.0f, 1e-5f);

    auto* mesh = dynamic_cast<ModelNode*>(arm->get_node("ArmMesh"));
    ASSERT_TRUE(mesh && mesh->skin());
    // The mesh must be bound to the Skeleton node of its own instance, hence the pointer
    // comparison.
    EXPECT_EQ(mesh->skeleton(), sk);
    ASSERT_TRUE(mesh->mesh_data()->primitives[0].skinned());
    // In the rest pose skinning changes nothing.
    auto rest = mesh->skinned_positions(0);
    const auto& bind = mesh->mesh_data()->primitives[0].positions;
    ASSERT_EQ(rest.size(), bind.size());
    // Every seventh vertex is enough of a sample. No clip has been played yet, so the skeleton is
    // still at rest.
    for (size_t i = 0; i < bind.size(); i += 7) EXPECT_NEAR(glm::distance(rest[i], bind[i]), 0.0f, 1e-5f);
    auto* player = dynamic_cast<AnimationPlayer*>(root->find_child("AnimationPlayer", false));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->clip_names(), (std::vector<std::string>{"bend", "raise"}));
}

TEST(ModelLoader, TextFileWithTwinSiblingsAndSplineTracks) {
    std::string err;
    auto asset = from_text(fixture_gltf(), &err);
    ASSERT_TRUE(asset) << err;
    auto root = asset->instantiate();
    Node* r = root->find_child("Root", false);
    ASSERT_TRUE(r);
    EXPECT_EQ(child_names(r), (std::vector<std::string>{"Twin", "Twin"}));
    // The twins share a name, so they are told apart by position: child 0 is node 1 of the JSON
    // and child 1 is node 2.
    auto* second = dynamic_cast<Node3D*>(r->child(1));
    auto* first = dynamic_cast<Node3D*>(r->child(0));
    auto* player = dynamic_cast<AnimationPlayer*>(root->find_child("AnimationPlayer", false));
    ASSERT_TRUE(player && player->play("slide"));
    player->advance(1.0f);
    // Hermite from 0 to 1 with out-tangent 3 over a 2 s key: h(0.5) = 0.5 + 0.125 * 3 * 2.
    EXPECT_NEAR(second->position().x, 0.5f + 0.75f, 1e-5f);
    // The track on the second twin must not move the first one; the step holds key 0.
    EXPECT_NEAR(first->position().x, 1.0f, 1e-6f);
    EXPECT_NEAR(glm::angle(first->transform().rotation()), 0.0f, 1e-4f);
    // The clip is now at 2 s, exactly its last key, where the step track switches to the quarter
    // turn. Wrapping round to the start here would give 0 degrees.
    player->advance(1.0f);
    EXPECT_NEAR(glm::angle(first->transform().rotation()), glm::radians(90.0f), 1e-3f);
}

TEST(ModelLoader, MissingModelWarnsAndGivesNothing) {
    LogCapture log;
    // Without this, a lookup of the same path earlier in the process could already have used up
    // the single warning.
    Models::clear_cache();
    EXPECT_FALSE(Models::get("assets/models/no_such_model.glb"));
    EXPECT_FALSE(Models::instance("assets/models/no_such_model.glb"));
    ASSERT_EQ(log.warnings.size(), 1u);  // cached: warned once
    EXPECT_NE(log.warnings[0].find("no_such_model"), std::string::npos);
}

TEST(ModelLoader, BrokenFilesFailCleanly) {
    std::string path = Paths::resource("assets/models/test_arm.glb");
    ASSERT_FALSE(path.empty());
    // Kept unchanged as the source for every truncated or flipped copy below.
    const std::vector<uint8_t> good = read_bytes(path);
    ASSERT_GT(good.size(), 1000u);

    // Truncated anywhere: header, JSON chunk, binary chunk.
    for (size_t len : {size_t(0), size_t(3), size_t(11), size_t(20), size_t(100), good.size() / 2, good.size() - 1}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(len));
        std::string err;
        EXPECT_FALSE(Models::load_memory(cut, "cut", "", &err)) << len;
        EXPECT_FALSE(err.empty());
    }
    // Garbage and flipped bytes: never a crash; what loads must be usable.
    uint32_t s = 12345;
    // A fixed seed and wrapping 32-bit arithmetic give the same sequence on each run, so a failing
    // trial can be repeated. Adding or removing a call changes all the later trials.
    auto rnd = [&] { return s = s * 1664525u + 1013904223u; };
    std::vector<uint8_t> garbage(4096);
    for (auto& b : garbage) b = uint8_t(rnd() >> 24);
    EXPECT_FALSE(Models::load_memory(garbage, "garbage", ""));
    // With the right magic number in place, the loader has to judge the random header fields that
    // follow it.
    std::memcpy(garbage.data(), "glTF", 4);
    EXPECT_FALSE(Models::load_memory(garbage, "garbage", ""));
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> bad = good;
        // Each trial starts from a fresh copy and flips up to four bits; two flips of the same bit
        // cancel out.
        for (int k = 0; k < 4; ++k) bad[rnd() % bad.size()] ^= uint8_t(1u << (rnd() % 8));
        // A flipped file may still load, for instance when only vertex data changed. Instantiating
        // it exercises the data that was accepted.
        if (auto a = Models::load_memory(bad, "flipped", "")) a->instantiate();
    }

    // Structural faults in otherwise valid JSON.
    const std::pair<const char*, std::string> cases[] = {
        {"child cycle", fixture_gltf(R"([{"name":"Root","children":[1]},{"name":"A","children":[2]},{"name":"B","children":[1]}])")},
        {"child out of range", fixture_gltf(R"([{"name":"Root","children":[9]},{"name":"Twin"},{"name":"Twin"}])")},
        {"accessor past its view",
         fixture_gltf("", R"([{"bufferView":0,"componentType":5126,"count":30,"type":"VEC3"},
           {"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR"},
           {"bufferView":2,"componentType":5126,"count":6,"type":"VEC3"},
           {"bufferView":3,"componentType":5126,"count":2,"type":"VEC4"}])")},
        {"key values short",
         fixture_gltf("", R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
           {"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR"},
           {"bufferView":2,"componentType":5126,"count":5,"type":"VEC3"},
           {"bufferView":3,"componentType":5126,"count":2,"type":"VEC4"}])")},
        {"huge count over a small view",
         fixture_gltf("", R"([{"bufferView":0,"componentType":5126,"count":10000000,"type":"VEC3"},
           {"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR"},
           {"bufferView":2,"componentType":5126,"count":6,"type":"VEC3"},
           {"bufferView":3,"componentType":5126,"count":2,"type":"VEC4"}])")},
        {"huge count without a view",
         fixture_gltf("", R"([{"componentType":5126,"count":900000000,"type":"VEC3"},
           {"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR"},
           {"bufferView":2,"componentType":5126,"count":6,"type":"VEC3"},
           {"bufferView":3,"componentType":5126,"count":2,"type":"VEC4"}])")},
        {"not JSON", "{\"asset\": "},
    };
    // The oversized accessors are judged against real storage: 30 vectors of 12 bytes need 360
    // bytes from a 36-byte view. The count of 900000000 has no view to be measured against, so it
    // needs a limit of its own. The short key list has 5 vectors where 2 cubic keys need 6.
    for (auto& [what, json] : cases) {
        std::string err;
        EXPECT_FALSE(from_text(json, &err)) << what;
        EXPECT_FALSE(err.empty()) << what;
    }

    // A broken file on disk: a warning and nothing, through the cache.
    LogCapture log;
    std::string junk = std::string(KOLBRANT_BUILD_DIR) + "/test-user/junk.glb";
    std::filesystem::create_directories(std::string(KOLBRANT_BUILD_DIR) + "/test-user");
    // The temporary stream closes at the end of this statement, so the 40 bytes are on disk before
    // the load below.
    std::ofstream(junk, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 40);
    EXPECT_FALSE(Models::instance(junk));
    // The capture began after the in-memory cases, so just the disk load is counted.
    EXPECT_EQ(log.warnings.size(), 1u);
}

// Crafted files: ranges that wrap past 2^64 and a node chain far deeper than any model.
TEST(ModelLoader, CraftedRangesAndDeepTreesFailCleanly) {
    const std::string good = fixture_gltf();
    // Shows that the unpatched text loads, so a refusal below comes from the patch.
    ASSERT_TRUE(from_text(good));
    // Replaces the first match of `from` in t, or in the good fixture when t is empty. A pattern
    // that is not found fails the test, so a patch cannot silently do nothing.
    auto patched = [&](const std::string& from, const std::string& to, std::string t = "") {
        if (t.empty()) t = good;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    // This and the accessor text below must match fixture_gltf character for character, spacing
    // included.
    const std::string view0 = R"({"buffer":0,"byteOffset":0,"byteLength":36})";
    const std::string acc0 = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]})";
    // Node i has node i + 1 as its only child, so this makes a single path of 100001 nodes.
    std::string chain = "[";
    for (int i = 0; i < 100000; ++i) chain += (i ? "," : "") + std::string(R"({"children":[)") + std::to_string(i + 1) + "]}";
    chain += R"(,{"name":"End"}])";
    // Same shape with 127 links and a leaf, 128 nodes deep, to test the accepting side of the
    // depth limit.
    std::string just_deep = "[";
    for (int i = 0; i < 127; ++i) just_deep += (i ? "," : "") + std::string(R"({"children":[)") + std::to_string(i + 1) + "]}";
    just_deep += R"(,{"name":"Leaf","mesh":0}])";

    // The large numbers sit just below 2^64, so a plain sum of offset and length wraps to
    // something small. Offset 2^64 - 8 plus 16 gives 8, and 8 plus length 2^64 - 4 gives 4, both
    // apparently inside the 148-byte buffer. The accessor's 2^64 - 8 plus 36 gives 28, apparently
    // inside its 36-byte view. The last case nests 100000 arrays to test the JSON parser's own
    // depth.
    const std::pair<const char*, std::string> cases[] = {
        {"view offset wraps", patched(view0, R"({"buffer":0,"byteOffset":18446744073709551608,"byteLength":16})")},
        {"view length wraps", patched(view0, R"({"buffer":0,"byteOffset":8,"byteLength":18446744073709551612})")},
        {"accessor offset wraps",
         patched(acc0, R"({"bufferView":0,"byteOffset":18446744073709551608,"componentType":5126,"count":3,"type":"VEC3"})")},
        {"100000 nodes in a chain", fixture_gltf(chain)},
        {"deep extras", patched(R"("asset":{"version":"2.0"})",
                                R"("asset":{"version":"2.0","extras":)" + std::string(100000, '[') + std::string(100000, ']') + "}")},
    };
    // A null result alone is not enough: each refusal must also leave a message.
    for (auto& [what, json] : cases) {
        std::string err;
        EXPECT_FALSE(from_text(json, &err)) << what;
        EXPECT_FALSE(err.empty()) << what;
    }
    // A tree as deep as allowed still loads.
    auto deep = from_text(fixture_gltf(just_deep));
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->instantiate());
}
