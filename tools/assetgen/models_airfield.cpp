// The airfields' buildings and the props library. Buildings stand on their origin facing +Z;
// every wall, floor and roof that is drawn has a collision box of the same extent ("COL_"),
// doors are "Door_" (hinged) and "Slide_" (sliding) leaves with their own boxes, ladders carry
// a "LADDER_" box that reaches the roof, and windows are glass that can break later.
#include <cmath>
#include <string>
#include <vector>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;

void materials(ModelBuilder& m) {
    m.material("concrete_af", vec4(0.6f, 0.58f, 0.54f, 1.0f), 0.0f, 0.9f);
    m.material("concrete_af_dark", vec4(0.42f, 0.41f, 0.39f, 1.0f), 0.0f, 0.9f);
    m.material("plaster_af", vec4(0.83f, 0.76f, 0.62f, 1.0f), 0.0f, 0.9f);
    m.material("plaster_af_green", vec4(0.45f, 0.5f, 0.36f, 1.0f), 0.0f, 0.9f);
    m.material("corrugated_af", vec4(0.62f, 0.64f, 0.62f, 1.0f), 0.15f, 0.6f);
    m.material("corrugated_af_roof", vec4(0.45f, 0.48f, 0.42f, 1.0f), 0.15f, 0.65f);
    m.material("paint_af_olive", vec4(0.33f, 0.38f, 0.24f, 1.0f), 0.1f, 0.6f);
    m.material("paint_af_door", vec4(0.28f, 0.33f, 0.22f, 1.0f), 0.1f, 0.6f);
    m.material("paint_af_red", vec4(0.75f, 0.16f, 0.12f, 1.0f), 0.1f, 0.5f);
    m.material("paint_af_white", vec4(0.92f, 0.92f, 0.9f, 1.0f), 0.0f, 0.6f);
    m.material("paint_af_yellow", vec4(0.9f, 0.72f, 0.15f, 1.0f), 0.0f, 0.6f);
    m.material("metal_af", vec4(0.55f, 0.56f, 0.58f, 1.0f), 0.9f, 0.4f);
    m.material("metal_af_dark", vec4(0.25f, 0.26f, 0.27f, 1.0f), 0.8f, 0.5f);
    m.material("rust_af", vec4(0.45f, 0.27f, 0.15f, 1.0f), 0.3f, 0.9f);
    m.material("wood_af", vec4(0.55f, 0.4f, 0.24f, 1.0f), 0.0f, 0.8f);
    m.material("wood_af_dark", vec4(0.38f, 0.27f, 0.16f, 1.0f), 0.0f, 0.85f);
    m.material("canvas_af", vec4(0.5f, 0.46f, 0.32f, 1.0f), 0.0f, 0.9f);
    m.material("canvas_af_orange", vec4(0.92f, 0.42f, 0.1f, 1.0f), 0.0f, 0.8f);
    m.material("rubber_af", vec4(0.08f, 0.08f, 0.08f, 1.0f), 0.0f, 0.95f);
    m.material("emit_af_lamp", vec4(1.0f, 0.9f, 0.7f, 1.0f), 0.0f, 0.4f, vec3(1.0f, 0.85f, 0.6f));
    m.material("emit_af_red", vec4(1.0f, 0.2f, 0.1f, 1.0f), 0.0f, 0.4f, vec3(1.0f, 0.15f, 0.05f));
    m.material("glass_af", vec4(0.3f, 0.45f, 0.52f, 1.0f), 0.0f, 0.05f);
}

// A building in the making: one body mesh, boxes that match what is drawn.
struct Building {
    ModelBuilder m;
    int body;
    MeshBuilder mesh;
    int boxes = 0;

    explicit Building(const std::string& name) : m(name) {
        materials(m);
        body = m.node("Body");
    }

    // Drawn and solid.
    void solid(const std::string& mat, const vec3& size, const vec3& c, const quat& rot = quat(1, 0, 0, 0)) {
        mesh.box(mat, size, place(c, rot));
        m.collision_box("b" + std::to_string(boxes++), body, c, size, rot);
    }
    void deco(const std::string& mat, const vec3& size, const vec3& c, const quat& rot = quat(1, 0, 0, 0)) {
        mesh.box(mat, size, place(c, rot));
    }

