// glTF 2.0 through tinygltf, turned into a ModelAsset. Every index and byte range in the
// file is checked before use: a broken file fails with a message, never a crash.
#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <string_view>
#include <utility>

#include "engine/anim/animation_player.h"
#include "engine/anim/bone_attachment.h"
#include "engine/anim/skeleton.h"
#include "engine/core/log.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"
#include "engine/scene/model_library.h"
#include "engine/scene/model_node.h"

namespace eng {
namespace {

namespace tg = tinygltf;

// Thrown by the readers and by Converter with the message meant for the caller. It does not derive
// from std::exception, so parse catches it separately; the unwinding also drops the half-built
// asset.
struct Fail {
    std::string why;
};

// Bounds that keep a crafted file from nesting the node tree past what the builders walk.
constexpr size_t MAX_NODE_DEPTH = 128;
// 131072 nodes. Node and bone indices are stored as int, and this cap keeps those casts in range.
constexpr size_t MAX_NODES = 1 << 17;
// 512 MiB, applied to the model file and again to each file it names. It also keeps the length
// within the unsigned that parse hands to tinygltf.
constexpr size_t MAX_FILE_BYTES = size_t(512) << 20;

// offset + length <= size, without wrapping.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The bytes of an accessor's elements inside its view: count elements of elem bytes, stride apart.
void check_range(const tg::Accessor& a, const tg::BufferView& v, size_t data_size, uint64_t elem, uint64_t stride,
                 const std::string& what) {
    // The view is held against the buffer first, because the accessor below is only measured
    // against the view. Together the two checks place every element inside the buffer.
    if (!fits(v.byteOffset, v.byteLength, data_size)) throw Fail{what + ": view outside its buffer"};
    // Must be at least 1, or count - 1 below would wrap; both readers return early on an empty
    // accessor.
    const uint64_t count = a.count;
    // count is capped by the callers, so a stride within the view keeps the span below 2^64.
    if (count > 1 && stride > v.byteLength) throw Fail{what + ": data outside its buffer"};
    // The last element needs its own bytes but no full stride: 3 elements of 12 bytes at stride 16
    // span 16 * 2 + 12 = 44 bytes, not 48. Interleaved views that end right after the last
    // attribute therefore pass.
    const uint64_t span = stride * (count - 1) + elem;
    if (!fits(a.byteOffset, span, v.byteLength)) throw Fail{what + ": data outside its buffer"};
}

// Zero marks a type the readers do not take, and they turn it into a Fail.
size_t component_size(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
        default: return 0;
    }
}

// Zero marks an unknown type; read_accessor refuses it before using the count as a factor.
int component_count(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT2: return 4;
        case TINYGLTF_TYPE_MAT3: return 9;
        case TINYGLTF_TYPE_MAT4: return 16;
        default: return 0;
    }
}

// Reads an accessor as floats (normalised integers scaled to 0..1 or -1..1; plain integers
// as their values). Returns the component count, or 0 when the accessor is unusable.
int read_accessor(const tg::Model& m, int index, std::vector<float>& out, const char* what) {
    // The old contents go, so callers can reuse one buffer for many accessors. The result is flat:
    // component c of element e sits at e * nc + c. Every refusal below is thrown as a Fail.
    out.clear();
    if (index < 0 || size_t(index) >= m.accessors.size()) throw Fail{std::string(what) + ": no such accessor"};
    const tg::Accessor& a = m.accessors[size_t(index)];
    const int nc = component_count(a.type);
    const size_t cs = component_size(a.componentType);
    if (!nc || !cs) throw Fail{std::string(what) + ": bad accessor type"};
    if (a.sparse.isSparse) throw Fail{std::string(what) + ": sparse accessors are not supported"};
    const uint64_t count = a.count;
    // Sizes are checked against the data before anything is allocated.
    if (count > (1u << 24)) throw Fail{std::string(what) + ": accessor too large"};
    // Returning here keeps a zero count away from check_range. No bytes in the file back a count
    // without a view, so its limit is tighter: 2^20 floats, which is 262144 elements of four
    // components.
    if (count == 0 || a.bufferView < 0) {  // no view: all zeros
        if (count * uint64_t(nc) > (1u << 20)) throw Fail{std::string(what) + ": accessor too large"};
        out.assign(size_t(count) * size_t(nc), 0.0f);
        return nc;
    }
    if (size_t(a.bufferView) >= m.bufferViews.size()) throw Fail{std::string(what) + ": no such buffer view"};
    const tg::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size()) throw Fail{std::string(what) + ": no such buffer"};
    const auto& data = m.buffers[size_t(v.buffer)].data;
    const uint64_t elem = uint64_t(nc) * cs;
    // A byteStride of 0 means tightly packed, so float triples advance by 12 bytes.
    const uint64_t stride = v.byteStride ? v.byteStride : elem;
    if (stride < elem) throw Fail{std::string(what) + ": stride smaller than an element"};
    // Has to pass before base is formed, as the loop below reads without further checks.
    check_range(a, v, data.size(), elem, stride, what);
    const uint64_t begin = uint64_t(v.byteOffset) + uint64_t(a.byteOffset);
    out.assign(size_t(count) * size_t(nc), 0.0f);
    const uint8_t* base = data.data() + begin;
    for (uint64_t e = 0; e < count; ++e) {
        const uint8_t* p = base + e * stride;
        for (int c = 0; c < nc; ++c) {
            const uint8_t* q = p + size_t(c) * cs;
            float f = 0.0f;
            switch (a.componentType) {
                // Copied rather than cast, here and for the wider integers, because the byte
                // offset need not suit the type's alignment.
                case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&f, q, 4); break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: f = a.normalized ? q[0] / 255.0f : float(q[0]); break;
                case TINYGLTF_COMPONENT_TYPE_BYTE: {
                    int8_t s;
                    std::memcpy(&s, q, 1);
                    // The signed range has one more negative step: -128 / 127 is about -1.008 and
                    // is clamped to -1. The 16-bit case does the same for -32768.
                    f = a.normalized ? std::max(s / 127.0f, -1.0f) : float(s);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    uint16_t s;
                    std::memcpy(&s, q, 2);
                    f = a.normalized ? s / 65535.0f : float(s);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_SHORT: {
                    int16_t s;
                    std::memcpy(&s, q, 2);
                    f = a.normalized ? std::max(s / 32767.0f, -1.0f) : float(s);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    uint32_t s;
                    std::memcpy(&s, q, 4);
                    f = float(s);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_INT: {
                    int32_t s;
                    std::memcpy(&s, q, 4);
                    f = float(s);
                    break;
                }
            }
            // NaN and infinity become 0, so that bounds, key times and matrices built from these
            // values start out finite.
            if (!std::isfinite(f)) f = 0.0f;
            out[size_t(e) * size_t(nc) + size_t(c)] = f;
        }
    }
    return nc;
}

