#pragma once
// Decoded sound data: 16-bit PCM, one or two interleaved channels. Files are decoded whole
// (WAV here, Ogg Vorbis through stb_vorbis); the audio server uploads them when first played.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class AudioBuffer {
public:
    AudioBuffer(std::vector<int16_t> samples, int channels, int rate);

    const std::vector<int16_t>& samples() const { return _samples; }
    int channels() const { return _channels; }
    int rate() const { return _rate; }
    size_t frames() const { return _channels ? _samples.size() / size_t(_channels) : 0; }
    double length_seconds() const { return _rate > 0 ? double(frames()) / _rate : 0.0; }
    // The samples averaged to one channel (positional players need mono to be placed).
    std::vector<int16_t> mono_samples() const;
    // Never reused within a process; the server keys its uploads by it.
    uint64_t serial() const { return _serial; }

    // Decoders: empty result and a warning naming `what` on anything malformed.
    static std::shared_ptr<AudioBuffer> decode_wav(std::string_view bytes, const std::string& what);
    static std::shared_ptr<AudioBuffer> decode_ogg(std::string_view bytes, const std::string& what);
    // By extension (".wav" or ".ogg"); a file that is missing gives an empty result.
    static std::shared_ptr<AudioBuffer> load_file(const std::string& path);
    // A sine tone, for tests and placeholders.
    static std::shared_ptr<AudioBuffer> tone(double hz, double seconds, double amplitude, int rate = 48000);

private:
    std::vector<int16_t> _samples;
    int _channels;
    int _rate;
    uint64_t _serial;
};

}  // namespace eng
