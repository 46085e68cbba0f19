// The gear library: one node per carried item at true scale, facing +Z (muzzles forward), the
// right hand's grip at the origin and the bore 6 cm above it. Marker children: "Eye" (the
// sight's eye point), "Muzzle", "Grip_L" (the left hand on the fore-end) and "Mag", which also
// carries the magazine's mesh so a hand can take it out. "Guided_Missile" is the missile in
// flight. The sidecar file gear.json beside it gives each node's bounding box.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kit.h"
#include "model_builder.h"

namespace {
using namespace ag;

constexpr float PI = 3.14159265358979323846f;
// Height of the barrel axis over the grip origin, in metres. Barrels and "Muzzle" marks of the
// guns reuse it, so they move together when it changes, but receivers, stocks and sights are
// placed with plain numbers and would stay behind. The pistol drops its barrel 12 mm below this
// line and the launchers use a local `y` instead.
constexpr float BORE = 0.06f;

// The piece builders refer to these materials by plain strings, so renaming one here means
// changing every builder that uses the name. The compiler can't catch a mismatch.
void gear_materials(ModelBuilder& m) {
    m.material("metal_gear_gun", vec4(0.15f, 0.15f, 0.16f, 1.0f), 0.8f, 0.45f);
    m.material("metal_gear_steel", vec4(0.64f, 0.65f, 0.67f, 1.0f), 0.9f, 0.3f);
    m.material("metal_gear_brass", vec4(0.8f, 0.62f, 0.26f, 1.0f), 0.9f, 0.35f);
    m.material("metal_gear_copper", vec4(0.72f, 0.42f, 0.24f, 1.0f), 0.9f, 0.35f);
    m.material("plastic_gear_black", vec4(0.07f, 0.07f, 0.075f, 1.0f), 0.0f, 0.6f);
    m.material("plastic_gear_plum", vec4(0.45f, 0.2f, 0.13f, 1.0f), 0.0f, 0.55f);
    m.material("plastic_gear_yellow", vec4(0.9f, 0.68f, 0.08f, 1.0f), 0.0f, 0.5f);
    m.material("wood_gear", vec4(0.55f, 0.3f, 0.14f, 1.0f), 0.0f, 0.7f);
    m.material("paint_gear_olive", vec4(0.3f, 0.34f, 0.19f, 1.0f), 0.1f, 0.6f);
    m.material("paint_gear_tan", vec4(0.66f, 0.55f, 0.37f, 1.0f), 0.05f, 0.65f);
    m.material("paint_gear_green", vec4(0.2f, 0.29f, 0.18f, 1.0f), 0.05f, 0.6f);
    m.material("paint_gear_grey", vec4(0.46f, 0.48f, 0.46f, 1.0f), 0.1f, 0.6f);
    m.material("paint_gear_white", vec4(0.92f, 0.92f, 0.9f, 1.0f), 0.0f, 0.6f);
    m.material("paint_gear_red", vec4(0.72f, 0.1f, 0.08f, 1.0f), 0.0f, 0.55f);
    m.material("paint_gear_blue", vec4(0.24f, 0.33f, 0.5f, 1.0f), 0.0f, 0.7f);
    m.material("paint_gear_brown", vec4(0.5f, 0.36f, 0.2f, 1.0f), 0.0f, 0.75f);
    m.material("paint_gear_yellow", vec4(0.9f, 0.75f, 0.15f, 1.0f), 0.0f, 0.6f);
    m.material("canvas_gear_olive", vec4(0.38f, 0.4f, 0.27f, 1.0f), 0.0f, 0.9f);
    m.material("canvas_gear_red", vec4(0.62f, 0.12f, 0.1f, 1.0f), 0.0f, 0.9f);
    m.material("canvas_gear_white", vec4(0.9f, 0.89f, 0.84f, 1.0f), 0.0f, 0.9f);
    m.material("rubber_gear", vec4(0.06f, 0.06f, 0.06f, 1.0f), 0.0f, 0.9f);
    m.material("leather_gear", vec4(0.36f, 0.22f, 0.12f, 1.0f), 0.0f, 0.7f);
    m.material("glass_gear", vec4(0.22f, 0.34f, 0.48f, 1.0f), 0.0f, 0.05f);
    // The one material given a further colour argument after the two numbers. The defibrillator's
    // display uses it.
    m.material("emit_gear_screen", vec4(0.3f, 0.9f, 0.45f, 1.0f), 0.0f, 0.4f, vec3(0.25f, 0.85f, 0.4f));
}

// Shapes along the item's length.
quat along_z() { return euler(PI * 0.5f, 0.0f); }
// Lays a part across the item, from side to side, for sight drums, bandage rolls and belted
// rounds. Barrels and other lengthwise parts take along_z() instead.
quat along_x() { return euler(0.0f, 0.0f, PI * 0.5f); }

// `size` is measured before the turn and `c` is the box's middle, so `pitch` swings both ends
// around the middle. A positive pitch carries the top forward and the foot back, as on a pistol
// grip. A negative one brings the foot forward, as on the curved magazines.
void bx(MeshBuilder& b, const std::string& mat, const vec3& size, const vec3& c, float pitch = 0.0f) {
    b.box(mat, size, place(c, euler(pitch, 0.0f)));
}
// A cylinder along Z from z0 to z1 at (x, y).
void tube(MeshBuilder& b, const std::string& mat, float r, float z0, float z1, float y, float x = 0.0f, int seg = 14) {
    // The callers give the two ends and the midpoint is worked out here: ends 0.6 and 0.65 give a
    // 0.05 long cylinder centred at z 0.625. Note the argument order, `y` before `x`, since most
    // parts lie on the centre line and leave `x` at 0.
    b.cylinder(mat, r, z1 - z0, seg, place(vec3(x, y, 0.5f * (z0 + z1)), along_z()));
}
// A frustum along Z: radius r0 at z0, r1 at z1 (z0 < z1).
void taper(MeshBuilder& b, const std::string& mat, float r0, float r1, float z0, float z1, float y, float x = 0.0f,
           int seg = 14) {
    // The length is z1 - z0, so the ends must not be swapped. A part that is wide at the back gets
    // the larger radius as `r0`: the launcher's nozzle runs from 0.046 at z -0.68 to 0.022 at z
    // -0.55.
    b.frustum(mat, r0, r1, z1 - z0, seg, place(vec3(x, y, 0.5f * (z0 + z1)), along_z()));
}
// A side outline of (z, y) points made solid across x.
void side(MeshBuilder& b, const std::string& mat, const std::vector<vec2>& zy, float width, float x = 0.0f) {
    // The quarter turn lays the outline's first coordinate along +Z and its thickness across x. A
    // stock point {-0.45, 0.045} therefore ends up at z -0.45, y 0.045, and outlines can be
    // written in the item's own coordinates.
    b.extrusion(mat, zy, width, place(vec3(x, 0.0f, 0.0f), euler(0.0f, -PI * 0.5f)));
}

// One item while it is being built. A builder function fills it and returns it, and the generator
// at the end turns it into a node, an optional "Mag" child and one empty child per mark. Body and
// marks are in item space, with the grip at the origin, while the `mag` mesh is relative to
// `mag_at`.
struct Piece {
    std::string node;
    MeshBuilder body;
    MeshBuilder mag;
    vec3 mag_at{0.0f};
    // Set by magazine(). While it is false no "Mag" node is written, so an item without a magazine
    // has no such child at all.
    bool has_mag = false;
    std::vector<std::pair<std::string, vec3>> marks;