// Indices read exactly (floats lose precision above 2^24).
void read_indices(const tg::Model& m, int index, std::vector<uint32_t>& out) {
    // Takes scalar, non-float accessors only. Whether an index lies below the vertex count is not
    // known here; load_mesh tests that afterwards.
    out.clear();
    if (index < 0 || size_t(index) >= m.accessors.size()) throw Fail{"indices: no such accessor"};
    const tg::Accessor& a = m.accessors[size_t(index)];
    if (a.type != TINYGLTF_TYPE_SCALAR) throw Fail{"indices: not scalar"};
    const size_t cs = component_size(a.componentType);
    if (cs == 0 || a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) throw Fail{"indices: bad type"};
    if (a.sparse.isSparse) throw Fail{"indices: sparse accessors are not supported"};
    // 2^26 indices make 256 MiB once widened to 32 bits.
    if (a.count > (1u << 26)) throw Fail{"indices: too many"};
    if (a.count == 0 || a.bufferView < 0) {
        out.assign(a.count, 0);
        return;
    }
    if (size_t(a.bufferView) >= m.bufferViews.size()) throw Fail{"indices: no such buffer view"};
    const tg::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size()) throw Fail{"indices: no such buffer"};
    const auto& data = m.buffers[size_t(v.buffer)].data;
    const uint64_t stride = v.byteStride ? v.byteStride : cs;
    if (stride < cs) throw Fail{"indices: bad stride"};
    check_range(a, v, data.size(), cs, stride, "indices");
    const uint64_t begin = uint64_t(v.byteOffset) + uint64_t(a.byteOffset);
    out.assign(a.count, 0);
    for (size_t i = 0; i < a.count; ++i) {
        const uint8_t* q = data.data() + begin + i * stride;
        // Starts at zero, and bytes and shorts are widened into it by value.
        uint32_t x = 0;
        if (cs == 1) x = q[0];
        else if (cs == 2) {
            uint16_t s;
            std::memcpy(&s, q, 2);
            x = s;
        } else std::memcpy(&x, q, 4);
        out[i] = x;
    }
}

// A full 16-number matrix takes precedence, and translation, rotation and scale are then not
// looked at. Otherwise a part with the wrong number of values is left at the BonePose default.
Transform node_local(const tg::Node& n) {
    if (n.matrix.size() == 16) {
        Mat4 m(1.0f);
        // Both sides are column by column: element 12 of the file lands in m[3][0], the x of the
        // translation.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) m[c][r] = float(n.matrix[size_t(c * 4 + r)]);
        return Transform::from_mat4(m);
    }
    BonePose p;
    if (n.translation.size() == 3) p.position = Vec3(float(n.translation[0]), float(n.translation[1]), float(n.translation[2]));
    if (n.rotation.size() == 4) {
        // glTF stores x, y, z, w while the constructor takes w first, hence index 3 at the front.
        Quat q(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]));
        float len = glm::length(q);
        // Rotations are brought to unit length. A zero or non-finite length cannot be divided by
        // and gives the identity instead.
        p.rotation = len > 1e-9f && std::isfinite(len) ? q / len : Quat(1, 0, 0, 0);
    }
    if (n.scale.size() == 3) p.scale = Vec3(float(n.scale[0]), float(n.scale[1]), float(n.scale[2]));
    return p.to_transform();
}

// Expands 1 to 4 channels of 8 or 16 bits into 8-bit RGBA. An image it cannot use gives null
// instead of a Fail, so the model still loads without that picture.
std::shared_ptr<TextureData> read_image(const tg::Image& img, int index) {
    if (img.width <= 0 || img.height <= 0 || img.image.empty()) return nullptr;
    const int comp = img.component, bits = img.bits > 0 ? img.bits : 8;
    if (comp < 1 || comp > 4 || (bits != 8 && bits != 16)) return nullptr;
    const size_t px = size_t(img.width) * size_t(img.height);
    const size_t bytes = bits / 8;
    // The loop below indexes the source with no checks, so a buffer that is too short is turned
    // away here.
    if (img.image.size() < px * size_t(comp) * bytes) return nullptr;
    auto t = std::make_shared<TextureData>();
    t->name = img.name.empty() ? "image_" + std::to_string(index) : img.name;
    t->width = img.width;
    t->height = img.height;
    t->rgba.resize(px * 4);
    for (size_t i = 0; i < px; ++i) {
        uint8_t ch[4] = {0, 0, 0, 255};
        for (int c = 0; c < comp; ++c) {
            // Byte position of channel c: for pixel 2, channel 1 of 16-bit RGBA it is (2 * 4 + 1)
            // * 2 = 18. The high byte is then at 19, so 0xABCD becomes 0xAB.
            size_t at = (i * size_t(comp) + size_t(c)) * bytes;
            ch[c] = bytes == 2 ? img.image[at + 1] : img.image[at];  // little-endian: high byte
        }
        if (comp == 1) ch[1] = ch[2] = ch[0];
        if (comp == 2) {  // grey + alpha
            // Alpha has to leave slot 1 before the next line overwrites that slot with grey.
            ch[3] = ch[1];
            ch[1] = ch[2] = ch[0];
        }
        std::memcpy(&t->rgba[i * 4], ch, 4);
    }
    return t;
}