    struct Opening {
        float a, b;       // along the wall
        float y0, y1;     // bottom and top
        bool glass;       // a window (glass pane in it) or an open doorway
    };
    // A wall along x (at z = at, thickness t) or along z (at x = at), from `from` to `to`,
    // between heights y0 and y1, with openings sorted along it.
    void wall(bool along_x, float at, float from, float to, float y0, float y1, float t, const std::string& mat,
              const std::vector<Opening>& openings) {
        auto piece = [&](float a, float b, float lo, float hi, const std::string& mt, bool is_solid, float thick) {
            if (b - a < 1e-3f || hi - lo < 1e-3f) return;
            vec3 size = along_x ? vec3(b - a, hi - lo, thick) : vec3(thick, hi - lo, b - a);
            vec3 c = along_x ? vec3((a + b) * 0.5f, (lo + hi) * 0.5f, at) : vec3(at, (lo + hi) * 0.5f, (a + b) * 0.5f);
            if (is_solid)
                solid(mt, size, c);
            else
                deco(mt, size, c);
        };
        float x = from;
        for (const Opening& o : openings) {
            piece(x, o.a, y0, y1, mat, true, t);
            piece(o.a, o.b, y0, o.y0, mat, true, t);
            piece(o.a, o.b, o.y1, y1, mat, true, t);
            if (o.glass) {
                // Glass has no box: shots and blasts break it, then pass.
                piece(o.a, o.b, o.y0, o.y1, "glass_af", false, 0.04f);
                // A frame round the pane.
                float fw = 0.06f;
                piece(o.a, o.a + fw, o.y0, o.y1, "paint_af_white", false, t * 0.6f);
                piece(o.b - fw, o.b, o.y0, o.y1, "paint_af_white", false, t * 0.6f);
                piece(o.a, o.b, o.y0, o.y0 + fw, "paint_af_white", false, t * 0.6f);
            }
            x = o.b;
        }
        piece(x, to, y0, y1, mat, true, t);
    }

    // A hinged leaf w wide and h tall in a doorway; hinge at (x, z) on the wall line, the leaf
    // running along +dir (unit vector in x or z) from it.
    void door(const std::string& name, const vec3& hinge, const vec3& dir, float w, float h) {
        float yaw = std::atan2(-dir.z, dir.x);  // the leaf's local +x along dir
        int n = m.node(name, body, hinge, euler(0, yaw));
        MeshBuilder leaf;
        leaf.box("paint_af_door", vec3(w - 0.04f, h - 0.02f, 0.06f), place(vec3(w * 0.5f, h * 0.5f, 0)));
        leaf.box("metal_af", vec3(0.14f, 0.04f, 0.1f), place(vec3(w - 0.15f, 1.0f, 0)));
        leaf.box("metal_af_dark", vec3(w - 0.3f, 0.25f, 0.08f), place(vec3(w * 0.5f, 0.25f, 0)));
        m.set_mesh(n, leaf);
        m.collision_box(name, n, vec3(w * 0.5f, h * 0.5f, 0), vec3(w - 0.04f, h - 0.02f, 0.06f));
    }

    // A sliding leaf whose local +x is the way it opens.
    void slide(const std::string& name, const vec3& pos, bool opens_to_minus_x, float w, float h) {
        int n = m.node(name, body, pos, euler(0, opens_to_minus_x ? PI : 0.0f));
        MeshBuilder leaf;
        leaf.box("corrugated_af", vec3(w, h, 0.16f), place(vec3(0, h * 0.5f, 0)));
        for (int i = 0; i < 3; ++i)
            leaf.box("metal_af_dark", vec3(w, 0.12f, 0.2f), place(vec3(0, 0.2f + float(i) * (h - 0.4f) * 0.5f, 0)));
        leaf.box("paint_af_yellow", vec3(0.12f, h * 0.6f, 0.22f), place(vec3(-w * 0.5f + 0.1f, h * 0.5f, 0)));
        m.set_mesh(n, leaf);
        m.collision_box(name, n, vec3(0, h * 0.5f, 0), vec3(w, h, 0.16f));
    }

