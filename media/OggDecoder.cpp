#include "OggDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#include "DecoderMessages.h"  // the error texts in code page 932

constexpr size_t kChunkSize = 4096;
// libtheora accepts coded frames of up to 65520 pixels a side, then crashes in
// its first frame or takes gigabytes: refuse such headers before it starts.
constexpr uint32_t kLargestFrameSide = 16384;
// Encoders code the picture rounded up to whole 16-pixel blocks. A coded frame
// reaching further past it is decoded all the same (a 64x64 picture in a
// 16384x16384 frame: seconds a frame) for nothing shown.
constexpr uint32_t kLargestMargin = 32;
// No Ogg page is longer than 65307 bytes and real files start with one: this
// much data without a page is not Ogg. Skipped in a few milliseconds.
constexpr int64_t kLongestStretchWithoutPage = 4 << 20;

// Only a regular file is read: a FIFO, a device or a socket may never end, or
// block in its first read. A FIFO without a writer would block even the open,
// so on POSIX it is opened without blocking and checked before it is read.
FILE* OpenRegularFile(const char* name) {
#ifdef _WIN32
    FILE* file = std::fopen(name, "rb");
    struct _stat64 status;  // the plain one may fail on files over 2 GiB
    const bool regular = file != nullptr && _fstat64(_fileno(file), &status) == 0 &&
                         (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* file = nullptr;
    if (descriptor >= 0) {
        // Back to blocking reads, as for any file.
        if (fcntl(descriptor, F_SETFL, 0) == 0) file = fdopen(descriptor, "rb");
        if (file == nullptr) close(descriptor);
    }
    struct stat status;
    const bool regular =
        file != nullptr && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
    if (file != nullptr && !regular) {
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

// libtheora, libvorbis and libogg report a failed allocation like a refused
// header or page; malloc's errno, cleared before, tells the two apart.
const char* UnlessOutOfMemory(const char* message) {
    return errno == ENOMEM ? kOutOfMemoryError : message;
}

// The identification header's type byte and signature.
bool IsTheoraHeader(const ogg_packet& packet) {
    static const unsigned char kSignature[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    return packet.bytes >= long(sizeof kSignature) &&
           std::memcmp(packet.packet, kSignature, sizeof kSignature) == 0;
}

// At most kLargestMargin past the picture's right, bottom and top edges. The
// header keeps the offsets from the left and from the bottom in 8 bits each;
// the one from the top (offset_y here) it leaves unbounded.
bool PictureFillsFrame(const theora_info& info) {
    const uint64_t right = uint64_t{info.offset_x} + info.frame_width + kLargestMargin;
    const uint64_t bottom = uint64_t{info.offset_y} + info.frame_height + kLargestMargin;
    return info.width <= right && info.height <= bottom && info.offset_y <= kLargestMargin;
}

}  // namespace

int64_t OggDecoder::FrameTimeMs(int64_t frame, uint32_t fpsNumerator, uint32_t fpsDenominator) {
    // Both products wrap modulo 2^64 like the unsigned arithmetic they stand
    // for; only the division is signed, truncating toward zero.
    uint64_t product = static_cast<uint64_t>(frame) * uint64_t{fpsDenominator};
    product *= 1000u;
    return static_cast<int64_t>(product) / static_cast<int64_t>(fpsNumerator);
}

int64_t OggDecoder::FrameDurationMs() const {
    if (!hasTheora) return 0;
    return FrameTimeMs(1, theoraInfo.fps_numerator, theoraInfo.fps_denominator);
}

OggDecoder::~OggDecoder() {
    Close();
    if (file != nullptr) std::fclose(file);
}

bool OggDecoder::Open(const std::string& name) {
    file = OpenRegularFile(name.c_str());
    if (file == nullptr) return false;
    errno = 0;
    ResetState();
    FindStreams();
    ReadHeaders();
    StartTheora();
    StartVorbis();
    return true;
}

void OggDecoder::ResetState() {
    hasTheora = false;
    hasVorbis = false;
    theoraHeaders = 0;
    vorbisHeaders = 0;
    frameReady = false;
    pictureDecoded = false;
    frameTimeMs = 0;
    bytesWithoutPage = 0;
    ogg_sync_init(&syncState);
    vorbis_info_init(&vorbisInfo);
    vorbis_comment_init(&vorbisComment);
    theora_info_init(&theoraInfo);
    theora_comment_init(&theoraComment);
}

int32_t OggDecoder::ReadChunk() {
    char* buffer = ogg_sync_buffer(&syncState, kChunkSize);
    if (buffer == nullptr) throw kOutOfMemoryError;
    // A read error ends the input like the end of the file: fread returns
    // short either way, and the caller stops at a count of 0.
    size_t count = std::fread(buffer, 1, kChunkSize, file);
    ogg_sync_wrote(&syncState, static_cast<long>(count));
    return static_cast<int32_t>(count);
}

void OggDecoder::QueuePage() {
    // ogg_stream_pagein refuses pages of other serial numbers, so every page
    // can be offered to both streams.
    errno = 0;
    if (hasTheora && ogg_stream_pagein(&theoraStream, &page) != 0 && errno == ENOMEM) {
        throw kOutOfMemoryError;
    }
    // Audio is never decoded: once its headers are in, Vorbis pages are
    // dropped as they arrive instead of piling up in the stream state.
    if (hasVorbis && vorbisHeaders < 3 && ogg_stream_pagein(&vorbisStream, &page) != 0 &&
        errno == ENOMEM) {
        throw kOutOfMemoryError;
    }
}

void OggDecoder::FindStreams() {
    // Data first: libogg looks for a page by offsetting its buffer pointer,
    // which is still null before the first read.
    bytesWithoutPage = ReadChunk();
    if (bytesWithoutPage == 0) return;
    for (;;) {
        const int found = ogg_sync_pageout(&syncState, &page);
        if (found < 0) continue;  // bytes skipped: a page may still follow them
        if (found == 0) {
            // Not Ogg, or nothing more of it: discovery ends as at the end.
            const int32_t count = ReadChunk();
            bytesWithoutPage += count;
            if (count == 0 || bytesWithoutPage > kLongestStretchWithoutPage) return;
            continue;
        }
        bytesWithoutPage = 0;
        if (!ogg_page_bos(&page)) {
            QueuePage();
            return;
        }
        ogg_stream_state candidate;
        ogg_stream_init(&candidate, ogg_page_serialno(&page));
        if (ogg_stream_pagein(&candidate, &page) != 0 && errno == ENOMEM) {
            throw kOutOfMemoryError;
        }
        // A page that yields no packet is dropped: the identification tests
        // must never see the packet of an earlier page. The tests run in order,
        // each with its effects, so the first and last branches stay apart.
        // NOLINTNEXTLINE(bugprone-branch-clone)
        if (ogg_stream_packetout(&candidate, &packet) <= 0) {
            ogg_stream_clear(&candidate);
        } else if (!hasTheora && theora_decode_header(&theoraInfo, &theoraComment, &packet) >= 0) {
            theoraStream = candidate;
            hasTheora = true;
            theoraHeaders = 1;
        } else if (!hasTheora && IsTheoraHeader(packet)) {
            // Theora's signature but refused: damaged video, not another codec.
            ogg_stream_clear(&candidate);
            throw UnlessOutOfMemory(kTheoraHeaderError);
        } else if (!hasVorbis &&
                   vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) >= 0) {
            vorbisStream = candidate;
            hasVorbis = true;
            vorbisHeaders = 1;
        } else if (errno == ENOMEM) {
            ogg_stream_clear(&candidate);
            throw kOutOfMemoryError;
        } else {
            ogg_stream_clear(&candidate);
        }
    }
}

void OggDecoder::ReadHeaders() {
    auto headersMissing = [this] {
        return (hasTheora && theoraHeaders < 3) || (hasVorbis && vorbisHeaders < 3);
    };
    // The stretch discovery ended in, if any, goes on counting here.
    while (headersMissing()) {
        while (hasTheora && theoraHeaders < 3) {
            int result = ogg_stream_packetout(&theoraStream, &packet);
            if (result == 0) break;
            if (result < 0 || theora_decode_header(&theoraInfo, &theoraComment, &packet) != 0) {
                throw UnlessOutOfMemory(kTheoraHeaderError);
            }
            ++theoraHeaders;
        }
        while (hasVorbis && vorbisHeaders < 3) {
            int result = ogg_stream_packetout(&vorbisStream, &packet);
            if (result == 0) break;
            if (result < 0 ||
                vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) != 0) {
                throw UnlessOutOfMemory(kVorbisHeaderError);
            }
            ++vorbisHeaders;
        }
        // A file may end right after its last header page; only a header
        // still missing makes the end an error.
        if (!headersMissing()) break;
        // A stretch without a page that no real file has ends the data too.
        const int found = ogg_sync_pageout(&syncState, &page);
        if (found > 0) {
            QueuePage();
            bytesWithoutPage = 0;
        } else if (found == 0) {
            const int32_t count = ReadChunk();
            bytesWithoutPage += count;
            if (count == 0 || bytesWithoutPage > kLongestStretchWithoutPage) throw kEndOfFileError;
        }
    }
}

void OggDecoder::StartTheora() {
    if (hasTheora) {
        if (theoraInfo.width > kLargestFrameSide || theoraInfo.height > kLargestFrameSide ||
            !PictureFillsFrame(theoraInfo)) {
            throw kTheoraHeaderError;
        }
        // libtheora refuses some headers only here; without a decoder nothing
        // could be played.
        if (theora_decode_init(&theoraState, &theoraInfo) != 0) {
            throw UnlessOutOfMemory(kTheoraHeaderError);
        }
    } else {
        theora_info_clear(&theoraInfo);
        theora_comment_clear(&theoraComment);
    }
}

void OggDecoder::StartVorbis() {
    if (hasVorbis) {
        vorbis_synthesis_init(&vorbisDsp, &vorbisInfo);
        vorbis_block_init(&vorbisDsp, &vorbisBlock);
    } else {
        vorbis_info_clear(&vorbisInfo);
        vorbis_comment_clear(&vorbisComment);
    }
}

OggDecoder::FrameResult OggDecoder::NextFrame() {
    if (!hasTheora) return FrameResult::kEnd;
    bool chunkRead = false;
    for (;;) {
        // One packet per call, so that every frame of a page holding several
        // is handed out; lateness is the caller's business.
        int result = ogg_stream_packetout(&theoraStream, &packet);
        if (result > 0) {
            // libtheora counts frames from the first packet it decodes. A
            // page's granule position (on its last packet) puts the count
            // right again after lost or repeated pages; set before the packet
            // goes in, it becomes that packet's own.
            if (packet.granulepos >= 0) {
                ogg_int64_t granulepos = packet.granulepos;
                theora_control(&theoraState, TH_DECCTL_SET_GRANPOS, &granulepos, sizeof granulepos);
            }
            // A rejected or empty packet repeats the previous picture. Before
            // the first keyframe there is none: libtheora would hand out
            // memory that holds no picture, or one predicted from nothing.
            if (theora_decode_packetin(&theoraState, &packet) == 0 &&
                theora_packet_iskeyframe(&packet) == 1) {
                pictureDecoded = true;
            }
            int64_t frame = theora_granule_frame(&theoraState, theoraState.granulepos);
            frameTimeMs = FrameTimeMs(frame, theoraInfo.fps_numerator, theoraInfo.fps_denominator);
            frameReady = pictureDecoded;
            if (!frameReady) continue;
            theora_decode_YUVout(&theoraState, &yuvFrame);
            frameReady = false;
            return FrameResult::kFrame;
        }
        if (result < 0) continue;  // a gap: the packets after it follow
        // Pages already waiting are used before the file is read again, so
        // nothing read before the end of the file is lost. After skipped
        // bytes (-1) the next page may already be complete.
        const int found = ogg_sync_pageout(&syncState, &page);
        if (found > 0) {
            QueuePage();
        } else if (found == 0) {
            if (chunkRead) return FrameResult::kMoreToRead;
            if (ReadChunk() == 0) return FrameResult::kEnd;
            chunkRead = true;
        }
    }
}

void OggDecoder::CopyFrame(int32_t pitch, void* surface, uint32_t height, uint32_t width) {
    CopyPlanes(yuvFrame, pitch, surface, height, width);
}

namespace {

// Copies rows of a plane; sourceRowStep lets a taller chroma plane (4:2:2,
// 4:4:4) be read every second row, sourceColumnStep every second column.
void CopyRows(const unsigned char* source, ptrdiff_t sourceStride, int sourceRowStep,
              int sourceColumnStep, unsigned char* destination, ptrdiff_t destinationPitch,
              uint32_t rows, uint32_t length) {
    for (uint32_t row = 0; row < rows; ++row) {
        const unsigned char* from =
            source + sourceStride * sourceRowStep * static_cast<ptrdiff_t>(row);
        unsigned char* to = destination + destinationPitch * static_cast<ptrdiff_t>(row);
        if (sourceColumnStep == 1) {
            std::memcpy(to, from, length);
        } else {
            for (uint32_t column = 0; column < length; ++column) {
                to[column] = from[size_t{column} * 2];
            }
        }
    }
}

uint32_t Remaining(int extent, uint32_t offset) {
    return extent > 0 && offset < static_cast<uint32_t>(extent)
               ? static_cast<uint32_t>(extent) - offset
               : 0;
}

// Samples a copy reading every step-th one finds in count samples.
uint32_t SamplesEvery(uint32_t count, int step) {
    return (count + static_cast<uint32_t>(step) - 1) / static_cast<uint32_t>(step);
}

}  // namespace

void OggDecoder::CopyPlanes(const yuv_buffer& yuv, int32_t pitch, void* surface, uint32_t height,
                            uint32_t width) {
    auto* luma = static_cast<unsigned char*>(surface);
    const int32_t chromaPitch = pitch / 2;
    unsigned char* vPlane = luma + ptrdiff_t{pitch} * static_cast<ptrdiff_t>(height);
    // Halving the product, not the height: for an odd height U starts part-way
    // into a chroma row. Signed, so that a negative pitch mirrors the layout.
    unsigned char* uPlane =
        vPlane + ((ptrdiff_t{chromaPitch} * static_cast<ptrdiff_t>(height)) >> 1);

    const uint32_t offsetX = theoraInfo.offset_x;
    const uint32_t offsetY = theoraInfo.offset_y;
    // Never read outside the decoded planes, whatever the header claims.
    uint32_t length = std::min({width, theoraInfo.frame_width, Remaining(yuv.y_width, offsetX)});
    uint32_t rows = std::min({height, theoraInfo.frame_height, Remaining(yuv.y_height, offsetY)});

    const ptrdiff_t lumaOffset = ptrdiff_t{yuv.y_stride} * offsetY + offsetX;
    CopyRows(yuv.y + lumaOffset, yuv.y_stride, 1, 1, luma, pitch, rows, length);

    // The surface is 4:2:0; chroma planes at full resolution are subsampled.
    const int rowStep = yuv.uv_height >= yuv.y_height && yuv.y_height > 0 ? 2 : 1;
    const int columnStep = yuv.uv_width >= yuv.y_width && yuv.y_width > 0 ? 2 : 1;
    const uint32_t chromaOffsetX = offsetX / 2 * columnStep;
    const uint32_t chromaOffsetY = offsetY / 2 * rowStep;
    // Rounded up, so that an odd picture's last column and row get their
    // colour; no further than the surface's chroma planes (height / 2 whole
    // rows each, in this layout) and the decoded ones.
    const uint32_t surfaceChromaLength =
        static_cast<uint32_t>(chromaPitch < 0 ? -chromaPitch : chromaPitch);
    uint32_t chromaRows =
        std::min({(rows + 1) / 2, height / 2,
                  SamplesEvery(Remaining(yuv.uv_height, chromaOffsetY), rowStep)});
    uint32_t chromaLength =
        std::min({(length + 1) / 2, surfaceChromaLength,
                  SamplesEvery(Remaining(yuv.uv_width, chromaOffsetX), columnStep)});
    const ptrdiff_t chromaOffset = ptrdiff_t{yuv.uv_stride} * chromaOffsetY + chromaOffsetX;
    CopyRows(yuv.v + chromaOffset, yuv.uv_stride, rowStep, columnStep, vPlane, chromaPitch,
             chromaRows, chromaLength);
    CopyRows(yuv.u + chromaOffset, yuv.uv_stride, rowStep, columnStep, uPlane, chromaPitch,
             chromaRows, chromaLength);
}

// The header structures are cleared whether or not the stream was found: after
// a header error they may still hold what was parsed. Clearing an empty one
// frees nothing, so a second Close stays harmless.
void OggDecoder::ReleaseVorbis() {
    if (hasVorbis) {
        ogg_stream_clear(&vorbisStream);
        vorbis_block_clear(&vorbisBlock);
        vorbis_dsp_clear(&vorbisDsp);
    }
    vorbis_comment_clear(&vorbisComment);
    vorbis_info_clear(&vorbisInfo);
}

void OggDecoder::ReleaseTheora() {
    if (hasTheora) {
        ogg_stream_clear(&theoraStream);
        theora_clear(&theoraState);
    }
    theora_comment_clear(&theoraComment);
    theora_info_clear(&theoraInfo);
}

void OggDecoder::Close() {
    ReleaseVorbis();
    ReleaseTheora();
    ogg_sync_clear(&syncState);
    // The clears left the library structures empty; the rest goes back to a new
    // record's values too, so that nothing after Close takes the released
    // streams for live ones.
    hasTheora = false;
    hasVorbis = false;
    theoraHeaders = 0;
    vorbisHeaders = 0;
    frameTimeMs = 0;
    frameReady = false;
    pictureDecoded = false;
    bytesWithoutPage = 0;
    page = {};
    packet = {};
    yuvFrame = {};
}