// Turns one parsed glTF model into a ModelAsset. The vectors below carry results from step to
// step, mostly indexed by glTF node, while desc_path runs parallel to out.nodes. It is built by
// aggregate initialisation in parse, so the initialiser there has to follow the member order. It
// holds references only; both model and asset must outlive it.
struct Converter {
    const tg::Model& m;
    ModelAsset& out;

    std::vector<int> parent;           // glTF parent of each node
    std::vector<int> order;            // depth-first, parents first
    std::vector<Transform> global;     // rest, in model space
    std::vector<int> joint_skeleton;   // skeleton of each joint node, else -1
    std::vector<int> skeleton_parent;  // glTF parent node of each skeleton's first root joint
    std::vector<int> bone_index;       // bone of each joint node in its skeleton
    std::vector<int> node_desc;        // desc of each glTF node (-1: none, e.g. a joint)
    // The child positions that lead from the asset's roots to each desc: {0, 2} is the third child
    // of the first root.
    std::vector<std::vector<int>> desc_path;
    std::vector<std::shared_ptr<const MaterialData>> materials;
    // One entry per glTF image, null where the image was unusable, so glTF indices stay valid.
    std::vector<std::shared_ptr<TextureData>> images;
    std::shared_ptr<const MaterialData> default_material;

    // The order matters. Meshes look up materials, skeletons need the order and global transforms
    // from structure, build_tree needs to know which nodes are joints, and animations need the
    // descs and paths that build_tree hands out.
    void run() {
        const size_t n = m.nodes.size();
        structure(n);
        load_materials();
        for (size_t i = 0; i < m.meshes.size(); ++i) out.meshes.push_back(load_mesh(m.meshes[i], int(i)));
        skeletons(n);
        build_tree(n);
        animations();
    }

