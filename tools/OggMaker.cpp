/*
 * Builds complete Ogg test clips in memory, with painted Theora video and, on request, a Vorbis
 * tone, a second Theora stream and a stream of plain text packets. MakeClip checks the options,
 * has each stream encoded into an EncodedStream of loose packets, optionally damages one header,
 * and hands everything to Mux. Mux gives each stream a StreamMuxer, writes the header pages in the
 * order Ogg needs and then merges the data pages by time. Because packets are kept apart from
 * pages, a header can be changed and the file put together again without encoding the frames a
 * second time. Bad options and encoder failures are reported as exceptions.
 */
#include "OggMaker.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "FramePattern.h"

namespace {

constexpr long kVorbisRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr float kVorbisQuality = 0.1f;
constexpr double kVorbisSecondsPerPage = 0.5;
constexpr int kExtraPacketEvery = 5;
constexpr char kExtraMagic[] = "brindlex-extra";
// Theora identification header: FMBW at bytes 10..11, FRN at 22..25, KFGSHIFT
// straddles bytes 40..41.
constexpr size_t kFrameMacroblocksWidthOffset = 10;
constexpr size_t kFpsNumeratorOffset = 22;

// Owns its bytes, since a libogg packet only points at memory the encoder will reuse. Granule
// positions count different things in different streams, so endTime is what pages of separate
// streams are compared by.
struct Packet {
    std::vector<uint8_t> bytes;
    int64_t granulepos = 0;
    double endTime = 0;  // seconds from the clip's start at which the packet's content ends
};

// One logical stream before it is cut into pages. A packetsPerPage above 0 wins, and
// secondsPerPage is then ignored.
struct EncodedStream {
    uint32_t serial = 0;
    std::vector<Packet> headers;
    std::vector<Packet> data;
    int packetsPerPage = 0;     // 0: pages as libogg fills them
    double secondsPerPage = 0;  // > 0: also end a page at each multiple of this time
};

// Settings of one Theora stream. MakeClip fills them for the first stream and copies and adjusts
// them for the second. fpsNumerator keeps the real rate even when zeroFpsNumerator is set, because
// packet times are computed from it.
struct TheoraSettings {
    uint32_t pictureWidth, pictureHeight, offsetX, offsetY, frameWidth, frameHeight;
    uint32_t fpsNumerator, fpsDenominator;
    bool zeroFpsNumerator;
    int frames, firstFrameNumber, keyframeInterval, quality, zeroLengthEvery;
    ClipOptions::PixelFormat pixelFormat;
    bool demoOverlay;
    bool detail;
};

// Deterministic noise over the picture's lower strip (FramePattern.h), so the
// band and the patches stay readable.
void PaintDetail(const PatternFrame& frame, int frameNumber) {
    const PictureRect strip = LayoutFor(frame.pictureWidth, frame.pictureHeight).lowerStrip;
    // Seeding from the frame number alone makes a frame's noise repeatable, whatever was painted
    // before it.
    uint32_t state = 2654435761u * uint32_t(frameNumber + 1);
    for (uint32_t row = strip.y; row < strip.y + strip.height; ++row) {
        uint8_t* line = frame.y.data + ptrdiff_t(frame.pictureY + row) * frame.y.stride +
                        frame.pictureX + strip.x;
        for (uint32_t column = 0; column < strip.width; ++column) {
            // Unsigned arithmetic wraps at 32 bits by design. The top byte is used because the low
            // bits of such a generator repeat after short periods; it is scaled to 16..235.
            state = state * 1664525u + 1013904223u;
            line[column] = uint8_t(16 + (state >> 24) * 219 / 255);
        }
    }
}

Packet CopyPacket(const ogg_packet& op, double endTime) {
    Packet packet;
    packet.bytes.assign(op.packet, op.packet + op.bytes);
    packet.granulepos = op.granulepos;
    packet.endTime = endTime;
    return packet;
}

// Theora codes whole 16x16 macroblocks, so frame sizes must be multiples of 16: 100 becomes 112
// and 96 stays 96.
uint32_t RoundUpTo16(uint32_t value) { return (value + 15) & ~15u; }

th_info TheoraInfoFor(const TheoraSettings& settings) {
    th_info info;
    th_info_init(&info);
    info.pic_width = settings.pictureWidth;
    info.pic_height = settings.pictureHeight;
    info.pic_x = settings.offsetX;
    info.pic_y = settings.offsetY;
    info.frame_width = settings.frameWidth;
    info.frame_height = settings.frameHeight;
    info.fps_numerator = settings.fpsNumerator;
    info.fps_denominator = settings.fpsDenominator;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = settings.pixelFormat == ClipOptions::PixelFormat::k444   ? TH_PF_444
                     : settings.pixelFormat == ClipOptions::PixelFormat::k422 ? TH_PF_422
                                                                              : TH_PF_420;
    // With no target bitrate the encoder works from the quality value.
    info.target_bitrate = 0;
    info.quality = settings.quality;
    return info;
}

struct EncoderDeleter {
    void operator()(th_enc_ctx* encoder) const { th_encode_free(encoder); }
};
using TheoraEncoder = std::unique_ptr<th_enc_ctx, EncoderDeleter>;

// Turns a null encoder into an exception. EncodeTheora calls th_encode_alloc directly in the one
// case where a refusal is an expected answer.
TheoraEncoder AllocTheoraEncoder(const th_info& info) {
    TheoraEncoder encoder(th_encode_alloc(&info));
    if (!encoder)
        throw std::runtime_error("libtheoraenc refused the picture, frame or frame-rate settings");
    return encoder;
}

// The comment header as the encoder writes it, with an optional PADDING tag
// of paddingLength characters.
Packet TheoraCommentPacket(const th_info& info, int paddingLength) {
    // An encoder hands out its headers once and in a fixed order, so a throwaway encoder is needed
    // for each new comment header. Its first packet, the identification header, is dropped and the
    // second is kept.
    TheoraEncoder encoder = AllocTheoraEncoder(info);
    th_comment comment;
    th_comment_init(&comment);
    std::string encoderTag = "ENCODER=brindlex makeogg";
    th_comment_add(&comment, &encoderTag[0]);
    // A negative length means no tag at all, while 0 adds an empty one. The clamp keeps a negative
    // value from becoming a huge string size.
    std::string padding = "PADDING=" + std::string(size_t(std::max(paddingLength, 0)), 'x');
    if (paddingLength >= 0) th_comment_add(&comment, &padding[0]);
    ogg_packet op;
    Packet packet;
    for (int header = 0; header < 2; ++header) {
        if (th_encode_flushheader(encoder.get(), &comment, &op) <= 0) {
            // The comment structure has no destructor to free it, so it is cleared by hand before
            // the exception leaves.
            th_comment_clear(&comment);
            throw std::runtime_error("libtheoraenc wrote no comment header");
        }
        if (header == 1) packet = CopyPacket(op, 0);
    }
    th_comment_clear(&comment);
    return packet;
}

// Joins the low two bits of byte 40 with the top three of byte 41 into a value from 0 to 31: bits
// 01 and 010 give 8 + 2 = 10. The packet must hold at least 42 bytes.
int GranuleShift(const Packet& identHeader) {
    const std::vector<uint8_t>& b = identHeader.bytes;
    return ((b[40] & 0x03) << 3) | (b[41] >> 5);
}

// With every = 3 the repeated frames are 2, 5, 8 and so on. Frame 0 is excluded because there is
// nothing before it to repeat, and every = 0 turns repeats off.
bool IsDuplicateFrame(int frame, int every) {
    return every > 0 && frame > 0 && (frame + 1) % every == 0;
}

EncodedStream EncodeTheora(const TheoraSettings& settings, uint32_t serial) {
    th_info info = TheoraInfoFor(settings);
    bool patchFpsNumerator = false;
    TheoraEncoder encoder;
    // First asks the encoder to accept a zero rate itself; only if it refuses is the finished
    // header rewritten. Either way the packet times further down use the real rate.
    if (settings.zeroFpsNumerator) {
        info.fps_numerator = 0;
        encoder.reset(th_encode_alloc(&info));
        if (!encoder) {
            // Refused: encode at the real rate and rewrite the header below.
            info.fps_numerator = settings.fpsNumerator;
            patchFpsNumerator = true;
        }
    }
    if (!encoder) encoder = AllocTheoraEncoder(info);

    // The call takes a pointer to exactly this type and may write back the interval it really set,
    // so it needs a variable of its own.
    ogg_uint32_t keyframeInterval = ogg_uint32_t(settings.keyframeInterval);
    th_encode_ctl(encoder.get(), TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyframeInterval,
                  sizeof keyframeInterval);
    // Picks the fastest level the encoder offers. If the query fails, the encoder's default speed
    // stays.
    int speedLevel = 0;
    if (th_encode_ctl(encoder.get(), TH_ENCCTL_GET_SPLEVEL_MAX, &speedLevel, sizeof speedLevel) ==
        0)
        th_encode_ctl(encoder.get(), TH_ENCCTL_SET_SPLEVEL, &speedLevel, sizeof speedLevel);

    EncodedStream stream;
    stream.serial = serial;
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet op;
    int result;
    while ((result = th_encode_flushheader(encoder.get(), &comment, &op)) > 0)
        stream.headers.push_back(CopyPacket(op, 0));
    th_comment_clear(&comment);
    if (result < 0 || stream.headers.size() != 3)
        throw std::runtime_error("libtheoraenc did not write three header packets");
    // Replaces the encoder's bare comment header with one from the same function that MakeClip
    // uses for padding, so a padded header differs from this one only by its PADDING tag.
    stream.headers[1] = TheoraCommentPacket(info, -1);
    if (patchFpsNumerator)
        std::fill_n(stream.headers[0].bytes.begin() + kFpsNumeratorOffset, 4, uint8_t(0));
    // Needed to take granule positions apart: the bits above the shift hold the keyframe's number,
    // those below count frames since it.
    int shift = GranuleShift(stream.headers[0]);

    // 4:2:2 halves chroma only across, 4:2:0 both ways and 4:4:4 not at all.
    int chromaShiftX = info.pixel_fmt == TH_PF_444 ? 0 : 1;
    int chromaShiftY = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    uint32_t chromaWidth = info.frame_width >> chromaShiftX;
    uint32_t chromaHeight = info.frame_height >> chromaShiftY;
    // These buffers are seen from two sides: planes gives them to the encoder and pattern to the
    // painter. Painting a frame therefore updates the encoder's input directly, and the vectors
    // must not be resized while the loop runs.
    std::vector<uint8_t> lumaSamples(size_t(info.frame_width) * info.frame_height);
    std::vector<uint8_t> cbSamples(size_t(chromaWidth) * chromaHeight);
    std::vector<uint8_t> crSamples(cbSamples.size());
    th_ycbcr_buffer planes = {
        {int(info.frame_width), int(info.frame_height), int(info.frame_width), lumaSamples.data()},
        {int(chromaWidth), int(chromaHeight), int(chromaWidth), cbSamples.data()},
        {int(chromaWidth), int(chromaHeight), int(chromaWidth), crSamples.data()},
    };
    PatternFrame pattern;
    pattern.y = {lumaSamples.data(), ptrdiff_t(info.frame_width), info.frame_width,
                 info.frame_height};
    pattern.cb = {cbSamples.data(), ptrdiff_t(chromaWidth), chromaWidth, chromaHeight};
    pattern.cr = {crSamples.data(), ptrdiff_t(chromaWidth), chromaWidth, chromaHeight};
    pattern.chromaShiftX = chromaShiftX;
    pattern.chromaShiftY = chromaShiftY;
    pattern.pictureX = info.pic_x;
    pattern.pictureY = info.pic_y;
    pattern.pictureWidth = info.pic_width;
    pattern.pictureHeight = info.pic_height;

    for (int frame = 0; frame < settings.frames; ++frame) {
        // Duplicates are produced by the encoder for the frame before them.
        if (IsDuplicateFrame(frame, settings.zeroLengthEvery)) continue;
        // Looks ahead for the run of repeats after this frame. With every = 3, frame 1 finds one
        // repeat, and frame 2 is then skipped by the check above. With every = 1, frame 0 stands
        // for the whole clip.
        int duplicates = 0;
        while (frame + 1 + duplicates < settings.frames &&
               IsDuplicateFrame(frame + 1 + duplicates, settings.zeroLengthEvery))
            ++duplicates;
        // The count applies to the next frame submitted, so it has to be set before
        // th_encode_ycbcr_in.
        if (duplicates > 0 && th_encode_ctl(encoder.get(), TH_ENCCTL_SET_DUP_COUNT, &duplicates,
                                            sizeof duplicates) != 0)
            throw std::runtime_error(
                "libtheoraenc refused the run of duplicate frames (longer than the keyframe "
                "interval?)");
        // The picture gets the 0-based index; firstFrameNumber changes only granule positions.
        PaintFrame(pattern, frame, settings.demoOverlay);
        if (settings.detail) PaintDetail(pattern, frame);
        if (th_encode_ycbcr_in(encoder.get(), planes) != 0)
            throw std::runtime_error("libtheoraenc refused a frame");
        // True when this frame and its repeats reach the end of the clip, so that the encoder can
        // mark its final packet.
        int last = frame + 1 + duplicates >= settings.frames;
        while ((result = th_encode_packetout(encoder.get(), last, &op)) > 0) {
            // Example with shift 6: granule position 4163 splits into keyframe 65 and 3 frames
            // since, so 68 frames are done, which is 2.72 seconds at 25 frames per second.
            int64_t keyframe = op.granulepos >> shift;
            int64_t sinceKeyframe = op.granulepos - (keyframe << shift);
            // Bitstream 3.2.1 counts granules from 1: this is the frame count so far.
            int64_t framesDone = keyframe + sinceKeyframe;
            double endTime = double(framesDone) * settings.fpsDenominator / settings.fpsNumerator;
            Packet packet = CopyPacket(op, endTime);
            // The start number is added to the keyframe part alone, so the distance to the
            // keyframe stays right. In the example a start of 100 gives (165 << 6) + 3 = 10563,
            // while endTime still counts from the clip's start.
            packet.granulepos = ((keyframe + settings.firstFrameNumber) << shift) + sinceKeyframe;
            stream.data.push_back(std::move(packet));
        }
        if (result < 0) throw std::runtime_error("libtheoraenc failed to encode a frame");
    }
    // Repeated frames must arrive as packets too, one per frame; otherwise the clip would be
    // shorter than the options say.
    if (int(stream.data.size()) != settings.frames)
        throw std::runtime_error("libtheoraenc produced a different number of video packets");
    return stream;
}

EncodedStream EncodeVorbis(double seconds, double toneHz, uint32_t serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, kVorbisRate, kVorbisQuality) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("libvorbisenc refused mono 44100 Hz at quality 0.1");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "brindlex makeogg");
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);

    EncodedStream stream;
    stream.serial = serial;
    // A sine tone packs into very few bytes: libogg alone would make one page of
    // several seconds, too coarse to interleave.
    stream.secondsPerPage = kVorbisSecondsPerPage;
    ogg_packet headers[3];
    vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
    for (const ogg_packet& header : headers) stream.headers.push_back(CopyPacket(header, 0));

    // Moves every finished block through analysis and the bitrate stage into stream.data. It has
    // to run after each write, and once more after the end mark. A Vorbis granule position counts
    // samples, so dividing by the sample rate gives seconds.
    auto drain = [&] {
        ogg_packet op;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &op))
                stream.data.push_back(CopyPacket(op, double(op.granulepos) / kVorbisRate));
        }
    };
    const int64_t totalSamples = std::llround(seconds * kVorbisRate);
    const double step = 2 * kPi * toneHz / kVorbisRate;
    for (int64_t written = 0; written < totalSamples;) {
        int count = int(std::min<int64_t>(1024, totalSamples - written));
        float** buffer = vorbis_analysis_buffer(&dsp, count);
        // The phase comes from the sample's index in the whole clip, so the tone runs on without a
        // click where two chunks of 1024 meet.
        for (int i = 0; i < count; ++i)
            buffer[0][i] = float(0.25 * std::sin(step * double(written + i)));
        vorbis_analysis_wrote(&dsp, count);
        written += count;
        drain();
    }
    // Writing zero samples tells libvorbis that the input has ended; the drain after it collects
    // the last packets, which the encoder was still holding back.
    vorbis_analysis_wrote(&dsp, 0);
    drain();

    // Teardown runs in reverse order of setup, as the block relies on the dsp state and that on
    // the info.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return stream;
}

