// Ogg Vorbis output of the synthesiser, through libvorbisenc.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

#include "sound.h"

namespace ag {

// Encodes the whole sound in memory as one mono stream: three header packets, then the samples in
// chunks, each finished Ogg page appended to out. An encoder setup that refuses the rate or
// quality gives an empty result.
std::vector<uint8_t> Sound::ogg(float quality) const {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, _rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4B324147);  // a fixed serial number keeps the file the same
    auto put = [&](const ogg_page& pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    // A decoder needs these three packets first and in this order. The flush below ends their last
    // page, so audio starts on a fresh one.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page pg;
    while (ogg_stream_flush(&os, &pg)) put(pg);

    const size_t chunk = 4096;
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        // 10000 samples go in as 4096, 4096 and 1808; the fourth pass has n at 0, which tells the
        // encoder to finish.
        size_t n = std::min(chunk, _s.size() - at);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            // The mix may exceed full scale, so samples are limited here without changing the
            // stored sound.
            for (size_t i = 0; i < n; ++i) buf[0][i] = std::clamp(_s[at + i], -1.0f, 1.0f);
            at += n;
        }
        vorbis_analysis_wrote(&vd, int(n));  // 0 marks the end
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &pg)) {
                    put(pg);
                    if (ogg_page_eos(&pg)) eos = true;
                }
            }
        }
        // After the end mark no more input comes, so leftover packets are forced out and the loop
        // ends even if no page carried the end flag.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &pg)) put(pg);
            eos = true;
        }
    }
    // Cleared in reverse order of setup, since vd still refers to vi.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace ag