    // Checks the node graph and fills parent, order and global. Nodes that no chosen root reaches
    // stay out of order, keep a default global and get no desc later.
    void structure(size_t n) {
        if (n > MAX_NODES) throw Fail{"more than " + std::to_string(MAX_NODES) + " nodes"};
        parent.assign(n, -1);
        for (size_t i = 0; i < n; ++i)
            for (int c : m.nodes[i].children) {
                if (c < 0 || size_t(c) >= n || size_t(c) == i) throw Fail{"a node has a bad child index"};
                // Also catches a child listed twice under one parent. With one parent at most,
                // each node has a single path and a single global transform.
                if (parent[size_t(c)] != -1) throw Fail{"a node has two parents"};
                parent[size_t(c)] = int(i);
            }
        std::vector<int> roots;
        // The file's default scene, else the first one. Without a usable scene, every parentless
        // node becomes a root.
        int scene = m.defaultScene >= 0 ? m.defaultScene : (m.scenes.empty() ? -1 : 0);
        if (scene >= 0 && size_t(scene) < m.scenes.size()) {
            for (int r : m.scenes[size_t(scene)].nodes) {
                if (r < 0 || size_t(r) >= n) throw Fail{"a scene has a bad node index"};
                // A scene entry that is another node's child is passed over, since it is reached
                // through its parent if at all; repeated entries count once.
                if (parent[size_t(r)] == -1 && std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                if (parent[i] == -1) roots.push_back(int(i));
        }
        global.assign(n, Transform());
        std::vector<char> seen(n, 0);
        std::vector<size_t> depth(n, 1);
        // Iterative depth first: a cycle cannot recurse forever.
        std::vector<int> stack(roots.rbegin(), roots.rend());
        // Roots and children are pushed in reverse, so they are popped in file order. With root A
        // holding B and C, the order is A, B, C.
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            if (seen[size_t(i)]) throw Fail{"the node graph has a cycle"};
            seen[size_t(i)] = 1;
            // A parent is popped before its children are pushed, so its depth and global are final
            // here. Roots have depth 1, so 128 levels pass and the 129th fails.
            if (parent[size_t(i)] >= 0) depth[size_t(i)] = depth[size_t(parent[size_t(i)])] + 1;
            if (depth[size_t(i)] > MAX_NODE_DEPTH)
                throw Fail{"the node tree is deeper than " + std::to_string(MAX_NODE_DEPTH)};
            order.push_back(i);
            Transform local = node_local(m.nodes[size_t(i)]);
            global[size_t(i)] = parent[size_t(i)] >= 0 ? global[size_t(parent[size_t(i)])] * local : local;
            const auto& ch = m.nodes[size_t(i)].children;
            for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
        }
        // Still glTF node indices at this point.
        out.roots = roots;  // replaced by desc indices in build_tree
    }

    // An absent or out-of-range index gives one default material, made on first need and shared by
    // all primitives of the model that lack their own.
    std::shared_ptr<const MaterialData> material(int index) {
        if (index >= 0 && size_t(index) < materials.size()) return materials[size_t(index)];
        if (!default_material) default_material = std::make_shared<MaterialData>();
        return default_material;
    }

    // Fills materials in file order, so a glTF material index works directly. Images come first
    // because materials keep shared pointers to them: two materials with one image share its
    // pixels.
    void load_materials() {
        images.resize(m.images.size());
        for (size_t i = 0; i < m.images.size(); ++i) images[i] = read_image(m.images[i], int(i));
        for (size_t i = 0; i < m.materials.size(); ++i) {
            const tg::Material& src = m.materials[i];
            auto mat = std::make_shared<MaterialData>();
            mat->name = src.name;
            const auto& pbr = src.pbrMetallicRoughness;
            if (pbr.baseColorFactor.size() == 4)
                mat->base_color = Color(float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                                        float(pbr.baseColorFactor[2]), float(pbr.baseColorFactor[3]));
            mat->metallic = float(pbr.metallicFactor);
            mat->roughness = float(pbr.roughnessFactor);
            if (src.emissiveFactor.size() == 3)
                mat->emissive = Vec3(float(src.emissiveFactor[0]), float(src.emissiveFactor[1]), float(src.emissiveFactor[2]));
            // Anything other than BLEND or MASK, an empty mode included, is treated as opaque.
            mat->alpha = src.alphaMode == "BLEND" ? MaterialData::Alpha::Blend
                         : src.alphaMode == "MASK" ? MaterialData::Alpha::Mask
                                                   : MaterialData::Alpha::Opaque;
            mat->alpha_cutoff = float(src.alphaCutoff);
            mat->double_sided = src.doubleSided;
            // Two steps lead to the pixels: the material names a texture, and the texture names an
            // image. A bad index at either step leaves the material without a base texture and
            // does not fail the load.
            int tex = pbr.baseColorTexture.index;
            if (tex >= 0 && size_t(tex) < m.textures.size()) {
                int src_img = m.textures[size_t(tex)].source;
                if (src_img >= 0 && size_t(src_img) < images.size()) mat->base_texture = images[size_t(src_img)];
            }
            materials.push_back(std::move(mat));
        }
    }

    // Turns the triangle primitives into separate vertex streams. Other primitive modes are
    // skipped with a warning, while inconsistent data throws and ends the whole load. One scratch
    // buffer, f, serves all streams, so each must be copied out before the next is read.
    std::shared_ptr<const MeshData> load_mesh(const tg::Mesh& src, int index) {
        auto mesh = std::make_shared<MeshData>();
        mesh->name = src.name.empty() ? "mesh_" + std::to_string(index) : src.name;
        std::vector<float> f;
        for (const tg::Primitive& p : src.primitives) {
            if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES) {
                Log::warn("model " + out.name + ": mesh " + mesh->name + " has a primitive that is not triangles; left out");
                continue;
            }
            auto attr = [&](const char* key) {
                auto it = p.attributes.find(key);
                return it == p.attributes.end() ? -1 : it->second;
            };
            MeshPrimitive prim;
            int pos = attr("POSITION");
            if (pos < 0) throw Fail{"a primitive has no positions"};
            if (read_accessor(m, pos, f, "positions") != 3) throw Fail{"positions are not 3D"};
            // The number of positions sets the vertex count that every other stream has to match.
            const size_t nv = f.size() / 3;
            prim.positions.resize(nv);
            for (size_t v = 0; v < nv; ++v) prim.positions[v] = Vec3(f[v * 3], f[v * 3 + 1], f[v * 3 + 2]);
            // Reads an optional attribute into f. False means the primitive lacks it; a wrong
            // count or type throws. Where four components are wanted, three pass as well, which
            // serves colours without alpha.
            auto stream = [&](const char* key, int want, const char* what) -> bool {
                int a = attr(key);
                if (a < 0) return false;
                int nc = read_accessor(m, a, f, what);
                if (f.size() / size_t(nc ? nc : 1) != nv || (want && nc != want && !(want == 4 && nc == 3)))
                    throw Fail{std::string(what) + ": count or type does not match the positions"};
                return true;
            };
            if (stream("NORMAL", 3, "normals")) {
                prim.normals.resize(nv);
                for (size_t v = 0; v < nv; ++v) prim.normals[v] = Vec3(f[v * 3], f[v * 3 + 1], f[v * 3 + 2]);
            }
            if (stream("TEXCOORD_0", 2, "uvs")) {
                prim.uvs.resize(nv);
                for (size_t v = 0; v < nv; ++v) prim.uvs[v] = Vec2(f[v * 2], f[v * 2 + 1]);
            }
            if (stream("COLOR_0", 4, "colours")) {
                const size_t nc = f.size() / nv;
                prim.colors.resize(nv);
                for (size_t v = 0; v < nv; ++v)
                    prim.colors[v] = Color(f[v * nc], f[v * nc + 1], f[v * nc + 2], nc == 4 ? f[v * nc + 3] : 1.0f);
            }
            bool has_joints = stream("JOINTS_0", 4, "joints");
            if (has_joints) {
                // stream lets three components through, so the exact four are insisted on here and
                // again for the weights.
                if (f.size() != nv * 4) throw Fail{"joints are not 4 per vertex"};
                prim.joints.resize(nv);
                for (size_t v = 0; v < nv; ++v)
                    prim.joints[v] = glm::u16vec4(uint16_t(f[v * 4]), uint16_t(f[v * 4 + 1]), uint16_t(f[v * 4 + 2]),
                                                  uint16_t(f[v * 4 + 3]));
            }
            // Joints and weights are kept as a pair. Weights are not read without joints, and
            // joints without weights are cleared below, so a primitive has both streams or
            // neither.
            if (has_joints && stream("WEIGHTS_0", 4, "weights")) {
                if (f.size() != nv * 4) throw Fail{"weights are not 4 per vertex"};
                prim.weights.resize(nv);
                for (size_t v = 0; v < nv; ++v) prim.weights[v] = Vec4(f[v * 4], f[v * 4 + 1], f[v * 4 + 2], f[v * 4 + 3]);
            } else {
                prim.joints.clear();
            }
            if (p.indices >= 0) {
                // Checked right after reading, so that later code can index the vertices with
                // these values directly.
                read_indices(m, p.indices, prim.indices);
                for (uint32_t i : prim.indices)
                    if (i >= nv) throw Fail{"an index points past the vertices"};
            } else {
                // A primitive without indices uses its vertices in order, so 0, 1, 2 and so on are
                // written out and later code sees indexed meshes only.
                prim.indices.resize(nv);
                std::iota(prim.indices.begin(), prim.indices.end(), 0u);
            }
            // Drops an incomplete last triangle: 8 indices become 6.
            prim.indices.resize(prim.indices.size() / 3 * 3);
            if (nv) {
                // The box starts at the first vertex; starting from zero would pull the origin
                // into it. A primitive without vertices keeps the default box.
                prim.aabb_min = prim.aabb_max = prim.positions[0];
                for (auto& q : prim.positions) {
                    prim.aabb_min = glm::min(prim.aabb_min, q);
                    prim.aabb_max = glm::max(prim.aabb_max, q);
                }
            }
            prim.material = material(p.material);
            mesh->primitives.push_back(std::move(prim));
        }
        return mesh;
    }

