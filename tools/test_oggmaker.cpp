// Self-test of the generator: decodes its clips with libogg, libtheoradec, the
// older libtheora interface and libvorbis (never with media/).
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <theora/theora.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FramePattern.h"
#include "OggMaker.h"

namespace {

// Checks clips from MakeClip by taking them apart with the reference libraries. Parse splits a
// file into page records and into packets grouped by serial number; DecodeTheora and
// VorbisHeaderError feed one stream's packets to the decoders and return plain results that the
// tests compare. The pictures carry their own expected values: the frame number and patch colours
// painted before encoding are read back after decoding, and LumaError paints the frame again to
// measure the difference. Page order, granule positions, padding and damaged headers are checked
// on the same parsed data.
struct StoredPacket {
    std::vector<uint8_t> bytes;
    ogg_packet op;  // points into bytes once the packet is stored

    // Sets the pointer anew on each call, because a copied StoredPacket has its own bytes while op
    // still holds the old address. op.bytes keeps the length seen when parsing, so bytes may be
    // edited in place but not resized.
    ogg_packet* Get() {
        op.packet = bytes.data();
        return &op;
    }
};

struct PageInfo {
    uint32_t serial;
    bool bos, eos;
    // -1 when no packet ends on the page.
    int64_t granulepos;
    int packetsEnded;
    size_t size;
};

// skippedBytes, packetHole and bytesInPages together tell whether the file is pages and nothing
// else: no bytes skipped between pages, no gap in a stream, and page sizes that add up to the file
// size.
struct ParsedFile {
    std::vector<PageInfo> pages;
    std::map<uint32_t, std::vector<StoredPacket>> packets;
    size_t bytesInPages = 0;
    bool skippedBytes = false;
    bool packetHole = false;
};

// Gives libogg the whole file in one buffer, so no further data is ever supplied and running out
// of pages means the end of the file.
ParsedFile Parse(const std::vector<uint8_t>& file) {
    ParsedFile parsed;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, long(file.size()));
    std::map<uint32_t, ogg_stream_state> streams;
    ogg_page page;
    long result;
    // A positive result is the size of the page found, a negative one means bytes were skipped to
    // reach the next page, and 0 means more data is needed, which here ends the loop. An
    // incomplete last page therefore yields no entry.
    while ((result = ogg_sync_pageseek(&sync, &page)) != 0) {
        if (result < 0) {
            parsed.skippedBytes = true;
            continue;
        }
        uint32_t serial = uint32_t(ogg_page_serialno(&page));
        parsed.pages.push_back({serial, ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0,
                                ogg_page_granulepos(&page), ogg_page_packets(&page),
                                size_t(result)});
        parsed.bytesInPages += size_t(result);
        // A stream state must be initialised once before its first page goes in; the entry is
        // created by the lookup in the init call itself.
        if (!streams.count(serial)) ogg_stream_init(&streams[serial], int(serial));
        ogg_stream_pagein(&streams[serial], &page);
        ogg_packet op;
        // Reuses result for packets, so the page size has to be stored before this loop. A
        // negative value reports a gap in the stream, and the next call carries on with the packet
        // after it.
        while ((result = ogg_stream_packetout(&streams[serial], &op)) != 0) {
            if (result < 0) {
                parsed.packetHole = true;
                continue;
            }
            // Copies the data because the packet points into libogg's stream buffer, which the
            // next page put into the stream may overwrite. A zero-length packet is stored as an
            // empty vector.
            StoredPacket stored{std::vector<uint8_t>(op.packet, op.packet + op.bytes), op};
            parsed.packets[serial].push_back(std::move(stored));
        }
    }
    for (auto& entry : streams) ogg_stream_clear(&entry.second);
    ogg_sync_clear(&sync);
    return parsed;
}

