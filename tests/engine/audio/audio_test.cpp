/*
 * Checks sound decoding, then playback through the audio server. The decoder tests build WAV and
 * Ogg bytes in memory and compare the samples that come out. Most playback tests use a loopback
 * server: a tick steps the tree, then mixes one tick of sound into a buffer whose loudness is
 * measured. Others run with no output at all, to show that sounds keep time without a device, and
 * the last one records through a real backend and decodes the recording.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/audio_buffer.h"
#include "engine/audio/audio_player.h"
#include "engine/audio/audio_server.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"

using namespace eng;

namespace {

// A WAV file in memory: the header fields a broken file gets wrong are parameters.
std::string wav(int format, int channels, int rate, int bits, const std::string& data, int align = -1,
                bool with_fmt = true) {
    // WAV numbers are little-endian, so the low byte goes first whatever the host's byte order.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // Bytes per frame, for example 2 channels * 16 bits / 8 = 4. Four-bit mono would round down to
    // 0, so the ADPCM case passes its own value, and the lying case passes 1 where 4 is right.
    if (align < 0) align = channels * bits / 8;
    std::string fmt = u16(uint16_t(format)) + u16(uint16_t(channels)) + u32(uint32_t(rate)) +
                      u32(uint32_t(rate * align)) + u16(uint16_t(align)) + u16(uint16_t(bits));
    std::string body = "WAVE";
    if (with_fmt) body += "fmt " + u32(16) + fmt;
    // The size field says 3 and leaves out the pad byte that brings the next chunk to an even
    // offset. A reader that skips just 3 bytes would start on the padding and never find "data".
    body += "LIST" + u32(3) + "abc" + std::string(1, '\0');  // an odd chunk, padded
    body += "data" + u32(uint32_t(data.size())) + data;
    // The RIFF size counts everything after itself, including the four letters of "WAVE".
    return "RIFF" + u32(uint32_t(body.size())) + body;
}

// Packs samples low byte first, as 16-bit WAV data stores them.
std::string s16(std::initializer_list<int16_t> v) {
    std::string s;
    for (int16_t x : v) s += std::string{char(x & 0xFF), char((x >> 8) & 0xFF)};
    return s;
}

TEST(AudioDecode, WavFormatsAndBrokenFiles) {
    Log::set_console(false);
    float one = 1.0f, half = -0.5f;
    std::string flt(8, '\0');
    // Copies the floats' own bytes, which match the file's layout on a little-endian host.
    std::memcpy(flt.data(), &one, 4);
    std::memcpy(flt.data() + 4, &half, 4);

    struct Case {
        const char* what;
        std::string bytes;
        int channels;                  // 0: must be rejected
        std::vector<int16_t> samples;  // expected when accepted
    };
    // Expected samples are 16-bit whatever the input. Eight-bit data is unsigned around 128, so
    // 255 becomes 127 << 8 = 32512 and 0 becomes -32768. The 24-bit value 0x400000 keeps its top
    // 16 bits, 0x4000. Float 1.0 is held at 32767. In the torn case three samples make one stereo
    // frame, and the leftover 7 is dropped.
    const std::vector<Case> cases = {
        {"16-bit mono", wav(1, 1, 22050, 16, s16({0, 1000, -1000})), 1, {0, 1000, -1000}},
        {"8-bit stereo", wav(1, 2, 8000, 8, std::string{char(128), char(255), char(0), char(128)}), 2,
         {0, 127 << 8, -32768, 0}},
        {"float", wav(3, 1, 48000, 32, flt), 1, {32767, -16384}},
        {"24-bit", wav(1, 1, 48000, 24, std::string{0, 0, 0x40}), 1, {0x4000}},
        {"extra byte of a torn frame", wav(1, 2, 8000, 16, s16({5, 6, 7})), 2, {5, 6}},
        {"garbage", "hello world, not a sound", 0, {}},
        {"empty", "", 0, {}},
        {"no fmt chunk", wav(1, 1, 8000, 16, s16({1}), -1, false), 0, {}},
        {"three channels", wav(1, 3, 8000, 16, s16({1, 2, 3})), 0, {}},
        {"ADPCM", wav(2, 1, 8000, 4, "xxxx", 1), 0, {}},
        {"zero rate", wav(1, 1, 0, 16, s16({1})), 0, {}},
        {"lying block align", wav(1, 2, 8000, 16, s16({1, 2}), 1), 0, {}},
    };
    for (const auto& c : cases) {
        auto b = AudioBuffer::decode_wav(c.bytes, c.what);
        if (!c.channels) {
            EXPECT_EQ(b, nullptr) << c.what;
            // A rejected file yields null, so the checks below, which dereference b, must be
            // skipped.
            continue;
        }
        ASSERT_NE(b, nullptr) << c.what;
        EXPECT_EQ(b->channels(), c.channels) << c.what;
        EXPECT_EQ(b->samples(), c.samples) << c.what;
    }

    // A data chunk that claims more than the file holds keeps what is there.
    std::string cut = wav(1, 1, 8000, 16, s16({1, 2, 3, 4}));
    // The header still claims 8 bytes of data, but 4 remain, which is two samples.
    cut.resize(cut.size() - 4);
    auto b = AudioBuffer::decode_wav(cut, "cut");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->samples(), (std::vector<int16_t>{1, 2}));

    EXPECT_EQ(AudioBuffer::decode_ogg("OggS but not really", "bad"), nullptr);
    EXPECT_EQ(AudioBuffer::load_file("/nonexistent/x.wav"), nullptr);
}

#ifdef KOLBRANT_TEST_OGG
}  // namespace
#include "ogg_writer.h"
namespace {

// The codec is lossy, so length and loudness are compared within margins instead of sample by
// sample.
TEST(AudioDecode, OggVorbisMonoAndStereo) {
    for (int channels : {1, 2}) {
        // A 440 Hz tone on the left (or only) channel, silence on the right.
        const int rate = 22050, frames = rate / 2;
        std::vector<int16_t> pcm(size_t(frames * channels), 0);
        // Samples are interleaved, so frame i starts at i * channels. The right channel keeps the
        // zeros it was filled with.
        for (int i = 0; i < frames; ++i) pcm[size_t(i * channels)] = int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate));
        auto b = AudioBuffer::decode_ogg(encode_ogg(pcm, channels, rate), "tone.ogg");
        ASSERT_NE(b, nullptr) << channels;
        EXPECT_EQ(b->channels(), channels);
        EXPECT_EQ(b->rate(), rate);
        EXPECT_NEAR(double(b->frames()), frames, 64);
        double left = 0, right = 0;
        for (size_t i = 0; i < b->frames(); ++i) {
            left += std::abs(double(b->samples()[i * size_t(channels)]));
            if (channels == 2) right += std::abs(double(b->samples()[i * 2 + 1]));
        }
        left /= double(b->frames());
        EXPECT_NEAR(left, 8000 * 2 / M_PI, 800);  // mean of |sine|
        // A quiet right side shows that the channels were neither swapped nor mixed. For mono the
        // sum stays 0 and this passes trivially.
        EXPECT_LT(right / double(b->frames()), 200);
    }
    // A file cut short decodes what it can or nothing, never garbage past its end.
    std::vector<int16_t> pcm(22050, 1000);
    std::string file = encode_ogg(pcm, 1, 22050);
    // Ten bytes do not even hold one Ogg page header, while half the file may give some audio.
    // Null is accepted for both, but a decoded buffer may not be longer than the source.
    for (size_t keep : {size_t(10), file.size() / 2}) {
        auto b = AudioBuffer::decode_ogg(file.substr(0, keep), "cut.ogg");
        if (b) {
            EXPECT_LE(b->frames(), 22050u);
        }
    }
}
#endif

TEST(AudioServer, MissingSoundsAreCachedAsNothing) {
    Log::set_console(false);
    AudioServer server({AudioServer::Output::None});
    EXPECT_EQ(server.load("assets/sounds/no_such_sound.wav"), nullptr);
    // Asking again must give the same null as the first time, not a half-made entry.
    EXPECT_EQ(server.load("assets/sounds/no_such_sound.wav"), nullptr);
    SceneTree tree;
    AudioServer::install(tree, {AudioServer::Output::None});
    auto* p = tree.root()->add<AudioPlayer>("P");
    EXPECT_FALSE(p->load("assets/sounds/no_such_sound.wav"));
    // With no stream loaded, play() must leave the player stopped rather than fail.
    p->play();
    EXPECT_FALSE(p->is_playing());
}

// A tree with an audio server mixed on demand; each tick mixes one tick of sound.
struct Mix {
    SceneTree tree;
    AudioServer* server;
    std::vector<float> last;  // stereo frames of the last tick

    explicit Mix(int cap = 16) {
        Log::set_console(false);
        server = AudioServer::install(tree, {AudioServer::Output::Loopback, cap, 48000});
    }
    // One tick is 1/60 s, which at 48000 Hz is 800 stereo frames. The tree steps first so that
    // changes made by the test reach the server before it mixes. The buffer is replaced each time,
    // so measurements see the last tick alone.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            tree.step(1);
            last.assign(size_t(2 * 800), 0.0f);
            server->render(last.data(), 800);
        }
    }
    // Channel 0 is left and 1 is right, hence the stride of 2 and the division by half the
    // buffer's length. Call ticks() first, because an empty buffer would divide zero by zero.
    double rms(int channel) const {
        double s = 0;
        for (size_t i = size_t(channel); i < last.size(); i += 2) s += double(last[i]) * last[i];
        return std::sqrt(s / (last.size() / 2));
    }
    // The floor of 1e-12 keeps the logarithm finite in silence, where the result is -240 dB.
    double level_db() const { return 20 * std::log10(std::max(rms(0) + rms(1), 1e-12)); }
};

TEST(AudioPositional, FadeWithDistance) {
    Mix m;
    ASSERT_TRUE(m.server->has_device()) << "loopback device";
    auto* listener = m.tree.root()->add<Node3D>("Ear");
    m.server->set_listener(listener);
    auto tone = AudioBuffer::tone(440, 1.0, 0.05);

    struct Row {
        Attenuation mode;
        float distance;
        float expect_db;  // relative to the level at the reference distance (10 m)
    };
    // A marker, not a level to measure: rows that carry it are checked for near-zero output
    // instead.
    const float silent = -200;
    // InverseDistance gives 20 * log10(10 / d), so 20 m is -6.02 dB; InverseSquare doubles that to
    // -12.04. At 2 m the formula gives +13.98, which the ceiling cuts to 8. The pair at 49 and 51
    // m straddles the silent distance of 50.
    const std::vector<Row> rows = {
        {Attenuation::InverseDistance, 10, 0},     {Attenuation::InverseDistance, 20, -6.02f},
        {Attenuation::InverseDistance, 40, -12.04f}, {Attenuation::InverseDistance, 5, 6.02f},
        {Attenuation::InverseDistance, 2, 8},       // held at the +8 dB ceiling
        {Attenuation::InverseDistance, 0, 8},       // on top of the listener
        {Attenuation::InverseDistance, 49, -13.8f}, {Attenuation::InverseDistance, 51, silent},
        {Attenuation::InverseSquare, 20, -12.04f},  {Attenuation::Disabled, 45, 0},
    };
    auto* p = m.tree.root()->add<AudioPlayer3D>("Src");
    p->set_stream(tone);
    p->set_loop(true);
    p->set_reference_distance(10);
    p->set_max_db(8);
    p->set_silent_distance(50);
    p->play();
    p->set_position(Vec3(0, 0, -10));
    m.ticks(4);
    // Measured at the reference distance, where the attenuation is 0 dB, so the rows can be
    // compared as differences whatever the tone's own loudness.
    const double ref = m.level_db();
    for (const auto& r : rows) {
        p->set_attenuation(r.mode);
        p->set_position(Vec3(0, 0, -r.distance));
        m.ticks(3);
        if (r.expect_db == silent) {
            EXPECT_LT(m.rms(0) + m.rms(1), 1e-6) << "distance " << r.distance;
        } else {
            EXPECT_NEAR(m.level_db() - ref, r.expect_db, 0.3) << "distance " << r.distance;
            // The same expectation against the formula itself, which allows a far tighter margin
            // than the mixed sound.
            EXPECT_NEAR(positional_level_db(0, r.distance, p->space()), r.expect_db, 0.01);
        }
    }
}

TEST(AudioPositional, ListenerTurnsWithItsNode) {
    Mix m;
    auto* listener = m.tree.root()->add<Node3D>("Ear");
    m.server->set_listener(listener);
    auto* p = m.tree.root()->add<AudioPlayer3D>("Src");
    p->set_stream(AudioBuffer::tone(440, 1.0, 0.05));
    p->set_loop(true);
    p->set_position(Vec3(5, 0, 0));  // to the right of a listener looking along -Z
    p->play();
    m.ticks(3);
    EXPECT_GT(m.rms(1), 2 * m.rms(0));
    // Half a turn about Y makes the listener's right point along -X, so the unmoved source at +X
    // changes sides.
    listener->set_rotation(Vec3(0, PI, 0));  // turned round: now on the left
    m.ticks(3);
    EXPECT_GT(m.rms(0), 2 * m.rms(1));
    // The sound follows its parent node.
    auto* car = m.tree.root()->add<Node3D>("Car");
    p->reparent(car, false);
    p->set_position(Vec3(0, 0, 0));
    // The player sits at its parent's origin, so moving the car carries it 400 m off. It fades out
    // but must go on playing.
    car->set_position(Vec3(0, 0, 400));
    m.ticks(3);
    EXPECT_TRUE(p->is_playing());
    EXPECT_LT(m.rms(0) + m.rms(1), 0.01);
}

TEST(AudioPlain, VolumeBusesAndPitch) {
    Mix m;
    auto tone = AudioBuffer::tone(440, 2.0, 0.05);
    auto* p = m.tree.root()->add<AudioPlayer>("Music");
    p->set_stream(tone);
    p->set_loop(true);
    p->set_bus("Music");
    p->play();
    m.ticks(4);
    const double ref = m.level_db();
    struct Row {
        float volume_db, bus_db, master_db;
        bool mute;
        double expect;
    };
    // Player, bus and master levels add up in dB: -6 and -6 give -12. The muted row's -400 is
    // never compared, since that row is checked for silence.
    const std::vector<Row> rows = {{-6, 0, 0, false, -6}, {-6, -6, 0, false, -12}, {0, 0, -10, false, -10},
                                   {0, 0, 0, true, -400}, {3, 0, 0, false, 3}};
    // Each row sets all four controls, so nothing leaks from the row before. The row after the
    // muted one also shows that unmuting brings the sound back.
    for (const auto& r : rows) {
        p->set_volume_db(r.volume_db);
        m.server->set_bus_volume_db("Music", r.bus_db);
        m.server->set_bus_volume_db("Master", r.master_db);
        m.server->set_bus_mute("Music", r.mute);
        m.ticks(3);
        if (r.mute)
            EXPECT_LT(m.rms(0) + m.rms(1), 1e-6);
        else
            EXPECT_NEAR(m.level_db() - ref, r.expect, 0.3) << r.volume_db << " " << r.bus_db;
    }

    // Pitch 2 plays a one-shot in half the time.
    auto* q = m.tree.root()->add<AudioPlayer>("Shot");
    q->set_stream(AudioBuffer::tone(440, 0.5, 0.05));
    q->set_pitch(2.0f);
    int ended = 0;
    q->finished.connect([&] { ++ended; });
    q->play();
    // At pitch 2 the 0.5 s tone lasts 0.25 s, or 15 ticks. The checks stand at 13 and 17 ticks, on
    // either side of the end, and the count must be exactly one.
    m.ticks(13);
    EXPECT_EQ(ended, 0);
    m.ticks(4);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(q->is_playing());
}

TEST(AudioPlain, LowPassCutsHighTonesOnly) {
    Mix m;
    auto* p = m.tree.root()->add<AudioPlayer>("Engine");
    p->set_loop(true);
    struct Row {
        double hz;
        float cutoff;
        double min_db, max_db;  // change against the unfiltered tone
    };
    // A tone well above the cutoff must lose at least 4 dB, while tones below it may change by 1.5
    // dB at most. The lower bound of -40 catches a filter that silences the sound altogether.
    const std::vector<Row> rows = {{8000, 2200, -40, -4}, {8000, 15000, -1.5, 0.5}, {150, 2200, -1.5, 0.5}};
    for (const auto& r : rows) {
        p->set_stream(AudioBuffer::tone(r.hz, 1.0, 0.05));
        // Switches off the cutoff left by the previous row, so that the open level is taken
        // without a filter.
        p->set_lowpass_hz(0);
        p->play();
        m.ticks(4);
        const double open = m.level_db();
        p->set_lowpass_hz(r.cutoff);
        m.ticks(4);
        const double cut = m.level_db() - open;
        EXPECT_GT(cut, r.min_db) << r.hz << " Hz through " << r.cutoff;
        EXPECT_LT(cut, r.max_db) << r.hz << " Hz through " << r.cutoff;
    }
}

TEST(AudioPool, FloodNeverFailsAndLoopsKeepTheirSources) {
    Mix m(8);
    ASSERT_EQ(m.server->max_sources(), 8);
    std::vector<AudioPlayer3D*> loops, shots;
    for (int i = 0; i < 3; ++i) {
        auto* p = m.tree.root()->add<AudioPlayer3D>("Engine");
        p->set_stream(AudioBuffer::tone(100 + i, 0.3, 0.01));
        p->set_loop(true);
        p->play();
        loops.push_back(p);
    }
    auto blip = AudioBuffer::tone(880, 0.25, 0.01);
    int ended = 0;
    // No tick runs between these calls, so sources have to change hands within play() itself.
    for (int i = 0; i < 300; ++i) {
        auto* p = m.tree.root()->add<AudioPlayer3D>("Blip");
        p->set_stream(blip);
        p->set_free_when_done(true);
        p->finished.connect([&] { ++ended; });
        p->play();
        shots.push_back(p);
    }
    EXPECT_LE(m.server->sources_in_use(), 8);
    for (auto* p : loops) EXPECT_TRUE(p->has_source());
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_TRUE(shots[i]->is_playing());
        // Three of the eight sources stay with the loops, which leaves five: shots 295 to 299 hold
        // them, and the older 295 keep playing without one.
        EXPECT_EQ(shots[i]->has_source(), i >= shots.size() - 5) << i;  // the newest hold the rest
    }
    m.ticks(2);
    EXPECT_GT(m.rms(0), 0.0);
    // Every one-shot ends on time, heard or not, and frees itself.
    m.ticks(20);
    EXPECT_EQ(ended, 300);
    EXPECT_EQ(m.server->playing_count(), 3u);
    EXPECT_EQ(m.server->sources_in_use(), 3);
    EXPECT_EQ(m.tree.root()->child_count(), 3u);
    for (auto* p : loops) EXPECT_TRUE(p->is_playing());

    // With every source on a loop, a further loop waits in silence and gets one when it frees.
    std::vector<AudioPlayer*> more;
    // Three loops and six more make nine for eight sources, so the last one goes without.
    for (int i = 0; i < 6; ++i) {
        auto* p = m.tree.root()->add<AudioPlayer>("Loop");
        p->set_stream(blip);
        p->set_loop(true);
        p->play();
        more.push_back(p);
    }
    EXPECT_FALSE(more.back()->has_source());
    EXPECT_TRUE(more.back()->is_playing());
    loops[0]->stop();
    // The freed source is handed over during a tick, so one must run before the check.
    m.ticks(1);
    EXPECT_TRUE(more.back()->has_source());
}

TEST(AudioHeadless, SoundsKeepTimeWithoutADevice) {
    Log::set_console(false);
    SceneTree tree;
    auto* server = AudioServer::install(tree, {AudioServer::Output::None});
    EXPECT_FALSE(server->has_device());
    auto* p = tree.root()->add<AudioPlayer3D>("Bang");
    p->set_stream(AudioBuffer::tone(200, 0.5, 0.1));
    p->set_free_when_done(true);
    p->play();
    auto* loop = tree.root()->add<AudioPlayer>("Wind");
    loop->set_stream(AudioBuffer::tone(200, 0.5, 0.1));
    loop->set_loop(true);
    // Starts 0.4 s into a 0.5 s loop, so it wraps within the test: after 31 ticks it has reached
    // about 0.917 s, which is 0.417 in the loop.
    loop->play(0.4f);
    // The 0.5 s one-shot lasts 30 ticks. It must still be in the tree after 29 and have freed
    // itself after 31, though nothing is mixed.
    tree.step(29);
    EXPECT_EQ(tree.root()->child_count(), 2u);
    tree.step(2);
    EXPECT_EQ(tree.root()->child_count(), 1u);
    EXPECT_TRUE(loop->is_playing());
    EXPECT_LT(loop->playback_position(), 0.5);
}

TEST(AudioPlayer, LeavingTheTreeSilencesAndComingBackResumes) {
    Mix m;
    auto* hold = m.tree.root()->add<Node3D>("Hold");
    auto* p = m.tree.root()->add<AudioPlayer>("Motor");
    p->set_stream(AudioBuffer::tone(300, 1.0, 0.05));
    p->set_loop(true);
    p->play();
    m.ticks(3);
    // The returned pointer owns the player while it is outside the tree. Dropping it would destroy
    // p, which is used again below.
    auto owned = m.tree.root()->remove_child(p);
    m.ticks(2);
    EXPECT_LT(m.rms(0) + m.rms(1), 1e-6);
    EXPECT_EQ(m.server->playing_count(), 0u);
    // Coming back under a different parent must resume the sound without another play().
    hold->add_child(std::move(owned));
    m.ticks(2);
    EXPECT_TRUE(p->is_playing());
    EXPECT_GT(m.rms(0), 0.001);
    // Playing before entering the tree starts on entry.
    auto q = std::make_unique<AudioPlayer>("Late");
    q->set_stream(AudioBuffer::tone(300, 1.0, 0.05));
    // The player is in no tree yet, so the request has to be remembered until it enters one. The
    // source is then expected at once, with no tick in between.
    q->play();
    auto* raw = m.tree.root()->add_child(std::move(q));
    EXPECT_TRUE(raw->has_source());
}

}  // namespace

// Through a real OpenAL backend: the "wave" backend writes what it mixes to a file. Runs only
// as the ctest entry that sets the backend up (see CMakeLists.txt).
TEST(AudioWave, DeviceOutputRecordsWhatPlayed) {
    const char* out = std::getenv("KOLBRANT_WAVE_OUT");
    if (!out) GTEST_SKIP() << "needs the wave backend environment";
    Log::set_console(false);
    // Removes a recording left by an earlier run, which could otherwise satisfy the checks below.
    std::remove(out);
    {
        // The inner scope destroys the tree before the file is read, so the recording is not read
        // while the test still plays into it.
        SceneTree tree;
        auto* server = AudioServer::install(tree, {AudioServer::Output::Device});
        ASSERT_TRUE(server->has_device());
        auto* p = tree.root()->add<AudioPlayer>("Tone");
        p->set_stream(AudioBuffer::tone(440, 0.25, 0.3));
        bool done = false;
        p->finished.connect([&] { done = true; });
        p->play();
        // The backend mixes in real time.
        for (int i = 0; i < 200 && !done; ++i) {
            // The loop ends when the sound finishes, or gives up after 200 rounds, at least two
            // seconds, so a stuck device fails the test instead of hanging it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            tree.step(1);
        }
        EXPECT_TRUE(done);
    }
    auto bytes = Files::read_text(out);
    ASSERT_TRUE(bytes.has_value());
    auto rec = AudioBuffer::decode_wav(*bytes, out);
    ASSERT_NE(rec, nullptr);
    double peak = 0;
    // Dividing by 32768 brings the peak to the range 0 to 1. The bound of 0.1 asks for clearly
    // audible sound, not an exact level.
    for (int16_t s : rec->samples()) peak = std::max(peak, std::abs(double(s)) / 32768.0);
    EXPECT_GT(rec->length_seconds(), 0.2);
    EXPECT_GT(peak, 0.1);
}