    // Merges skins that share joints, gives each merged group one skeleton, lists its bones
    // parents first and then builds the skin data. Needs order, parent and global from structure.
    void skeletons(size_t n) {
        // Skins sharing a joint share one skeleton.
        const size_t ns = m.skins.size();
        std::vector<int> group(ns);
        std::iota(group.begin(), group.end(), 0);
        // Finds the representative of a skin's group and points the skins passed on the way
        // straight at it. With group {0, 0, 1}, asking for skin 2 walks 2, 1, 0 and leaves {0, 0,
        // 0}.
        auto root_of = [&](int s) {
            int r = s;
            while (group[size_t(r)] != r) r = group[size_t(r)];
            while (group[size_t(s)] != r) s = std::exchange(group[size_t(s)], r);
            return r;
        };
        // The first skin that listed each joint, or -1.
        std::vector<int> owner(n, -1);
        for (size_t s = 0; s < ns; ++s)
            for (int j : m.skins[s].joints) {
                if (j < 0 || size_t(j) >= n) throw Fail{"a skin has a bad joint index"};
                // Meeting an owned joint joins both groups. Say skin 0 has joints 1 and 2, skin 1
                // has 5 and 6, and skin 2 has 2 and 5: joint 2 ties skin 2 to skin 0, then joint 5
                // ties that pair to skin 1, so all three share one skeleton.
                if (owner[size_t(j)] >= 0) group[size_t(root_of(int(s)))] = root_of(owner[size_t(j)]);
                else owner[size_t(j)] = int(s);
            }
        std::map<int, int> skeleton_of_group;
        out.skin_skeleton.assign(ns, -1);
        for (size_t s = 0; s < ns; ++s) {
            int g = root_of(int(s));
            auto it = skeleton_of_group.find(g);
            // Skeletons are numbered from 0 in the order their groups are first met, as the map's
            // size is taken before the insertion.
            if (it == skeleton_of_group.end()) it = skeleton_of_group.emplace(g, int(skeleton_of_group.size())).first;
            out.skin_skeleton[s] = it->second;
        }
        out.skeletons.resize(skeleton_of_group.size());
        // -2 means no root joint seen yet. It has to differ from -1, which says that the first
        // root joint has no parent node.
        skeleton_parent.assign(out.skeletons.size(), -2);
        joint_skeleton.assign(n, -1);
        for (size_t s = 0; s < ns; ++s)
            for (int j : m.skins[s].joints) joint_skeleton[size_t(j)] = out.skin_skeleton[s];
        // Bones in depth-first order, so parents come first.
        bone_index.assign(n, -1);
        for (int i : order) {
            int sk = joint_skeleton[size_t(i)];
            if (sk < 0) continue;
            auto& desc = out.skeletons[size_t(sk)];
            // The bone's parent is the nearest ancestor in the same skeleton. Plain nodes and
            // joints of other skeletons in between are stepped over.
            int p = parent[size_t(i)];
            while (p >= 0 && joint_skeleton[size_t(p)] != sk) p = parent[size_t(p)];
            // Set by the first bone met in depth-first order. That joint is also where build_tree
            // places the skeleton, so both agree on the space the root bones are in.
            if (skeleton_parent[size_t(sk)] == -2) skeleton_parent[size_t(sk)] = parent[size_t(i)];
            Transform rest;
            if (p >= 0) {
                // Taken from the global transforms, so nodes stepped over between two bones are
                // included. With unrotated, unscaled nodes, a parent bone at x = 2 and this one at
                // x = 5 give a rest of x = 3.
                rest = global[size_t(p)].inverse() * global[size_t(i)];
            } else {
                int sp = skeleton_parent[size_t(sk)];
                // All root bones are relative to the same node, the parent of the first one, even
                // when they hang elsewhere in the tree.
                rest = sp >= 0 ? global[size_t(sp)].inverse() * global[size_t(i)] : global[size_t(i)];
            }
            // The index the bone is about to get, which is why it is set before the push. Bones
            // lower in the tree read it as their parent.
            bone_index[size_t(i)] = int(desc.bones.size());
            desc.bones.push_back(m.nodes[size_t(i)].name);
            desc.parents.push_back(p >= 0 ? bone_index[size_t(p)] : -1);
            desc.rests.push_back(rest);
        }
        std::vector<float> f;
        for (size_t s = 0; s < ns; ++s) {
            auto skin = std::make_shared<SkinData>();
            skin->name = m.skins[s].name;
            // Joints are kept by name in the skin's own order, which the vertex joint numbers and
            // the inverse bind matrices follow.
            for (int j : m.skins[s].joints) skin->joints.push_back(m.nodes[size_t(j)].name);
            // Identity is what applies when the file gives no inverse bind matrices.
            skin->inverse_bind.assign(skin->joints.size(), Mat4(1.0f));
            if (m.skins[s].inverseBindMatrices >= 0) {
                // More matrices than joints are accepted and the surplus ignored; fewer would make
                // the copy below read past the end.
                if (read_accessor(m, m.skins[s].inverseBindMatrices, f, "inverse bind matrices") != 16 ||
                    f.size() < skin->joints.size() * 16)
                    throw Fail{"inverse bind matrices do not match the joints"};
                // Stored column by column, 16 floats per joint: for joint 1, column 3, row 0 the
                // position is 16 + 12 + 0 = 28.
                for (size_t j = 0; j < skin->joints.size(); ++j)
                    for (int c = 0; c < 4; ++c)
                        for (int r = 0; r < 4; ++r) skin->inverse_bind[j][c][r] = f[j * 16 + size_t(c) * 4 + size_t(r)];
            }
            out.skins.push_back(std::move(skin));
        }
    }