// Makes a stream in no known codec: one header packet with the magic text, without its terminating
// zero, then a short text for every fifth frame. A clip of 12 frames gets packets for frames 0, 5
// and 10. Each has a page to itself, and its granule position is the plain frame index.
EncodedStream MakeExtraStream(const ClipOptions& options, uint32_t serial) {
    EncodedStream stream;
    stream.serial = serial;
    stream.packetsPerPage = 1;
    Packet header;
    header.bytes.assign(kExtraMagic, kExtraMagic + sizeof kExtraMagic - 1);
    stream.headers.push_back(header);
    for (int frame = 0; frame < options.frames; frame += kExtraPacketEvery) {
        std::string text = "frame " + std::to_string(frame);
        Packet packet;
        packet.bytes.assign(text.begin(), text.end());
        packet.granulepos = frame;
        packet.endTime = double(frame + 1) * options.fpsDenominator / options.fpsNumerator;
        stream.data.push_back(std::move(packet));
    }
    return stream;
}

// Turns the packets of one EncodedStream into Ogg pages. Headers must be submitted and flushed
// first, in order, and DataPages called at most once after that, because packets stay numbered
// through one shared libogg state. The EncodedStream is held by reference and must outlive the
// muxer.
class StreamMuxer {
public:
    explicit StreamMuxer(const EncodedStream& encoded) : stream(encoded) {
        ogg_stream_init(&state, int(encoded.serial));
    }
    ~StreamMuxer() { ogg_stream_clear(&state); }
    // The libogg state owns heap buffers that the destructor frees, so a copy would free them
    // twice.
    StreamMuxer(const StreamMuxer&) = delete;
    StreamMuxer& operator=(const StreamMuxer&) = delete;

