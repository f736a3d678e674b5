// Makes Ogg test clips with the real encoders (libtheoraenc, libvorbisenc, libogg).
// Every frame carries its frame number and two colour patches (FramePattern.h).
//
// Streams and serial numbers: first Theora = serialBase, Vorbis = serialBase + 1,
// second Theora = serialBase + 2, extra stream = serialBase + 3.
// Page order: the BOS pages (Theora, Vorbis, or Vorbis first; then the second
// Theora; then the extra stream), then the other header pages (first Theora,
// Vorbis, second Theora), then the data pages of all streams ordered by the end
// time of the last packet on each page. The last page of each stream has EOS set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ClipOptions {
    uint32_t pictureWidth = 64, pictureHeight = 64;  // the picture region
    uint32_t offsetX = 0, offsetY = 0;  // picture offset inside the coded frame (top-left origin)
    // coded frame size: 0 = smallest multiple of 16 holding offset+picture
    uint32_t frameWidth = 0, frameHeight = 0;
    uint32_t fpsNumerator = 25, fpsDenominator = 1;
    // FRN = 0 in the identification header (bytes 22..25 of the packet). libtheoraenc 1.1.1
    // takes 0 itself (an encoder that refuses it gets the bytes rewritten after encoding), but
    // both libtheora decoding interfaces reject such a header as bad (TH_EBADHEADER /
    // OC_BADHEADER). Pages are muxed at fpsNumerator/fpsDenominator all the same.
    bool zeroFpsNumerator = false;
    int frames = 10;            // frames in the clip (and in the second Theora stream)
    int firstFrameNumber = 0;   // added to the keyframe number of every granule position of both
                                // Theora streams: a decoder sees clip frame i as frame
                                // firstFrameNumber + i (the picture's band still shows i)
    int framesPerPage = 1;      // video packets per page; a group spans more pages only when it
                                // needs more than 255 lacing values (big keyframes)
    int keyframeInterval = 64;  // maximum distance between keyframes
    enum class PixelFormat { k420, k422, k444 } pixelFormat = PixelFormat::k420;
    int quality = 48;           // theora quality 0..63; 48 keeps the frame-number band readable
    bool vorbis = false;        // a Vorbis stream: a sine tone, mono 44100 Hz, quality 0.1, a page
                                // at least every 0.5 s; as long as the video, granules not shifted
    double toneHz = 440;        // frequency of that tone
    bool vorbisFirst = false;   // the Vorbis BOS page comes before the Theora BOS page
    bool secondTheora = false;  // a second Theora stream, picture SecondTheoraSize(), 4:2:0, no
                                // offset, same frames; its BOS page follows the first Theora's
    bool extraStream = false;   // a third codec: BOS packet "brindlex-extra" (neither Theora nor
                                // Vorbis), then a small data packet every 5th frame
    enum class Damage {
        kNone,
        kTheoraComment,        // vendor length 0x7fffffff
        kTheoraSetup,          // packet cut after its 7-byte signature and 1 byte
        kVorbisComment,        // vendor length 0x7fffffff (needs vorbis)
        kVorbisSetup,          // first codebook's sync pattern broken (needs vorbis)
        kTheoraIdent,          // coded frame width in macroblocks set to 0
    } damage = Damage::kNone;  // corrupt that header packet so the library rejects it
    // true: the first Theora's comment and setup headers share one page, the first page after
    // the BOS pages (the usual layout); false: each header on its own page
    bool theoraHeadersShareFirstPage = true;
    bool endAfterHeaders = false;  // no data pages: the file ends after the last header page
    // make the file length a multiple of 4096 by padding the first Theora's comment header
    // (a PADDING= tag); the file stays plain Ogg that libogg parses fully
    bool padToMultipleOf4096 = false;
    // if > 0, every Nth video packet (N-th, 2N-th, ..., counted from 1) is a zero-length packet
    // that repeats the frame before it, so its band shows the previous frame's number; the
    // first packet is always a real keyframe, so N = 1 makes all packets but the first empty.
    // The encoder makes them (TH_ENCCTL_SET_DUP_COUNT); a run must be shorter than
    // keyframeInterval
    int zeroLengthEvery = 0;
    uint32_t serialBase = 1000;  // serial numbers are serialBase + 0..3 (see above)
    bool demoOverlay = false;    // also large frame-number digits and a moving square
    bool detail = false;         // fresh luma noise in the lower strip every frame, so that
                                 // decoding costs about what it does for camera video
};

// Picture size of the second Theora stream: 96x80, or 112x96 if the first one is 96x80.
void SecondTheoraSize(const ClipOptions& options, uint32_t* width, uint32_t* height);

// The player's demo clip: 640x480, 25/1 fps, Vorbis tone, digits, `seconds` long.
ClipOptions DemoClipOptions(int seconds = 10);

// The whole file in memory. Throws std::invalid_argument for options that make
// no sense and std::runtime_error when an encoder refuses them.
std::vector<uint8_t> MakeClip(const ClipOptions& options);

// Writes the clip to path; false on I/O failure (throws like MakeClip).
bool WriteClip(const ClipOptions& options, const std::string& path);

// One Ogg page as it lies in a file, for tests that drop, repeat or damage
// pages of a clip.
struct OggPageBytes {
    uint32_t serial;
    std::vector<uint8_t> bytes;
};

// The pages of a file made of whole pages only, in file order. Throws
// std::invalid_argument when the bytes are not such a file.
std::vector<OggPageBytes> SplitPages(const std::vector<uint8_t>& file);

// The pages back to back.
std::vector<uint8_t> JoinPages(const std::vector<OggPageBytes>& pages);