    // The one place that appends a desc, so out.nodes and desc_path stay the same length and an id
    // works in both. A parent of -1 makes the desc a root. Returns the new id.
    int new_desc(int parent_desc, ModelAsset::NodeDesc d) {
        int id = int(out.nodes.size());
        out.nodes.push_back(std::move(d));
        std::vector<int> path;
        if (parent_desc >= 0) {
            path = desc_path[size_t(parent_desc)];
            // The number of children before the push is the new child's position, so a third child
            // gets 2.
            path.push_back(int(out.nodes[size_t(parent_desc)].children.size()));
            out.nodes[size_t(parent_desc)].children.push_back(id);
        } else {
            path.push_back(int(out.roots.size()));
            out.roots.push_back(id);
        }
        desc_path.push_back(std::move(path));
        return id;
    }

    // Gives unnamed nodes a name from their glTF index, such as node_7. Bones and skins use the
    // raw name instead, which may be empty.
    std::string node_name(int i) const {
        const std::string& s = m.nodes[size_t(i)].name;
        return s.empty() ? "node_" + std::to_string(i) : s;
    }

    // Builds the desc tree by walking the glTF tree again. Plain nodes map to one desc each;
    // joints fold into a single skeleton desc per group and gain an attachment only when something
    // hangs on them.
    void build_tree(size_t n) {
        // new_desc appends desc ids to the same vector, so the glTF roots are copied out and the
        // vector emptied first.
        std::vector<int> gltf_roots = out.roots;
        out.roots.clear();
        node_desc.assign(n, -1);
        std::vector<int> skeleton_desc(out.skeletons.size(), -1);
        std::map<int, int> attachment_of_joint;

        // Returns the attachment desc of a joint and makes it on first request, so a mesh and
        // several children on one joint share it. The joint's skeleton desc must already exist;
        // visit creates it before calling here.
        auto attachment = [&](int joint) {
            auto it = attachment_of_joint.find(joint);
            if (it != attachment_of_joint.end()) return it->second;
            ModelAsset::NodeDesc d;
            d.kind = ModelAsset::Kind::Attachment;
            d.name = node_name(joint);
            d.bone = m.nodes[size_t(joint)].name;  // placed on the bone at run time
            int id = new_desc(skeleton_desc[size_t(joint_skeleton[size_t(joint)])], std::move(d));
            attachment_of_joint[joint] = id;
            return id;
        };

        // Handles glTF node i under desc pd. The recursion is bounded because structure has
        // limited the depth of the tree.
        std::function<void(int, int)> visit = [&](int i, int pd) {
            const tg::Node& node = m.nodes[size_t(i)];
            int sk = joint_skeleton[size_t(i)];
            if (sk >= 0) {
                // The first joint reached creates the skeleton under its own parent. Its local
                // transform stays at the default, since the bone rests already carry the
                // placement.
                if (skeleton_desc[size_t(sk)] < 0) {
                    ModelAsset::NodeDesc d;
                    d.kind = ModelAsset::Kind::Skeleton;
                    d.name = "Skeleton";
                    d.skeleton = sk;
                    skeleton_desc[size_t(sk)] = new_desc(pd, std::move(d));
                }
                if (node.mesh >= 0 && size_t(node.mesh) < m.meshes.size()) {
                    ModelAsset::NodeDesc d;
                    d.kind = ModelAsset::Kind::Mesh;
                    d.name = node_name(i);
                    d.mesh = node.mesh;
                    node_desc[size_t(i)] = new_desc(attachment(i), std::move(d));
                }
                for (int c : node.children) {
                    // Joints of the same skeleton pass pd on unchanged, as they need no desc of
                    // their own. Anything else, including a joint of another skeleton, hangs on
                    // this joint's attachment and so follows the bone.
                    if (joint_skeleton[size_t(c)] == sk) visit(c, pd);
                    else visit(c, attachment(i));
                }
                return;
            }
            ModelAsset::NodeDesc d;
            d.name = node_name(i);
            d.local = node_local(node);
            if (node.mesh >= 0) {
                if (size_t(node.mesh) >= m.meshes.size()) throw Fail{"a node has a bad mesh index"};
                d.kind = ModelAsset::Kind::Mesh;
                d.mesh = node.mesh;
                if (node.skin >= 0) {
                    if (size_t(node.skin) >= m.skins.size()) throw Fail{"a node has a bad skin index"};
                    d.skin = node.skin;
                }
            }
            // Made before the children are visited, because they need this id as their parent.
            int id = new_desc(pd, std::move(d));
            node_desc[size_t(i)] = id;
            for (int c : node.children) visit(c, id);
        };
        for (int r : gltf_roots) visit(r, -1);
    }