    explicit Piece(std::string n) : node(std::move(n)) {}
    void mark(const std::string& name, const vec3& p) { marks.emplace_back(name, p); }
    // The magazine's mesh is built around the point the left hand holds.
    MeshBuilder& magazine(const vec3& at) {
        // The caller must subtract `at` from whatever it adds to the returned mesh, because the
        // generator moves the node by the same amount. Call it once per piece: a second call would
        // move `mag_at` under boxes already built around the first point. The reference points
        // into this piece, so it is good only while the piece stays where it is.
        has_mag = true;
        mag_at = at;
        return mag;
    }
};

// --- shared gun parts -------------------------------------------------------------------

void pistol_grip(MeshBuilder& b, const std::string& mat, float h = 0.1f) {
    // The top edge stays at y 0.03, inside the receiver, whatever the height, so a larger `h` only
    // lengthens the grip downwards. With 0.1 the box is centred at -0.02 and its foot is at -0.07
    // before the slant. With 0.11 the foot is at -0.08.
    bx(b, mat, vec3(0.032f, h, 0.044f), vec3(0.0f, 0.03f - 0.5f * h, -0.012f), 0.35f);
}

void trigger(MeshBuilder& b, float len = 0.075f) {
    // The guard's lower bar starts at z 0.01, just ahead of the grip, and the upright at its far
    // end closes it against the receiver. With the default length the bar ends at 0.085 and the
    // trigger blade hangs at about 0.044. A shorter `len` moves the upright and the blade back
    // with it.
    bx(b, "metal_gear_gun", vec3(0.01f, 0.006f, len), vec3(0.0f, -0.014f, 0.01f + 0.5f * len));
    bx(b, "metal_gear_gun", vec3(0.01f, 0.03f, 0.006f), vec3(0.0f, 0.0f, 0.01f + len));
    bx(b, "metal_gear_gun", vec3(0.006f, 0.022f, 0.006f), vec3(0.0f, -0.002f, 0.01f + 0.45f * len), -0.3f);
}

void front_post(MeshBuilder& b, float z, float h = 0.045f) {
    // A collar around the barrel carries the post, whose foot starts on the bore axis so that no
    // gap shows between them. The default height puts the tip at 0.06 + 0.045 = 0.105.
    tube(b, "metal_gear_gun", 0.016f, z - 0.018f, z + 0.012f, BORE);
    bx(b, "metal_gear_gun", vec3(0.01f, h, 0.014f), vec3(0.0f, BORE + 0.5f * h, z));
}

// A curved magazine hanging from the receiver; the left hand holds it at `at`.
void curved_mag(Piece& p, const vec3& at, const std::string& mat, float w = 0.026f, float scale = 1.0f) {
    // Three short boxes, each tilted further than the one above, stand in for the curve. Their
    // centres are about 0.065 apart and the boxes are 0.07 long, so neighbours overlap and the
    // bend stays closed.
    MeshBuilder& m = p.magazine(at);
    const float pitches[] = {-0.12f, -0.32f, -0.55f};
    const vec3 centres[] = {vec3(0.0f, -0.005f, 0.118f), vec3(0.0f, -0.068f, 0.135f), vec3(0.0f, -0.125f, 0.165f)};
    for (int i = 0; i < 3; ++i) {
        // The scale works from y 0 and z 0.118, the top of the curve, so a smaller magazine still
        // meets the receiver at the same place. At 0.92 the lowest centre moves from (-0.125,
        // 0.165) to (-0.115, 0.161) in y and z. Subtracting `at` then makes it relative to the
        // held point. Width and depth are not scaled.
        vec3 c = vec3(0.0f, centres[i].y * scale, 0.118f + (centres[i].z - 0.118f) * scale) - at;
        bx(m, mat, vec3(w, 0.07f * scale, 0.062f), c, pitches[i]);
    }
}

void straight_mag(Piece& p, const vec3& at, const std::string& mat, const vec3& size, const vec3& top_centre,
                  float pitch = -0.08f) {
    MeshBuilder& m = p.magazine(at);
    // `top_centre` is given in item space and the box hangs half its height below it. For the
    // battle rifle that is 0.02 - 0.06 + 0.06 = 0.02 above the held point, or y -0.04 on the gun.
    // The pitch turns the box around its middle, so a strong tilt also shifts the top a little.
    bx(m, mat, size, top_centre - vec3(0.0f, 0.5f * size.y, 0.0f) - at, pitch);
}

// A telescopic sight: tube, bells, lenses and two rings.
void scope(MeshBuilder& b, float y, float z0, float z1, float r, float bell) {
    // The eyepiece takes the first 0.04 and the front bell the last 0.07, so z1 - z0 must be more
    // than 0.11 for any main tube to remain. The shortest sight here is 0.23 long, which leaves
    // 0.12.
    tube(b, "metal_gear_gun", r, z0 + 0.04f, z1 - 0.07f, y);
    taper(b, "metal_gear_gun", r, bell, z1 - 0.07f, z1 - 0.02f, y);
    tube(b, "metal_gear_gun", bell, z1 - 0.02f, z1, y);
    taper(b, "rubber_gear", r * 1.35f, r, z0, z0 + 0.04f, y);
    tube(b, "glass_gear", bell * 0.85f, z1, z1 + 0.003f, y);
    // Each lens is a thin disc set just beyond the end of the tube, not level with it, so glass
    // and tube never share a face. It is narrower than the rim around it, which stays visible.
    tube(b, "glass_gear", r * 1.15f, z0 - 0.003f, z0, y);
    // The adjustment drum starts 2 mm inside the tube, as its centre is 8 mm above the surface and
    // it is 20 mm tall.
    b.cylinder("metal_gear_gun", 0.008f, 0.02f, 10, place(vec3(0.0f, y + r + 0.008f, 0.5f * (z0 + z1))));
    // The rings are sized to reach from y 0.0835, inside the gun's top, to 1.5 mm inside the tube.
    // For y 0.125 and r 0.016 that is a block 0.027 tall centred at 0.097. y - r has to stay above
    // 0.082, or the height becomes zero or negative.
    float ring_y = 0.5f * (y - r + 0.085f);
    for (float z : {z0 + 0.07f, z1 - 0.1f}) bx(b, "metal_gear_gun", vec3(0.02f, y - r - 0.082f, 0.02f), vec3(0.0f, ring_y, z));
}

void folded_bipod(MeshBuilder& b, float z, float y, float len) {
    bx(b, "metal_gear_gun", vec3(0.05f, 0.016f, 0.03f), vec3(0.0f, y, z));
    // The legs lie folded forward from the hinge at `z`, so they end near z + len: 0.86 on the
    // light machine gun, short of its muzzle at 0.9. Check that sum when changing either number.
    for (float x : {-0.016f, 0.016f}) bx(b, "metal_gear_gun", vec3(0.01f, 0.01f, len), vec3(x, y - 0.012f, z + 0.5f * len), 0.06f);
}

// --- long guns ---------------------------------------------------------------------------

// Rifles of the common pattern: receiver, handguard, barrel, pistol grip and a fixed stock.
struct RifleLook {
    std::string furniture;   // stock, grip and handguard
    std::string receiver = "metal_gear_gun";
    float rec_back = -0.07f, rec_front = 0.27f;
    float guard_len = 0.19f;
    float muzzle = 0.6f;
    // Behind the grip, hence negative. It must stay well behind `rec_back`, since the stock's
    // outline is drawn between the two.
    float butt = -0.45f;
    // Also decides whether the upper handguard, which wraps the gas tube, is built.
    bool gas_tube = true;
};

// Builds everything but the magazine and the marks, which the caller adds afterwards. Most parts
// hang off the measurements in `l`, so a longer receiver pushes handguard and barrel start
// forward. The heights are fixed, as are the pistol grip and trigger, which belong to the origin.
void rifle_body(Piece& p, const RifleLook& l) {
    MeshBuilder& b = p.body;
    float rl = l.rec_front - l.rec_back;
    bx(b, l.receiver, vec3(0.048f, 0.066f, rl), vec3(0.0f, 0.05f, 0.5f * (l.rec_front + l.rec_back)));
    // The top cover is 4 cm shorter than the receiver and moved back by half of that, so the backs
    // stay level and the gap is left at the front. The rear sight block on the next line fills it:
    // with the defaults the cover ends at 0.23 and the block covers 0.215 to 0.265.
    bx(b, l.receiver, vec3(0.043f, 0.018f, rl - 0.04f), vec3(0.0f, 0.09f, 0.5f * (l.rec_front + l.rec_back) - 0.02f));
    bx(b, "metal_gear_gun", vec3(0.034f, 0.022f, 0.05f), vec3(0.0f, 0.094f, l.rec_front - 0.03f));
    tube(b, "metal_gear_gun", 0.011f, l.rec_front, l.muzzle - 0.04f, BORE);
    // Starts 1 cm before the barrel tube ends, so the two overlap and no gap opens whatever
    // `muzzle` is.
    tube(b, "metal_gear_gun", 0.014f, l.muzzle - 0.05f, l.muzzle, BORE);
    // The handguard begins 5 mm ahead of the receiver. With the defaults it runs from 0.275 to
    // 0.465, which is the range a "Grip_L" mark has to fall in to sit on it.
    float g0 = l.rec_front + 0.005f, g1 = g0 + l.guard_len;
    bx(b, l.furniture, vec3(0.054f, 0.048f, l.guard_len), vec3(0.0f, 0.05f, 0.5f * (g0 + g1)));
    if (l.gas_tube) {
        tube(b, "metal_gear_gun", 0.009f, l.rec_front - 0.02f, g1 + 0.08f, 0.088f);
        // Four fifths as long as the lower guard and level with it at the back, since its centre
        // is at 0.4 of the full length. The gas tube shows in front of it.
        bx(b, l.furniture, vec3(0.036f, 0.024f, l.guard_len * 0.8f), vec3(0.0f, 0.09f, g0 + 0.4f * l.guard_len));
    }
    front_post(b, l.muzzle - 0.075f);
    pistol_grip(b, l.furniture);
    trigger(b);
    side(b, l.furniture,
         {{l.rec_back + 0.002f, 0.078f}, {l.rec_back + 0.002f, 0.022f}, {l.butt + 0.02f, -0.09f}, {l.butt, -0.088f},
          {l.butt, 0.045f}, {l.butt + 0.06f, 0.055f}},
         0.04f);
    // Sinks 1 mm into the end of the stock so that the pad and the wood join without a gap.
    bx(b, "rubber_gear", vec3(0.042f, 0.14f, 0.012f), vec3(0.0f, -0.02f, l.butt - 0.005f));
}

// `muzzle` is passed by hand and not read from the piece, so it has to be kept equal to the
// `muzzle` used for the body. On a gun with a telescopic sight `eye_y` must be the sight's own
// height, or the view would not run through the tube.
void rifle_marks(Piece& p, float muzzle, float grip_z, float eye_y = 0.1f) {
    p.mark("Eye", vec3(0.0f, eye_y, -0.12f));
    p.mark("Muzzle", vec3(0.0f, BORE, muzzle));
    p.mark("Grip_L", vec3(0.0f, 0.045f, grip_z));
}

Piece rifle_light() {
    Piece p("Rifle_Light");
    RifleLook l;
    l.furniture = "plastic_gear_black";
    l.muzzle = 0.64f;
    rifle_body(p, l);
    tube(p.body, "metal_gear_gun", 0.013f, 0.56f, 0.64f, BORE);  // the long brake
    // Slimmer and 8 percent smaller than the heavy rifle's magazine. The held point is the same on
    // both, so the left hand goes to the same place.
    curved_mag(p, vec3(0.0f, -0.07f, 0.14f), "plastic_gear_plum", 0.024f, 0.92f);
    rifle_marks(p, 0.64f, 0.36f);
    return p;
}

Piece rifle_heavy() {
    Piece p("Rifle_Heavy");
    RifleLook l;
    l.furniture = "wood_gear";
    l.muzzle = 0.61f;
    rifle_body(p, l);
    curved_mag(p, vec3(0.0f, -0.07f, 0.14f), "metal_gear_gun");
    rifle_marks(p, 0.61f, 0.36f);
    return p;
}

Piece rifle_battle() {
    Piece p("Rifle_Battle");
    RifleLook l;
    l.furniture = "paint_gear_olive";
    l.rec_back = -0.09f;
    l.rec_front = 0.3f;
    l.guard_len = 0.22f;
    l.muzzle = 0.72f;
    l.butt = -0.5f;
    // With the tube gone the carry handle added below has the space over the receiver and barrel
    // to itself.
    l.gas_tube = false;
    rifle_body(p, l);
    MeshBuilder& b = p.body;
    // Carry handle over the receiver, slotted flash hider.
    bx(b, "metal_gear_gun", vec3(0.012f, 0.012f, 0.14f), vec3(0.0f, 0.135f, 0.11f));
    // The posts span y 0.095 to 0.135: the foot is sunk in the receiver's cover, whose top is at
    // 0.099, and the head ends in the middle of the handle bar.
    for (float z : {0.05f, 0.17f}) bx(b, "metal_gear_gun", vec3(0.012f, 0.04f, 0.014f), vec3(0.0f, 0.115f, z));
    tube(b, "plastic_gear_black", 0.015f, 0.66f, 0.72f, BORE, 0.0f, 6);
    straight_mag(p, vec3(0.0f, -0.06f, 0.15f), "metal_gear_gun", vec3(0.03f, 0.12f, 0.07f), vec3(0.0f, 0.02f, 0.15f));
    rifle_marks(p, 0.72f, 0.4f);
    return p;
}

// Built from its own parts and not through rifle_body(), because the buffer tube and the separate
// stock don't fit that pattern. It still uses the shared grip, trigger, sight and mark helpers.
Piece rifle_scoped() {
    Piece p("Rifle_Scoped");
    MeshBuilder& b = p.body;
    const std::string tan = "paint_gear_tan";
    bx(b, tan, vec3(0.05f, 0.07f, 0.36f), vec3(0.0f, 0.05f, 0.1f));
    bx(b, "metal_gear_gun", vec3(0.024f, 0.012f, 0.56f), vec3(0.0f, 0.091f, 0.22f));  // the rail on top
    bx(b, tan, vec3(0.056f, 0.06f, 0.24f), vec3(0.0f, 0.055f, 0.4f));
    tube(b, "metal_gear_gun", 0.011f, 0.52f, 0.6f, BORE);
    tube(b, "plastic_gear_black", 0.014f, 0.6f, 0.65f, BORE, 0.0f, 6);
    scope(b, 0.125f, -0.05f, 0.23f, 0.016f, 0.024f);
    pistol_grip(b, "plastic_gear_black");
    trigger(b);
    // Joins receiver and stock. It starts at the receiver's back face, z -0.08, and runs 7 cm into
    // the stock, which begins at -0.23.
    tube(b, "metal_gear_gun", 0.015f, -0.3f, -0.08f, 0.055f);  // buffer tube
    side(b, tan, {{-0.23f, 0.075f}, {-0.23f, 0.0f}, {-0.36f, -0.06f}, {-0.38f, -0.06f}, {-0.38f, 0.08f}}, 0.044f);
    bx(b, "rubber_gear", vec3(0.046f, 0.145f, 0.012f), vec3(0.0f, 0.01f, -0.385f));
    straight_mag(p, vec3(0.0f, -0.06f, 0.14f), "plastic_gear_black", vec3(0.028f, 0.12f, 0.065f), vec3(0.0f, 0.02f, 0.14f),
                 -0.18f);
    // 0.125 is the same height as the scope() call above, which puts the eye on the sight's axis,
    // 7 cm behind the eyepiece. Change both together.
    rifle_marks(p, 0.65f, 0.4f, 0.125f);
    return p;
}

Piece mg_light() {
    Piece p("Mg_Light");
    MeshBuilder& b = p.body;
    bx(b, "metal_gear_gun", vec3(0.06f, 0.085f, 0.42f), vec3(0.0f, 0.055f, 0.1f));
    bx(b, "metal_gear_gun", vec3(0.056f, 0.02f, 0.3f), vec3(0.0f, 0.107f, 0.07f));  // feed cover
    bx(b, "plastic_gear_black", vec3(0.056f, 0.05f, 0.11f), vec3(0.0f, 0.05f, 0.36f));
    // Drawn from the receiver's front face to the flash hider, whose far end at 0.9 is also the
    // "Muzzle" mark.
    tube(b, "metal_gear_gun", 0.015f, 0.31f, 0.84f, BORE);  // heavy barrel
    tube(b, "metal_gear_gun", 0.019f, 0.84f, 0.9f, BORE, 0.0f, 8);
    tube(b, "metal_gear_gun", 0.01f, 0.31f, 0.62f, 0.03f);  // gas tube below
    // Carry handle above the barrel.
    bx(b, "plastic_gear_black", vec3(0.014f, 0.014f, 0.12f), vec3(0.0f, 0.135f, 0.44f));
    for (float z : {0.39f, 0.49f}) bx(b, "metal_gear_gun", vec3(0.012f, 0.06f, 0.012f), vec3(0.0f, 0.105f, z));
    front_post(b, 0.8f, 0.05f);
    folded_bipod(b, 0.6f, 0.035f, 0.26f);
    pistol_grip(b, "plastic_gear_black");
    trigger(b);
    side(b, "plastic_gear_black",
         {{-0.105f, 0.09f}, {-0.105f, 0.03f}, {-0.48f, -0.06f}, {-0.5f, -0.06f}, {-0.5f, 0.075f}, {-0.42f, 0.085f}}, 0.045f);
    // The box of belted rounds on the left of the receiver.
    MeshBuilder& m = p.magazine(vec3(0.045f, -0.03f, 0.12f));
    bx(m, "canvas_gear_olive", vec3(0.09f, 0.11f, 0.13f), vec3(0.0f, -0.02f, 0.0f));
    // The visible rounds belong to the magazine mesh, so they leave with the box. In item space
    // they sit at x 0.005 and y 0.005 to 0.035, bridging the gap between the top of the box at
    // 0.005 and the receiver's underside at 0.0125.
    bx(m, "metal_gear_brass", vec3(0.02f, 0.03f, 0.06f), vec3(-0.04f, 0.05f, 0.0f));
    // Marked by hand because rifle_marks() fixes the eye at z -0.12, and here it is 3 cm further
    // back.
    p.mark("Eye", vec3(0.0f, 0.125f, -0.15f));
    p.mark("Muzzle", vec3(0.0f, BORE, 0.9f));
    p.mark("Grip_L", vec3(0.0f, 0.045f, 0.36f));
    return p;
}

Piece sniper_dmr() {
    Piece p("Sniper_Dmr");
    MeshBuilder& b = p.body;
    bx(b, "metal_gear_gun", vec3(0.046f, 0.064f, 0.34f), vec3(0.0f, 0.05f, 0.09f));
    bx(b, "wood_gear", vec3(0.05f, 0.05f, 0.24f), vec3(0.0f, 0.05f, 0.38f));
    bx(b, "wood_gear", vec3(0.036f, 0.022f, 0.2f), vec3(0.0f, 0.088f, 0.37f));
    tube(b, "metal_gear_gun", 0.0095f, 0.26f, 0.88f, BORE);
    tube(b, "metal_gear_gun", 0.012f, 0.86f, 0.94f, BORE, 0.0f, 8);
    front_post(b, 0.83f);
    scope(b, 0.13f, -0.05f, 0.18f, 0.015f, 0.022f);
    trigger(b);
    // Skeleton stock: comb bar, lower bar, butt and the thumb-hole grip.
    bx(b, "wood_gear", vec3(0.038f, 0.03f, 0.4f), vec3(0.0f, 0.062f, -0.27f), -0.04f);
    // Together with the comb bar above and the butt block behind, this leaves the middle of the
    // stock open. The grip block reaches down to this bar and closes the front of the opening, so
    // moving one of the four can break the frame.
    bx(b, "wood_gear", vec3(0.034f, 0.024f, 0.36f), vec3(0.0f, -0.078f, -0.27f), 0.02f);
    bx(b, "wood_gear", vec3(0.04f, 0.17f, 0.045f), vec3(0.0f, -0.005f, -0.455f));
    bx(b, "wood_gear", vec3(0.034f, 0.11f, 0.04f), vec3(0.0f, -0.03f, -0.05f), 0.25f);
    bx(b, "leather_gear", vec3(0.044f, 0.022f, 0.13f), vec3(0.0f, 0.085f, -0.27f));
    bx(b, "rubber_gear", vec3(0.042f, 0.175f, 0.012f), vec3(0.0f, -0.005f, -0.482f));
    straight_mag(p, vec3(0.0f, -0.03f, 0.13f), "metal_gear_gun", vec3(0.026f, 0.1f, 0.06f), vec3(0.0f, 0.02f, 0.13f));
    rifle_marks(p, 0.94f, 0.38f, 0.13f);
    return p;
}

Piece sniper_bolt() {
    Piece p("Sniper_Bolt");
    MeshBuilder& b = p.body;
    // One-piece stock from the butt to the fore-end, with its own grip.
    side(b, "paint_gear_green",
         {{0.56f, 0.05f}, {0.53f, 0.012f}, {0.1f, 0.0f}, {0.06f, -0.02f}, {0.03f, -0.11f}, {-0.035f, -0.11f},
          {-0.05f, -0.025f}, {-0.1f, -0.025f}, {-0.46f, -0.08f}, {-0.48f, -0.08f}, {-0.48f, 0.075f}, {-0.4f, 0.092f},
          {-0.13f, 0.078f}, {-0.1f, 0.052f}, {0.2f, 0.052f}},
         0.052f);
    tube(b, "metal_gear_gun", 0.019f, -0.11f, 0.21f, BORE);
    bx(b, "metal_gear_gun", vec3(0.06f, 0.01f, 0.012f), vec3(-0.04f, BORE, -0.06f));  // bolt handle, right side
    // The knob sits on the outer end of the handle, which ends at x -0.07. With the item facing +Z
    // and Y up, the right side is -X.
    b.sphere("metal_gear_gun", 0.011f, 10, 6, place(vec3(-0.072f, BORE - 0.008f, -0.06f)));
    tube(b, "metal_gear_gun", 0.013f, 0.21f, 0.92f, BORE);
    tube(b, "metal_gear_gun", 0.017f, 0.88f, 0.95f, BORE, 0.0f, 8);
    scope(b, 0.13f, -0.08f, 0.25f, 0.017f, 0.028f);
    // The side drum of the sight, at the sight's own height of 0.13. It reaches from x -0.034 to
    // -0.014 and so enters the tube, whose radius is 0.017.
    b.cylinder("metal_gear_gun", 0.008f, 0.02f, 10, place(vec3(-0.024f, 0.13f, 0.08f), along_x()));
    trigger(b, 0.06f);
    bx(b, "rubber_gear", vec3(0.054f, 0.16f, 0.014f), vec3(0.0f, 0.0f, -0.486f));
    // A short magazine, y -0.018 to 0.022 on the gun, narrower than the stock and mostly sunk in
    // it. The zero pitch replaces the helper's slight default tilt.
    straight_mag(p, vec3(0.0f, 0.005f, 0.06f), "metal_gear_gun", vec3(0.032f, 0.04f, 0.075f), vec3(0.0f, 0.022f, 0.06f), 0.0f);
    rifle_marks(p, 0.95f, 0.4f, 0.13f);
    return p;
}

Piece sniper_heavy() {
    Piece p("Sniper_Heavy");
    MeshBuilder& b = p.body;
    bx(b, "metal_gear_gun", vec3(0.072f, 0.11f, 0.56f), vec3(0.0f, 0.045f, 0.16f));
    bx(b, "metal_gear_gun", vec3(0.03f, 0.014f, 0.46f), vec3(0.0f, 0.107f, 0.14f));
    tube(b, "metal_gear_gun", 0.018f, 0.44f, 1.06f, BORE);
    // The big two-port muzzle brake.
    bx(b, "metal_gear_gun", vec3(0.075f, 0.05f, 0.1f), vec3(0.0f, BORE, 1.1f));
    // The ports are dark slabs 3 mm wider than the brake, so they show 1.5 mm on either side as
    // slots without any hole being cut.
    for (float z : {1.08f, 1.12f}) bx(b, "plastic_gear_black", vec3(0.078f, 0.034f, 0.014f), vec3(0.0f, BORE, z));
    scope(b, 0.16f, -0.02f, 0.34f, 0.02f, 0.032f);
    bx(b, "plastic_gear_black", vec3(0.016f, 0.016f, 0.14f), vec3(0.0f, 0.2f, 0.5f));  // carry handle
    for (float z : {0.45f, 0.55f}) bx(b, "metal_gear_gun", vec3(0.014f, 0.09f, 0.014f), vec3(0.0f, 0.15f, z));
    folded_bipod(b, 0.5f, 0.0f, 0.4f);
    pistol_grip(b, "plastic_gear_black", 0.11f);
    trigger(b);
    bx(b, "metal_gear_gun", vec3(0.06f, 0.13f, 0.24f), vec3(0.0f, 0.025f, -0.24f));
    bx(b, "rubber_gear", vec3(0.066f, 0.15f, 0.03f), vec3(0.0f, 0.02f, -0.375f));
    bx(b, "plastic_gear_black", vec3(0.05f, 0.02f, 0.1f), vec3(0.0f, 0.1f, -0.25f));  // cheek rest
    straight_mag(p, vec3(0.0f, -0.06f, 0.2f), "metal_gear_gun", vec3(0.04f, 0.1f, 0.09f), vec3(0.0f, 0.0f, 0.2f), 0.0f);
    p.mark("Eye", vec3(0.0f, 0.16f, -0.22f));
    p.mark("Muzzle", vec3(0.0f, BORE, 1.15f));
    p.mark("Grip_L", vec3(0.0f, -0.01f, 0.36f));
    return p;
}

Piece smg_stock() {
    Piece p("Smg_Stock");
    MeshBuilder& b = p.body;
    tube(b, "metal_gear_gun", 0.024f, -0.07f, 0.25f, BORE);
    bx(b, "metal_gear_gun", vec3(0.046f, 0.03f, 0.32f), vec3(0.0f, 0.04f, 0.09f));
    tube(b, "metal_gear_gun", 0.011f, 0.12f, 0.32f, 0.088f);  // cocking tube
    bx(b, "plastic_gear_black", vec3(0.056f, 0.05f, 0.14f), vec3(0.0f, 0.045f, 0.24f));
    tube(b, "metal_gear_gun", 0.01f, 0.3f, 0.37f, BORE);
    // Two thin ears guard the front sight, and the post on the next line stands between them,
    // slightly lower.
    for (float x : {-0.014f, 0.014f}) bx(b, "metal_gear_gun", vec3(0.005f, 0.04f, 0.014f), vec3(x, 0.1f, 0.3f));
    bx(b, "metal_gear_gun", vec3(0.005f, 0.035f, 0.014f), vec3(0.0f, 0.098f, 0.3f));
    b.cylinder("metal_gear_gun", 0.014f, 0.03f, 12, place(vec3(0.0f, 0.094f, -0.04f), along_x()));  // drum sight
    pistol_grip(b, "plastic_gear_black", 0.095f);
    trigger(b, 0.07f);
    side(b, "plastic_gear_black", {{-0.07f, 0.082f}, {-0.07f, 0.03f}, {-0.32f, -0.04f}, {-0.34f, -0.04f}, {-0.34f, 0.075f}},
         0.04f);
    bx(b, "rubber_gear", vec3(0.042f, 0.12f, 0.01f), vec3(0.0f, 0.018f, -0.344f));
    curved_mag(p, vec3(0.0f, -0.05f, 0.115f), "metal_gear_gun", 0.02f, 0.95f);
    p.mark("Eye", vec3(0.0f, 0.11f, -0.1f));
    p.mark("Muzzle", vec3(0.0f, BORE, 0.37f));
    p.mark("Grip_L", vec3(0.0f, 0.04f, 0.24f));
    return p;
}

Piece smg_compact() {
    Piece p("Smg_Compact");
    MeshBuilder& b = p.body;
    bx(b, "metal_gear_gun", vec3(0.052f, 0.07f, 0.27f), vec3(0.0f, 0.055f, 0.055f));
    bx(b, "metal_gear_gun", vec3(0.014f, 0.014f, 0.022f), vec3(0.0f, 0.097f, 0.13f));  // cocking knob
    tube(b, "metal_gear_gun", 0.017f, 0.19f, 0.205f, BORE);
    tube(b, "metal_gear_gun", 0.01f, 0.19f, 0.235f, BORE);
    bx(b, "metal_gear_gun", vec3(0.01f, 0.03f, 0.012f), vec3(0.0f, 0.1f, 0.17f));
    bx(b, "metal_gear_gun", vec3(0.03f, 0.026f, 0.012f), vec3(0.0f, 0.098f, -0.06f));
    bx(b, "plastic_gear_black", vec3(0.034f, 0.11f, 0.05f), vec3(0.0f, -0.04f, 0.005f), 0.1f);
    trigger(b, 0.08f);
    // The stock folded under the receiver, its butt plate at the back.
    for (float x : {-0.022f, 0.022f}) bx(b, "metal_gear_gun", vec3(0.006f, 0.012f, 0.2f), vec3(x, 0.014f, 0.07f));
    bx(b, "metal_gear_gun", vec3(0.05f, 0.06f, 0.01f), vec3(0.0f, 0.045f, -0.085f));
    MeshBuilder& m = p.magazine(vec3(0.0f, -0.12f, 0.0f));
    // This magazine goes into the grip. In item space it spans y -0.19 to -0.09, overlapping the
    // grip's foot at -0.095 by 5 mm, and it has the same 0.1 pitch so that it continues the grip's
    // line. Change the two pitches together.
    bx(m, "metal_gear_gun", vec3(0.026f, 0.1f, 0.034f), vec3(0.0f, -0.02f, 0.01f), 0.1f);
    bx(m, "metal_gear_gun", vec3(0.03f, 0.01f, 0.04f), vec3(0.0f, -0.07f, 0.005f), 0.1f);
    p.mark("Eye", vec3(0.0f, 0.11f, -0.07f));
    p.mark("Muzzle", vec3(0.0f, BORE, 0.235f));
    p.mark("Grip_L", vec3(0.0f, 0.03f, 0.14f));
    return p;
}

Piece pistol() {
    Piece p("Pistol");
    MeshBuilder& b = p.body;
    bx(b, "metal_gear_gun", vec3(0.03f, 0.034f, 0.19f), vec3(0.0f, 0.048f, 0.065f));
    for (int i = 0; i < 5; ++i)
        bx(b, "plastic_gear_black", vec3(0.031f, 0.02f, 0.003f), vec3(0.0f, 0.05f, -0.02f + 0.008f * float(i)));
    bx(b, "plastic_gear_black", vec3(0.028f, 0.02f, 0.15f), vec3(0.0f, 0.022f, 0.06f));
    // The barrel lies in the middle of the slide, at y 0.048, and not at the usual bore height.
    // The "Muzzle" mark below subtracts the same 12 mm.
    tube(b, "metal_gear_gun", 0.007f, 0.15f, 0.163f, BORE - 0.012f);
    bx(b, "metal_gear_gun", vec3(0.005f, 0.008f, 0.006f), vec3(0.0f, 0.069f, 0.15f));
    bx(b, "metal_gear_gun", vec3(0.022f, 0.008f, 0.008f), vec3(0.0f, 0.069f, -0.02f));
    bx(b, "plastic_gear_black", vec3(0.03f, 0.1f, 0.044f), vec3(0.0f, -0.03f, -0.006f), 0.3f);
    trigger(b, 0.06f);
    MeshBuilder& m = p.magazine(vec3(0.0f, -0.075f, -0.02f));
    // The magazine mesh is just the base plate under the grip, tilted like the grip. That plate is
    // all that a hand taking the "Mag" node would carry.
    bx(m, "metal_gear_gun", vec3(0.032f, 0.012f, 0.048f), vec3(0.0f, -0.006f, 0.0f), 0.3f);
    // Level with the tops of both sights, 0.069 + 0.004 = 0.073. The pistol gets no "Grip_L" mark,
    // so code that looks for that child must cope without it.
    p.mark("Eye", vec3(0.0f, 0.073f, -0.15f));
    p.mark("Muzzle", vec3(0.0f, BORE - 0.012f, 0.163f));
    return p;
}

// No marks and no magazine, so the node has no children. The handle is centred on the origin and
// the blade runs forward from z 0.07 to its point at 0.25.
Piece knife() {
    Piece p("Knife");
    MeshBuilder& b = p.body;
    b.capsule("rubber_gear", 0.014f, 0.13f, 12, place(vec3(0.0f, 0.0f, 0.0f), along_z()));
    bx(b, "metal_gear_steel", vec3(0.012f, 0.05f, 0.008f), vec3(0.0f, -0.004f, 0.068f));
    b.sphere("metal_gear_steel", 0.012f, 10, 6, place(vec3(0.0f, 0.0f, -0.07f)));
    side(b, "metal_gear_steel", {{0.07f, -0.015f}, {0.2f, -0.013f}, {0.25f, 0.004f}, {0.21f, 0.012f}, {0.07f, 0.014f}},
         0.004f);
    return p;
}

// --- launchers and their rounds ------------------------------------------------------------

// The rocket's head: neck, swell, ogive and fuse tip, from z0 forward.
void warhead(MeshBuilder& b, float z0, float y) {
    // Shared by the loaded launcher and the loose rocket, so that both show the same head. It
    // takes up 0.36 from `z0`: on the launcher it starts at the tube's front end, 0.42, and its
    // tip is at 0.78.
    tube(b, "paint_gear_olive", 0.02f, z0, z0 + 0.06f, y);
    taper(b, "paint_gear_olive", 0.026f, 0.042f, z0 + 0.06f, z0 + 0.12f, y);
    tube(b, "paint_gear_olive", 0.042f, z0 + 0.12f, z0 + 0.18f, y, 0.0f, 16);
    taper(b, "paint_gear_olive", 0.042f, 0.01f, z0 + 0.18f, z0 + 0.32f, y, 0.0f, 16);
    tube(b, "metal_gear_gun", 0.008f, z0 + 0.32f, z0 + 0.36f, y);
}

Piece launcher() {
    Piece p("Launcher");
    MeshBuilder& b = p.body;
    const float y = 0.075f;
    tube(b, "metal_gear_gun", 0.02f, -0.55f, 0.42f, y);
    // The top of this shield is at 0.075 + 0.027 = 0.102, the height that models_fp_arms.cpp
    // passes for the "tube_top_L" grip. Changing `y` or this radius means changing that number
    // too, or the hand will float or sink in.
    tube(b, "wood_gear", 0.027f, -0.12f, 0.2f, y);  // heat shield
    taper(b, "metal_gear_gun", 0.046f, 0.022f, -0.68f, -0.55f, y);  // flared nozzle
    warhead(b, 0.42f, y);
    pistol_grip(b, "wood_gear", 0.09f);
    bx(b, "metal_gear_gun", vec3(0.02f, 0.05f, 0.03f), vec3(0.0f, 0.04f, 0.0f));
    trigger(b, 0.06f);
    bx(b, "wood_gear", vec3(0.03f, 0.09f, 0.04f), vec3(0.0f, 0.0f, 0.16f), 0.2f);  // front grip
    // Optical sight on the left.
    bx(b, "metal_gear_gun", vec3(0.02f, 0.045f, 0.09f), vec3(0.04f, 0.11f, 0.02f));
    // The last two arguments are y and then x. Left is +X, and the "Eye" mark below has the same
    // 0.04 and 0.12, so it looks straight into this eyepiece.
    tube(b, "rubber_gear", 0.012f, -0.05f, -0.025f, 0.12f, 0.04f);
    for (float z : {-0.06f, 0.32f}) bx(b, "metal_gear_gun", vec3(0.01f, 0.03f, 0.01f), vec3(0.0f, y + 0.035f, z));
    p.mark("Eye", vec3(0.04f, 0.12f, -0.12f));
    p.mark("Muzzle", vec3(0.0f, y, 0.44f));
    p.mark("Grip_L", vec3(0.0f, 0.0f, 0.16f));
    return p;
}

Piece launcher_guided() {
    Piece p("Launcher_Guided");
    MeshBuilder& b = p.body;
    const float y = 0.11f;
    tube(b, "paint_gear_olive", 0.07f, -0.56f, 0.56f, y, 0.0f, 20);
    // Each ring is 8 cm long and reaches 4 cm past the tube's end, so the weapon as a whole spans
    // -0.6 to 0.6. The "Muzzle" mark is at the outer face.
    for (float z : {-0.6f, 0.52f}) tube(b, "rubber_gear", 0.078f, z, z + 0.08f, y, 0.0f, 20);
    // Its top, 0.11 + 0.074 = 0.184, is the height used for "tube_top_guided_L" in
    // models_fp_arms.cpp, so the two have to be kept in step.
    tube(b, "canvas_gear_olive", 0.074f, -0.3f, -0.12f, y, 0.0f, 20);  // shoulder pad
    // The sight unit on the left: body, eyepiece, lens, handles.
    bx(b, "paint_gear_green", vec3(0.13f, 0.11f, 0.18f), vec3(0.13f, 0.13f, -0.05f));
    // The eyepiece starts at the sight unit's back face, z -0.14, and widens towards the eye,
    // which is marked 2 cm behind it on the same axis.
    taper(b, "rubber_gear", 0.03f, 0.024f, -0.18f, -0.14f, 0.14f, 0.13f);
    tube(b, "glass_gear", 0.03f, 0.04f, 0.045f, 0.14f, 0.13f);
    bx(b, "plastic_gear_black", vec3(0.08f, 0.03f, 0.03f), vec3(0.13f, 0.2f, -0.05f));
    bx(b, "plastic_gear_black", vec3(0.03f, 0.1f, 0.04f), vec3(0.0f, 0.0f, 0.0f), 0.2f);
    bx(b, "plastic_gear_black", vec3(0.03f, 0.08f, 0.04f), vec3(0.0f, 0.01f, 0.25f), 0.2f);
    trigger(b, 0.05f);
    p.mark("Eye", vec3(0.13f, 0.14f, -0.2f));
    p.mark("Muzzle", vec3(0.0f, y, 0.6f));
    p.mark("Grip_L", vec3(0.0f, 0.02f, 0.25f));
    return p;
}

// The missile: body, seeker dome, mid and tail fins (larger when flying).
void missile_body(MeshBuilder& b, float y, float fin) {
    tube(b, "paint_gear_olive", 0.063f, -0.5f, 0.38f, y, 0.0f, 18);
    taper(b, "paint_gear_olive", 0.063f, 0.04f, 0.38f, 0.46f, y, 0.0f, 18);
    b.sphere("glass_gear", 0.04f, 14, 8, place(vec3(0.0f, y, 0.46f)));
    tube(b, "plastic_gear_black", 0.064f, -0.52f, -0.46f, y, 0.0f, 18);
    for (int i = 0; i < 4; ++i) {
        // The four fins stand at 45, 135, 225 and 315 degrees, forming an X. The rotation is used
        // twice below: it swings the offset around the axis and turns the box itself, so each fin
        // points straight outwards from the centre line.
        quat r = glm::angleAxis(PI * 0.25f + PI * 0.5f * float(i), vec3(0, 0, 1));
        b.box("paint_gear_olive", vec3(0.004f, 0.063f + fin, 0.12f), place(vec3(0.0f, y, 0.05f) + r * vec3(0, 0.5f * (0.063f + fin), 0), r));
        b.box("paint_gear_olive", vec3(0.004f, 0.063f + fin * 0.8f, 0.08f),
              place(vec3(0.0f, y, -0.44f) + r * vec3(0, 0.5f * (0.063f + fin * 0.8f), 0), r));
    }
}

Piece ammo_missile() {
    Piece p("Ammo_Missile");
    // The axis is raised by 0.065, just over the largest radius of 0.064, so the missile lies on
    // the ground plane with its origin underneath.
    missile_body(p.body, 0.065f, 0.0f);
    return p;
}

Piece guided_missile() {
    Piece p("Guided_Missile");
    // Here the axis passes through the origin, so turning the node turns the missile around its
    // own centre line.
    missile_body(p.body, 0.0f, 0.06f);
    return p;
}

Piece ammo_rocket() {
    Piece p("Ammo_Rocket");
    MeshBuilder& b = p.body;
    // One millimetre more than the head's radius of 0.042, which makes the rocket rest on y 0. The
    // tail fins reach 0.04 from the axis and stay above the ground as well.
    const float y = 0.043f;
    warhead(b, 0.0f, y);
    tube(b, "metal_gear_gun", 0.02f, -0.45f, 0.0f, y);  // booster
    tube(b, "paint_gear_olive", 0.021f, -0.2f, -0.12f, y);
    tube(b, "metal_gear_gun", 0.012f, -0.55f, -0.45f, y);
    for (int i = 0; i < 4; ++i) {
        quat r = glm::angleAxis(PI * 0.5f * float(i), vec3(0, 0, 1));
        b.box("metal_gear_gun", vec3(0.003f, 0.04f, 0.07f), place(vec3(0.0f, y, -0.5f) + r * vec3(0, 0.02f, 0), r));
    }
    return p;
}

// --- grenades ------------------------------------------------------------------------------

// Fuse, spoon and pull ring on top of a body whose top is at `top`.
void fuse(MeshBuilder& b, float top) {
    // The cylinder's foot is exactly at `top`, so the caller must pass the real height of its
    // body: 0.12 for the smoke grenade, 0.11 for the flash one.
    b.cylinder("metal_gear_steel", 0.009f, 0.02f, 10, place(vec3(0.0f, top + 0.01f, 0.0f)));
    bx(b, "metal_gear_steel", vec3(0.014f, 0.006f, 0.03f), vec3(0.0f, top + 0.022f, -0.012f));
    // The spoon scales with the body and covers the upper 70 percent of it: for a height of 0.12
    // it runs from 0.036 to 0.12. Its distance from the axis is fixed at 0.03, which suits bodies
    // of about that radius.
    bx(b, "metal_gear_steel", vec3(0.014f, top * 0.7f, 0.005f), vec3(0.0f, top * 0.65f, -0.03f), -0.12f);
    b.lathe("metal_gear_steel", {{0.009f, -0.0015f}, {0.014f, -0.0015f}, {0.014f, 0.0015f}, {0.009f, 0.0015f}}, 12,
            place(vec3(0.02f, top + 0.012f, 0.0f), euler(0.0f, 0.0f, PI * 0.5f)));
}

Piece grenade_frag() {
    Piece p("Grenade_Frag");
    MeshBuilder& b = p.body;
    // Stretched to 1.18 in height, the ball has a half height of about 0.038, the same as its
    // centre's y, so it stands on the origin and its top meets the fuse at about 0.075.
    b.sphere("paint_gear_olive", 0.032f, 14, 9, place(vec3(0.0f, 0.038f, 0.0f), quat(1, 0, 0, 0), vec3(1.0f, 1.18f, 1.0f)));
    // Segment ridges of the body.
    for (int i = 0; i < 3; ++i)
        b.cylinder("paint_gear_olive", 0.0325f - 0.004f * float(i == 1 ? 0 : 1), 0.004f, 14,
                   place(vec3(0.0f, 0.024f + 0.014f * float(i), 0.0f)));
    fuse(b, 0.075f);
    return p;
}

Piece grenade_smoke() {
    Piece p("Grenade_Smoke");
    MeshBuilder& b = p.body;
    b.cylinder("paint_gear_grey", 0.03f, 0.12f, 16, place(vec3(0.0f, 0.06f, 0.0f)));
    b.cylinder("paint_gear_white", 0.0305f, 0.018f, 16, place(vec3(0.0f, 0.095f, 0.0f)));
    b.cylinder("paint_gear_white", 0.031f, 0.008f, 16, place(vec3(0.0f, 0.03f, 0.0f)));
    fuse(b, 0.12f);
    return p;
}

Piece grenade_flash() {
    Piece p("Grenade_Flash");
    MeshBuilder& b = p.body;
    b.cylinder("metal_gear_steel", 0.027f, 0.11f, 16, place(vec3(0.0f, 0.055f, 0.0f)));
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 6; ++i) {
            // Six dots per row, 60 degrees apart. Each row is turned by a further 0.5 radians,
            // about half a step, so the dots are staggered. The first dot of the second row has a
            // = 0.5 and lands at x 0.012, z 0.022.
            float a = PI / 3.0f * float(i) + 0.5f * float(row);
            bx(b, "plastic_gear_black", vec3(0.01f, 0.014f, 0.006f),
               vec3(0.025f * std::sin(a), 0.028f + 0.027f * float(row), 0.025f * std::cos(a)));
        }
    b.cylinder("plastic_gear_black", 0.0275f, 0.01f, 16, place(vec3(0.0f, 0.005f, 0.0f)));
    fuse(b, 0.11f);
    return p;
}