    // A ladder standing at `foot` before a wall, the climber facing along -out (toward the
    // wall); its box reaches as high as the rails, 0.9 m over the roof edge at height `top`, so
    // a climber leaves it with the feet at the edge and hops onto the roof. A climber's body is
    // 0.3 m round: stand the foot 0.45 m out from any eave or slab above it, or he bumps off.
    void ladder(const std::string& name, const vec3& foot, const vec3& out, float top) {
        float yaw = std::atan2(out.x, out.z);
        int n = m.node("Ladder_" + name, -1, foot, euler(0, yaw));
        MeshBuilder rungs;
        float h = top + 0.9f;  // rails reach above the edge to step off
        rungs.box("metal_af", vec3(0.05f, h, 0.06f), place(vec3(-0.23f, h * 0.5f, 0)));
        rungs.box("metal_af", vec3(0.05f, h, 0.06f), place(vec3(0.23f, h * 0.5f, 0)));
        for (float y = 0.3f; y < top + 0.1f; y += 0.3f) rungs.box("metal_af", vec3(0.46f, 0.035f, 0.035f), place(vec3(0, y, 0)));
        m.set_mesh(n, rungs);
        m.node("LADDER_" + name, n, vec3(0, h * 0.5f, 0.0f), quat(1, 0, 0, 0), vec3(0.3f, h * 0.5f, 0.2f));
    }

    // A pitched roof along x: two slabs meeting at a ridge along x at height `ridge`.
    void gable_roof(float w, float d, float eave, float ridge, const std::string& mat, const std::string& gable) {
        float rise = ridge - eave, run = d * 0.5f + 0.4f;
        float ang = std::atan2(rise, d * 0.5f);
        float len = std::sqrt(rise * rise + run * run) + 0.1f;
        for (int s = -1; s <= 1; s += 2) {
            quat q = euler(float(s) * ang, 0);
            vec3 c(0, eave + rise * 0.5f + 0.08f, float(s) * d * 0.25f + float(s) * 0.2f);
            solid(mat, vec3(w + 0.6f, 0.16f, len), c, q);
        }
        // The gable ends: triangles of wall, drawn, with a box inside that holds the slope.
        for (int s = -1; s <= 1; s += 2) {
            float x = float(s) * w * 0.5f;
            std::vector<vec2> tri = {vec2(-d * 0.5f, 0), vec2(d * 0.5f, 0), vec2(0, rise)};
            mesh.extrusion(gable, tri, 0.2f, place(vec3(x, eave, 0), euler(0, PI * 0.5f)));
        }
    }

    std::vector<uint8_t> glb() {
        m.set_mesh(body, mesh);
        return m.glb();
    }
};

// A hangar 30 m wide and 24 m deep: corrugated walls, a pitched roof, two sliding doors across
// the front, a side door, high windows, a ladder to the eaves.
std::vector<uint8_t> hangar() {
    Building b("hangar");
    const float W = 30.0f, D = 24.0f, E = 8.0f, R = 10.5f, T = 0.25f;
    b.solid("concrete_af", vec3(W, 0.15f, D), vec3(0, 0.075f, 0));
    // Side walls with a strip of windows high up; the right one has a door.
    std::vector<Building::Opening> win;
    for (int i = 0; i < 5; ++i) win.push_back({-10.0f + float(i) * 4.5f, -8.0f + float(i) * 4.5f, 5.6f, 6.8f, true});
    b.wall(false, -W * 0.5f, -D * 0.5f, D * 0.5f, 0.15f, E, T, "corrugated_af", win);
    std::vector<Building::Opening> right = {{-11.0f, -10.0f, 0.15f, 2.25f, false}};
    for (const auto& o : win) right.push_back(o);
    right[1].a = -9.0f;  // keep the first window clear of the door
    b.wall(false, W * 0.5f, -D * 0.5f, D * 0.5f, 0.15f, E, T, "corrugated_af", right);
    b.door("Door_side", vec3(W * 0.5f, 0.15f, -11.0f), vec3(0, 0, 1), 1.0f, 2.1f);
    // Back wall up to the eaves, front wall around a 24 m by 7 m opening.
    b.wall(true, -D * 0.5f, -W * 0.5f, W * 0.5f, 0.15f, E, T, "corrugated_af", {});
    b.wall(true, D * 0.5f, -W * 0.5f, W * 0.5f, 0.15f, E, T, "corrugated_af", {{-12.0f, 12.0f, 0.15f, 7.0f, false}});
    b.gable_roof(W, D, E, R, "corrugated_af_roof", "corrugated_af");
    // The door track and a red beacon on the ridge; a number on the front.
    b.deco("metal_af_dark", vec3(W + 1.0f, 0.25f, 0.35f), vec3(0, 7.15f, D * 0.5f + 0.45f));
    b.deco("emit_af_red", vec3(0.3f, 0.3f, 0.3f), vec3(0, R + 0.35f, 0));
    b.deco("paint_af_white", vec3(2.4f, 0.5f, 0.03f), vec3(0, 7.55f, D * 0.5f + 0.14f));
    // The two leaves stand in front of the wall and slide outward.
    b.slide("Slide_left", vec3(-6.05f, 0.15f, D * 0.5f + 0.3f), true, 12.3f, 6.9f);
    b.slide("Slide_right", vec3(6.05f, 0.15f, D * 0.5f + 0.3f), false, 12.3f, 6.9f);
    // On the back wall under the eave, clear of the roof's 0.4 m overhang.
    b.ladder("eave", vec3(-8.0f, 0.0f, -D * 0.5f - 0.85f), vec3(0, 0, -1), E + 0.2f);
    return b.glb();
}