    void SubmitHeader(size_t index) { Submit(stream.headers[index], false); }

    // Pages holding every packet submitted so far.
    void FlushTo(std::vector<uint8_t>& out) {
        // The page only points into the stream state, so its bytes are copied out before the next
        // call. INT_MAX lifts the usual size limit, and a page then ends early only when its table
        // of 255 segments is full.
        ogg_page page;
        while (ogg_stream_flush_fill(&state, &page, INT_MAX)) Append(page, out);
    }

    struct TimedPage {
        double time;
        std::vector<uint8_t> bytes;
    };

    // Submits all data packets and returns the pages, each with the time at which its content
    // ends. A stream without data gives no pages, provided its headers were flushed before.
    std::vector<TimedPage> DataPages() {
        std::vector<TimedPage> pages;
        size_t completed = 0;
        // Finds the packet that gives a page its time: with 4 packets completed and 2 ending on
        // this page, that is index 5, the last of them. The index is clamped to the last packet.
        auto take = [&](const ogg_page& page) {
            int ended = ogg_page_packets(&page);
            // A page on which no packet ends belongs to the time of the packet it carries.
            size_t timed = ended > 0 ? completed + size_t(ended) - 1 : completed;
            completed += size_t(ended);
            TimedPage timedPage{stream.data[std::min(timed, stream.data.size() - 1)].endTime, {}};
            Append(page, timedPage.bytes);
            pages.push_back(std::move(timedPage));
        };
        ogg_page page;
        double nextPageEnd = stream.secondsPerPage;
        for (size_t i = 0; i < stream.data.size(); ++i) {
            bool last = i + 1 == stream.data.size();
            Submit(stream.data[i], last);
            if (stream.packetsPerPage > 0) {
                // Cuts after each full group of packets, and after the last packet even if its
                // group is short. More than one page can come out when the group is too large for
                // one.
                if ((i + 1) % size_t(stream.packetsPerPage) == 0 || last) {
                    while (ogg_stream_flush_fill(&state, &page, INT_MAX)) take(page);
                }
                continue;
            }
            while (ogg_stream_pageout(&state, &page)) take(page);
            // Closes the page at the first packet that reaches the time limit, then moves the
            // limit past that packet. With steps of 0.5, a packet ending at 1.2 sets the next
            // limit to 1.5, so one long packet does not cause a row of needless cuts.
            if (stream.secondsPerPage > 0 && stream.data[i].endTime >= nextPageEnd) {
                while (ogg_stream_flush(&state, &page)) take(page);
                while (nextPageEnd <= stream.data[i].endTime) nextPageEnd += stream.secondsPerPage;
            }
        }
        while (ogg_stream_flush(&state, &page)) take(page);
        return pages;
    }

private:
    void Submit(const Packet& packet, bool endOfStream) {
        // A repeated frame is a packet of zero bytes, and an empty vector may return a null
        // pointer; this byte gives libogg a valid address instead.
        static unsigned char empty = 0;
        ogg_packet op{};
        // The cast is needed because ogg_packet has no const pointer; libogg copies the bytes and
        // leaves them unchanged.
        op.packet = packet.bytes.empty() ? &empty : const_cast<unsigned char*>(packet.bytes.data());
        op.bytes = long(packet.bytes.size());
        // Only the first packet opens the stream. It has to be tested before packetNumber is
        // increased below.
        op.b_o_s = packetNumber == 0;
        op.e_o_s = endOfStream;
        op.granulepos = packet.granulepos;
        op.packetno = packetNumber++;
        ogg_stream_packetin(&state, &op);
    }