// --- ammunition, medical gear and kit ---------------------------------------------------------

// An open box with a block of cartridges standing in it.
Piece cartridges(const std::string& node, const std::string& box_mat, const vec3& box, int nx, int nz, float r, float len) {
    Piece p(node);
    MeshBuilder& b = p.body;
    bx(b, box_mat, box, vec3(0.0f, 0.5f * box.y, 0.0f));
    // Each round gets one cell of the box's top face and stands in the middle of it. The 5 by 3
    // box of 0.1 by 0.06 has cells 0.02 wide, with the first round at x -0.04, z -0.02. The cells
    // must stay wider than 2 * r or the rounds run into each other.
    float dx = box.x / float(nx), dz = box.z / float(nz);
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k) {
            // The box is a solid block, and the height sinks the lower 0.3 * len of each case into
            // it so that the rounds seem to stand inside. The box must be taller than that, or the
            // cases would come out underneath.
            vec3 c(-0.5f * box.x + dx * (float(i) + 0.5f), box.y + 0.4f * len - 0.35f * len, -0.5f * box.z + dz * (float(k) + 0.5f));
            b.cylinder("metal_gear_brass", r, 0.7f * len, 10, place(c));
            // The bullet begins 0.025 * len below the case's mouth, so the two overlap, and it
            // narrows upwards to a quarter of `r`.
            b.frustum("metal_gear_copper", r * 0.9f, r * 0.25f, 0.35f * len, 10, place(c + vec3(0.0f, 0.5f * len, 0.0f)));
        }
    return p;
}