// A control tower: a plastered ground room, a second storey, a glass cab on top, a balcony
// rail and a ladder up the back to the roof.
std::vector<uint8_t> control_tower() {
    Building b("control_tower");
    const float S = 7.0f, T = 0.3f;
    b.solid("concrete_af", vec3(S, 0.2f, S), vec3(0, 0.1f, 0));
    b.wall(true, S * 0.5f, -S * 0.5f, S * 0.5f, 0.2f, 3.4f, T, "plaster_af",
           {{-2.2f, -1.2f, 0.2f, 2.3f, false}, {0.6f, 2.4f, 1.1f, 2.3f, true}});
    b.door("Door_front", vec3(-2.2f, 0.2f, S * 0.5f), vec3(1, 0, 0), 1.0f, 2.1f);
    b.wall(true, -S * 0.5f, -S * 0.5f, S * 0.5f, 0.2f, 3.4f, T, "plaster_af", {{-1.0f, 1.0f, 1.1f, 2.3f, true}});
    b.wall(false, -S * 0.5f, -S * 0.5f + T * 0.5f, S * 0.5f - T * 0.5f, 0.2f, 3.4f, T, "plaster_af",
           {{-1.0f, 1.0f, 1.1f, 2.3f, true}});
    b.wall(false, S * 0.5f, -S * 0.5f + T * 0.5f, S * 0.5f - T * 0.5f, 0.2f, 3.4f, T, "plaster_af",
           {{-1.0f, 1.0f, 1.1f, 2.3f, true}});
    // The second storey: four walls a rocket can hole (no way in), and its floor band.
    const float U = (S - 0.6f) * 0.5f;
    b.wall(true, U - T * 0.5f, -U, U, 3.7f, 6.4f, T, "plaster_af", {});
    b.wall(true, -U + T * 0.5f, -U, U, 3.7f, 6.4f, T, "plaster_af", {});
    b.wall(false, U - T * 0.5f, -U + T, U - T, 3.7f, 6.4f, T, "plaster_af", {});
    b.wall(false, -U + T * 0.5f, -U + T, U - T, 3.7f, 6.4f, T, "plaster_af", {});
    b.solid("concrete_af_dark", vec3(S, 0.3f, S), vec3(0, 3.55f, 0));
    b.solid("concrete_af_dark", vec3(S + 1.2f, 0.25f, S + 1.2f), vec3(0, 6.525f, 0));
    // The cab: glass all round between corner posts.
    const float C = 6.0f, c0 = 6.65f, c1 = 9.0f;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sz = -1; sz <= 1; sz += 2)
            b.solid("paint_af_white", vec3(0.2f, c1 - c0, 0.2f), vec3(sx * (C * 0.5f - 0.1f), (c0 + c1) * 0.5f, sz * (C * 0.5f - 0.1f)));
    for (int s = -1; s <= 1; s += 2) {
        // Long strips, broken pane by pane.
        b.deco("glass_af", vec3(C - 0.4f, c1 - c0 - 0.5f, 0.05f), vec3(0, (c0 + c1) * 0.5f + 0.25f, s * (C * 0.5f - 0.1f)));
        b.deco("glass_af", vec3(0.05f, c1 - c0 - 0.5f, C - 0.4f), vec3(s * (C * 0.5f - 0.1f), (c0 + c1) * 0.5f + 0.25f, 0));
        b.solid("paint_af_white", vec3(C - 0.4f, 0.5f, 0.12f), vec3(0, c0 + 0.25f, s * (C * 0.5f - 0.1f)));
        b.solid("paint_af_white", vec3(0.12f, 0.5f, C - 0.4f), vec3(s * (C * 0.5f - 0.1f), c0 + 0.25f, 0));
    }
    b.solid("concrete_af_dark", vec3(C + 0.8f, 0.3f, C + 0.8f), vec3(0, c1 + 0.15f, 0));
    // Balcony rail round the cab.
    for (int s = -1; s <= 1; s += 2) {
        b.deco("metal_af", vec3(S + 1.2f, 0.06f, 0.06f), vec3(0, 7.6f, s * (S * 0.5f + 0.57f)));
        b.deco("metal_af", vec3(0.06f, 0.06f, S + 1.2f), vec3(s * (S * 0.5f + 0.57f), 7.6f, 0));
    }
    // Mast with a beacon and a wind vane.
    b.deco("metal_af", vec3(0.08f, 3.0f, 0.08f), vec3(1.8f, c1 + 1.8f, -1.8f));
    b.deco("emit_af_red", vec3(0.25f, 0.25f, 0.25f), vec3(1.8f, c1 + 3.4f, -1.8f));
    b.deco("paint_af_red", vec3(0.9f, 0.9f, 0.03f), vec3(0.0f, 1.5f, -S * 0.5f - 0.16f));
    // Clear of the balcony slab, which reaches 0.6 m past the walls.
    b.ladder("roof", vec3(2.5f, 0.0f, -S * 0.5f - 1.05f), vec3(0, 0, -1), 6.65f);
    return b.glb();
}