// frameNumbers, granuleFrames and packetSizes grow together, one entry per video packet, so the
// same index in all three means the same packet. A rejectedHeader of -1 means that no header was
// refused.
struct TheoraResult {
    int headerError = 0;      // first error of th_decode_headerin
    int rejectedHeader = -1;  // index of the packet it rejected
    int oldApiError = 0;      // first error of theora_decode_header over the header packets
    th_info info{};
    std::vector<int> frameNumbers;       // read from each decoded picture
    std::vector<int64_t> granuleFrames;  // th_granule_frame of each packet
    std::vector<size_t> packetSizes;
    int worstPatchError = 0;    // largest Y/Cb/Cr distance from the patch colours
    double worstLumaError = 0;  // largest mean luma distance from the painted picture
};

// Mean distance of a decoded picture's luma from frameNumber painted afresh.
double LumaError(const th_img_plane& luma, const th_info& info, int frameNumber, bool demo) {
    uint32_t width = info.pic_width, height = info.pic_height;
    std::vector<uint8_t> y(size_t(width) * height), cb(y.size()), cr(y.size());
    PatternFrame frame;
    // All three planes have full size and the chroma shifts are 0, whatever the clip's pixel
    // format. Only luma is compared, so the chroma planes exist just to give PaintFrame somewhere
    // to write.
    frame.y = {y.data(), ptrdiff_t(width), width, height};
    frame.cb = {cb.data(), ptrdiff_t(width), width, height};
    frame.cr = {cr.data(), ptrdiff_t(width), width, height};
    frame.chromaShiftX = frame.chromaShiftY = 0;
    frame.pictureWidth = width;
    frame.pictureHeight = height;
    PaintFrame(frame, frameNumber, demo);
    uint64_t sum = 0;
    for (uint32_t row = 0; row < height; ++row) {
        // The decoded plane covers the whole coded frame, so the picture offset is added to reach
        // the region that was painted: with offset 3,5 the first picture pixel lies in row 5,
        // column 3.
        const uint8_t* decoded = luma.data + ptrdiff_t(info.pic_y + row) * luma.stride + info.pic_x;
        for (uint32_t col = 0; col < width; ++col)
            sum += uint64_t(std::abs(decoded[col] - y[size_t(row) * width + col]));
    }
    return double(sum) / (double(width) * height);
}

// Looks at one sample in the middle of each patch, away from edges that coding blurs, and returns
// the largest of the six distances (two patches, three planes).
int PatchError(const th_ycbcr_buffer planes, const th_info& info) {
    PatternLayout layout = LayoutFor(info.pic_width, info.pic_height);
    // 4:2:0 and 4:2:2 halve the chroma width, and only 4:2:0 halves the height as well.
    int shiftX = info.pixel_fmt == TH_PF_444 ? 0 : 1;
    int shiftY = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    int worst = 0;
    // Adds the picture offset before shifting, because chroma samples are laid out from the corner
    // of the coded frame. For offset 3 and px 11 this gives 14 >> 1 = 7, whereas halving each part
    // first would give 1 + 5 = 6.
    auto sample = [&](int plane, uint32_t px, uint32_t py) {
        int sx = plane ? shiftX : 0, sy = plane ? shiftY : 0;
        const th_img_plane& p = planes[plane];
        return p.data[ptrdiff_t((info.pic_y + py) >> sy) * p.stride + ((info.pic_x + px) >> sx)];
    };
    for (auto patch : {std::make_pair(layout.redPatch, kRedPatchColour),
                       std::make_pair(layout.bluePatch, kBluePatchColour)}) {
        uint32_t cx = patch.first.x + patch.first.width / 2;
        uint32_t cy = patch.first.y + patch.first.height / 2;
        worst = std::max(worst, std::abs(sample(0, cx, cy) - patch.second.y));
        worst = std::max(worst, std::abs(sample(1, cx, cy) - patch.second.cb));
        worst = std::max(worst, std::abs(sample(2, cx, cy) - patch.second.cr));
    }
    return worst;
}

