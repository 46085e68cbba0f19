// Each page of the pause menu, the settings screen and the inventory screen in a real window
// under Xvfb, over a session whose state the test sets: the type stands inside its panel, the
// gear icons appear, and GL reports no errors. The PNGs stay in the build tree for a look.
#include <gtest/gtest.h>

#include "support/shot.h"
#include "support/world_build.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/core/scene_tree.h"
#include "engine/io/translation.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "engine/render/window.h"
#include "engine/ui/ui.h"
#include "game/app/main_scene.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "engine/render/viewport.h"
#include "game/items/inventory.h"
#include "game/net/net_session.h"
#include "game/player/player.h"
#include "game/ui/gear_icons.h"
#include "game/ui/inventory_screen.h"
#include "game/ui/main_menu.h"
#include "game/ui/settings_menu.h"

using game::NetSession;

using namespace eng;
using testshot::luma;

namespace {

constexpr int W = 1280, H = 720;

struct MenusShot : testshot::WindowSuite<W, H> {};

struct Box {
    int x0, y0, x1, y1;
};

// The last frame's rectangle of a screen's own window.
Box window_box(Ui* ui, const char* name) {
    ImGui::SetCurrentContext(ui->context());
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (!w || !w->WasActive) return {0, 0, 0, 0};
    return {int(w->Pos.x), int(w->Pos.y), int(w->Pos.x + w->Size.x), int(w->Pos.y + w->Size.y)};
}

// Type is the bright pixels: counted inside the box and outside it (with a margin).
std::pair<int, int> type_in_and_out(const Image& img, Box b, int margin = 3) {
    int in = 0, out = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (luma(img.get(x, y)) < 0.6f) continue;
            bool inside = x >= b.x0 - margin && x < b.x1 + margin && y >= b.y0 - margin && y < b.y1 + margin;
            (inside ? in : out) += 1;
        }
    return {in, out};
}

}  // namespace