// Barracks: a long plastered hut with a pitched roof, windows down both sides and a door at
// each end; a ladder to the eaves at the back.
std::vector<uint8_t> barracks() {
    Building b("barracks");
    const float W = 16.0f, D = 7.0f, E = 3.2f, T = 0.25f;
    b.solid("concrete_af", vec3(W + 0.6f, 0.3f, D + 0.6f), vec3(0, 0.15f, 0));
    std::vector<Building::Opening> win;
    for (int i = 0; i < 4; ++i) win.push_back({-6.6f + float(i) * 3.6f, -5.4f + float(i) * 3.6f, 1.2f, 2.4f, true});
    b.wall(true, D * 0.5f, -W * 0.5f, W * 0.5f, 0.3f, E, T, "plaster_af_green", win);
    b.wall(true, -D * 0.5f, -W * 0.5f, W * 0.5f, 0.3f, E, T, "plaster_af_green", win);
    std::vector<Building::Opening> end = {{-0.5f, 0.5f, 0.3f, 2.4f, false}};
    b.wall(false, -W * 0.5f, -D * 0.5f + T * 0.5f, D * 0.5f - T * 0.5f, 0.3f, E, T, "plaster_af_green", end);
    b.wall(false, W * 0.5f, -D * 0.5f + T * 0.5f, D * 0.5f - T * 0.5f, 0.3f, E, T, "plaster_af_green", end);
    b.door("Door_west", vec3(-W * 0.5f, 0.3f, -0.5f), vec3(0, 0, 1), 1.0f, 2.1f);
    b.door("Door_east", vec3(W * 0.5f, 0.3f, 0.5f), vec3(0, 0, -1), 1.0f, 2.1f);
    b.gable_roof(W, D, E, 4.8f, "corrugated_af_roof", "plaster_af_green");
    // Steps at both doors.
    b.solid("concrete_af_dark", vec3(0.8f, 0.15f, 1.6f), vec3(-W * 0.5f - 0.7f, 0.075f, 0));
    b.solid("concrete_af_dark", vec3(0.8f, 0.15f, 1.6f), vec3(W * 0.5f + 0.7f, 0.075f, 0));
    b.ladder("eave", vec3(5.0f, 0.0f, -D * 0.5f - 0.85f), vec3(0, 0, -1), E + 0.3f);
    return b.glb();
}