    static void Append(const ogg_page& page, std::vector<uint8_t>& out) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }

    const EncodedStream& stream;
    ogg_stream_state state;
    int64_t packetNumber = 0;
};

struct ClipStreams {
    EncodedStream theora, vorbis, secondTheora, extra;
};

// Writes the whole file: first pages of all streams, remaining headers, then data. The streams are
// only read, so MakeClip can call this repeatedly with a changed header.
std::vector<uint8_t> Mux(const ClipOptions& options, const ClipStreams& streams) {
    StreamMuxer theora(streams.theora), vorbis(streams.vorbis), second(streams.secondTheora),
        extra(streams.extra);
    // Ogg wants the opening page of every stream before any other page, so this list sets the
    // order of those pages. It also serves below as the record of which streams are in use.
    std::vector<StreamMuxer*> bosOrder;
    if (options.vorbis && options.vorbisFirst) bosOrder.push_back(&vorbis);
    bosOrder.push_back(&theora);
    if (options.vorbis && !options.vorbisFirst) bosOrder.push_back(&vorbis);
    if (options.secondTheora) bosOrder.push_back(&second);
    if (options.extraStream) bosOrder.push_back(&extra);

    std::vector<uint8_t> out;
    for (StreamMuxer* stream : bosOrder) {
        // Flushing after each first header keeps it alone on its page, as the Theora and Vorbis
        // mappings require.
        stream->SubmitHeader(0);
        stream->FlushTo(out);
    }
    theora.SubmitHeader(1);
    // Without this flush the comment and setup headers are packed together, so the setup header
    // can begin on the page that holds the comment.
    if (!options.theoraHeadersShareFirstPage) theora.FlushTo(out);
    theora.SubmitHeader(2);
    theora.FlushTo(out);
    // The extra stream is left out because it has a single header, already written above.
    for (StreamMuxer* stream : {&vorbis, &second}) {
        if (stream == &vorbis ? !options.vorbis : !options.secondTheora) continue;
        stream->SubmitHeader(1);
        stream->SubmitHeader(2);
        stream->FlushTo(out);
    }
    if (options.endAfterHeaders) return out;

    // Equal times keep this order: first Theora, Vorbis, second Theora, extra.
    std::vector<StreamMuxer::TimedPage> pages;
    for (StreamMuxer* stream : {&theora, &vorbis, &second, &extra}) {
        // A muxer exists for each of the four streams, even those switched off, so unused ones are
        // passed over here.
        if (std::find(bosOrder.begin(), bosOrder.end(), stream) == bosOrder.end()) continue;
        for (auto& page : stream->DataPages()) pages.push_back(std::move(page));
    }
    // The sort must be stable: pages of one stream can share a time, and swapping them would break
    // the stream's page order.
    std::stable_sort(pages.begin(), pages.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    for (const auto& page : pages) out.insert(out.end(), page.bytes.begin(), page.bytes.end());
    return out;
}

// Edits a header packet in place before muxing, so the pages around it are still well formed and
// carry correct checksums.
void DamageHeader(Packet& header, ClipOptions::Damage damage) {
    std::vector<uint8_t>& b = header.bytes;
    switch (damage) {
        // The length becomes 0x7fffffff, far beyond the end of the packet.
        case ClipOptions::Damage::kTheoraComment:
        case ClipOptions::Damage::kVorbisComment:
            // Vendor string length (little-endian, after the 7-byte signature).
            b[7] = 0xff, b[8] = 0xff, b[9] = 0xff, b[10] = 0x7f;
            break;
        case ClipOptions::Damage::kTheoraSetup:
            // Leaves the 7-byte signature and one more byte, so the type can be recognised but the
            // tables are gone.
            b.resize(8);
            break;
        case ClipOptions::Damage::kVorbisSetup:
            b[8] ^= 0xff;  // the 'B' of the first codebook's "BCV"
            break;
        case ClipOptions::Damage::kTheoraIdent:
            b[kFrameMacroblocksWidthOffset] = 0;
            b[kFrameMacroblocksWidthOffset + 1] = 0;
            break;
        case ClipOptions::Damage::kNone:
            break;
    }
}

// Runs before any encoder is created and throws std::invalid_argument on the first condition that
// fails. Frame size and offsets are not checked here; the encoder itself refuses those it cannot
// use.
void Validate(const ClipOptions& options) {
    auto require = [](bool condition, const char* message) {
        if (!condition) throw std::invalid_argument(message);
    };
    require(options.pictureWidth > 0 && options.pictureHeight > 0, "picture size must be > 0");
    require(options.fpsNumerator > 0 && options.fpsDenominator > 0,
            "frame rate must be > 0 (zeroFpsNumerator rewrites the header only)");
    require(options.frames >= 0, "frames must be >= 0");
    require(options.firstFrameNumber >= 0, "firstFrameNumber must be >= 0");
    require(options.framesPerPage >= 1, "framesPerPage must be >= 1");
    require(options.keyframeInterval >= 1, "keyframeInterval must be >= 1");
    require(options.quality >= 0 && options.quality <= 63, "quality must be 0..63");
    require(options.zeroLengthEvery >= 0, "zeroLengthEvery must be >= 0");
    // MakeClip indexes the Vorbis headers for these two kinds of damage, and that list is empty
    // when vorbis is off.
    bool vorbisDamage = options.damage == ClipOptions::Damage::kVorbisComment ||
                        options.damage == ClipOptions::Damage::kVorbisSetup;
    require(!vorbisDamage || options.vorbis, "damaging a Vorbis header needs vorbis");
}

}  // namespace