// Runs the older interface over the headers, then the newer one over headers and frames. The
// packets come by value, since Get changes them. With a reference each picture is also compared
// with a fresh painting of the frame number equal to its index, so the clip must then have no
// repeated frames.
TheoraResult DecodeTheora(std::vector<StoredPacket> packets,
                          const ClipOptions* reference = nullptr) {
    TheoraResult result;
    theora_info oldInfo;
    theora_comment oldComment;
    theora_info_init(&oldInfo);
    theora_comment_init(&oldComment);
    // Theora has exactly three header packets, and the loop ends at the first one refused, so that
    // error is the one kept.
    for (size_t i = 0; i < 3 && i < packets.size() && result.oldApiError == 0; ++i)
        result.oldApiError = theora_decode_header(&oldInfo, &oldComment, packets[i].Get());
    theora_comment_clear(&oldComment);
    theora_info_clear(&oldInfo);

    th_comment comment;
    th_info_init(&result.info);
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    size_t next = 0;
    for (; next < packets.size(); ++next) {
        // Positive for an accepted header, 0 for the first video packet, negative for an error.
        int status = th_decode_headerin(&result.info, &comment, &setup, packets[next].Get());
        if (status < 0) {
            result.headerError = status;
            result.rejectedHeader = int(next);
            break;
        }
        // next stays on this packet, so the decoding loop below starts with it. In a clip without
        // data the loop runs out instead and no frame is decoded.
        if (status == 0) break;  // the first video packet
    }
    th_comment_clear(&comment);
    // setup is filled in by the setup header, so it is still null when the stream ends earlier,
    // and no decoder can be made without it.
    if (result.headerError == 0 && setup) {
        th_dec_ctx* decoder = th_decode_alloc(&result.info, setup);
        for (; next < packets.size(); ++next) {
            ogg_int64_t granulepos = -1;
            int status = th_decode_packetin(decoder, packets[next].Get(), &granulepos);
            // An empty packet yields TH_DUPFRAME, which is no failure. The decoder then still
            // holds the previous picture, so the number read below repeats.
            if (status < 0 && status != TH_DUPFRAME) ADD_FAILURE() << "packet " << next;
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            const uint8_t* picture = planes[0].data +
                                     ptrdiff_t(result.info.pic_y) * planes[0].stride +
                                     result.info.pic_x;
            result.frameNumbers.push_back(ReadFrameNumber(
                picture, planes[0].stride, result.info.pic_width, result.info.pic_height));
            // The decoder counts frames itself; the packet carries what the file says.
            result.granuleFrames.push_back(th_granule_frame(decoder, packets[next].op.granulepos));
            result.packetSizes.push_back(packets[next].bytes.size());
            result.worstPatchError =
                std::max(result.worstPatchError, PatchError(planes, result.info));
            // The number of this frame has already been appended, so size() - 1 is its index: 0
            // for the first picture.
            if (reference)
                result.worstLumaError =
                    std::max(result.worstLumaError,
                             LumaError(planes[0], result.info, int(result.frameNumbers.size()) - 1,
                                       reference->demoOverlay));
        }
        th_decode_free(decoder);
    }
    // Reached on every path; setup may still be null here, which th_setup_free accepts.
    th_setup_free(setup);
    return result;
}

// 0 when all three Vorbis headers are accepted, else the first error.
int VorbisHeaderError(std::vector<StoredPacket> packets) {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // Fewer than three packets count as an error from the start, and the loop condition then keeps
    // libvorbis from being called.
    int error = packets.size() < 3 ? -1 : 0;
    for (size_t i = 0; i < 3 && i < packets.size() && error == 0; ++i)
        error = vorbis_synthesis_headerin(&info, &comment, packets[i].Get());
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return error;
}

// CountUp(3) is {0, 1, 2}, the numbers a clip of three frames shows; CountUp(0) is empty, which
// fits a clip without data pages.
std::vector<int> CountUp(int count) {
    std::vector<int> numbers(size_t(count), 0);
    for (int i = 0; i < count; ++i) numbers[size_t(i)] = i;
    return numbers;
}

// --- the picture survives coding -------------------------------------------

struct PictureCase {
    const char* name;
    ClipOptions options;
};

