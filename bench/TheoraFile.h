// The Theora packets of an Ogg file, read with libogg alone: what the floor
// programs need, nothing more.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdio>

struct TheoraFile {
    FILE* file = nullptr;
    ogg_sync_state sync;
    ogg_stream_state stream;
    bool haveStream = false;
    int headers = 0;
    theora_info info;
    theora_comment comment;
    theora_state decoder{};
};

inline bool ReadPage(TheoraFile& clip, ogg_page* page) {
    while (ogg_sync_pageout(&clip.sync, page) <= 0) {
        char* buffer = ogg_sync_buffer(&clip.sync, 65536);
        const size_t count = std::fread(buffer, 1, 65536, clip.file);
        if (count == 0) return false;
        ogg_sync_wrote(&clip.sync, static_cast<long>(count));
    }
    return true;
}

// The next Theora packet (headers included), or false at the end.
inline bool NextPacket(TheoraFile& clip, ogg_packet* packet) {
    for (;;) {
        if (clip.haveStream && ogg_stream_packetout(&clip.stream, packet) > 0) return true;
        ogg_page page;
        if (!ReadPage(clip, &page)) return false;
        if (!clip.haveStream && ogg_page_bos(&page)) {
            ogg_stream_state candidate;
            ogg_stream_init(&candidate, ogg_page_serialno(&page));
            ogg_stream_pagein(&candidate, &page);
            ogg_packet first;
            if (ogg_stream_packetout(&candidate, &first) > 0 &&
                theora_decode_header(&clip.info, &clip.comment, &first) == 0) {
                clip.stream = candidate;
                clip.haveStream = true;
                clip.headers = 1;
            } else {
                ogg_stream_clear(&candidate);
            }
            continue;
        }
        if (clip.haveStream) ogg_stream_pagein(&clip.stream, &page);
    }
}

// Opens the file and reads the three Theora headers; the decoder is ready after.
// Says why on standard error and returns false otherwise.
inline bool OpenTheoraFile(const char* name, const char* program, TheoraFile& clip) {
    clip.file = std::fopen(name, "rb");
    if (!clip.file) {
        std::perror(name);
        return false;
    }
    ogg_sync_init(&clip.sync);
    theora_info_init(&clip.info);
    theora_comment_init(&clip.comment);
    ogg_packet packet;
    while (clip.headers < 3) {
        if (!NextPacket(clip, &packet) ||
            theora_decode_header(&clip.info, &clip.comment, &packet)) {
            std::fprintf(stderr, "%s: no Theora headers\n", program);
            return false;
        }
        ++clip.headers;
    }
    theora_decode_init(&clip.decoder, &clip.info);
    return true;
}