// Picks a size that differs from the first picture's, so the two videos can be told apart by size.
// Both choices are multiples of 16 and need no margin.
void SecondTheoraSize(const ClipOptions& options, uint32_t* width, uint32_t* height) {
    bool taken = options.pictureWidth == 96 && options.pictureHeight == 80;
    *width = taken ? 112 : 96;
    *height = taken ? 96 : 80;
}

ClipOptions DemoClipOptions(int seconds) {
    ClipOptions options;
    options.pictureWidth = 640;
    options.pictureHeight = 480;
    options.fpsNumerator = 25;
    options.fpsDenominator = 1;
    // At 25 frames per second, 10 seconds make 250 frames.
    options.frames = 25 * seconds;
    options.vorbis = true;
    options.demoOverlay = true;
    return options;
}

std::vector<uint8_t> MakeClip(const ClipOptions& options) {
    Validate(options);
    TheoraSettings first{};
    first.pictureWidth = options.pictureWidth;
    first.pictureHeight = options.pictureHeight;
    first.offsetX = options.offsetX;
    first.offsetY = options.offsetY;
    // A frame size of 0 means the smallest that fits: offset 4 and width 100 need 104 columns,
    // rounded up to 112.
    first.frameWidth = options.frameWidth ? options.frameWidth
                                          : RoundUpTo16(options.offsetX + options.pictureWidth);
    first.frameHeight = options.frameHeight ? options.frameHeight
                                            : RoundUpTo16(options.offsetY + options.pictureHeight);
    first.fpsNumerator = options.fpsNumerator;
    first.fpsDenominator = options.fpsDenominator;
    first.zeroFpsNumerator = options.zeroFpsNumerator;
    first.frames = options.frames;
    first.firstFrameNumber = options.firstFrameNumber;
    first.keyframeInterval = options.keyframeInterval;
    first.quality = options.quality;
    first.zeroLengthEvery = options.zeroLengthEvery;
    first.pixelFormat = options.pixelFormat;
    first.demoOverlay = options.demoOverlay;
    first.detail = options.detail;

    ClipStreams streams;
    // Serial numbers are fixed offsets from serialBase: 0 for this stream, 1 for Vorbis, 2 for the
    // second Theora and 3 for the extra one. They stay the same whichever streams are switched on.
    streams.theora = EncodeTheora(first, options.serialBase);
    streams.theora.packetsPerPage = options.framesPerPage;
    // The tone is made exactly as long as the video.
    double seconds = double(options.frames) * options.fpsDenominator / options.fpsNumerator;
    if (options.vorbis)
        streams.vorbis = EncodeVorbis(seconds, options.toneHz, options.serialBase + 1);
    if (options.secondTheora) {
        // Starts from a copy, so frame count, rate, start number, keyframe interval and quality
        // match the first stream; the lines below reset what should be plain.
        TheoraSettings second = first;
        SecondTheoraSize(options, &second.pictureWidth, &second.pictureHeight);
        second.offsetX = second.offsetY = 0;
        second.frameWidth = second.pictureWidth;
        second.frameHeight = second.pictureHeight;
        second.zeroFpsNumerator = false;
        second.zeroLengthEvery = 0;
        second.pixelFormat = ClipOptions::PixelFormat::k420;
        second.demoOverlay = false;
        second.detail = false;
        streams.secondTheora = EncodeTheora(second, options.serialBase + 2);
        streams.secondTheora.packetsPerPage = options.framesPerPage;
    }
    if (options.extraStream) streams.extra = MakeExtraStream(options, options.serialBase + 3);

    using Damage = ClipOptions::Damage;
    // Damage comes after encoding because EncodeTheora still reads the granule shift from the
    // intact identification header.
    if (options.damage == Damage::kTheoraIdent)
        DamageHeader(streams.theora.headers[0], options.damage);
    if (options.damage == Damage::kTheoraComment)
        DamageHeader(streams.theora.headers[1], options.damage);
    if (options.damage == Damage::kTheoraSetup)
        DamageHeader(streams.theora.headers[2], options.damage);
    if (options.damage == Damage::kVorbisComment)
        DamageHeader(streams.vorbis.headers[1], options.damage);
    if (options.damage == Damage::kVorbisSetup)
        DamageHeader(streams.vorbis.headers[2], options.damage);

    std::vector<uint8_t> file = Mux(options, streams);
    if (!options.padToMultipleOf4096 || file.size() % 4096 == 0) return file;

    // A PADDING tag grows the comment by its length plus 4 (plus a lacing byte
    // every 255): try a few lengths around the missing byte count.
    th_info info = TheoraInfoFor(first);
    // Between 1 and 4095. A file of 10000 bytes lacks 2288 to reach 12288; less the tag overhead
    // of 12, the first length tried is 2276.
    const size_t missing = 4096 - file.size() % 4096;
    const int tagOverhead = 4 + int(sizeof "PADDING=") - 1;
    for (int extraBlocks = 0; extraBlocks < 3; ++extraBlocks) {
        int estimate = int(missing) + 4096 * extraBlocks - tagOverhead;
        // Longer comments also need more lacing bytes and perhaps another page header, so the
        // search goes down from the estimate by up to 40. If only 5 bytes are missing the estimate
        // is -7, this loop does not run, and the next round tries 4089.
        for (int length = estimate; length >= std::max(0, estimate - 40); --length) {
            streams.theora.headers[1] = TheoraCommentPacket(info, length);
            // The rebuilt header is intact again, so the requested damage has to be repeated.
            if (options.damage == Damage::kTheoraComment)
                DamageHeader(streams.theora.headers[1], options.damage);
            std::vector<uint8_t> padded = Mux(options, streams);
            if (padded.size() % 4096 == 0) return padded;
            // Below the target size, shorter tags can only lead further away, so the next block of
            // 4096 is tried.
            if (padded.size() < file.size() + missing + 4096 * size_t(extraBlocks)) break;
        }
    }
    throw std::runtime_error("could not pad the file to a multiple of 4096 bytes");
}