// Twelve frames by default, more than the keyframe interval of 8 set below, so a clip cannot
// consist of a single group.
ClipOptions Picture(uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                    ClipOptions::PixelFormat format, int frames = 12) {
    ClipOptions options;
    options.pictureWidth = width;
    options.pictureHeight = height;
    options.offsetX = x;
    options.offsetY = y;
    options.pixelFormat = format;
    options.frames = frames;
    options.keyframeInterval = 8;  // predicted frames and a second keyframe
    return options;
}

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the raw bytes of the struct, so it has to stay in the same namespace as PictureCase.
void PrintTo(const PictureCase& pictureCase, std::ostream* out) { *out << pictureCase.name; }

class PictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, EveryFrameReadsBackWithItsPatchColours) {
    const ClipOptions& options = GetParam().options;
    ParsedFile parsed = Parse(MakeClip(options));
    TheoraResult theora = DecodeTheora(parsed.packets[options.serialBase], &options);
    ASSERT_EQ(theora.headerError, 0);
    EXPECT_EQ(theora.info.pic_width, options.pictureWidth);
    EXPECT_EQ(theora.info.pic_height, options.pictureHeight);
    EXPECT_EQ(theora.info.pic_x, options.offsetX);
    EXPECT_EQ(theora.info.pic_y, options.offsetY);
    EXPECT_EQ(theora.info.frame_width % 16, 0u);
    // Together with the multiple of 16 this proves that the coded width is the smallest that fits:
    // 322 at offset 3 needs 325, so 336 passes the limit of 341 and the next multiple, 352, does
    // not.
    EXPECT_LT(theora.info.frame_width, options.offsetX + options.pictureWidth + 16);
    EXPECT_LT(theora.info.frame_height, options.offsetY + options.pictureHeight + 16);
    EXPECT_EQ(theora.frameNumbers, CountUp(options.frames));
    // Coding is lossy, so the colours only have to come close.
    EXPECT_LE(theora.worstPatchError, 16);
    EXPECT_LT(theora.worstLumaError, 2.0);  // a picture 3 px off scores over 4
}

ClipOptions DemoSecond() { return DemoClipOptions(1); }

// The lambda turns the case names into test names, so they must be unique and hold only letters,
// digits and underscores. The odd offsets put the picture's edge in the middle of a shared chroma
// sample.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureTest,
    testing::Values(
        PictureCase{"p64x48", Picture(64, 48, 0, 0, ClipOptions::PixelFormat::k420)},
        PictureCase{"p322x242_at_3_5", Picture(322, 242, 3, 5, ClipOptions::PixelFormat::k420)},
        PictureCase{"p64x48_444", Picture(64, 48, 0, 0, ClipOptions::PixelFormat::k444)},
        PictureCase{"p66x50_422_at_1_1", Picture(66, 50, 1, 1, ClipOptions::PixelFormat::k422)},
        PictureCase{"demo", DemoSecond()}),
    [](const testing::TestParamInfo<PictureCase>& test) { return std::string(test.param.name); });

TEST(FramePattern, ReadsBigNumbersAndRejectsFlatOrTinyPictures) {
    const uint32_t width = 64, height = 48;
    // 4:2:0 planes: chroma has half the width and half the height, 64 * 48 / 4 = 768 samples each.
    std::vector<uint8_t> y(width * height), cb(width * height / 4), cr(cb.size());
    PatternFrame frame;
    frame.y = {y.data(), width, width, height};
    frame.cb = {cb.data(), width / 2, width / 2, height / 2};
    frame.cr = {cr.data(), width / 2, width / 2, height / 2};
    frame.pictureWidth = width;
    frame.pictureHeight = height;
    PaintFrame(frame, 0xA5C3, false);
    EXPECT_EQ(ReadFrameNumber(y.data(), width, width, height), 0xA5C3);
    // Bottom-up addressing: start at the last row, negative stride.
    std::vector<uint8_t> flipped(y.size());
    // Row 0 lands in row 47 and so on, giving the same picture stored upside down.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(&flipped[(height - 1 - row) * width], &y[row * width], width);
    // Starts at row 47, byte 3008, and steps back 64 bytes per row, which visits the rows in their
    // upright order.
    EXPECT_EQ(ReadFrameNumber(&flipped[(height - 1) * width], -ptrdiff_t(width), width, height),
              0xA5C3);
    // Without any contrast there is no band to read, so the answer is -1 and not some number made
    // of equal bits.
    std::vector<uint8_t> grey(y.size(), 128);
    EXPECT_EQ(ReadFrameNumber(grey.data(), width, width, height), -1);
    // Uses the good picture again with a width of 31, so the size alone causes the refusal.
    EXPECT_EQ(ReadFrameNumber(y.data(), width, 31, height), -1);
}

