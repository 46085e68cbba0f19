/*
 * Turns WAV bytes, Ogg Vorbis bytes or a computed sine into interleaved 16-bit samples held by an
 * AudioBuffer. load_file reads the file and picks a decoder by extension; both decoders accept one
 * or two channels and, on input they refuse, log a warning and return an empty pointer. The sample
 * constructor draws a fresh serial from a shared atomic counter, so buffers built on different
 * threads still get different numbers.
 */
#include "engine/audio/audio_buffer.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/log.h"
#include "engine/io/files.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace eng {
namespace {

std::atomic<uint64_t> g_serial{1};

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters; the
// caller makes sure 4 bytes are there.
uint32_t rd32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t rd16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

int16_t clamp16(double v) {
    // The range check comes before the narrowing, so 40000.0 becomes 32767 instead of wrapping
    // negative.
    if (v > 32767.0) return 32767;
    if (v < -32768.0) return -32768;
    return int16_t(std::lrint(v));
}

bool ends_with(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

AudioBuffer::AudioBuffer(std::vector<int16_t> samples, int channels, int rate)
    : _samples(std::move(samples)), _channels(channels), _rate(rate), _serial(g_serial.fetch_add(1)) {}

std::vector<int16_t> AudioBuffer::mono_samples() const {
    if (_channels == 1) return _samples;
    std::vector<int16_t> out(frames());
    for (size_t i = 0; i < out.size(); ++i) {
        int sum = 0;
        for (int c = 0; c < _channels; ++c) sum += _samples[i * size_t(_channels) + size_t(c)];
        // Averaging keeps the result in 16 bits: 30000 and 20000 give 25000.
        out[i] = int16_t(sum / _channels);
    }
    return out;
}

std::shared_ptr<AudioBuffer> AudioBuffer::decode_wav(std::string_view bytes, const std::string& what) {
    auto fail = [&](const char* why) {
        Log::warn("звук: неверный WAV " + what + ": " + why);
        return std::shared_ptr<AudioBuffer>();
    };
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return fail("нет заголовка RIFF/WAVE");

    int format = 0, channels = 0, rate = 0, bits = 0, align = 0;
    const unsigned char* data = nullptr;
    size_t data_len = 0;
    size_t pos = 12;
    // Walks the chunks: 4-byte id, 4-byte length, body. The condition keeps both header reads
    // inside the input and n - body from wrapping below zero.
    while (pos + 8 <= n) {
        const unsigned char* id = b + pos;
        size_t len = rd32(b + pos + 4);
        size_t body = pos + 8;
        size_t avail = n - body;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (len < 16 || avail < 16) return fail("короткий блок fmt");
            format = rd16(b + body);
            channels = rd16(b + body + 2);
            rate = int(rd32(b + body + 4));
            align = rd16(b + body + 12);
            bits = rd16(b + body + 14);
            // WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of the sub-format GUID.
            if (format == 0xFFFE) {
                if (len < 40 || avail < 40) return fail("короткий блок fmt");
                format = rd16(b + body + 24);
            }
        } else if (std::memcmp(id, "data", 4) == 0) {
            data = b + body;
            data_len = len < avail ? len : avail;  // a truncated file keeps what it has
        }
        // A length past the end stops the walk; a data chunk cut short this way has already been
        // kept above.
        if (len > avail) break;
        // Chunk bodies are padded to an even size: a body at 20 with length 5 is followed by a
        // chunk at 26.
        pos = body + len + (len & 1);
    }
    if (!format) return fail("нет блока fmt");
    if (!data) return fail("нет блока data");
    if (channels < 1 || channels > 2) return fail("только моно и стерео");
    if (rate < 1000 || rate > 384000) return fail("неверная частота");
    const bool pcm = format == 1, flt = format == 3;
    if (!(pcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(flt && bits == 32))
        return fail("неподдерживаемый формат отсчётов");
    const int bps = bits / 8;
    // The sample loop steps by bps alone, so frames with padding are refused: 16-bit stereo must
    // have align 4.
    if (align != bps * channels) return fail("неверное выравнивание блока");

    size_t count = data_len / size_t(bps);
    // Drops an incomplete last frame: 7 stereo samples become 6.
    count -= count % size_t(channels);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * size_t(bps);
        switch (bits) {
        // 8-bit WAV is unsigned with silence at 128: 0 becomes -32768 and 255 becomes 32512.
        case 8: out[i] = int16_t((int(p[0]) - 128) << 8); break;
        case 16: out[i] = int16_t(rd16(p)); break;
        // The three bytes fill the top of a 32-bit word, so the sign bit lands in place and the
        // shift keeps the upper 16 bits.
        case 24: out[i] = int16_t(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 16); break;
        default:
            if (flt) {
                float f;
                uint32_t u = rd32(p);
                std::memcpy(&f, &u, 4);
                out[i] = std::isfinite(f) ? clamp16(double(f) * 32767.0) : 0;
            } else {
                out[i] = int16_t(int32_t(rd32(p)) >> 16);
            }
        }
    }
    return std::make_shared<AudioBuffer>(std::move(out), channels, rate);
}

std::shared_ptr<AudioBuffer> AudioBuffer::decode_ogg(std::string_view bytes, const std::string& what) {
    // The decoder takes its length as an int, so larger input is refused before the cast.
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX)) {
        Log::warn("звук: неверный Ogg Vorbis " + what);
        return {};
    }
    int channels = 0, rate = 0;
    short* output = nullptr;
    // stb_vorbis allocates output with malloc and hands it over, so each return below frees it
    // first. frames counts samples per channel, hence the product with channels when copying.
    int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                          &channels, &rate, &output);
    if (frames < 0 || !output) {
        Log::warn("звук: неверный Ogg Vorbis " + what);
        std::free(output);
        return {};
    }
    std::shared_ptr<AudioBuffer> result;
    if (channels == 1 || channels == 2) {
        std::vector<int16_t> s(output, output + size_t(frames) * size_t(channels));
        result = std::make_shared<AudioBuffer>(std::move(s), channels, rate);
    } else {
        Log::warn("звук: " + what + ": только моно и стерео");
    }
    std::free(output);
    return result;
}

std::shared_ptr<AudioBuffer> AudioBuffer::load_file(const std::string& path) {
    auto bytes = Files::read_text(path);
    if (!bytes) {
        Log::warn("нет звука " + path);
        return {};
    }
    if (ends_with(path, ".ogg")) return decode_ogg(*bytes, path);
    if (ends_with(path, ".wav")) return decode_wav(*bytes, path);
    Log::warn("звук: неизвестный формат " + path);
    return {};
}

std::shared_ptr<AudioBuffer> AudioBuffer::tone(double hz, double seconds, double amplitude, int rate) {
    // Zero or negative length gives an empty buffer, and a partial sample is dropped: 0.5 s at
    // 44100 makes 22050.
    size_t n = seconds > 0 ? size_t(seconds * rate) : 0;
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = clamp16(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * double(i) / rate));
    return std::make_shared<AudioBuffer>(std::move(s), 1, rate);
}

}  // namespace eng