bool WriteClip(const ClipOptions& options, const std::string& path) {
    // The clip is built before the file is opened, so an exception leaves an existing file
    // untouched. Failures of the file itself return false instead.
    std::vector<uint8_t> file = MakeClip(options);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose stands first so that it runs even after a short write. Its result counts because
    // buffered bytes may reach the disk only then.
    return std::fclose(out) == 0 && written;
}

// Cuts a file into pages by their own length fields and throws std::invalid_argument where they do
// not fit. An empty file gives an empty list. Checksums are not compared.
std::vector<OggPageBytes> SplitPages(const std::vector<uint8_t>& file) {
    constexpr size_t kHeaderSize = 27;  // up to the segment table
    std::vector<OggPageBytes> pages;
    size_t at = 0;
    while (at < file.size()) {
        // The size test comes first, so that memcmp and the header reads below stay inside the
        // file.
        if (file.size() - at < kHeaderSize || std::memcmp(&file[at], "OggS", 4) != 0) {
            throw std::invalid_argument("not a page at byte " + std::to_string(at));
        }
        const size_t segments = file[at + 26];
        size_t length = kHeaderSize + segments;
        if (file.size() - at < length) throw std::invalid_argument("page header cut short");
        // The body length is the sum of the segment table: entries 255, 255 and 10 give 520, so
        // the page is 27 + 3 + 520 = 550 bytes long.
        for (size_t i = 0; i < segments; ++i) length += file[at + kHeaderSize + i];
        if (file.size() - at < length) throw std::invalid_argument("page body cut short");
        // The serial number is stored with its lowest byte first, so it is put together byte by
        // byte, whatever the machine's byte order.
        const uint32_t serial = uint32_t(file[at + 14]) | uint32_t(file[at + 15]) << 8 |
                                uint32_t(file[at + 16]) << 16 | uint32_t(file[at + 17]) << 24;
        pages.push_back({serial, std::vector<uint8_t>(file.begin() + long(at),
                                                      file.begin() + long(at + length))});
        at += length;
    }
    return pages;
}

// Undoes SplitPages, also after pages were dropped or reordered. Only the bytes are written, so
// changing a page's serial field alone has no effect on the file.
std::vector<uint8_t> JoinPages(const std::vector<OggPageBytes>& pages) {
    std::vector<uint8_t> file;
    for (const OggPageBytes& page : pages)
        file.insert(file.end(), page.bytes.begin(), page.bytes.end());
    return file;
}