// --- granule positions and zero-length packets -----------------------------

TEST(Granules, FirstFrameNumberShiftsGranulesAndDuplicatesRepeatThePicture) {
    ClipOptions options;
    options.frames = 10;
    options.firstFrameNumber = 5000;
    // Packets 3, 6 and 9 are empty, which are indices 2, 5 and 8 in the loop below.
    options.zeroLengthEvery = 3;
    ParsedFile parsed = Parse(MakeClip(options));
    TheoraResult theora = DecodeTheora(parsed.packets[options.serialBase]);
    ASSERT_EQ(theora.headerError, 0);
    ASSERT_EQ(theora.packetSizes.size(), 10u);
    std::vector<int> expectedNumbers;
    for (int i = 0; i < 10; ++i) {
        // Empty packets take up a frame of time as well, so the granule positions go on without a
        // gap while the picture stands still.
        EXPECT_EQ(theora.granuleFrames[size_t(i)], 5000 + i) << i;
        bool duplicate = (i + 1) % 3 == 0;
        EXPECT_EQ(theora.packetSizes[size_t(i)] == 0, duplicate) << i;
        // The picture lags where the granule does not: index 2 is an empty packet and shows frame
        // 1 again, then index 3 shows 3.
        expectedNumbers.push_back(duplicate ? i - 1 : i);
    }
    EXPECT_EQ(theora.frameNumbers, expectedNumbers);
}

// --- page layout -------------------------------------------------------------

std::vector<uint32_t> BosSerials(const ParsedFile& parsed) {
    std::vector<uint32_t> serials;
    for (const PageInfo& page : parsed.pages)
        if (page.bos) serials.push_back(page.serial);
    return serials;
}

// Seconds at the end of a data page, from its granule position.
double PageTime(const PageInfo& page, uint32_t serialBase, const ClipOptions& options) {
    // Vorbis granule positions count samples up to the end of the page.
    if (page.serial == serialBase + 1) return double(page.granulepos) / 44100;
    // Here the granule position is one less than the number of frames covered, and the formula
    // fits only clips with fpsDenominator 1.
    if (page.serial == serialBase + 3) return double(page.granulepos + 1) / options.fpsNumerator;
    // A Theora granule position holds the keyframe number above the shift and the frames since
    // that keyframe below it. 67 is 1 * 64 + 3, so 1 + 3 = 4 frames have ended, 0.16 s at 25 fps.
    // Another keyframeInterval would need another shift.
    int shift = 6;  // keyframeInterval 64
    int64_t frames = (page.granulepos >> shift) + (page.granulepos & ((1 << shift) - 1));
    return double(frames) * options.fpsDenominator / options.fpsNumerator;
}

