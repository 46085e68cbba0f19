/*
 * Turns ImGui shapes into pixels on the CPU in two stages. Canvas builds a draw list with its own
 * shared data, so callers can record shapes and text into it; draw() then walks the recorded
 * commands, finds the pixel centres inside each triangle and hands them to blend(). Texels
 * supplies the glyph coverage that scales each pixel's alpha.
 */
#include "engine/ui/ui_raster.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace eng::ui_raster {

// The list keeps a pointer to this data, so it lives on the heap at a fixed address and must
// outlast the list.
struct Canvas::Shared {
    ImDrawListSharedData data;
};

Canvas::Canvas(ImFontAtlas* atlas) : _shared(new Shared), _list(nullptr) {
    ImDrawListSharedData& d = _shared->data;
    if (atlas) {
        // Solid shapes take their texture coordinate from this texel, so they need the atlas's own
        // value to come out opaque when sampled.
        d.TexUvWhitePixel = atlas->TexUvWhitePixel;
        d.TexUvLines = atlas->TexUvLines;
        if (atlas->Fonts.Size > 0) {
            d.Font = atlas->Fonts[0];
            d.FontSize = atlas->Fonts[0]->FontSize;
        }
    }
    // Canvas coordinates beyond 8192 either way fall outside the base clip rectangle.
    d.ClipRectFullscreen = ImVec4(-8192.0f, -8192.0f, 8192.0f, 8192.0f);
    d.CurveTessellationTol = 1.25f;
    d.SetCircleTessellationMaxError(0.3f);
    // Edges smoothed by geometry, not by the baked line texture.
    d.InitialFlags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
    _list = new ImDrawList(&d);
    // The reset copies InitialFlags into the list and empties its stacks and commands, so it has
    // to follow the setup above and precede both pushes.
    _list->_ResetForNewFrame();
    _list->PushClipRectFullScreen();
    _list->PushTextureID(atlas ? atlas->TexID : ImTextureID{});
}

Canvas::~Canvas() {
    // The list goes first because it still points into the shared data.
    delete _list;
    delete _shared;
}

namespace {

struct Texels {
    const unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Subtracting 0.5 puts whole numbers on texel centres: with w = 4, u = 0.375 gives x = 1.0,
    // which is texel 1 alone. Neighbours beyond the border repeat the edge texel. With no atlas
    // the coverage is 1, which leaves the vertex alpha as it is.
    float alpha(float u, float v) const {
        if (!px) return 1.0f;
        // Bilinear on the alpha atlas.
        const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - float(x0), fy = y - float(y0);
        auto at = [&](int xi, int yi) {
            xi = std::clamp(xi, 0, w - 1);
            yi = std::clamp(yi, 0, h - 1);
            return float(px[yi * w + xi]) / 255.0f;
        };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    }
};

// Source-over with straight (not premultiplied) alpha, hence the division by oa. Half-transparent
// red over an empty pixel stays full red with alpha 128; over an opaque pixel it mixes half and
// half. The coordinates are not checked here, so the caller must keep them inside the image.
void blend(Image& img, int x, int y, float r, float g, float b, float a) {
    if (a <= 0.0f) return;
    uint8_t* p = &img.pixels[size_t(y * img.width + x) * 4];
    const float da = float(p[3]) / 255.0f;
    const float oa = a + da * (1.0f - a);
    auto ch = [&](float s, uint8_t d) {
        const float o = oa > 0.0f ? (s * a + float(d) / 255.0f * da * (1.0f - a)) / oa : 0.0f;
        return uint8_t(std::clamp(o, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    p[0] = ch(r, p[0]);
    p[1] = ch(g, p[1]);
    p[2] = ch(b, p[2]);
    p[3] = uint8_t(std::clamp(oa, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

void draw(const ImDrawList& dl, ImFontAtlas* atlas, Image& img) {
    if (img.empty()) return;
    Texels tex;
    if (atlas) {
        unsigned char* px = nullptr;
        // The atlas owns these pixels; they are only borrowed for the duration of the call.
        atlas->GetTexDataAsAlpha8(&px, &tex.w, &tex.h);
        tex.px = px;
    }
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
        if (cmd.UserCallback) continue;
        // The clip rectangle is rounded outward and cut to the image, which is what keeps blend()
        // in bounds: 10.4 to 20.2 covers pixels 10 to 20.
        const int cx0 = std::max(0, int(std::floor(cmd.ClipRect.x))), cy0 = std::max(0, int(std::floor(cmd.ClipRect.y)));
        const int cx1 = std::min(img.width, int(std::ceil(cmd.ClipRect.z)));
        const int cy1 = std::min(img.height, int(std::ceil(cmd.ClipRect.w)));
        for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
            const ImDrawVert* v[3];
            // Indices are relative to the command's VtxOffset, since the canvas lets large lists
            // move their vertex base.
            for (int k = 0; k < 3; ++k) v[k] = &dl.VtxBuffer[int(cmd.VtxOffset + dl.IdxBuffer[int(cmd.IdxOffset + e) + k])];
            // Twice the signed area. Dividing the edge values by it makes the weights positive
            // inside for either winding; near-zero slivers are dropped before that division.
            const float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                               (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
            if (std::fabs(area) < 1e-9f) continue;
            const int x0 = std::max(cx0, int(std::floor(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
            const int x1 = std::min(cx1, int(std::ceil(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}))));
            const int y0 = std::max(cy0, int(std::floor(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
            const int y1 = std::min(cy1, int(std::ceil(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}))));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                    // Gives the weight of the vertex opposite edge a-b. For (0,0), (4,0), (0,4)
                    // the area is 16, and the centre (0.5, 0.5) gets weights 0.75, 0.125 and
                    // 0.125, which sum to 1.
                    auto edge = [&](const ImDrawVert* a, const ImDrawVert* b) {
                        return ((b->pos.x - a->pos.x) * (py - a->pos.y) - (b->pos.y - a->pos.y) * (px - a->pos.x)) / area;
                    };
                    const float w0 = edge(v[1], v[2]), w1 = edge(v[2], v[0]), w2 = edge(v[0], v[1]);
                    // Half-open on one side so two triangles sharing an edge fill it once.
                    if (w0 < 0 || w1 < 0 || w2 < 0 || (w0 == 0 && w1 == 0)) continue;
                    float c[4];
                    for (int k = 0; k < 4; ++k) {
                        auto chan = [&](const ImDrawVert* q) { return float((q->col >> (8 * k)) & 0xFF) / 255.0f; };
                        c[k] = chan(v[0]) * w0 + chan(v[1]) * w1 + chan(v[2]) * w2;
                    }
                    const float u = v[0]->uv.x * w0 + v[1]->uv.x * w1 + v[2]->uv.x * w2;
                    const float vv = v[0]->uv.y * w0 + v[1]->uv.y * w1 + v[2]->uv.y * w2;
                    blend(img, x, y, c[0], c[1], c[2], c[3] * tex.alpha(u, vv));
                }
        }
    }
}

}  // namespace eng::ui_raster