Piece ammo_127() {
    Piece p("Ammo_127");
    MeshBuilder& b = p.body;
    bx(b, "paint_gear_olive", vec3(0.1f, 0.17f, 0.27f), vec3(0.0f, 0.085f, 0.0f));
    bx(b, "paint_gear_olive", vec3(0.106f, 0.02f, 0.276f), vec3(0.0f, 0.165f, 0.0f));  // lid
    bx(b, "paint_gear_yellow", vec3(0.102f, 0.03f, 0.12f), vec3(0.0f, 0.11f, 0.0f));
    bx(b, "metal_gear_gun", vec3(0.02f, 0.012f, 0.12f), vec3(0.0f, 0.19f, 0.0f));  // handle
    for (float z : {-0.06f, 0.06f}) bx(b, "metal_gear_gun", vec3(0.02f, 0.02f, 0.01f), vec3(0.0f, 0.18f, z));
    // A short belt of big rounds lying on the lid.
    for (int i = 0; i < 5; ++i) {
        vec3 c(0.0f, 0.185f, -0.09f + 0.045f * float(i));
        b.cylinder("metal_gear_brass", 0.0105f, 0.1f, 10, place(c + vec3(0.02f, 0.0f, 0.0f), along_x()));
        // The roll turns the narrow end to -X, where the bullet points. It spans x -0.07 to -0.03
        // and the case -0.03 to 0.07, so the two meet and the round as a whole is centred on the
        // can.
        b.frustum("metal_gear_copper", 0.009f, 0.002f, 0.04f, 10, place(c + vec3(-0.05f, 0.0f, 0.0f), euler(0.0f, 0.0f, PI * 0.5f)));
    }
    return p;
}