TEST(Layout, TheoraAndVorbisHeadersFirstThenDataByTime) {
    ClipOptions options;
    options.frames = 50;
    options.vorbis = true;
    options.serialBase = 77;
    ParsedFile parsed = Parse(MakeClip(options));
    // Stops here if pages are missing, since the checks below index the page list directly.
    ASSERT_GE(parsed.pages.size(), 6u);
    EXPECT_EQ(BosSerials(parsed), (std::vector<uint32_t>{77, 78}));
    EXPECT_EQ(parsed.pages[2].serial, 77u);  // comment and setup together
    EXPECT_EQ(parsed.pages[2].packetsEnded, 2);
    EXPECT_EQ(parsed.pages[3].serial, 78u);
    EXPECT_EQ(parsed.pages[3].packetsEnded, 2);
    EXPECT_EQ(VorbisHeaderError(parsed.packets[78]), 0);

    double lastTime = 0;
    std::map<uint32_t, size_t> dataPages, lastPage;
    // Pages 0 and 1 are the BOS pages and 2 and 3 the other headers, so data begins at 4.
    for (size_t i = 4; i < parsed.pages.size(); ++i) {
        const PageInfo& page = parsed.pages[i];
        ++dataPages[page.serial];
        lastPage[page.serial] = i;
        // A page on which no packet ends has no time of its own. It is still counted above and may
        // still be a stream's last page.
        if (page.granulepos < 0) continue;
        double time = PageTime(page, 77, options);
        EXPECT_GE(time, lastTime) << "page " << i;
        lastTime = std::max(lastTime, time);
    }
    // One packet per page and 50 frames; a frame spilling over to a second page would raise the
    // count.
    EXPECT_EQ(dataPages[77], 50u);
    // Two seconds of sound at a page at least every 0.5 s make four pages or more.
    EXPECT_GE(dataPages[78], 4u);  // a page every 0.5 s
    for (auto& [serial, index] : lastPage) EXPECT_TRUE(parsed.pages[index].eos) << serial;
    // The audio ends with the video: 2 s.
    EXPECT_NEAR(double(parsed.pages[lastPage[78]].granulepos) / 44100, 2.0, 0.05);
}

TEST(Layout, VorbisFirstSecondTheoraAndExtraStream) {
    ClipOptions options;
    options.frames = 20;
    options.vorbis = true;
    options.vorbisFirst = true;
    options.secondTheora = true;
    options.extraStream = true;
    ParsedFile parsed = Parse(MakeClip(options));
    // With vorbisFirst only the first two BOS pages change places; the serial numbers stay tied to
    // the streams, so 1001 now comes before 1000.
    EXPECT_EQ(BosSerials(parsed), (std::vector<uint32_t>{1001, 1000, 1002, 1003}));
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(parsed.pages[i].bos);

    TheoraResult second = DecodeTheora(parsed.packets[1002]);
    ASSERT_EQ(second.headerError, 0);
    uint32_t width, height;
    SecondTheoraSize(options, &width, &height);
    EXPECT_EQ(second.info.pic_width, width);
    EXPECT_EQ(second.info.pic_height, height);
    // The sizes have to differ, or the checks above could not tell the second stream from the
    // first.
    EXPECT_NE(width, options.pictureWidth);
    EXPECT_EQ(second.frameNumbers, CountUp(20));
    EXPECT_EQ(DecodeTheora(parsed.packets[1000]).frameNumbers, CountUp(20));

    // The extra stream's first packet is neither Theora nor Vorbis.
    std::vector<StoredPacket>& extra = parsed.packets[1003];
    ASSERT_GE(extra.size(), 2u);
    EXPECT_LT(DecodeTheora({extra[0]}).headerError, 0);
    EXPECT_NE(VorbisHeaderError({extra[0]}), 0);
    // Its data pages sit between video data pages.
    size_t firstVideo = 0, lastVideo = 0, extraInside = 0;
    for (size_t i = 0; i < parsed.pages.size(); ++i) {
        // Header pages have granule position 0, so a positive value picks out data pages.
        if (parsed.pages[i].serial == 1000 && parsed.pages[i].granulepos > 0) {
            // 0 can stand for "not found yet", because page 0 is a BOS page and never a video data
            // page.
            if (!firstVideo) firstVideo = i;
            lastVideo = i;
        }
    }
    // Counts the extra stream's pages between the first and last video data pages. One packet
    // every 5th frame makes about four in 20 frames, and two of them inside are enough to show
    // that the streams are interleaved.
    for (size_t i = firstVideo; i < lastVideo; ++i)
        extraInside += parsed.pages[i].serial == 1003 && !parsed.pages[i].bos;
    EXPECT_GE(extraInside, 2u);
}