    // Turns each animation into a clip with one track per usable channel. Tracks on joints name a
    // bone; tracks on other nodes carry the path of their desc. Needs joint_skeleton and the
    // descs, so it runs last.
    void animations() {
        std::vector<float> times, values;
        for (size_t ai = 0; ai < m.animations.size(); ++ai) {
            const tg::Animation& a = m.animations[ai];
            auto clip = std::make_shared<AnimationClip>();
            clip->name = a.name.empty() ? "animation_" + std::to_string(ai) : a.name;
            for (const tg::AnimationChannel& ch : a.channels) {
                if (ch.target_node < 0 || size_t(ch.target_node) >= m.nodes.size()) throw Fail{"a channel has a bad node"};
                if (ch.sampler < 0 || size_t(ch.sampler) >= a.samplers.size()) throw Fail{"a channel has a bad sampler"};
                AnimationTrack tr;
                // The number of components the key values must have: 3 for translation and scale,
                // 4 for rotation. Other paths skip the channel before any of its accessors is
                // read.
                int want;
                if (ch.target_path == "translation") tr.path = TrackPath::Translation, want = 3;
                else if (ch.target_path == "rotation") tr.path = TrackPath::Rotation, want = 4;
                else if (ch.target_path == "scale") tr.path = TrackPath::Scale, want = 3;
                else continue;  // morph weights are not used
                const tg::AnimationSampler& s = a.samplers[size_t(ch.sampler)];
                tr.interpolation = s.interpolation == "STEP"          ? Interpolation::Step
                                   : s.interpolation == "CUBICSPLINE" ? Interpolation::CubicSpline
                                                                      : Interpolation::Linear;
                if (read_accessor(m, s.input, times, "key times") != 1) throw Fail{"key times are not scalars"};
                int nc = read_accessor(m, s.output, values, "key values");
                if (nc != want) throw Fail{"key values have the wrong type"};
                // Equal neighbouring times are allowed; only a step backwards is refused.
                for (size_t k = 1; k < times.size(); ++k)
                    if (times[k] < times[k - 1]) throw Fail{"key times go backwards"};
                // Cubic splines store three values per key: in-tangent, value and out-tangent.
                // Five cubic rotation keys therefore need 5 * 3 * 4 = 60 floats, which become 15
                // entries in tr.values.
                size_t per = tr.interpolation == Interpolation::CubicSpline ? 3 : 1;
                // Refusing empty times here is also what makes times.back() below valid.
                if (times.empty() || values.size() != times.size() * per * size_t(nc))
                    throw Fail{"key values do not match the key times"};
                tr.times = times;
                tr.values.resize(values.size() / size_t(nc));
                for (size_t k = 0; k < tr.values.size(); ++k)
                    tr.values[k] = nc == 4 ? Vec4(values[k * 4], values[k * 4 + 1], values[k * 4 + 2], values[k * 4 + 3])
                                           : Vec4(values[k * 3], values[k * 3 + 1], values[k * 3 + 2], 0.0f);
                int t = ch.target_node;
                if (joint_skeleton[size_t(t)] >= 0) {
                    tr.bone = true;
                    tr.target = m.nodes[size_t(t)].name;
                } else {
                    if (node_desc[size_t(t)] < 0) continue;  // not in the scene
                    tr.target = out.nodes[size_t(node_desc[size_t(t)])].name;
                    // The path tells nodes of equal name apart, which the target name alone
                    // cannot.
                    tr.node_path = desc_path[size_t(node_desc[size_t(t)])];
                }
                // The clip lasts until the latest last key among the tracks that were kept.
                clip->length = std::max(clip->length, tr.times.back());
                clip->tracks.push_back(std::move(tr));
            }
            out.clips.push_back(std::move(clip));
        }
    }
};

