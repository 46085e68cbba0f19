/*
 * Turns a player's text into a picture of outlined letters on the CPU and shows it on a quad that
 * faces the camera and fades with distance. The text passes through clean() before it is stored,
 * and build_card() makes the texture, material and mesh from the stored text. After that a frame
 * changes no pixels: _process() hands the camera position to update_for(), which works out the
 * opacity, and refresh() writes it with the colour into the material. Colour and opacity live in
 * fields, so they can be set before a card exists.
 */
#include "game/net/nick_label.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_tree.h"
#include "engine/render/renderer.h"
#include "engine/render/resources.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "engine/ui/ui_raster.h"

namespace game {

namespace {

// Length of the UTF-8 sequence that starts with b, 0 for a byte that cannot start one.
int seq_len(unsigned char b) {
    if (b < 0x80) return 1;
    // C0 and C1 could only begin overlong two-byte forms, and F5 and above would pass U+10FFFF, so
    // both fall through to 0, as do the continuation bytes 80 to BF.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

NickLabel::NickLabel(std::string text, float range) : eng::MeshInstance("Nick"), _text(clean(text)), _range(range) {
    cast_shadow = Shadow::Off;
    visibility_end = range;
}

std::string NickLabel::clean(const std::string& text) {
    std::string out;
    int chars = 0;
    for (size_t i = 0; i < text.size() && chars < MAX_CHARS;) {
        auto b = static_cast<unsigned char>(text[i]);
        int n = seq_len(b);
        bool ok = n > 0 && i + size_t(n) <= text.size();
        // Keeps the payload bits of the lead byte; each continuation byte then adds six. For C3 A9
        // that is 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (int k = 1; ok && k < n; ++k) {
            auto c = static_cast<unsigned char>(text[i + size_t(k)]);
            ok = (c & 0xC0u) == 0x80u;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past the range are not text.
        if (ok && ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Only one byte is dropped, so reading resumes at the very next one: in E2 41 the E2 goes
        // and the letter A stays.
        if (!ok) {
            ++i;
            continue;
        }
        // Besides control codes this drops line and paragraph separators and the marks that
        // override text direction. Dropped characters do not count towards MAX_CHARS.
        bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 ||
                       (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (!control) {
            out.append(text, i, size_t(n));
            ++chars;
        }
        i += size_t(n);
    }
    return out;
}

float NickLabel::alpha_at(float d, float range) {
    // NaN would pass through the clamp below, so it is caught here. With a range of 30 and FADE 4,
    // distance 28 gives 0.5 and 26 or less gives 1.
    if (!std::isfinite(d) || d >= range) return 0.0f;
    return std::clamp((range - d) / FADE, 0.0f, 1.0f);
}

void NickLabel::set_text(const std::string& text) {
    std::string t = clean(text);
    if (t == _text) return;
    _text = std::move(t);
    // build_card() returns at once while a mesh is set, so the old one must go first. If the new
    // text is empty, the label stays without a card.
    mesh = nullptr;
    _mat = nullptr;
    build_card();
}

void NickLabel::set_color(const eng::Color& c) {
    _color = c;
    refresh();
}

void NickLabel::refresh() {
    // Without a card there is nothing to write to; build_card() calls this again once the material
    // exists.
    if (!_mat) return;
    _mat->albedo = eng::Color(_color.x, _color.y, _color.z, _color.w * _alpha);
}

void NickLabel::_ready() {
    build_card();
    set_process(true);
}

// An early return leaves the label without a card, and _process() does not try again. Only
// _ready() and a changed text lead here, so the fonts must be loaded by then.
void NickLabel::build_card() {
    // The card is a picture drawn on the CPU: nobody would see it without a drawing renderer.
    if (mesh || _text.empty() || !eng::Renderer::draws(tree())) return;
    const eng::Ui* ui = eng::Ui::of(tree());
    if (!ui || !ui->fonts_loaded() || !ui->context()) return;
    // ImGui's current context is global, so the caller's is remembered here and put back before
    // the image is checked.
    ImGuiContext* was = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui->context());
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* f = ui->font(eng::UiFont::Regular, FONT_PX);
    eng::Image img;
    if (f) {
        const ImVec2 sz = eng::ui_draw::text_size(f, FONT_PX, _text);
        // The margin holds the outline ring plus 2 pixels, 12 on each side: text of 100 by 48
        // pixels gives an image of 124 by 72, and a quad 0.496 m wide.
        const float pad = OUTLINE_PX + 2.0f;
        img = eng::Image(int(std::ceil(sz.x + 2.0f * pad)), int(std::ceil(sz.y + 2.0f * pad)), eng::Color(0, 0, 0, 0));
        eng::ui_raster::Canvas canvas(atlas);
        ImDrawList* dl = canvas.list();
        // The outline: the text laid round a ring and its inner half, then the text itself.
        // AddText draws the bytes as they are; nothing in them is read as markup.
        const ImU32 dark = IM_COL32(10, 10, 12, 235);
        // Sixteen copies, 22.5 degrees apart, at radius 10 and again at 5, which fills the gap
        // between the ring and the letters. The white text must come last to lie on top.
        for (float r : {OUTLINE_PX, OUTLINE_PX * 0.5f})
            for (int k = 0; k < 16; ++k) {
                float a = float(k) * 6.2831853f / 16.0f;
                dl->AddText(f, FONT_PX, ImVec2(pad + r * std::cos(a), pad + r * std::sin(a)), dark, _text.c_str());
            }
        dl->AddText(f, FONT_PX, ImVec2(pad, pad), IM_COL32(255, 255, 255, 255), _text.c_str());
        eng::ui_raster::draw(*dl, atlas, img);
    }
    if (was != ImGui::GetCurrentContext()) ImGui::SetCurrentContext(was);
    if (img.empty()) return;
    _mat = eng::Material::standard(eng::Color(1.0f));
    _mat->albedo_texture = eng::Texture::from_image(img, true);
    _mat->transparency = eng::Material::Transparency::Alpha;
    _mat->unshaded = true;
    _mat->fog = false;
    _mat->receive_shadows = false;
    _mat->receive_decals = false;
    _mat->billboard = eng::Material::Billboard::Face;
    _mat->depth_test = true;  // behind a wall it is hidden
    _mat->set_double_sided(true);
    _mat->render_priority = 5;
    mesh = eng::Mesh::quad(eng::Vec2(float(img.width) * PIXEL, float(img.height) * PIXEL), _mat);
    refresh();
}

void NickLabel::update_for(const eng::Vec3& camera) {
    float a = alpha_at(glm::length(global_position() - camera), _range);
    // Nearer than range minus FADE the opacity stays at 1, so the material is left alone on most
    // approaches.
    if (a != _alpha) {
        _alpha = a;
        refresh();
    }
}

void NickLabel::_process(double) {
    if (!is_visible_in_tree()) return;
    if (eng::Renderer* r = eng::Renderer::of(this))
        if (eng::Camera* cam = r->world().camera()) update_for(cam->global_position());
}

}  // namespace game