// The command-post building: a squat concrete block with a flat roof behind a parapet,
// sandbags by the door, a radio mast and a ladder to the roof.
std::vector<uint8_t> hq_building() {
    Building b("hq_building");
    const float W = 10.0f, D = 8.0f, H = 3.4f, T = 0.35f;
    b.solid("concrete_af", vec3(W, 0.25f, D), vec3(0, 0.125f, 0));
    b.wall(true, D * 0.5f, -W * 0.5f, W * 0.5f, 0.25f, H, T, "concrete_af",
           {{-3.8f, -2.6f, 1.3f, 2.1f, true}, {-0.6f, 0.6f, 0.25f, 2.35f, false}, {2.6f, 3.8f, 1.3f, 2.1f, true}});
    b.door("Door_main", vec3(-0.6f, 0.25f, D * 0.5f), vec3(1, 0, 0), 1.2f, 2.1f);
    b.wall(true, -D * 0.5f, -W * 0.5f, W * 0.5f, 0.25f, H, T, "concrete_af", {{-1.0f, 1.0f, 1.3f, 2.1f, true}});
    b.wall(false, -W * 0.5f, -D * 0.5f + T * 0.5f, D * 0.5f - T * 0.5f, 0.25f, H, T, "concrete_af",
           {{-1.0f, 1.0f, 1.3f, 2.1f, true}});
    b.wall(false, W * 0.5f, -D * 0.5f + T * 0.5f, D * 0.5f - T * 0.5f, 0.25f, H, T, "concrete_af",
           {{-1.0f, 1.0f, 1.3f, 2.1f, true}});
    b.solid("concrete_af_dark", vec3(W + 0.4f, 0.3f, D + 0.4f), vec3(0, H + 0.15f, 0));
    // Parapet.
    for (int s = -1; s <= 1; s += 2) {
        b.solid("concrete_af_dark", vec3(W + 0.4f, 0.6f, 0.2f), vec3(0, H + 0.6f, s * (D * 0.5f + 0.1f)));
        b.solid("concrete_af_dark", vec3(0.2f, 0.6f, D), vec3(s * (W * 0.5f + 0.1f), H + 0.6f, 0));
    }
    // Sandbag walls either side of the door.
    for (int s = -1; s <= 1; s += 2)
        for (int row = 0; row < 3; ++row)
            b.solid("canvas_af", vec3(2.0f, 0.3f, 0.6f), vec3(s * 2.0f, 0.15f + 0.3f * row, D * 0.5f + 1.3f));
    // Radio mast and dishes on the roof.
    b.deco("metal_af", vec3(0.1f, 6.0f, 0.1f), vec3(3.5f, H + 3.3f, -2.5f));
    for (int i = 0; i < 3; ++i) b.deco("metal_af_dark", vec3(1.2f - 0.3f * i, 0.04f, 0.04f), vec3(3.5f, H + 2.0f + 1.5f * i, -2.5f));
    b.deco("emit_af_red", vec3(0.2f, 0.2f, 0.2f), vec3(3.5f, H + 6.4f, -2.5f));
    b.deco("metal_af_dark", vec3(1.0f, 0.7f, 0.8f), vec3(-3.0f, H + 0.65f, -2.6f));
    b.deco("paint_af_white", vec3(1.6f, 0.35f, 0.03f), vec3(0, 2.75f, D * 0.5f + T * 0.5f + 0.02f));
    b.ladder("roof", vec3(-W * 0.5f - 0.65f, 0.0f, -2.5f), vec3(-1, 0, 0), H + 0.9f);
    return b.glb();
}