TEST(Layout, SeparateHeaderPagesAndPacketsPerPage) {
    ClipOptions options;
    options.frames = 30;
    options.framesPerPage = 11;
    options.theoraHeadersShareFirstPage = false;
    ParsedFile parsed = Parse(MakeClip(options));
    std::vector<int> packetsPerPage;
    for (const PageInfo& page : parsed.pages) packetsPerPage.push_back(page.packetsEnded);
    // BOS, comment, setup, then 11 + 11 + 8 frames.
    EXPECT_EQ(packetsPerPage, (std::vector<int>{1, 1, 1, 11, 11, 8}));
    EXPECT_TRUE(parsed.pages.back().eos);
}

TEST(Layout, EndAfterHeadersStopsAtTheLastHeaderPage) {
    ClipOptions options;
    options.vorbis = true;
    options.endAfterHeaders = true;
    std::vector<uint8_t> file = MakeClip(options);
    ParsedFile parsed = Parse(file);
    // Two BOS pages, one page with Theora's comment and setup, and one with the same pair for
    // Vorbis.
    ASSERT_EQ(parsed.pages.size(), 4u);
    EXPECT_EQ(parsed.pages[3].serial, 1001u);
    EXPECT_EQ(parsed.pages[3].packetsEnded, 2);
    EXPECT_EQ(parsed.bytesInPages, file.size());
    for (const PageInfo& page : parsed.pages) EXPECT_EQ(page.granulepos, 0);
}

TEST(Layout, SplitPagesFindsLibOggsPagesAndJoinsThemBack) {
    ClipOptions options;
    options.vorbis = true;
    options.extraStream = true;
    const std::vector<uint8_t> file = MakeClip(options);
    const ParsedFile parsed = Parse(file);
    const std::vector<OggPageBytes> pages = SplitPages(file);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(pages.size(), parsed.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].serial, parsed.pages[i].serial) << "page " << i;
        EXPECT_EQ(pages[i].bytes.size(), parsed.pages[i].size) << "page " << i;
    }
    EXPECT_EQ(JoinPages(pages), file);
    // Without its last byte the final page is incomplete, and SplitPages accepts whole pages only.
    const std::vector<uint8_t> cut(file.begin(), file.end() - 1);
    EXPECT_THROW(SplitPages(cut), std::invalid_argument);
}