TEST_F(MenusShot, EveryPageKeepsItsTypeInsideItsPanel) {
    if (!window) GTEST_SKIP() << "no display (run under xvfb-run)";
    SceneTree tree;
    Translation::load_dir();
    Translation::set_locale("ru");
    Ui* ui = Ui::install(tree, {});
    auto* settings = game::Settings::install(tree, std::make_unique<game::Settings>());
    settings->volatile_ = true;  // the user's file stays as it is
    auto* r = tree.set_service(std::make_unique<Renderer>(window));
    ASSERT_TRUE(ui->attach(*window));
    r->set_frame_step(1.0 / 60.0);
    auto step = [&] { testshot::frame(*window, tree, r); };
    // No sky or ground: the screens stand over a plain background.
    auto* main = testworld::build(tree, {"player", "net", "inventory_ui", "menus"}, {"--mode=real", "--side=0"}, step);
    ASSERT_TRUE(main->ready());
    game::World& w = main->world();
    game::MainMenu* menu = w.main_menu.get();
    game::SettingsMenu* sm = w.settings_menu.get();
    game::InventoryScreen* inv = w.inventory_screen.get();
    NetSession* s = w.session.get();
    ASSERT_TRUE(menu && sm && inv && s);
    // The session stands still: only what the test writes changes it.
    menu->ops.sign_in_token = [](const std::string&, const std::string&) {};

    struct Page {
        const char* png;
        std::function<void()> set;
        const char* window;
        int min_type;
    };
    const std::vector<Page> pages = {
        {"menus_main.png", [&] { menu->open("main"); }, "###main_menu", 1500},
        {"menus_login.png",
         [&] {
             s->error_text = "Неверный пароль %s %n";  // the server's words, as plain text
             menu->open("net");
             menu->entries.login = "alice";
             menu->entries.password = "hidden-pass";
         },
         "###main_menu", 1500},
        {"menus_register.png", [&] { menu->toggle_register(); }, "###main_menu", 1500},
        {"menus_rooms.png",
         [&] {
             s->error_text.clear();
             s->nick = "alice";
             s->online = 5;
             s->phase = "online";
             s->rooms = {{1, "Пустыня", 3, 8, false, "bob"}, {2, "Закрытая", 1, 4, true, "carl"},
                         {3, "%s%s%n ##x", 2, 16, false, "dan"}};
             s->changed.emit();
             s->rooms_changed.emit();
             menu->select_room(2);
         },
         "###main_menu", 2000},
        {"menus_room.png",
         [&] {
             s->phase = "game";
             s->my_slot = 1;
             s->room.name = "Пустыня";
             s->room.players = 3;
             s->room.max = 8;
             s->room.host_slot = 1;
             s->room.list = {{1, "alice", 24, true}, {2, "bob", 61, false}, {3, "carl", 0, true}};
             s->changed.emit();
             s->chat_received.emit("bob", "привет, %s");
             s->chat_received.emit("carl", "hello");
         },
         "###main_menu", 2000},
        {"menus_settings.png",
         [&] {
             menu->close();
             sm->open();
         },
         "###settings_menu", 3000},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.png);
        p.set();
        for (int i = 0; i < 3; ++i) step();
        Image img = testshot::capture(*window, tree, r, p.png, 2);
        ASSERT_EQ(img.width, W);
        Box b = window_box(ui, p.window);
        ASSERT_GT(b.x1 - b.x0, 200) << "the panel is not drawn";
        EXPECT_GE(b.x0, 0);
        EXPECT_GE(b.y0, 0);
        EXPECT_LE(b.x1, W);
        EXPECT_LE(b.y1, H);
        auto [in, out] = type_in_and_out(img, b);
        EXPECT_GT(in, p.min_type) << "too little type in the panel";
        EXPECT_EQ(out, 0) << "type outside the panel";
    }
    sm->close();

    // The inventory with gear in the slots and the bag: icons appear within a few seconds.
    game::Player* player = w.player.get();
    ASSERT_TRUE(player && player->inventory);
    for (const char* id : {"rifle_scoped", "pistol", "ammo_545", "medkit_small", "vest_light", "binoculars_60", "grenade_frag"})
        player->inventory->add(game::Inventory::entry(id));
    inv->open();
    auto l = game::InventoryScreen::layout(Vec2(W, H), player->inventory->cols(), player->inventory->rows());
    auto lit_in = [&](const Image& im, const game::InventoryScreen::Rect& rc) {
        int n = 0;
        for (int y = int(rc.min.y) + 6; y < int(rc.max.y) - 6; ++y)
            for (int x = int(rc.min.x) + 6; x < int(rc.max.x) - 6; ++x) {
                Color c = im.get(x, y);
                n += (std::max({c.x, c.y, c.z}) - std::min({c.x, c.y, c.z}) > 0.12f || luma(c) > 0.3f) ? 1 : 0;
            }
        return n;
    };
    {
        // While the rifle's icon is on its way its cell stays empty: no title stands in.
        Image first = testshot::capture(*window, tree, r, "menus_inventory_first.png", 1);
        ASSERT_TRUE(inv->icons() && inv->icons()->pending("rifle_scoped"));
        // The title would stand at the cell's top left; its count stays at the bottom right.
        game::InventoryScreen::Rect top = l.slots[0];
        top.max.y = top.min.y + 0.5f * (top.max.y - top.min.y);
        EXPECT_EQ(lit_in(first, top), 0) << "a title stands in for an icon on its way";
    }
    for (int i = 0; i < 140; ++i) step();
    Image img = testshot::capture(*window, tree, r, "menus_inventory.png", 2);
    ASSERT_EQ(img.width, W);
    // In a room the players' list stands above the panel: the type lies in the two together.
    auto list = inv->player_list_rect(l);
    ASSERT_GT(list.size().y, 0.0f) << "no player list in the room";
    EXPECT_EQ(inv->player_list().at(0).me, true);
    Box panel{int(l.panel.min.x), int(list.min.y), int(l.panel.max.x), int(l.panel.max.y)};
    auto [in, out] = type_in_and_out(img, panel);
    EXPECT_GT(in, 500);
    EXPECT_EQ(out, 0) << "type outside the panel";
    // The rifle's icon: coloured pixels in its slot, which the dark box alone does not have.
    auto coloured = [&](const game::InventoryScreen::Rect& rc) { return lit_in(img, rc); };
    EXPECT_GT(coloured(l.slots[0]), 400) << "no icon of the rifle";
    EXPECT_EQ(coloured(l.slots[size_t(game::Inventory::slot_index("melee"))]), 0) << "the empty slot is not empty";
    // The soldier stands in the doll area: its middle column is no flat panel but a body, lit
    // pixels well apart from the panel's dark.
    ASSERT_TRUE(inv->doll());
    EXPECT_GT(inv->doll()->drawn_frames(), 0u);
    int body = 0;
    float lo = 1.0f, hi = 0.0f;
    for (int y = int(l.doll.min.y) + 4; y < int(l.doll.max.y) - 4; ++y)
        for (int x = int(l.doll.min.x) + 4; x < int(l.doll.max.x) - 4; ++x) {
            float v = luma(img.get(x, y));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            body += v > 0.12f ? 1 : 0;
        }
    EXPECT_GT(body, 3000) << "no soldier in the doll area";
    EXPECT_GT(hi - lo, 0.25f) << "the doll area is flat";
    EXPECT_EQ(r->gl_errors(), 0);
    inv->close();
    EXPECT_EQ(inv->doll()->update, eng::Viewport::Update::Disabled) << "the doll is drawn while the screen is closed";
}