Piece bandage() {
    Piece p("Bandage");
    MeshBuilder& b = p.body;
    b.cylinder("canvas_gear_white", 0.035f, 0.07f, 18, place(vec3(0.0f, 0.035f, 0.0f), along_x()));
    // The core is 2 mm longer than the roll and shows 1 mm at either end. The red band on the next
    // line is 0.5 mm larger in radius for the same reason.
    b.cylinder("paint_gear_white", 0.012f, 0.072f, 12, place(vec3(0.0f, 0.035f, 0.0f), along_x()));
    b.cylinder("paint_gear_red", 0.0355f, 0.01f, 18, place(vec3(0.0f, 0.035f, 0.0f), along_x()));
    bx(b, "canvas_gear_white", vec3(0.066f, 0.003f, 0.07f), vec3(0.0f, 0.0015f, 0.05f));
    return p;
}

// A white or red cross lying on a face at height y (top) across x and z.
void cross_top(MeshBuilder& b, const std::string& mat, float y, float s) {
    // `y` must be the exact height of the box's top, since the bars are raised by half their own
    // thickness to lie on it. cross_front() does the same along Z and needs the front face, which
    // is half the box's depth.
    bx(b, mat, vec3(s, 0.004f, s * 0.3f), vec3(0.0f, y + 0.002f, 0.0f));
    bx(b, mat, vec3(s * 0.3f, 0.004f, s), vec3(0.0f, y + 0.002f, 0.0f));
}
void cross_front(MeshBuilder& b, const std::string& mat, float y, float z, float s) {
    bx(b, mat, vec3(s, s * 0.3f, 0.004f), vec3(0.0f, y, z + 0.002f));
    bx(b, mat, vec3(s * 0.3f, s, 0.004f), vec3(0.0f, y, z + 0.002f));
}