TEST(Layout, ZeroFpsNumeratorInTheHeaderOnly) {
    ClipOptions options;
    options.zeroFpsNumerator = true;
    ParsedFile parsed = Parse(MakeClip(options));
    std::vector<StoredPacket>& packets = parsed.packets[1000];
    std::vector<uint8_t>& ident = packets[0].bytes;
    ASSERT_GE(ident.size(), 30u);
    // Bytes 22 to 25 are the numerator and 26 to 29 the denominator, both with the high byte
    // first, so this reads 0/1: only the numerator was replaced.
    EXPECT_EQ(std::vector<uint8_t>(ident.begin() + 22, ident.begin() + 30),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
    // libtheora refuses a zero frame rate when decoding.
    TheoraResult theora = DecodeTheora(packets);
    EXPECT_EQ(theora.rejectedHeader, 0);
    EXPECT_EQ(theora.headerError, TH_EBADHEADER);
    EXPECT_EQ(theora.oldApiError, OC_BADHEADER);
    // Everything else is a normal clip.
    ident[25] = 25;
    EXPECT_EQ(DecodeTheora(packets).frameNumbers, CountUp(10));
}

TEST(Layout, PaddedFilesAreWholeOggOfMultiplesOf4096) {
    ClipOptions plain, withVorbis, headersOnly, big;
    withVorbis.vorbis = true;
    withVorbis.frames = 40;
    headersOnly.endAfterHeaders = true;
    headersOnly.theoraHeadersShareFirstPage = false;
    big.pictureWidth = 320;
    big.pictureHeight = 240;
    big.frames = 30;
    // Each options is a copy, so switching on padding leaves the four originals alone. They vary
    // the sound, the header pages, the presence of data and the picture size, and with these the
    // length that has to be filled up.
    for (ClipOptions options : {plain, withVorbis, headersOnly, big}) {
        options.padToMultipleOf4096 = true;
        std::vector<uint8_t> file = MakeClip(options);
        EXPECT_EQ(file.size() % 4096, 0u) << file.size();
        ParsedFile parsed = Parse(file);
        EXPECT_FALSE(parsed.skippedBytes);
        EXPECT_FALSE(parsed.packetHole);
        // Equal sizes show that the filling lies inside pages and was not simply appended to the
        // file.
        EXPECT_EQ(parsed.bytesInPages, file.size());
        TheoraResult theora = DecodeTheora(parsed.packets[1000]);
        EXPECT_EQ(theora.headerError, 0);
        EXPECT_EQ(theora.oldApiError, 0);
        EXPECT_EQ(theora.frameNumbers, CountUp(options.endAfterHeaders ? 0 : options.frames));
    }
}

// --- damaged headers -----------------------------------------------------------

struct DamageCase {
    const char* name;
    ClipOptions::Damage damage;
    // Index of the packet within the Theora stream: 0 identification, 1 comment, 2 setup.
    int rejectedTheoraHeader;  // -1: all accepted
    bool vorbisRejected;
};

void PrintTo(const DamageCase& damageCase, std::ostream* out) { *out << damageCase.name; }

class DamageTest : public testing::TestWithParam<DamageCase> {};

// The clip always has both streams, so each case also shows that damage in one leaves the headers
// of the other accepted.
TEST_P(DamageTest, OnlyTheDamagedHeaderIsRejected) {
    ClipOptions options;
    options.vorbis = true;
    options.damage = GetParam().damage;
    ParsedFile parsed = Parse(MakeClip(options));
    TheoraResult theora = DecodeTheora(parsed.packets[1000]);
    EXPECT_EQ(theora.rejectedHeader, GetParam().rejectedTheoraHeader);
    // The older interface must agree on whether the headers are good; which packet it refused is
    // not recorded.
    EXPECT_EQ(theora.oldApiError < 0, GetParam().rejectedTheoraHeader >= 0);
    EXPECT_EQ(VorbisHeaderError(parsed.packets[1001]) != 0, GetParam().vorbisRejected);
}

using Damage = ClipOptions::Damage;
// The "none" case is the control: without damage both streams must be accepted, or the other rows
// would prove nothing.
INSTANTIATE_TEST_SUITE_P(
    Headers, DamageTest,
    testing::Values(DamageCase{"none", Damage::kNone, -1, false},
                    DamageCase{"theora_ident", Damage::kTheoraIdent, 0, false},
                    DamageCase{"theora_comment", Damage::kTheoraComment, 1, false},
                    DamageCase{"theora_setup", Damage::kTheoraSetup, 2, false},
                    DamageCase{"vorbis_comment", Damage::kVorbisComment, -1, true},
                    DamageCase{"vorbis_setup", Damage::kVorbisSetup, -1, true}),
    [](const testing::TestParamInfo<DamageCase>& test) { return std::string(test.param.name); });

TEST(Options, NonsenseAndRefusalsThrow) {
    ClipOptions vorbisDamageWithoutVorbis;
    vorbisDamageWithoutVorbis.damage = Damage::kVorbisSetup;
    EXPECT_THROW(MakeClip(vorbisDamageWithoutVorbis), std::invalid_argument);
    ClipOptions oddFrame;
    // 72 is wide enough for the default 64-pixel picture, so only the alignment is wrong.
    oddFrame.frameWidth = 72;  // not a multiple of 16
    // This refusal is a runtime_error, unlike the invalid_argument above, so makeogg reports it
    // with status 1 and without the usage text.
    EXPECT_THROW(MakeClip(oddFrame), std::runtime_error);
}

}  // namespace