// File callback for tinygltf. user points to the base directory, and only regular files directly
// in that directory and within the size limit are read. A refusal adds its reason to err and
// returns false.
bool read_beside(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    namespace fs = std::filesystem;
    const std::string& base = *static_cast<const std::string*>(user);
    std::error_code ec;
    fs::path p(path);
    // On an error file_size returns the largest possible value, so the size test below refuses the
    // file even though is_regular_file resets ec.
    auto size = fs::file_size(p, ec);
    if (p.parent_path().lexically_normal() != fs::path(base).lexically_normal() || p.filename() == ".." ||
        !fs::is_regular_file(p, ec) || ec || size > MAX_FILE_BYTES) {
        if (err) *err += "refused to read " + path + "\n";
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A stream that failed to open has its fail bit set without end of file, which gives false.
    return bool(in) || in.eof();
}

// The common path behind load_file and load_memory: size limits, nesting check, tinygltf,
// Converter, then render meshes. The failures handled here give null and put the reason in error
// when the caller supplied one.
std::shared_ptr<const ModelAsset> parse(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& base_dir,
                                        std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<const ModelAsset> {
        if (error) *error = why;
        return nullptr;
    };
    if (bytes.empty()) return fail("empty file");
    if (bytes.size() > MAX_FILE_BYTES) return fail("file too large");
    // tinygltf turns extras and extensions into values recursively: refuse deep JSON first.
    {
        std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A binary file has a 12-byte header, the length of its first chunk at byte 12, the chunk
        // type at 16 and the JSON from byte 20. Anything else is checked as JSON text from the
        // first byte.
        if (bytes.size() >= 20 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
            uint32_t len = 0;
            std::memcpy(&len, bytes.data() + 12, 4);
            // The stored length may exceed the file, so it is cut to the bytes present: a 100-byte
            // file leaves at most 80.
            json = json.substr(20, std::min<size_t>(len, bytes.size() - 20));
        }
        if (!JsonIO::depth_within(json)) return fail("JSON nested deeper than " + std::to_string(JsonIO::MAX_DEPTH));
    }
    try {
        tg::TinyGLTF loader;
        // A file may name other files only as plain names beside itself.
        std::string base = base_dir;
        // The callbacks keep a pointer to base, so base has to live until the load call has
        // returned.
        loader.SetFsCallbacks({&tg::FileExists, &tg::ExpandFilePath, &read_beside, &tg::WriteWholeFile, &base});
        tg::Model model;
        std::string err, warn;
        bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
        bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(bytes.size()), base_dir)
                         : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                                      unsigned(bytes.size()), base_dir);
        if (!ok) return fail(err.empty() ? "not a glTF file" : err);
        auto asset = std::make_shared<ModelAsset>();
        asset->name = name;
        Converter c{model, *asset, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        c.run();
        // One render mesh per mesh in the same order, so instantiate can use one index for both
        // lists.
        for (auto& mesh : asset->meshes) asset->render_meshes.push_back(ModelNode::make_render_mesh(*mesh));
        return asset;
    } catch (const Fail& f) {
        return fail(f.why);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// Guards the map returned by cache(); get and clear_cache lock it before they touch the map.
std::mutex g_cache_mutex;
// Names map to loaded assets, or to null for a name that failed. Being a local static, the map is
// built on first use and does not depend on the initialisation order of other files.
std::map<std::string, std::shared_ptr<const ModelAsset>>& cache() {
    static std::map<std::string, std::shared_ptr<const ModelAsset>> c;
    return c;
}

}  // namespace

// A linear search that returns the first clip of that name, or null. The asset keeps ownership, so
// the pointer must not outlive it.
const AnimationClip* ModelAsset::clip(const std::string& clip_name) const {
    for (auto& c : clips)
        if (c->name == clip_name) return c.get();
    return nullptr;
}

// Builds a fresh node tree from the descs. Mesh data, render meshes and skins are handed over as
// the asset's shared pointers, while nodes, skeletons and the player are made anew for each
// instance.
std::unique_ptr<Node3D> ModelAsset::instantiate() const {
    auto root = std::make_unique<Node3D>(name);
    std::vector<Skeleton*> skel(skeletons.size(), nullptr);
    // Skinned meshes wait here, because the walk may reach a mesh before the skeleton it needs.
    // The raw pointers stay valid when ownership moves into the tree, as the nodes themselves do
    // not move.
    std::vector<std::pair<ModelNode*, int>> skinned;
    std::function<void(int, Node*)> make = [&](int id, Node* parent) {
        const NodeDesc& d = nodes[size_t(id)];
        std::unique_ptr<Node3D> node;
        switch (d.kind) {
            case Kind::Plain: node = std::make_unique<Node3D>(d.name); break;
            case Kind::Mesh: {
                auto mn = std::make_unique<ModelNode>(d.name);
                if (d.mesh >= 0 && size_t(d.mesh) < meshes.size())
                    mn->set_mesh_data(meshes[size_t(d.mesh)],
                                      size_t(d.mesh) < render_meshes.size() ? render_meshes[size_t(d.mesh)] : nullptr);
                if (d.skin >= 0) skinned.emplace_back(mn.get(), d.skin);
                node = std::move(mn);
                break;
            }
            case Kind::Skeleton: {
                auto sk = std::make_unique<Skeleton>(d.name);
                const SkeletonDesc& sd = skeletons[size_t(d.skeleton)];
                // The desc lists parents before children, so a parent index refers to a bone added
                // earlier.
                for (size_t b = 0; b < sd.bones.size(); ++b) sk->add_bone(sd.bones[b], sd.parents[b], sd.rests[b]);
                skel[size_t(d.skeleton)] = sk.get();
                node = std::move(sk);
                break;
            }
            case Kind::Attachment: node = std::make_unique<BoneAttachment>(d.name, d.bone); break;
        }
        node->set_transform(d.local);
        // The parent takes ownership; the returned pointer serves as parent for the children.
        Node* raw = parent->add_child(std::move(node));
        for (int c : d.children) make(c, raw);
    };
    for (int r : roots) make(r, root.get());
    // By now every skeleton in the tree exists. The skin leads through skin_skeleton to its merged
    // skeleton, which several skins may share.
    for (auto& [mn, s] : skinned) {
        int k = size_t(s) < skin_skeleton.size() ? skin_skeleton[size_t(s)] : -1;
        mn->set_skin(skins[size_t(s)], k >= 0 ? skel[size_t(k)] : nullptr);
    }
    for (Skeleton* sk : skel)
        if (sk) sk->update_attachments();
    if (!clips.empty()) {
        // Added after the model's roots, whose positions the tracks' node_path counts. A model
        // without clips gets no player.
        auto* player = root->add<AnimationPlayer>("AnimationPlayer");
        player->set_root(root.get());
        if (!skel.empty()) player->set_skeleton(skel[0]);
        for (auto& c : clips) player->add_clip(c);
    }
    return root;
}

// base_dir is the directory in which files named by the model are looked up.
std::shared_ptr<const ModelAsset> Models::load_memory(const std::vector<uint8_t>& bytes, const std::string& name,
                                                      const std::string& base_dir, std::string* error) {
    return parse(bytes, name, base_dir, error);
}

// Null on failure, with the reason in error. For models/crate.glb the asset is named crate, and
// files it names are looked for in models.
std::shared_ptr<const ModelAsset> Models::load_file(const std::string& path, std::string* error) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // Tested before reading, so an oversized file is not pulled into memory. An error from
    // file_size is passed over here, and opening the file then decides.
    if (!ec && size > MAX_FILE_BYTES) {
        if (error) *error = "file too large";
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open the file";
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::path p(path);
    return parse(bytes, p.stem().string(), p.parent_path().string(), error);
}

// The lock is held through the whole load, so two threads asking for one name load it once, while
// requests for other names wait too. std::mutex is not recursive, so nothing called from here may
// come back to get or clear_cache.
std::shared_ptr<const ModelAsset> Models::get(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    auto it = cache().find(name);
    if (it != cache().end()) return it->second;
    // Resource names first (beside the executable, then the build and source trees); a plain
    // file path only when it is absolute.
    std::error_code ec;
    std::string path = Paths::resource(name);
    if (path.empty() && std::filesystem::path(name).is_absolute() && std::filesystem::is_regular_file(name, ec))
        path = name;
    std::shared_ptr<const ModelAsset> asset;
    if (path.empty()) {
        Log::warn("model not found: " + name);
    } else {
        std::string error;
        asset = load_file(path, &error);
        if (!asset) Log::warn("model " + name + " cannot be loaded: " + error);
    }
    // Failures are stored as null as well: later requests for the name return null without another
    // attempt or warning until clear_cache runs.
    cache()[name] = asset;
    return asset;
}

// Null when the model cannot be loaded; otherwise the caller owns the new tree.
std::unique_ptr<Node3D> Models::instance(const std::string& name) {
    auto asset = get(name);
    return asset ? asset->instantiate() : nullptr;
}

// Drops the cache's references only. Assets still held elsewhere live on, but the next get loads a
// new copy beside them.
void Models::clear_cache() {
    std::lock_guard<std::mutex> lock(g_cache_mutex);
    cache().clear();
}

}  // namespace eng