Piece medkit_small() {
    Piece p("Medkit_Small");
    MeshBuilder& b = p.body;
    b.bevel_box("canvas_gear_red", vec3(0.14f, 0.07f, 0.1f), 0.012f, place(vec3(0.0f, 0.035f, 0.0f)));
    cross_top(b, "paint_gear_white", 0.07f, 0.06f);
    cross_front(b, "paint_gear_white", 0.035f, 0.05f, 0.04f);
    // Slightly larger than the bag in height and depth, so that it wraps visibly around it. It
    // begins at x 0.035, clear of the cross on top, which ends at 0.03.
    bx(b, "canvas_gear_olive", vec3(0.03f, 0.072f, 0.104f), vec3(0.05f, 0.035f, 0.0f));  // strap
    return p;
}

Piece medkit_large() {
    Piece p("Medkit_Large");
    MeshBuilder& b = p.body;
    b.bevel_box("paint_gear_white", vec3(0.36f, 0.14f, 0.26f), 0.02f, place(vec3(0.0f, 0.07f, 0.0f)));
    bx(b, "paint_gear_red", vec3(0.362f, 0.014f, 0.262f), vec3(0.0f, 0.1f, 0.0f));  // lid seam band
    cross_top(b, "paint_gear_red", 0.14f, 0.13f);
    cross_front(b, "paint_gear_red", 0.06f, 0.13f, 0.07f);
    bx(b, "plastic_gear_black", vec3(0.12f, 0.016f, 0.025f), vec3(0.0f, 0.165f, 0.0f));
    for (float x : {-0.05f, 0.05f}) bx(b, "plastic_gear_black", vec3(0.015f, 0.03f, 0.02f), vec3(x, 0.15f, 0.0f));
    return p;
}

