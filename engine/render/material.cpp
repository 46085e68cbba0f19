/*
 * Builds materials and textures and hands out the numbers that tell them and their changes apart:
 * ids for objects, a stamp for a material's parameter names, a version for a texture's image.
 * Materials and textures count ids separately, so one of each can share a number.
 */
#include <atomic>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/render/resources.h"

namespace eng {

uint64_t Material::next_id() {
    static std::atomic<uint64_t> n{1};
    return n++;
}

uint64_t Texture::next_id() {
    static std::atomic<uint64_t> n{1};
    return n++;
}

std::shared_ptr<Material> Material::shader(const std::string& name) {
    auto m = std::make_shared<Material>();
    m->shader_name = name;
    return m;
}

std::shared_ptr<Material> Material::standard(const Color& albedo, float roughness) {
    auto m = std::make_shared<Material>();
    m->albedo = albedo;
    m->roughness = roughness;
    if (albedo.w < 1.0f) m->transparency = Transparency::Alpha;
    return m;
}

std::shared_ptr<Material> Material::duplicate() const {
    auto m = std::make_shared<Material>(*this);
    // The copy is given its own id so that it doesn't pass for its source.
    m->_id = next_id();
    return m;
}

void Material::set_param(const std::string& name, ShaderValue v) {
    auto [it, added] = _params.insert_or_assign(name, std::move(v));
    // Only a new name moves the stamp; giving an existing parameter another value leaves it as it
    // was, so it can't be used to notice value changes.
    if (added) _params_version.v = Stamp::next();
}

uint64_t Material::Stamp::next() {
    static std::atomic<uint64_t> n{1};
    // Relaxed order is enough: the stamp only has to be unique, and no other data is published
    // through it.
    return n.fetch_add(1, std::memory_order_relaxed);
}

const ShaderValue* Material::param(const std::string& name) const {
    auto it = _params.find(name);
    return it == _params.end() ? nullptr : &it->second;
}

std::shared_ptr<Texture> Texture::make_3d(int w, int h, int depth, std::vector<uint8_t> rgba) {
    auto t = std::make_shared<Texture>();
    // The bytes must match the dimensions exactly: 16 x 16 x 16 needs 16384. A mismatch returns a
    // default texture, not null, whereas load_png returns null on failure.
    if (w <= 0 || h <= 0 || depth <= 0 || rgba.size() != size_t(w) * h * depth * 4) {
        Log::warn("ОКНО: неверная объёмная таблица");
        return t;
    }
    t->_image.width = w;
    t->_image.height = h;
    t->_depth = depth;
    t->_data3d = std::move(rgba);
    t->_mipmaps = false;
    t->repeat = false;
    return t;
}

std::shared_ptr<Texture> Texture::from_image(Image img, bool mipmaps) {
    return std::make_shared<Texture>(std::move(img), mipmaps);
}

std::shared_ptr<Texture> Texture::load_png(const std::string& path, bool mipmaps) {
    Image img = Image::load_png(path);
    if (img.empty()) return nullptr;
    return from_image(std::move(img), mipmaps);
}

void Texture::set_image(Image img) {
    _image = std::move(img);
    // The object keeps its id, so the version is what shows that the image was replaced.
    ++_version;
}

}  // namespace eng