// The props library: each prop is a node at the root with its meshes and its own boxes.
std::vector<uint8_t> props() {
    ModelBuilder m("props");
    materials(m);
    float slot = 0.0f;
    auto prop = [&](const std::string& name) { int n = m.node(name, -1, vec3(slot, 0, 0)); slot += 6.0f; return n; };

    {  // A 4 m chain-link fence section with concrete-footed posts, centred on its origin.
        int n = prop("Fence_Section");
        MeshBuilder f;
        f.cylinder("metal_af", 0.04f, 2.4f, 8, place(vec3(-2.0f, 1.2f, 0)));
        f.box("concrete_af", vec3(0.3f, 0.2f, 0.3f), place(vec3(-2.0f, 0.1f, 0)));
        f.box("metal_af_dark", vec3(4.0f, 1.9f, 0.02f), place(vec3(0, 1.15f, 0)));
        f.cylinder("metal_af", 0.025f, 4.0f, 6, place(vec3(0, 2.1f, 0), euler(0, 0, PI * 0.5f)));
        for (int s = -1; s <= 1; s += 2)
            f.box("metal_af_dark", vec3(4.0f, 0.015f, 0.015f), place(vec3(0, 2.3f, 0.1f * s)));
        m.set_mesh(n, f);
        m.collision_box("fence", n, vec3(0, 1.2f, 0), vec3(4.0f, 2.4f, 0.1f));
    }
    {  // A wooden ammunition crate.
        int n = prop("Crate");
        MeshBuilder f;
        f.box("wood_af", vec3(1.2f, 0.8f, 0.8f), place(vec3(0, 0.4f, 0)));
        for (int s = -1; s <= 1; s += 2) f.box("wood_af_dark", vec3(0.08f, 0.82f, 0.82f), place(vec3(0.45f * s, 0.4f, 0)));
        f.box("paint_af_yellow", vec3(0.5f, 0.12f, 0.01f), place(vec3(0, 0.55f, 0.405f)));
        m.set_mesh(n, f);
        m.collision_box("crate", n, vec3(0, 0.4f, 0), vec3(1.2f, 0.8f, 0.8f));
    }
    {  // A stack of crates on a pallet.
        int n = prop("Crate_Stack");
        MeshBuilder f;
        f.box("wood_af_dark", vec3(2.4f, 0.15f, 1.8f), place(vec3(0, 0.075f, 0)));
        f.box("wood_af", vec3(1.1f, 0.8f, 0.8f), place(vec3(-0.6f, 0.55f, -0.45f)));
        f.box("wood_af", vec3(1.1f, 0.8f, 0.8f), place(vec3(0.6f, 0.55f, -0.45f)));
        f.box("paint_af_olive", vec3(1.1f, 0.8f, 0.8f), place(vec3(-0.6f, 0.55f, 0.45f)));
        f.box("wood_af", vec3(1.1f, 0.8f, 0.8f), place(vec3(0.6f, 0.55f, 0.45f)));
        f.box("paint_af_olive", vec3(1.1f, 0.7f, 1.6f), place(vec3(0, 1.3f, 0), euler(0, 0.2f)));
        m.set_mesh(n, f);
        m.collision_box("stack", n, vec3(0, 0.55f, 0), vec3(2.4f, 1.1f, 1.8f));
        m.collision_box("top", n, vec3(0, 1.3f, 0), vec3(1.1f, 0.7f, 1.6f), euler(0, 0.2f));
    }
    {  // A fuel drum.
        int n = prop("Barrel");
        MeshBuilder f;
        f.cylinder("paint_af_olive", 0.3f, 0.9f, 16, place(vec3(0, 0.45f, 0)));
        f.cylinder("metal_af_dark", 0.31f, 0.04f, 16, place(vec3(0, 0.3f, 0)));
        f.cylinder("metal_af_dark", 0.31f, 0.04f, 16, place(vec3(0, 0.6f, 0)));
        m.set_mesh(n, f);
        m.collision_box("drum", n, vec3(0, 0.45f, 0), vec3(0.6f, 0.9f, 0.6f));
    }
    {  // A light pole: 9 m with a lamp head that glows.
        int n = prop("Lamp");
        MeshBuilder f;
        f.box("concrete_af", vec3(0.5f, 0.4f, 0.5f), place(vec3(0, 0.2f, 0)));
        f.frustum("metal_af", 0.12f, 0.07f, 9.0f, 10, place(vec3(0, 4.5f, 0)));
        f.box("metal_af", vec3(0.08f, 0.08f, 1.4f), place(vec3(0, 8.9f, 0.7f)));
        f.box("metal_af_dark", vec3(0.5f, 0.18f, 0.7f), place(vec3(0, 8.85f, 1.35f)));
        f.box("emit_af_lamp", vec3(0.42f, 0.04f, 0.6f), place(vec3(0, 8.75f, 1.35f)));
        m.set_mesh(n, f);
        m.collision_box("pole", n, vec3(0, 4.5f, 0), vec3(0.24f, 9.0f, 0.24f));
        m.collision_box("foot", n, vec3(0, 0.2f, 0), vec3(0.5f, 0.4f, 0.5f));
    }
    {  // A 3 m sandbag wall.
        int n = prop("Sandbags");
        MeshBuilder f;
        for (int row = 0; row < 4; ++row)
            for (int i = 0; i < 5; ++i) {
                float x = -1.2f + 0.6f * float(i) + (row % 2 ? 0.3f : 0.0f);
                if (x > 1.3f) continue;
                f.bevel_box("canvas_af", vec3(0.58f, 0.24f, 0.5f), 0.06f, place(vec3(x, 0.12f + 0.24f * row, 0)));
            }
        m.set_mesh(n, f);
        m.collision_box("bags", n, vec3(0, 0.48f, 0), vec3(3.0f, 0.96f, 0.5f));
    }
    {  // A concrete barrier.
        int n = prop("Barrier");
        MeshBuilder f;
        f.extrusion("concrete_af", {vec2(-0.3f, 0), vec2(0.3f, 0), vec2(0.1f, 0.35f), vec2(0.08f, 0.8f), vec2(-0.08f, 0.8f),
                                    vec2(-0.1f, 0.35f)},
                    3.0f, place(vec3(0), euler(0, PI * 0.5f)));
        f.box("paint_af_red", vec3(0.6f, 0.12f, 0.02f), place(vec3(0.5f, 0.55f, 0.1f)));
        m.set_mesh(n, f);
        m.collision_box("barrier", n, vec3(0, 0.4f, 0), vec3(3.0f, 0.8f, 0.5f));
    }
    {  // A windsock on a mast.
        int n = prop("Windsock");
        MeshBuilder f;
        f.cylinder("paint_af_white", 0.06f, 6.0f, 8, place(vec3(0, 3.0f, 0)));
        for (int i = 0; i < 4; ++i)
            f.frustum(i % 2 ? "paint_af_white" : "canvas_af_orange", 0.35f - 0.05f * i, 0.3f - 0.05f * i, 0.6f, 12,
                      place(vec3(0.35f + 0.6f * i, 5.8f - 0.08f * i, 0), euler(0, 0, -PI * 0.5f + 0.12f)));
        m.set_mesh(n, f);
        m.collision_box("mast", n, vec3(0, 3.0f, 0), vec3(0.15f, 6.0f, 0.15f));
    }
    {  // A fuel bowser tank on skids.
        int n = prop("Fuel_Tank");
        MeshBuilder f;
        f.capsule("paint_af_white", 1.2f, 7.0f, 18, place(vec3(0, 1.6f, 0), euler(0, 0, PI * 0.5f)));
        for (int s = -1; s <= 1; s += 2) f.box("concrete_af_dark", vec3(0.6f, 0.5f, 2.0f), place(vec3(2.2f * s, 0.25f, 0)));
        f.box("paint_af_red", vec3(2.4f, 0.3f, 0.02f), place(vec3(0, 1.6f, 1.21f)));
        m.set_mesh(n, f);
        m.collision_box("tank", n, vec3(0, 1.5f, 0), vec3(7.0f, 2.6f, 2.2f));
    }
    {  // A camouflage net on poles over a parking spot: solid only at the poles.
        int n = prop("Camo_Net");
        MeshBuilder f;
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sz = -1; sz <= 1; sz += 2) f.cylinder("wood_af_dark", 0.06f, 3.2f, 6, place(vec3(4.0f * sx, 1.6f, 3.0f * sz)));
        f.box("canvas_af", vec3(9.0f, 0.05f, 7.0f), place(vec3(0, 3.2f, 0)));
        f.box("paint_af_olive", vec3(6.0f, 0.06f, 4.0f), place(vec3(0.5f, 3.25f, -0.4f), euler(0, 0.4f)));
        m.set_mesh(n, f);
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sz = -1; sz <= 1; sz += 2)
                m.collision_box("pole" + std::to_string(sx + 1) + std::to_string(sz + 1), n, vec3(4.0f * sx, 1.6f, 3.0f * sz),
                                vec3(0.12f, 3.2f, 0.12f));
    }
    {  // A tent for the jungle camp.
        int n = prop("Tent");
        MeshBuilder f;
        f.extrusion("canvas_af", {vec2(-2.5f, 0), vec2(2.5f, 0), vec2(0, 2.6f)}, 6.0f);
        m.set_mesh(n, f);
        m.collision_box("tent", n, vec3(0, 0.9f, 0), vec3(4.0f, 1.8f, 6.0f));
    }
    return m.glb();
}

bool write_model(Output& out, const std::string& name, const std::vector<uint8_t>& glb) {
    return !glb.empty() && out.write("models/" + name + ".glb", glb);
}

}  // namespace

ASSETGEN_GENERATOR(models_airfield) {
    return write_model(out, "hangar", hangar()) && write_model(out, "control_tower", control_tower()) &&
           write_model(out, "barracks", barracks()) && write_model(out, "hq_building", hq_building()) &&
           write_model(out, "props", props());
}