Piece defibrillator() {
    Piece p("Defibrillator");
    MeshBuilder& b = p.body;
    b.bevel_box("plastic_gear_yellow", vec3(0.28f, 0.1f, 0.24f), 0.015f, place(vec3(0.0f, 0.05f, 0.0f)));
    bx(b, "plastic_gear_black", vec3(0.1f, 0.004f, 0.07f), vec3(0.06f, 0.102f, 0.06f));
    // The display stands 2 mm above its black frame. At equal heights the two faces would coincide
    // and flicker when drawn.
    bx(b, "emit_gear_screen", vec3(0.08f, 0.004f, 0.05f), vec3(0.06f, 0.104f, 0.06f));
    b.cylinder("paint_gear_red", 0.014f, 0.008f, 14, place(vec3(-0.05f, 0.104f, 0.07f)));
    // Two paddles resting on top, their cables running into the case.
    for (float x : {-0.07f, 0.07f}) {
        bx(b, "plastic_gear_black", vec3(0.07f, 0.03f, 0.09f), vec3(x, 0.118f, -0.05f));
        bx(b, "metal_gear_steel", vec3(0.068f, 0.004f, 0.088f), vec3(x, 0.102f, -0.05f));
        bx(b, "plastic_gear_black", vec3(0.02f, 0.03f, 0.05f), vec3(x, 0.145f, -0.05f));
        b.cylinder("rubber_gear", 0.005f, 0.1f, 8, place(vec3(x * 1.4f, 0.09f, -0.1f), euler(0.9f, 0.0f)));
    }
    return p;
}

