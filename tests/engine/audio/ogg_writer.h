#pragma once
// Encodes 16-bit PCM as Ogg Vorbis in memory, so the decoder is tested on real files.
#include <cstdint>
#include <string>
#include <vector>

std::string encode_ogg(const std::vector<int16_t>& interleaved, int channels, int rate);
