// Lets the decoder tests see and set the record's private state.
#pragma once

#include "OggDecoder.h"

// Reaches past OggDecoder's access control for tests: a static function takes a decoder and hands
// back one of its members or runs one of its private routines. Accessors that return a reference
// let a test write straight into the decoder, so a prepared file, stream or flag is in place for
// the next routine called on that same object. The header counts and the frame-ready flag come
// back by value and can only be read. The struct holds no state itself, and it compiles only while
// OggDecoder grants it access.
struct OggDecoderInspector {
    static FILE*& File(OggDecoder& d) { return d.file; }
    static ogg_sync_state& Sync(OggDecoder& d) { return d.syncState; }
    static ogg_page& Page(OggDecoder& d) { return d.page; }
    static ogg_stream_state& TheoraStream(OggDecoder& d) { return d.theoraStream; }
    static ogg_stream_state& VorbisStream(OggDecoder& d) { return d.vorbisStream; }
    static theora_info& TheoraInfo(OggDecoder& d) { return d.theoraInfo; }
    static theora_comment& TheoraComment(OggDecoder& d) { return d.theoraComment; }
    static theora_state& TheoraState(OggDecoder& d) { return d.theoraState; }
    static vorbis_info& VorbisInfo(OggDecoder& d) { return d.vorbisInfo; }
    static vorbis_comment& VorbisComment(OggDecoder& d) { return d.vorbisComment; }
    static vorbis_dsp_state& VorbisDsp(OggDecoder& d) { return d.vorbisDsp; }
    static bool& HasTheora(OggDecoder& d) { return d.hasTheora; }
    static bool& HasVorbis(OggDecoder& d) { return d.hasVorbis; }
    static int32_t TheoraHeaders(const OggDecoder& d) { return d.theoraHeaders; }
    static int32_t VorbisHeaders(const OggDecoder& d) { return d.vorbisHeaders; }
    static bool FrameReady(const OggDecoder& d) { return d.frameReady; }
    static yuv_buffer& Yuv(OggDecoder& d) { return d.yuvFrame; }
    static int32_t ReadChunk(OggDecoder& d) { return d.ReadChunk(); }
    static void QueuePage(OggDecoder& d) { d.QueuePage(); }
    static void ResetState(OggDecoder& d) { d.ResetState(); }
    static void FindStreams(OggDecoder& d) { d.FindStreams(); }
};