Piece vest_light() {
    Piece p("Vest_Light");
    MeshBuilder& b = p.body;
    const std::string c = "canvas_gear_olive";
    // Worn upright: the chest faces +Z, the bottom edge on the origin. Front and back panels
    // with the neck cut out and the shoulder straps rising from them.
    const std::vector<vec2> panel = {{-0.17f, 0.0f},  {0.17f, 0.0f},   {0.17f, 0.3f},   {0.11f, 0.47f}, {0.06f, 0.47f},
                                     {0.05f, 0.38f},  {0.0f, 0.35f},   {-0.05f, 0.38f}, {-0.06f, 0.47f}, {-0.11f, 0.47f},
                                     {-0.17f, 0.3f}};
    b.extrusion(c, panel, 0.04f, place(vec3(0.0f, 0.0f, 0.12f)));
    b.extrusion(c, panel, 0.04f, place(vec3(0.0f, 0.0f, -0.12f)));
    // These bars bridge the front and back panels over the shoulders. Their x of 0.085 is the
    // middle of the panel's raised strips, which run from 0.06 to 0.11, so a change to the outline
    // has to be repeated here.
    for (float x : {-0.085f, 0.085f}) bx(b, c, vec3(0.05f, 0.025f, 0.28f), vec3(x, 0.46f, 0.0f));
    for (float x : {-0.18f, 0.18f}) bx(b, c, vec3(0.03f, 0.16f, 0.26f), vec3(x, 0.11f, 0.0f));
    // Magazine pouches and a radio pouch on the chest.
    for (int i = 0; i < 3; ++i)
        bx(b, "paint_gear_olive", vec3(0.085f, 0.12f, 0.045f), vec3(-0.1f + 0.1f * float(i), 0.1f, 0.16f));
    bx(b, "paint_gear_olive", vec3(0.07f, 0.09f, 0.04f), vec3(0.1f, 0.24f, 0.155f));
    bx(b, "plastic_gear_black", vec3(0.3f, 0.02f, 0.006f), vec3(0.0f, 0.19f, 0.142f));
    return p;
}

Piece binoculars() {
    Piece p("Binoculars_60");
    MeshBuilder& b = p.body;
    // The widest part of the barrels has a radius of 0.031, so at this height they lie 1 mm above
    // the ground plane.
    const float y = 0.032f;
    for (float x : {-0.036f, 0.036f}) {
        tube(b, "rubber_gear", 0.029f, -0.02f, 0.1f, y, x, 16);
        taper(b, "rubber_gear", 0.018f, 0.026f, -0.06f, -0.02f, y, x, 14);
        tube(b, "rubber_gear", 0.031f, 0.1f, 0.125f, y, x, 16);
        tube(b, "glass_gear", 0.026f, 0.125f, 0.127f, y, x, 16);
        tube(b, "glass_gear", 0.014f, -0.063f, -0.06f, y, x, 12);
    }
    // The barrels leave a gap of 14 mm between them, and this 4 cm bridge sinks 13 mm into each.
    bx(b, "metal_gear_gun", vec3(0.04f, 0.03f, 0.06f), vec3(0.0f, y + 0.005f, 0.0f));
    b.cylinder("metal_gear_gun", 0.01f, 0.014f, 12, place(vec3(0.0f, y + 0.026f, -0.02f)));
    return p;
}

// Four decimals keep the sheet exact to a tenth of a millimetre. snprintf cuts off anything longer
// than the buffer, which the sizes here don't approach. The decimal sign follows the C locale, and
// a locale that writes a comma would make the JSON unreadable.
std::string fmt(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", double(v));
    return buf;
}

std::string vec_text(const vec3& v) { return "[" + fmt(v.x) + ", " + fmt(v.y) + ", " + fmt(v.z) + "]"; }

}  // namespace

// Builds all pieces first, then writes each one to the model and to the JSON text in the same
// pass, so both files list the items in this order. Returns false if the model is empty or a file
// can't be written.
ASSETGEN_GENERATOR(models_gear) {
    ModelBuilder m("gear");
    gear_materials(m);
    std::vector<Piece> pieces;
    pieces.push_back(knife());
    pieces.push_back(pistol());
    pieces.push_back(smg_compact());
    pieces.push_back(smg_stock());
    pieces.push_back(rifle_light());
    pieces.push_back(rifle_heavy());
    pieces.push_back(rifle_battle());
    pieces.push_back(rifle_scoped());
    pieces.push_back(mg_light());
    pieces.push_back(sniper_dmr());
    pieces.push_back(sniper_bolt());
    pieces.push_back(sniper_heavy());
    pieces.push_back(launcher());
    pieces.push_back(launcher_guided());
    pieces.push_back(grenade_frag());
    pieces.push_back(grenade_smoke());
    pieces.push_back(grenade_flash());
    pieces.push_back(cartridges("Ammo_9", "paint_gear_blue", vec3(0.1f, 0.04f, 0.06f), 5, 3, 0.0045f, 0.018f));
    pieces.push_back(cartridges("Ammo_545", "paint_gear_brown", vec3(0.11f, 0.05f, 0.06f), 6, 3, 0.0036f, 0.032f));
    pieces.push_back(cartridges("Ammo_762", "paint_gear_olive", vec3(0.13f, 0.055f, 0.07f), 6, 3, 0.0052f, 0.045f));
    pieces.push_back(ammo_127());
    pieces.push_back(ammo_rocket());
    pieces.push_back(ammo_missile());
    pieces.push_back(bandage());
    pieces.push_back(medkit_small());
    pieces.push_back(medkit_large());
    pieces.push_back(defibrillator());
    pieces.push_back(vest_light());
    pieces.push_back(binoculars());
    pieces.push_back(guided_missile());

    std::string sheet = "{\n  \"items\": {\n";
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        int node = m.node(p.node);
        m.set_mesh(node, p.body);
        vec3 lo, hi;
        // These bounds cover the body alone, so each builder has to put some shape into `body`.
        // Marks don't widen the box, even where one lies outside the mesh.
        p.body.bounds(lo, hi);
        if (p.has_mag) {
            int mag = m.node("Mag", node, p.mag_at);
            m.set_mesh(mag, p.mag);
            vec3 mlo, mhi;
            p.mag.bounds(mlo, mhi);
            // The magazine's bounds are relative to its node, so they are moved by `mag_at` before
            // being merged with the body's. The box in the sheet thus describes the item with its
            // magazine in place. Without the shift it would be measured around the grip instead.
            lo = glm::min(lo, mlo + p.mag_at);
            hi = glm::max(hi, mhi + p.mag_at);
        }
        // The marks are children of the item's node, beside "Mag" and not under it, so they stay
        // put when the magazine is taken away.
        for (const auto& [name, at] : p.marks) m.node(name, node, at);
        // Names go into the JSON without escaping, which works because node names here are made of
        // letters, digits and underscores.
        sheet += "    \"" + p.node + "\": {\"aabb\": {\"min\": " + vec_text(lo) + ", \"max\": " + vec_text(hi) + "}}";
        // JSON allows no comma after the last entry, so the last piece ends with a bare line
        // break.
        sheet += i + 1 < pieces.size() ? ",\n" : "\n";
    }
    sheet += "  }\n}\n";
    auto glb = m.glb();
    if (glb.empty()) return fail("models_gear", "the gear library did not build");
    // The sheet is written only if the model was. If the second write fails, the new model is
    // already in place beside a sheet that may not match it.
    return out.write("models/gear.glb", glb) && out.write("models/gear.json", std::vector<uint8_t>(sheet.begin(), sheet.end()));
}
