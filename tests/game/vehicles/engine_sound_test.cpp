// The engine's layer mix by rpm and load, and the layers playing and stopping.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "game/vehicles/engine_sound.h"

using namespace game;

namespace {
// Layer rpms for the mix test, in ascending order. Each row's expected weights and pitch follow
// from where its rpm falls among these three.
const std::vector<float> CAR{800, 3000, 6000};
// Takes volume_db back out of the layer's level, which leaves its weight times the load factor. At
// load 1 that is the weight itself.
float gain(const EngineSound::LayerMix& m, float volume_db = 0.0f) { return eng::db_to_linear(m.db - volume_db); }
}  // namespace

TEST(EngineSound, MixByRpmAndLoad) {
    struct Case {
        float rpm, load;
        float w[3];
        float pitch0;  // of the first layer that plays
    };
    // The first playing layer's pitch is rpm over that layer's own rpm: 1900 / 800 = 2.375 and
    // 4500 / 3000 = 1.5. At 16000, 16000 / 6000 = 2.67 is held at 2.5.
    const Case cases[] = {
        {500, 1, {1, 0, 0}, 0.625f},          // below the first: idle alone, pitched down
        {800, 1, {1, 0, 0}, 1.0f},
        {1900, 1, {0.7071f, 0.7071f, 0}, 2.375f},  // midway: equal power
        {3000, 1, {0, 1, 0}, 1.0f},           // at a layer's own rpm it plays alone
        {4500, 1, {0, 0.7071f, 0.7071f}, 1.5f},
        {9000, 1, {0, 0, 1}, 1.5f},
        {16000, 1, {0, 0, 1}, 2.5f},          // pitch capped
    };
    for (const Case& c : cases) {
        auto m = EngineSound::mix(CAR, c.rpm, c.load, -4.0f);
        ASSERT_EQ(m.size(), 3u);
        int first = -1;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m[size_t(i)].weight, c.w[i], 1e-3f) << c.rpm << " layer " << i;
            // A layer below 0.02 counts as silent, so rounding dust in a weight does not start it.
            EXPECT_EQ(m[size_t(i)].plays(), c.w[i] >= 0.02f);
            if (first < 0 && m[size_t(i)].plays()) first = i;
            // The pitch range holds for silent layers too: at 500 rpm the 6000 layer's bare ratio
            // would be 0.083.
            EXPECT_GE(m[size_t(i)].pitch, 0.3f);
            EXPECT_LE(m[size_t(i)].pitch, 2.5f);
        }
        ASSERT_GE(first, 0);
        EXPECT_NEAR(m[size_t(first)].pitch, std::min(c.pitch0, 2.5f), 1e-3f) << c.rpm;
        EXPECT_NEAR(gain(m[size_t(first)], -4.0f), c.w[first], 1e-3f) << "volume_db is added";
    }
    // Load 0 plays at 0.65 of load 1.
    const auto full = EngineSound::mix(CAR, 2000, 1, 0), idle = EngineSound::mix(CAR, 2000, 0, 0);
    // Both mixes use 2000 rpm, so layer 1 has the same weight in each and the ratio leaves only
    // the load factor.
    EXPECT_NEAR(gain(idle[1]) / gain(full[1]), 0.65f, 1e-3f);
}

TEST(EngineSound, LayersStartAndStop) {
    eng::SceneTree tree;
    eng::AudioServer::install(tree, {eng::AudioServer::Output::None});
    auto* s = tree.root()->add<EngineSound>();
    s->setup({"engine_car_idle", "engine_car_mid", "engine_car_high", "no_such_engine"}, {800, 3000, 6000, 9000}, 6.0f,
             4.0f);
    s->volume_db = -4.0f;
    ASSERT_EQ(s->layers.size(), 4u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->layers[size_t(i)].player->stream()) << "generated sound " << i;
    EXPECT_FALSE(s->layers[3].player->stream()) << "a missing sound is a silent layer";
    EXPECT_EQ(s->layers[0].player->reference_distance(), 6.0f);
    EXPECT_EQ(s->layers[0].player->max_db(), 4.0f);
    auto playing = [&] {
        std::vector<bool> p;
        for (auto& l : s->layers) p.push_back(l.player->is_playing());
        return p;
    };
    s->update(1900, 0.5f, true);
    tree.step(1);
    EXPECT_EQ(playing(), (std::vector<bool>{true, true, false, false}));
    EXPECT_NEAR(s->layers[0].player->pitch(), 1900.0f / 800.0f, 1e-4f);
    EXPECT_LT(s->layers[0].player->playback_position(), 2.1);
    // No tree step follows, so update itself has to start and stop the players.
    s->update(6000, 1, true);
    EXPECT_EQ(playing(), (std::vector<bool>{false, false, true, false}));
    // The mix alone would give idle full weight at any rpm below 800, so this silence comes from
    // update.
    s->update(49, 1, true);
    EXPECT_EQ(playing(), (std::vector<bool>{false, false, false, false})) << "49 rpm is silent";
    // Sets the mid layer playing again first; after the 49 rpm call there would be nothing left
    // for the off call to stop.
    s->update(3000, 1, true);
    s->update(3000, 1, false);
    EXPECT_EQ(playing(), (std::vector<bool>{false, false, false, false})) << "off is silent";
}
