/*
 * Tests the asset generator in two ways: by running its generators into temp folders and examining
 * the files, and by building small meshes, models, rigs and sounds in memory. The model checks
 * rest on values, which turns a glTF accessor into plain numbers after bounds checks, and on
 * gltf_fault, which walks a whole model with it and returns the first broken rule as text. The
 * tests that write files clear their folder before the run, so nothing left from an earlier one is
 * read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <tiny_gltf.h>

#include "engine/audio/audio_buffer.h"
#include "kit.h"
#include "mesh_builder.h"
#include "model_builder.h"
#include "rig.h"
#include "sound.h"

namespace fs = std::filesystem;
using namespace ag;

namespace {
// A file that cannot be opened gives an empty vector and no error. Two missing files would
// therefore compare equal, so a caller that compares must also check for emptiness.
std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Signed volume of the closed surfaces: positive when every face points outward.
float volume(const MeshBuilder& mb) {
    // Adds up the signed tetrahedra between the origin and each triangle, a · (b × c) / 6. On a
    // closed surface the parts outside the shape cancel, so the result does not depend on where
    // the mesh stands, and a triangle wound the other way counts against the sum.
    double v = 0.0;
    for (auto& p : mb.parts())
        for (size_t i = 0; i + 2 < p.indices.size(); i += 3) {
            vec3 a = p.vertices[p.indices[i]].pos, b = p.vertices[p.indices[i + 1]].pos, c = p.vertices[p.indices[i + 2]].pos;
            v += double(glm::dot(a, glm::cross(b, c))) / 6.0;
        }
    return float(v);
}

namespace tg = tinygltf;

// An accessor's values as floats (integer types read as stored, or scaled when normalized).
std::vector<double> values(const tg::Model& m, const tg::Accessor& a, std::string& why) {
    // An empty result means failure, with the reason in why. Success is never empty, because a
    // count of 0 is refused below.
    std::vector<double> out;
    const int nc = tg::GetNumComponentsInType(uint32_t(a.type));
    const int cs = tg::GetComponentSizeInBytes(uint32_t(a.componentType));
    if (a.bufferView < 0 || a.bufferView >= int(m.bufferViews.size()) || nc <= 0 || cs <= 0) {
        why = "an accessor without a view or with an unknown type";
        return out;
    }
    const tg::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    // A stride of 0 means tightly packed elements: a float VEC3 then steps 3 x 4 = 12 bytes.
    const size_t stride = v.byteStride ? v.byteStride : size_t(nc * cs);
    // The last element needs its own size, not a whole stride: three float VEC3 at stride 16 end
    // at 2 x 16 + 12 = 44 bytes. The count is tested first because count - 1 would wrap round at
    // 0.
    if (a.count < 1 || a.byteOffset + (a.count - 1) * stride + size_t(nc * cs) > v.byteLength ||
        v.byteOffset + v.byteLength > m.buffers[size_t(v.buffer)].data.size() || (a.byteOffset + v.byteOffset) % size_t(cs)) {
        why = "an accessor outside its view, empty or unaligned";
        return out;
    }
    const uint8_t* base = m.buffers[size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
    for (size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < nc; ++c) {
            const uint8_t* p = base + i * stride + size_t(c * cs);
            double x = 0;
            switch (a.componentType) {
                // The bytes are copied into a variable of the right type, since reading them
                // through a cast pointer would break the aliasing rules.
                case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, p, 4); x = f; break; }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t u; std::memcpy(&u, p, 4); x = u; break; }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t u; std::memcpy(&u, p, 2); x = a.normalized ? u / 65535.0 : u; break; }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: x = a.normalized ? *p / 255.0 : *p; break;
                // Signed bytes and shorts end up here, so gltf_fault reports a model that uses
                // them.
                default: why = "a component type this check does not read"; return {};
            }
            out.push_back(x);
        }
    return out;
}

// What the glTF 2.0 rules ask of a model, as far as our writer uses the format. Empty when
// the model keeps them, else the first rule it breaks.
std::string gltf_fault(const tg::Model& m) {
    std::string why;
    // The test is written as "not inside" so that a NaN, for which both comparisons are false,
    // counts as outside.
    auto in01 = [](const std::vector<double>& v) {
        for (double x : v)
            if (!(x >= 0.0 && x <= 1.0)) return false;
        return true;
    };
    if (m.asset.version != "2.0") return "asset version is not 2.0";
    // This loop decodes each accessor before anything else uses it. The later calls of values read
    // accessors that have already passed, which is why they do not look at the reason again.
    for (const tg::Accessor& a : m.accessors) {
        const bool integer = a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT;
        if (a.normalized && (!integer || a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
            return "a normalized float or 32-bit accessor";
        std::vector<double> v = values(m, a, why);
        if (v.empty()) return why;
        // Bounds, where given, are the data's own.
        const size_t nc = size_t(tg::GetNumComponentsInType(uint32_t(a.type)));
        if (!a.minValues.empty() || !a.maxValues.empty()) {
            if (a.minValues.size() != nc || a.maxValues.size() != nc) return "min or max of the wrong size";
            // The numbers lie element after element, so component c is found at c, c + nc, c + 2nc
            // and so on. For a VEC3 the y values are at 1, 4, 7.
            for (size_t c = 0; c < nc; ++c) {
                double lo = v[c], hi = v[c];
                for (size_t i = c; i < v.size(); i += nc) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
                // Both sides are narrowed to float before comparing. A bound of 0.1 parsed from
                // text as a double differs from a stored 0.1f widened to double, yet both narrow
                // to the same float.
                if (float(lo) != float(a.minValues[c]) || float(hi) != float(a.maxValues[c])) return "min or max not the data's";
            }
        }
    }
    for (const tg::Material& mat : m.materials) {
        const auto& pbr = mat.pbrMetallicRoughness;
        if (!in01(pbr.baseColorFactor) || !in01(mat.emissiveFactor) || !in01({pbr.metallicFactor, pbr.roughnessFactor}))
            return "material " + mat.name + " has a factor outside 0..1";
    }
    for (const tg::Mesh& mesh : m.meshes) {
        if (mesh.primitives.empty()) return "mesh " + mesh.name + " has no primitives";
        for (const tg::Primitive& p : mesh.primitives) {
            // Gives null for an attribute the primitive does not have. Only POSITION is required;
            // the checks on the others run when they are present.
            auto attr = [&](const char* key) -> const tg::Accessor* {
                auto it = p.attributes.find(key);
                return it == p.attributes.end() ? nullptr : &m.accessors[size_t(it->second)];
            };
            const tg::Accessor* pos = attr("POSITION");
            if (!pos || pos->type != TINYGLTF_TYPE_VEC3 || pos->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
                return "mesh " + mesh.name + ": POSITION missing or not float VEC3";
            // Looking at min alone is enough, because the accessor loop has already refused a min
            // that comes without a max of full size.
            if (pos->minValues.empty()) return "mesh " + mesh.name + ": POSITION without min and max";
            // Attributes are parallel arrays with one element per vertex, so each must be as long
            // as POSITION.
            for (auto& [key, index] : p.attributes)
                if (m.accessors[size_t(index)].count != pos->count) return "mesh " + mesh.name + ": " + key + " count differs";
            if (const tg::Accessor* n = attr("NORMAL")) {
                std::vector<double> v = values(m, *n, why);
                for (size_t i = 0; i + 2 < v.size(); i += 3)
                    if (std::abs(std::sqrt(v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2]) - 1.0) > 1e-3)
                        return "mesh " + mesh.name + ": a normal is not of unit length";
            }
            if (const tg::Accessor* c = attr("COLOR_0")) {
                if (c->type != TINYGLTF_TYPE_VEC3 && c->type != TINYGLTF_TYPE_VEC4) return "mesh " + mesh.name + ": COLOR_0 type";
                if (c->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !c->normalized)
                    return "mesh " + mesh.name + ": integer COLOR_0 not normalized";
                // Covers alpha as well when the colour is a VEC4.
                if (!in01(values(m, *c, why))) return "mesh " + mesh.name + ": COLOR_0 outside 0..1";
            }
            // Joints are indices into a skin's joint list, so they must stay whole numbers;
            // normalizing would turn them into fractions.
            if (const tg::Accessor* j = attr("JOINTS_0")) {
                if (j->normalized || j->type != TINYGLTF_TYPE_VEC4 ||
                    (j->componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && j->componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT))
                    return "mesh " + mesh.name + ": JOINTS_0 type";
                const tg::Accessor* w = attr("WEIGHTS_0");
                if (!w) return "mesh " + mesh.name + ": joints without weights";
                std::vector<double> wv = values(m, *w, why);
                if (!in01(wv)) return "mesh " + mesh.name + ": a weight outside 0..1";
                // Four weights belong to each vertex, one per joint entry: 0.5, 0.3, 0.2 and 0
                // pass, while 0.5, 0.3, 0.1 and 0 sum to 0.9 and fail. The tolerance leaves room
                // for rounding in the stored values.
                for (size_t i = 0; i + 3 < wv.size(); i += 4)
                    if (std::abs(wv[i] + wv[i + 1] + wv[i + 2] + wv[i + 3] - 1.0) > 1e-3)
                        return "mesh " + mesh.name + ": weights do not sum to 1";
            }
            // A negative index means the primitive has no index list and draws its vertices in
            // order.
            if (p.indices >= 0) {
                const tg::Accessor& ia = m.accessors[size_t(p.indices)];
                if (ia.type != TINYGLTF_TYPE_SCALAR || ia.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT || ia.normalized)
                    return "mesh " + mesh.name + ": index type";
                std::vector<double> iv = values(m, ia, why);
                // Only a plain triangle list needs a multiple of three; strips and fans share
                // vertices between triangles.
                if (p.mode == TINYGLTF_MODE_TRIANGLES && iv.size() % 3) return "mesh " + mesh.name + ": broken triangles";
                // With 24 vertices the highest index allowed is 23.
                for (double i : iv)
                    if (i >= double(pos->count)) return "mesh " + mesh.name + ": an index past the vertices";
            }
        }
    }
    // Of unit length, and no component past 1 either (a rounded-up w is a format fault).
    auto unit_quat = [](const std::vector<double>& q, size_t at) {
        // The argument at is the position of the quaternion's first number in a flat list, so key
        // k starts at 4k. The negated range also catches NaN.
        for (size_t i = 0; i < 4; ++i)
            if (!(q[at + i] >= -1.0 && q[at + i] <= 1.0)) return false;
        return std::abs(std::sqrt(q[at] * q[at] + q[at + 1] * q[at + 1] + q[at + 2] * q[at + 2] + q[at + 3] * q[at + 3]) - 1.0) < 1e-3;
    };
    // A node without a rotation keeps an empty list, which stands for no turn.
    for (const tg::Node& n : m.nodes)
        if (!n.rotation.empty() && !unit_quat(n.rotation, 0)) return "node " + n.name + " turns by a quaternion not of unit length";
    for (const tg::Animation& an : m.animations)
        for (const tg::AnimationSampler& s : an.samplers) {
            const tg::Accessor& in = m.accessors[size_t(s.input)];
            if (in.minValues.empty() || in.maxValues.empty()) return "clip " + an.name + ": key times without min and max";
            std::vector<double> t = values(m, in, why);
            // Times must rise strictly, so two keys at the same moment fail too.
            for (size_t i = 1; i < t.size(); ++i)
                if (!(t[i] > t[i - 1])) return "clip " + an.name + ": key times do not rise";
            const tg::Accessor& out = m.accessors[size_t(s.output)];
            // Rotations are the VEC4 outputs; moves and scales are VEC3 and have no unit length to
            // keep.
            if (out.type == TINYGLTF_TYPE_VEC4) {
                std::vector<double> q = values(m, out, why);
                // A cubic spline stores three entries per key: in-tangent, value, out-tangent.
                // Only the middle one is a rotation, so with two keys entries 1 and 4 of 0 to 5
                // are checked, and the tangents may have any length.
                const size_t per = s.interpolation == "CUBICSPLINE" ? 3 : 1;
                for (size_t k = 0; k < q.size() / 4; ++k)
                    if ((per == 1 || k % 3 == 1) && !unit_quat(q, k * 4)) return "clip " + an.name + ": a key turn not of unit length";
            }
        }
    return {};
}
}  // namespace

TEST(Assetgen, OutputIsByteIdenticalAcrossRuns) {
    fs::path base = fs::temp_directory_path() / ("assetgen_test_" + std::to_string(::getpid()));
    fs::remove_all(base);
    // Each run gets its own root. In a shared one the second run would find the files of the first
    // unchanged and skip writing them, and the comparison would prove nothing.
    Output a(base / "a"), b(base / "b");
    ASSERT_TRUE(run_generators(a));
    ASSERT_TRUE(run_generators(b));
    ASSERT_FALSE(a.written().empty());
    // This compares the order of writing too, not just the set of names.
    ASSERT_EQ(a.written(), b.written());
    for (auto& rel : a.written()) {
        auto x = bytes_of(base / "a" / rel), y = bytes_of(base / "b" / rel);
        EXPECT_FALSE(x.empty()) << rel;
        EXPECT_TRUE(x == y) << rel;
    }
    fs::remove_all(base);
}

// Every model the generator writes keeps to glTF 2.0, so other tools read it as the game does.
TEST(Assetgen, ModelsKeepToTheGltfRules) {
    fs::path base = fs::temp_directory_path() / ("assetgen_gltf_" + std::to_string(::getpid()));
    fs::remove_all(base);
    Output out(base);
    ASSERT_TRUE(run_generators(out));
    int models = 0;
    for (auto& rel : out.written()) {
        if (fs::path(rel).extension() != ".glb") continue;
        ++models;
        auto bytes = bytes_of(base / rel);
        tg::TinyGLTF loader;
        tg::Model m;
        std::string err, warn;
        ASSERT_TRUE(loader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), unsigned(bytes.size()))) << rel << ": " << err;
        EXPECT_EQ(gltf_fault(m), "") << rel;
    }
    // Keeps the loop from passing because it found hardly any models to check.
    EXPECT_GT(models, 20);
    fs::remove_all(base);

    // The check itself tells a vertex colour above 1 from one within 0..1.
    tg::Model m;
    m.asset.version = "2.0";
    m.buffers.resize(1);
    // Appends the floats to buffer 0, gives them a view and an accessor of their own and returns
    // the accessor's index. The type and count must fit the data: nine floats as VEC3 make a count
    // of 3.
    auto add = [&](const std::vector<float>& f, int type, size_t count) {
        tg::BufferView v;
        v.buffer = 0;
        v.byteOffset = m.buffers[0].data.size();
        v.byteLength = f.size() * 4;
        const auto* p = reinterpret_cast<const uint8_t*>(f.data());
        m.buffers[0].data.insert(m.buffers[0].data.end(), p, p + f.size() * 4);
        m.bufferViews.push_back(v);
        tg::Accessor a;
        a.bufferView = int(m.bufferViews.size()) - 1;
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.type = type;
        a.count = count;
        m.accessors.push_back(a);
        return int(m.accessors.size()) - 1;
    };
    tg::Primitive prim;
    // The first accessor added has index 0, which the two lines below rely on when they set its
    // bounds.
    prim.attributes["POSITION"] = add({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3, 3);
    m.accessors[0].minValues = {0, 0, 0};
    m.accessors[0].maxValues = {1, 1, 0};
    prim.attributes["COLOR_0"] = add({1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 1.2f, 1, 1, 1}, TINYGLTF_TYPE_VEC4, 3);
    m.meshes.resize(1);
    m.meshes[0].primitives.push_back(prim);
    EXPECT_EQ(gltf_fault(m), "mesh : COLOR_0 outside 0..1");
    // The third colour's red lies past 9 x 4 = 36 bytes of positions and the 8 x 4 = 32 bytes of
    // the first two colours.
    std::memcpy(m.buffers[0].data.data() + 36 + 32, "\0\0\x80\x3f", 4);  // 1.2 becomes 1.0
    EXPECT_EQ(gltf_fault(m), "");
    // The highest y in the data is 1, so a stated maximum of 2 must be reported.
    m.accessors[0].maxValues = {1, 2, 0};
    EXPECT_EQ(gltf_fault(m), "min or max not the data's");
}

TEST(Assetgen, ShapesAreClosedAndFaceOutward) {
    const float pi = 3.14159265f;
    std::vector<vec2> ell = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};  // concave L, area 4
    // The expected volumes come from geometry. The bevel box loses 12 edge prisms of section 0.1 x
    // 0.1 / 2 = 0.005 and length 0.8, and 5/6 of each of its 8 corner cubes of 0.001, which leaves
    // about 0.9453. The mirrored box has a negative scale, which flips the winding; unless the
    // builder turns the triangles back its volume comes out as -6.
    struct Case {
        const char* name;
        std::function<void(MeshBuilder&)> build;
        // Round shapes need a wider tolerance because flat facets cut inside the true surface. A
        // 64-sided prism in the unit circle has a base of about 3.1365 instead of pi, so at height
        // 2 it lacks about 0.010 of volume.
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
                // The cross product follows the winding and has twice the triangle's area as its
                // length. A triangle without area gives 0 and fails the strict comparison as well.
                vec3 n = glm::cross(b.pos - a.pos, d.pos - a.pos);
                ASSERT_GT(glm::dot(n, a.normal + b.normal + d.normal), 0.0f) << c.name;
            }
    }
}

TEST(Assetgen, ModelsRejectInconsistentContent) {
    ModelBuilder m("clash");
    m.material("paint_test_a", vec4(1, 0, 0, 1));
    // Repeating a name with the same values is accepted, so models can share a material. The
    // builder's own call above already counts as a registration.
    EXPECT_TRUE(register_material({"paint_test_a", vec4(1, 0, 0, 1)}));
    EXPECT_FALSE(register_material({"paint_test_a", vec4(0, 1, 0, 1)}));  // one colour per name

    ModelBuilder undeclared("undeclared");
    MeshBuilder mb;
    mb.box("paint_nowhere", vec3(1));
    // The box uses a material this builder never declared. The error shows as an empty result from
    // glb, as it does in the cases below.
    undeclared.set_mesh(undeclared.node("Box"), mb);
    EXPECT_TRUE(undeclared.glb().empty());

    ModelBuilder keys("keys");
    int n = keys.node("N");
    // Two key times with a single value cannot be paired up.
    keys.clip("c").translation(n, {0.0f, 1.0f}, {vec3(0)});
    EXPECT_TRUE(keys.glb().empty());

    // Vertex colours above 1 need a material with the shade to carry them.
    for (float shade : {1.0f, 1.25f}) {
        ModelBuilder bright("bright");
        bright.material(shade == 1.0f ? "foliage_test_flat" : "foliage_test_shaded", vec4(0.3f, 0.5f, 0.2f, 1), 0, 0.8f,
                        vec3(0.0f), shade);
        MeshBuilder leaves;
        leaves.set_color(vec4(1.2f, 1.2f, 1.2f, 1.0f));
        leaves.box(shade == 1.0f ? "foliage_test_flat" : "foliage_test_shaded", vec3(1));
        bright.set_mesh(bright.node("Leaves"), leaves);
        // The vertex colour 1.2 is above a shade of 1.0 but within 1.25, so only the first model
        // is refused.
        EXPECT_EQ(bright.glb().empty(), shade == 1.0f) << shade;
    }
}

TEST(Assetgen, LoopsJoinWithoutAClickAndWavHeader) {
    Sound s(0.5f, 8000);
    // 123 Hz for half a second makes 61.5 periods, so without make_loop the end would be half a
    // wave out of step with the start.
    s.tone(123.0f, Wave::Sine, 0.8f).make_loop(0.05f);
    const auto& x = s.samples();
    // Going round the loop steps no further than a sample step inside the sound does.
    float max_step = 0.0f;
    for (size_t i = 1; i < x.size(); ++i) max_step = std::max(max_step, std::fabs(x[i] - x[i - 1]));
    // The jump from the last sample to the first is the step heard when the loop starts over.
    EXPECT_LE(std::fabs(x.front() - x.back()), max_step * 1.5f);
    auto wav = s.wav();
    // The header takes 44 bytes and each sample two, as 16-bit mono.
    ASSERT_EQ(wav.size(), 44 + x.size() * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    // The sample rate starts at byte 24, low byte first: 8000 is 64 + 31 x 256.
    EXPECT_EQ(wav[24] | wav[25] << 8, 8000);
}

TEST(Assetgen, RigBonesRunAlongTheirY) {
    // An arm reaching forward and down, as a first-person rig holds it.
    Rig rig;
    rig.bone("upper_arm.R", "", vec3(0.18f, -0.22f, 0.05f), vec3(0.2f, -0.35f, -0.2f));
    rig.bone("forearm.R", "upper_arm.R", vec3(0.2f, -0.35f, -0.2f), vec3(0.15f, -0.25f, -0.45f), 0.3f);
    ModelBuilder m("rig");
    // The root is raised by 1, so the global positions below are the rig's own plus (0, 1, 0).
    int root = m.node("Root", -1, vec3(0, 1, 0));
    rig.build(m, root);
    for (int b = 0; b < 2; ++b) {
        // A joint's origin must land on the bone's head, and the point len along its local Y on
        // the tail.
        mat4 g = m.global(rig.joints()[size_t(b)]);
        float len = glm::distance(rig.head(b), rig.tail(b));
        EXPECT_NEAR(glm::distance(vec3(g * vec4(0, 0, 0, 1)), rig.head(b) + vec3(0, 1, 0)), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::distance(vec3(g * vec4(0, len, 0, 1)), rig.tail(b) + vec3(0, 1, 0)), 0.0f, 1e-5f);
    }
    // turn() rotates the bone about a model axis: the forearm's tail swings about its head.
    quat local = rig.turn(1, vec3(0, 1, 0), 0.5f);
    // The parent stays at rest, so its global rotation times the forearm's new local one gives the
    // forearm's global rotation.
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
    // Stops here on failure, since both results are dereferenced below.
    ASSERT_TRUE(w && o);
    EXPECT_EQ(w->rate(), 22050);
    EXPECT_EQ(w->frames(), s.samples().size());
    EXPECT_EQ(o->rate(), 22050);
    // Vorbis is lossy, so only the rate and length are compared, not the samples.
    EXPECT_NEAR(o->length_seconds(), 0.75, 0.01);
    EXPECT_EQ(s.ogg(), ogg);  // deterministic
}

// The siren's loop is as long as the spans of its marks in data/zizo_siren.json, which the
// alarm screen follows by the sound's clock, and it starts over without a click.
TEST(Assetgen, TheSirenLoopsOverItsMarkedSpans) {
    const fs::path dir = fs::temp_directory_path() / "kolbrant-assetgen-siren";
    fs::remove_all(dir);
    Output out(dir);
    // The filter limits the run to generators with this text in their name.
    ASSERT_TRUE(run_generators(out, "sounds_alarm"));
    std::ifstream f(dir / "sounds/zizo_siren.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto w = eng::AudioBuffer::decode_wav(bytes, "wav");
    ASSERT_TRUE(w);
    std::ifstream m(std::string(KOLBRANT_SOURCE_DIR) + "/data/zizo_siren.json");
    const std::string marks((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
    // The last number of the "howl" list closes the loop.
    const size_t howl = marks.find("\"howl\"");
    ASSERT_NE(howl, std::string::npos);
    // The list is made of pairs, so its end is the first double bracket. In [[0, 1.5], [1.5, 4.0]]
    // the last comma before it leaves " 4.0", and stod skips the blank.
    const size_t close = marks.find("]]", howl);
    const size_t comma = marks.rfind(',', close);
    const double end = std::stod(marks.substr(comma + 1, close - comma - 1));
    EXPECT_NEAR(w->length_seconds(), end, 1e-3);
    const auto& x = w->samples();
    ASSERT_GT(x.size(), 2u);
    int max_step = 0;
    for (size_t i = 1; i < x.size(); ++i) max_step = std::max(max_step, std::abs(int(x[i]) - int(x[i - 1])));
    // The same seam test in whole numbers: a largest step of 101 allows a jump of 151.
    EXPECT_LE(std::abs(int(x.front()) - int(x.back())), max_step * 3 / 2);
    fs::remove_all(dir);
}
