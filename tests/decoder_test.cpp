// OggDecoder on real Ogg files made by the generator: stream discovery, header
// errors, frame stepping with presentation times, and release.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "FramePattern.h"
#include "OggDecoderInspector.h"
#include "OggMaker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The error texts as code page 932 bytes.
const char kTheoraError[] =
    "Error parsing Theora stream headers; "
    "\x95\x73\x90\xb3\x82\xc8\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x81\x48";
const char kVorbisError[] =
    "Error parsing Vorbis stream headers; "
    "\x95\x73\x90\xb3\x82\xc8\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x81\x48";
const char kEndOfFileError[] = "End of file while searching for codec headers.";
const char kOutOfMemoryError[] =
    "Not enough memory for the video decoder; "
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x95\x73\x91\xab\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7";

std::string WriteFile(const Bytes& bytes) {
    static int counter = 0;
    std::string path = testing::TempDir() + "decoder_test_" + std::to_string(getpid()) + "_" +
                       std::to_string(counter++) + ".ogg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::string WriteClipFile(const ClipOptions& options) { return WriteFile(MakeClip(options)); }

Bytes WithoutStream(const Bytes& file, uint32_t serial) {
    std::vector<OggPageBytes> pages = SplitPages(file);
    pages.erase(
        std::remove_if(pages.begin(), pages.end(),
                       [serial](const OggPageBytes& page) { return page.serial == serial; }),
        pages.end());
    return JoinPages(pages);
}

// Calls NextFrame on while it has more to read: true for a frame, false at the end.
bool ReadToNextFrame(OggDecoder& decoder) {
    OggDecoder::FrameResult result;
    while ((result = decoder.NextFrame()) == OggDecoder::FrameResult::kMoreToRead) {
    }
    return result == OggDecoder::FrameResult::kFrame;
}

struct PlayedFrame {
    int number;  // as read from the picture
    int64_t timeMs;
};

// Hands out frames until NextFrame finds the end, reading each picture's
// frame number back from a 640x480 YV12 copy.
std::vector<PlayedFrame> PlayAll(OggDecoder& decoder, size_t limit = 100000) {
    std::vector<PlayedFrame> played;
    std::vector<unsigned char> surface(640 * 480 * 3 / 2);
    while (played.size() < limit && ReadToNextFrame(decoder)) {
        EXPECT_FALSE(OggDecoderInspector::FrameReady(decoder));
        decoder.CopyFrame(640, surface.data(), 480, 640);
        const theora_info& info = OggDecoderInspector::TheoraInfo(decoder);
        played.push_back({ReadFrameNumber(surface.data(), 640, std::min(640u, info.frame_width),
                                          std::min(480u, info.frame_height)),
                          decoder.frameTimeMs});
    }
    return played;
}

void ExpectEveryFrameInOrder(const std::vector<PlayedFrame>& played, int frames,
                             uint32_t fpsNumerator, uint32_t fpsDenominator) {
    ASSERT_EQ(played.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(played[i].number, i) << "frame " << i;
        EXPECT_EQ(played[i].timeMs, OggDecoder::FrameTimeMs(i, fpsNumerator, fpsDenominator))
            << "frame " << i;
    }
}

TEST(FrameTime, IsTheStartOfTheFrameSlotTruncatedTowardZero) {
    struct Case {
        int64_t frame;
        uint32_t numerator, denominator;
        int64_t expected;
    } cases[] = {
        {0, 25, 1, 0},
        {1, 25, 1, 40},
        {2, 25, 1, 80},
        {1, 24, 1, 41},
        {2, 24, 1, 83},
        {3, 24, 1, 125},
        {24, 24, 1, 1000},
        {-1, 25, 1, -40},
        {-1, 24, 1, -41},
        {1, 30000, 1001, 33},
        {30000, 30000, 1001, 1001000},
        // The products wrap modulo 2^64 before the division.
        {int64_t{1} << 62, 1, 1, 0},
        {int64_t{1} << 61, 1, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OggDecoder::FrameTimeMs(c.frame, c.numerator, c.denominator), c.expected)
            << c.frame << " at " << c.numerator << "/" << c.denominator;
    }
}

struct LayoutCase {
    const char* name;
    ClipOptions options;
    bool hasTheora, hasVorbis;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

ClipOptions Clip(void (*adjust)(ClipOptions&)) {
    ClipOptions options;
    options.frames = 12;
    adjust(options);
    return options;
}

class StreamLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(StreamLayoutTest, FindsTheStreamsAndPlaysEveryFrameOfTheFirstTheora) {
    const LayoutCase& c = GetParam();
    OggDecoder decoder{};
    const std::string path = WriteClipFile(c.options);
    // As a failed call before may leave it: only the decoder's own failures
    // say it lacks memory.
    errno = ENOMEM;
    ASSERT_TRUE(decoder.Open(path));
    EXPECT_EQ(OggDecoderInspector::HasTheora(decoder), c.hasTheora);
    EXPECT_EQ(OggDecoderInspector::HasVorbis(decoder), c.hasVorbis);
    if (c.hasTheora) {
        EXPECT_EQ(OggDecoderInspector::TheoraHeaders(decoder), 3);
        EXPECT_EQ(OggDecoderInspector::TheoraInfo(decoder).frame_width, c.options.pictureWidth);
    }
    if (c.hasVorbis) {
        EXPECT_EQ(OggDecoderInspector::VorbisHeaders(decoder), 3);
    }
    ExpectEveryFrameInOrder(PlayAll(decoder), c.options.frames, c.options.fpsNumerator,
                            c.options.fpsDenominator);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StreamLayoutTest,
    testing::Values(
        LayoutCase{"TheoraOnly", Clip([](ClipOptions&) {}), true, false},
        LayoutCase{"TheoraAndVorbis", Clip([](ClipOptions& o) { o.vorbis = true; }), true, true},
        LayoutCase{"VorbisBeginsFirst",
                   Clip([](ClipOptions& o) { o.vorbis = o.vorbisFirst = true; }), true, true},
        LayoutCase{"SecondTheoraIsIgnored", Clip([](ClipOptions& o) { o.secondTheora = true; }),
                   true, false},
        LayoutCase{"StreamOfAnotherCodecIsIgnored",
                   Clip([](ClipOptions& o) { o.extraStream = o.vorbis = true; }), true, true},
        LayoutCase{"EachTheoraHeaderOnItsOwnPage",
                   Clip([](ClipOptions& o) { o.theoraHeadersShareFirstPage = false; }), true,
                   false},
        LayoutCase{"ManyFramesAPage", Clip([](ClipOptions& o) {
                       o.frames = 40;
                       o.framesPerPage = 11;
                       o.vorbis = true;
                   }),
                   true, true},
        LayoutCase{"LengthAMultipleOf4096",
                   Clip([](ClipOptions& o) { o.padToMultipleOf4096 = o.vorbis = true; }), true,
                   true},
        LayoutCase{"At24Fps", Clip([](ClipOptions& o) { o.fpsNumerator = 24; }), true, false},
        LayoutCase{"AtNtscRate", Clip([](ClipOptions& o) {
                       o.fpsNumerator = 30000;
                       o.fpsDenominator = 1001;
                   }),
                   true, false},
        LayoutCase{"OddPictureAtOddOffset", Clip([](ClipOptions& o) {
                       o.pictureWidth = 322;
                       o.pictureHeight = 242;
                       o.offsetX = 3;
                       o.offsetY = 5;
                   }),
                   true, false}),
    [](const testing::TestParamInfo<LayoutCase>& test) { return std::string(test.param.name); });

TEST(StreamLayout, LengthReallyIsAMultipleOf4096) {
    ClipOptions options;
    options.padToMultipleOf4096 = true;
    EXPECT_EQ(MakeClip(options).size() % 4096, 0u);
}

TEST(StreamLayout, VorbisOnlyFileOpensWithNoFrameToPlay) {
    ClipOptions options;
    options.vorbis = true;
    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteFile(WithoutStream(MakeClip(options), options.serialBase))));
    EXPECT_FALSE(OggDecoderInspector::HasTheora(decoder));
    EXPECT_TRUE(OggDecoderInspector::HasVorbis(decoder));
    // The Theora header structures are already cleared.
    EXPECT_EQ(OggDecoderInspector::TheoraComment(decoder).vendor, nullptr);
    EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
}

// Bytes without a capture pattern anywhere: no page can be found in them.
Bytes Noise(size_t size) {
    Bytes noise(size);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
    return noise;
}

TEST(StreamLayout, InputWithoutOggStreamsOpensWithNoFrameToPlay) {
    for (const Bytes& bytes : {Bytes{}, Noise(10000)}) {
        OggDecoder decoder{};
        ASSERT_TRUE(decoder.Open(WriteFile(bytes)));
        EXPECT_FALSE(OggDecoderInspector::HasTheora(decoder));
        EXPECT_FALSE(OggDecoderInspector::HasVorbis(decoder));
        EXPECT_EQ(OggDecoderInspector::VorbisComment(decoder).vendor, nullptr);
        EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
        decoder.Close();
    }
}

TEST(StreamLayout, BeginningPageWithoutACompletePacketIsDropped) {
    // A beginning-of-stream page whose only packet goes on past its end, in a
    // page that never comes: that stream yields no packet to identify.
    ogg_stream_state stream;
    ogg_stream_init(&stream, 4242);
    Bytes huge(70000, 0x80);
    ogg_packet packet{huge.data(), long(huge.size()), 1, 0, 0, 0};
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    ASSERT_GT(ogg_stream_flush(&stream, &page), 0);
    Bytes file(page.header, page.header + page.header_len);
    file.insert(file.end(), page.body, page.body + page.body_len);
    ogg_stream_clear(&stream);

    ClipOptions options;
    options.vorbis = true;
    const Bytes clip = MakeClip(options);
    file.insert(file.end(), clip.begin(), clip.end());
    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteFile(file)));
    EXPECT_TRUE(OggDecoderInspector::HasTheora(decoder));
    EXPECT_TRUE(OggDecoderInspector::HasVorbis(decoder));
    ExpectEveryFrameInOrder(PlayAll(decoder), options.frames, 25, 1);
}

void ExpectOpenRaises(OggDecoder& decoder, const std::string& path, const char* expected) {
    try {
        decoder.Open(path);
        ADD_FAILURE() << "no error raised";
    } catch (const char* message) {
        EXPECT_STREQ(message, expected);
    }
}

void ExpectOpenRaises(const std::string& path, const char* expected) {
    OggDecoder decoder{};
    ExpectOpenRaises(decoder, path, expected);
}

struct HeaderErrorCase {
    const char* name;
    ClipOptions::Damage damage;
    bool vorbis;
    const char* expected;
};

void PrintTo(const HeaderErrorCase& c, std::ostream* os) { *os << c.name; }

class HeaderErrorTest : public testing::TestWithParam<HeaderErrorCase> {};

TEST_P(HeaderErrorTest, RaisesTheCodecsMessage) {
    ClipOptions options;
    options.damage = GetParam().damage;
    options.vorbis = GetParam().vorbis;
    ExpectOpenRaises(WriteClipFile(options), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, HeaderErrorTest,
    testing::Values(
        // A damaged identification header is still Theora, not another codec.
        HeaderErrorCase{"TheoraIdentification", ClipOptions::Damage::kTheoraIdent, true,
                        kTheoraError},
        HeaderErrorCase{"TheoraComment", ClipOptions::Damage::kTheoraComment, true, kTheoraError},
        HeaderErrorCase{"TheoraSetup", ClipOptions::Damage::kTheoraSetup, false, kTheoraError},
        HeaderErrorCase{"VorbisComment", ClipOptions::Damage::kVorbisComment, true, kVorbisError},
        HeaderErrorCase{"VorbisSetup", ClipOptions::Damage::kVorbisSetup, true, kVorbisError}),
    [](const testing::TestParamInfo<HeaderErrorCase>& test) {
        return std::string(test.param.name);
    });

TEST(HeaderErrors, ZeroFrameRateNumeratorIsADamagedHeader) {
    // libtheora refuses it, so no frame time is ever divided by 0.
    ClipOptions options;
    options.zeroFpsNumerator = true;
    options.vorbis = true;
    ExpectOpenRaises(WriteClipFile(options), kTheoraError);
}

TEST(HeaderErrors, FileEndingInsideTheHeadersRaisesEndOfFile) {
    ClipOptions options;
    options.vorbis = true;
    Bytes clip = MakeClip(options);
    std::vector<OggPageBytes> pages = SplitPages(clip);
    // Keep the beginning-of-stream pages and the first Theora header page only.
    Bytes cut;
    for (size_t i = 0; i < 3; ++i)
        cut.insert(cut.end(), pages[i].bytes.begin(), pages[i].bytes.end());
    // And once more cut in the middle of a page.
    Bytes halfPage(clip.begin(), clip.begin() + long(cut.size() + 20));
    for (const Bytes& bytes : {cut, halfPage}) ExpectOpenRaises(WriteFile(bytes), kEndOfFileError);
}

TEST(HeaderErrors, FileEndingRightAfterTheLastHeaderPageOpens) {
    for (bool vorbis : {false, true}) {
        ClipOptions options;
        options.endAfterHeaders = true;
        options.vorbis = vorbis;
        OggDecoder decoder{};
        ASSERT_TRUE(decoder.Open(WriteClipFile(options)));
        EXPECT_TRUE(OggDecoderInspector::HasTheora(decoder));
        EXPECT_EQ(OggDecoderInspector::HasVorbis(decoder), vorbis);
        EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
    }
}

TEST(Open, MissingFileReturnsFalseAndLeavesTheRecordEmpty) {
    OggDecoder decoder{};
    EXPECT_FALSE(decoder.Open(testing::TempDir() + "no-such-file.ogg"));
    EXPECT_EQ(OggDecoderInspector::File(decoder), nullptr);
    EXPECT_FALSE(OggDecoderInspector::HasTheora(decoder));
    decoder.Close();
    decoder.Close();
}

TEST(Open, ReadErrorInTheMiddleEndsLikeTheEndOfTheFile) {
    ClipOptions options;
    options.frames = 30;
    OggDecoder playing{};
    ASSERT_TRUE(playing.Open(WriteClipFile(options)));
    ASSERT_TRUE(ReadToNextFrame(playing));
    FILE*& file = OggDecoderInspector::File(playing);
    std::fclose(file);
    file = std::fopen("/dev/null", "wb");  // reads from it fail
    EXPECT_LT(PlayAll(playing).size(), size_t(options.frames));
}

// A FIFO (with or without a writer), a device, a socket or a folder is never
// read: none may block the open, and none is a file to play.
TEST(Open, OnlyRegularFilesAreRead) {
    const std::string base = testing::TempDir() + "decoder_test_" + std::to_string(getpid());
    const std::string fifo = base + ".fifo", heldFifo = base + ".held-fifo";
    const std::string folder = base + ".dir", zeroLink = base + ".zero",
                      socketPath = base + ".sock";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(heldFifo.c_str(), 0600), 0);
    const int silentWriter = open(heldFifo.c_str(), O_RDWR);  // holds it open, sends nothing
    ASSERT_GE(silentWriter, 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", zeroLink.c_str()), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 1), 0);

    alarm(20);  // an open or read that blocks ends the test instead of hanging it
    for (const std::string& path :
         {fifo, heldFifo, folder, zeroLink, std::string("/dev/urandom"), socketPath}) {
        SCOPED_TRACE(path);
        OggDecoder decoder{};
        EXPECT_FALSE(decoder.Open(path));
        EXPECT_EQ(OggDecoderInspector::File(decoder), nullptr);
        decoder.Close();
    }
    alarm(0);
    close(listening);
    close(silentWriter);
    for (const std::string& path : {fifo, heldFifo, zeroLink, socketPath}) unlink(path.c_str());
    rmdir(folder.c_str());

    // A link to a regular file is read as the file.
    ClipOptions options;
    options.frames = 3;
    const std::string clipLink = base + ".clip";
    ASSERT_EQ(symlink(WriteClipFile(options).c_str(), clipLink.c_str()), 0);
    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(clipLink));
    ExpectEveryFrameInOrder(PlayAll(decoder), options.frames, 25, 1);
    unlink(clipLink.c_str());
}

// head, then a hole of zeros up to length bytes: sparse, so it costs no disk.
std::string WriteFileWithHole(const Bytes& head, off_t length) {
    const std::string path = WriteFile(head);
    if (truncate(path.c_str(), length) != 0) ADD_FAILURE() << "cannot make " << path;
    return path;
}

// Far beyond any bound: a decoder without one reads it all, and the test sees
// how far it read.
constexpr off_t kLongHole = off_t{64} << 20;
constexpr long kStretchBound = 4 << 20;  // no page within this many bytes: not Ogg

long BytesRead(OggDecoder& decoder) { return std::ftell(OggDecoderInspector::File(decoder)); }

// Real files start with a page. A few MiB without one is not Ogg, however long
// the file goes on: nothing to play, and Open returns soon.
TEST(FindStreams, AStretchWithoutAPageEndsDiscoveryAsTheEndWould) {
    ClipOptions options;
    options.frames = 3;
    options.vorbis = true;
    const std::vector<OggPageBytes> pages = SplitPages(MakeClip(options));
    // The junk before each of the first pages (the two beginning-of-stream pages).
    auto withJunk = [&pages](const std::vector<size_t>& junkBefore) {
        Bytes file;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i < junkBefore.size()) {
                const Bytes junk = Noise(junkBefore[i]);
                file.insert(file.end(), junk.begin(), junk.end());
            }
            file.insert(file.end(), pages[i].bytes.begin(), pages[i].bytes.end());
        }
        return WriteFile(file);
    };
    const struct {
        const char* name;
        std::string path;
        bool plays;
    } cases[] = {
        {"three MiB of junk before the clip", withJunk({3 << 20}), true},
        {"three MiB of junk before each beginning page", withJunk({3 << 20, 3 << 20}), true},
        {"five MiB of junk before the clip", withJunk({5 << 20}), false},
        {"64 MiB of zeros", WriteFileWithHole({}, kLongHole), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OggDecoder decoder{};
        ASSERT_TRUE(decoder.Open(c.path));
        EXPECT_EQ(OggDecoderInspector::HasTheora(decoder), c.plays);
        EXPECT_EQ(OggDecoderInspector::HasVorbis(decoder), c.plays);
        if (c.plays) {
            ExpectEveryFrameInOrder(PlayAll(decoder), options.frames, 25, 1);
        } else {
            EXPECT_LE(BytesRead(decoder), kStretchBound + 4096);
            EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
        }
        std::remove(c.path.c_str());
    }
}

// One bound, counted from the last page: across the end of discovery into the
// header search, and again from each page the header search finds.
TEST(ReadHeaders, AStretchWithoutAPageIsTheEndOfTheFile) {
    ClipOptions options;
    options.frames = 3;
    options.vorbis = true;
    options.theoraHeadersShareFirstPage = false;
    const std::vector<OggPageBytes> pages = SplitPages(MakeClip(options));
    // Zeros before the pages named: pages 0 and 1 begin the streams, 2 to 4
    // carry headers.
    auto withZeros = [&pages](std::vector<std::pair<size_t, size_t>> zerosBefore) {
        Bytes file;
        for (size_t i = 0; i < pages.size(); ++i) {
            for (const auto& [page, length] : zerosBefore)
                if (page == i) file.insert(file.end(), length, 0);
            file.insert(file.end(), pages[i].bytes.begin(), pages[i].bytes.end());
        }
        return WriteFile(file);
    };
    std::vector<OggPageBytes> headPages(pages.begin(), pages.begin() + 3);
    const struct {
        const char* name;
        std::string path;
        bool plays;
    } cases[] = {
        {"three MiB after the beginning pages", withZeros({{2, 3 << 20}}), true},
        {"five MiB after the beginning pages", withZeros({{2, 5 << 20}}), false},
        {"three MiB before each of two later header pages", withZeros({{3, 3 << 20}, {4, 3 << 20}}),
         true},
        {"64 MiB of zeros after the first header page",
         WriteFileWithHole(JoinPages(headPages), kLongHole), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OggDecoder decoder{};
        if (c.plays) {
            try {
                ASSERT_TRUE(decoder.Open(c.path));
            } catch (const char* message) {
                FAIL() << "refused: " << message;
            }
            ExpectEveryFrameInOrder(PlayAll(decoder), options.frames, 25, 1);
        } else {
            ExpectOpenRaises(decoder, c.path, kEndOfFileError);
            // The bound, past the few kilobytes of pages before the stretch.
            EXPECT_LE(BytesRead(decoder), kStretchBound + (64 << 10));
        }
        std::remove(c.path.c_str());
    }
}

// However long the file goes on without a frame, each call reads one chunk at
// most; reading goes on after junk, and the end is the end as before.
TEST(NextFrame, ReadsAtMostOneChunkACall) {
    ClipOptions options;
    options.frames = 20;
    std::vector<OggPageBytes> pages = SplitPages(MakeClip(options));
    const size_t half = pages.size() / 2;
    const Bytes firstHalf = JoinPages({pages.begin(), pages.begin() + long(half)});
    const Bytes secondHalf = JoinPages({pages.begin() + long(half), pages.end()});
    Bytes junkInTheMiddle = firstHalf;
    const Bytes junk = Noise(1 << 20);
    junkInTheMiddle.insert(junkInTheMiddle.end(), junk.begin(), junk.end());
    junkInTheMiddle.insert(junkInTheMiddle.end(), secondHalf.begin(), secondHalf.end());
    const struct {
        const char* name;
        std::string path;
        size_t framesBeforeTheStretch;
        int callsWithoutAFrame;  // at least
        bool ends;               // within the calls that the test makes
    } cases[] = {
        {"a 64 MiB hole after the clip", WriteFileWithHole(JoinPages(pages), kLongHole), 20, 1000,
         false},
        {"a MiB of junk in the middle", WriteFile(junkInTheMiddle), 0, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OggDecoder decoder{};
        ASSERT_TRUE(decoder.Open(c.path));
        EXPECT_EQ(PlayAll(decoder, c.framesBeforeTheStretch).size(), c.framesBeforeTheStretch);
        std::vector<PlayedFrame> played;
        int callsWithoutAFrame = 0;
        OggDecoder::FrameResult result = OggDecoder::FrameResult::kMoreToRead;
        for (int call = 0; call < 2000 && result != OggDecoder::FrameResult::kEnd; ++call) {
            const long before = BytesRead(decoder);
            result = decoder.NextFrame();
            ASSERT_LE(BytesRead(decoder) - before, 4096) << "call " << call;
            if (result == OggDecoder::FrameResult::kMoreToRead) ++callsWithoutAFrame;
            if (result == OggDecoder::FrameResult::kFrame)
                played.push_back({0, decoder.frameTimeMs});
        }
        EXPECT_GE(callsWithoutAFrame, c.callsWithoutAFrame);
        EXPECT_EQ(result == OggDecoder::FrameResult::kEnd, c.ends);
        if (c.ends) {
            EXPECT_EQ(played.size(), size_t(options.frames)) << "frames lost to the junk";
        }
        std::remove(c.path.c_str());
    }
}

TEST(ReadChunk, ReadsChunksOf4096BytesUntilNothingIsLeft) {
    const struct {
        size_t fileSize;
        std::vector<int32_t> counts;
    } cases[] = {{1000, {1000, 0}}, {8192, {4096, 4096, 0}}, {10000, {4096, 4096, 1808, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileSize) + " bytes");
        OggDecoder decoder{};
        FILE*& file = OggDecoderInspector::File(decoder);
        file = std::fopen(WriteFile(Bytes(c.fileSize, 'x')).c_str(), "rb");
        OggDecoderInspector::ResetState(decoder);
        std::vector<int32_t> counts;
        for (size_t i = 0; i < c.counts.size(); ++i)
            counts.push_back(OggDecoderInspector::ReadChunk(decoder));
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(OggDecoderInspector::Sync(decoder).fill, long(c.fileSize));
        decoder.Close();
    }
}

// A buffer libogg cannot give (it has freed its own) is no end of the file.
TEST(ReadChunk, NoBufferMeansNotEnoughMemory) {
    OggDecoder decoder{};
    FILE*& file = OggDecoderInspector::File(decoder);
    file = std::fopen(WriteFile(Bytes(1000, 'x')).c_str(), "rb");
    OggDecoderInspector::ResetState(decoder);
    OggDecoderInspector::Sync(decoder).storage = -1;  // how libogg marks a failed state
    try {
        OggDecoderInspector::ReadChunk(decoder);
        ADD_FAILURE() << "no error raised";
    } catch (const char* message) {
        EXPECT_STREQ(message, kOutOfMemoryError);
    }
    OggDecoderInspector::Sync(decoder).storage = 0;
}

TEST(NextFrame, HandsOutEveryFrameWhereverTheFileEnds) {
    // Clip lengths around one chunk and at an exact multiple of it, with pages
    // holding several frames, so that the last read completes several pages.
    for (int frames : {1, 2, 7, 23, 60}) {
        for (int framesPerPage : {1, 4, 11}) {
            ClipOptions options;
            options.frames = frames;
            options.framesPerPage = framesPerPage;
            SCOPED_TRACE(std::to_string(frames) + " frames, " + std::to_string(framesPerPage) +
                         " a page");
            OggDecoder decoder{};
            ASSERT_TRUE(decoder.Open(WriteClipFile(options)));
            ExpectEveryFrameInOrder(PlayAll(decoder), frames, 25, 1);
            EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
        }
    }
}

// Damage that libogg skips over (ogg_sync_pageout returns -1 once) costs only
// the page it hits, wherever the file is being read at that moment.
struct SkippedBytesCase {
    const char* name;
    int frames;
    bool headersSeparate;  // the comment and the setup header each on a page of its own
    // Changes the clip's pages; returns the frame numbers that must be lost.
    std::vector<int> (*damage)(std::vector<OggPageBytes>& pages);
};

void PrintTo(const SkippedBytesCase& c, std::ostream* os) { *os << c.name; }

constexpr size_t kFirstDataPage = 2;  // after the BOS page and the comment + setup page

// The first data page that starts inside the file's last 4096-byte chunk.
size_t PageInLastChunk(const std::vector<OggPageBytes>& pages) {
    size_t size = 0;
    for (const OggPageBytes& page : pages) size += page.bytes.size();
    const size_t lastChunk = (size - 1) / 4096 * 4096;
    size_t at = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (at >= lastChunk && i >= kFirstDataPage && i + 1 < pages.size()) return i;
        at += pages[i].bytes.size();
    }
    ADD_FAILURE() << "no data page starts in the last chunk";
    return kFirstDataPage;
}

const Bytes kJunk(40, 0x5a);

class SkippedBytesTest : public testing::TestWithParam<SkippedBytesCase> {};

TEST_P(SkippedBytesTest, CostOnlyTheDamagedPage) {
    const SkippedBytesCase& c = GetParam();
    ClipOptions options;
    options.frames = c.frames;
    options.keyframeInterval = 1;  // every frame readable on its own
    options.theoraHeadersShareFirstPage = !c.headersSeparate;
    std::vector<OggPageBytes> pages = SplitPages(MakeClip(options));
    const std::vector<int> lost = c.damage(pages);
    std::vector<int> expected;
    for (int i = 0; i < c.frames; ++i)
        if (std::find(lost.begin(), lost.end(), i) == lost.end()) expected.push_back(i);

    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteFile(JoinPages(pages))));
    std::vector<int> numbers;
    for (const PlayedFrame& frame : PlayAll(decoder)) numbers.push_back(frame.number);
    EXPECT_EQ(numbers, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, SkippedBytesTest,
    testing::Values(SkippedBytesCase{"BodyByteOfAPageInTheLastChunk", 60, false,
                                     [](std::vector<OggPageBytes>& pages) {
                                         const size_t page = PageInLastChunk(pages);
                                         pages[page].bytes.back() ^=
                                             0x01;  // the CRC no longer matches
                                         return std::vector<int>{int(page - kFirstDataPage)};
                                     }},
                    SkippedBytesCase{"CapturePatternOfAPageInTheLastChunk", 60, false,
                                     [](std::vector<OggPageBytes>& pages) {
                                         const size_t page = PageInLastChunk(pages);
                                         pages[page].bytes[0] = 'o';
                                         return std::vector<int>{int(page - kFirstDataPage)};
                                     }},
                    SkippedBytesCase{"BodyByteOfAnEarlyPage", 60, false,
                                     [](std::vector<OggPageBytes>& pages) {
                                         pages[kFirstDataPage + 3].bytes.back() ^= 0x01;
                                         return std::vector<int>{3};
                                     }},
                    // Files shorter than one chunk: the bytes are skipped after the only read.
                    SkippedBytesCase{"JunkBeforeTheFirstPage", 1, false,
                                     [](std::vector<OggPageBytes>& pages) {
                                         pages.front().bytes.insert(pages.front().bytes.begin(),
                                                                    kJunk.begin(), kJunk.end());
                                         return std::vector<int>{};
                                     }},
                    SkippedBytesCase{"JunkBetweenTheHeaderPages", 1, true,
                                     [](std::vector<OggPageBytes>& pages) {
                                         pages[1].bytes.insert(pages[1].bytes.end(), kJunk.begin(),
                                                               kJunk.end());
                                         return std::vector<int>{};
                                     }}),
    [](const testing::TestParamInfo<SkippedBytesCase>& test) {
        return std::string(test.param.name);
    });

TEST(NextFrame, ZeroLengthPacketsRepeatThePreviousPicture) {
    ClipOptions options;
    options.frames = 9;
    options.zeroLengthEvery = 3;
    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteClipFile(options)));
    std::vector<PlayedFrame> played = PlayAll(decoder);
    ASSERT_EQ(played.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(played[i].timeMs, 40 * i);
        EXPECT_EQ(played[i].number, (i + 1) % 3 == 0 ? i - 1 : i) << "frame " << i;
    }
}

// libtheora counts frames itself from the first packet it decodes; the
// granule positions of the pages must win over that count.
struct GranuleCase {
    const char* name;
    int frames;
    int firstFrameNumber;
    // Changes the clip's pages (one frame each); returns the frame numbers
    // that must come out, in order.
    std::vector<int> (*change)(std::vector<OggPageBytes>& pages, int frames);
};

void PrintTo(const GranuleCase& c, std::ostream* os) { *os << c.name; }

class GranuleTimeTest : public testing::TestWithParam<GranuleCase> {};

TEST_P(GranuleTimeTest, FrameTimesAreThoseOfTheGranulePositions) {
    const GranuleCase& c = GetParam();
    ClipOptions options;
    options.frames = c.frames;
    options.firstFrameNumber = c.firstFrameNumber;
    options.keyframeInterval = 1;  // every frame readable on its own
    std::vector<OggPageBytes> pages = SplitPages(MakeClip(options));
    const std::vector<int> expected = c.change(pages, c.frames);

    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteFile(JoinPages(pages))));
    const std::vector<PlayedFrame> played = PlayAll(decoder);
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i].number, expected[i]) << "frame " << i;
        EXPECT_EQ(played[i].timeMs, 40 * (int64_t{c.firstFrameNumber} + expected[i]))
            << "frame " << i;
    }
    EXPECT_EQ(decoder.FrameDurationMs(), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, GranuleTimeTest,
    testing::Values(GranuleCase{"CutFromALongerStream", 5, 5000,
                                [](std::vector<OggPageBytes>&, int frames) {
                                    std::vector<int> numbers;
                                    for (int i = 0; i < frames; ++i) numbers.push_back(i);
                                    return numbers;
                                }},
                    GranuleCase{"EveryTenthPageLost", 100, 0,
                                [](std::vector<OggPageBytes>& pages, int frames) {
                                    std::vector<OggPageBytes> kept(
                                        pages.begin(), pages.begin() + long(kFirstDataPage));
                                    std::vector<int> numbers;
                                    for (int i = 0; i < frames; ++i) {
                                        if (i % 10 == 9) continue;
                                        kept.push_back(pages[kFirstDataPage + size_t(i)]);
                                        numbers.push_back(i);
                                    }
                                    pages = kept;
                                    return numbers;
                                }},
                    GranuleCase{"EveryTenthPageTwice", 100, 0,
                                [](std::vector<OggPageBytes>& pages, int frames) {
                                    std::vector<OggPageBytes> doubled(
                                        pages.begin(), pages.begin() + long(kFirstDataPage));
                                    std::vector<int> numbers;
                                    for (int i = 0; i < frames; ++i) {
                                        const int copies = i % 10 == 9 ? 2 : 1;
                                        for (int copy = 0; copy < copies; ++copy) {
                                            doubled.push_back(pages[kFirstDataPage + size_t(i)]);
                                            numbers.push_back(i);
                                        }
                                    }
                                    pages = doubled;
                                    return numbers;
                                }}),
    [](const testing::TestParamInfo<GranuleCase>& test) { return std::string(test.param.name); });

// A page's granule position, and the same page with another one.
int64_t PageGranule(const OggPageBytes& page) {
    uint64_t granule = 0;
    for (int i = 13; i >= 6; --i) granule = granule << 8 | page.bytes[size_t(i)];
    return int64_t(granule);
}
void SetPageGranule(OggPageBytes& page, int64_t granule) {
    for (int i = 6; i < 14; ++i)
        page.bytes[size_t(i)] = uint8_t(uint64_t(granule) >> (8 * (i - 6)));
    const size_t header = 27 + page.bytes[26];
    ogg_page view{page.bytes.data(), long(header), page.bytes.data() + header,
                  long(page.bytes.size() - header)};
    ogg_page_checksum_set(&view);
}

// Granule positions that start again at 0 put the count back there too: after
// two frames cut from 5000 on come pages whose granule positions start at 0,
// which is frame -1 as the stream's version counts, then frames 0, 1, 2.
TEST(GranuleTimeTest, AGranulePositionOfZeroRestartsTheCount) {
    ClipOptions options;
    options.frames = 4;
    options.keyframeInterval = 1;  // one page a frame, each a keyframe
    options.firstFrameNumber = 5000;
    const std::vector<OggPageBytes> cut = SplitPages(MakeClip(options));
    options.firstFrameNumber = 0;
    std::vector<OggPageBytes> restart = SplitPages(MakeClip(options));
    const int64_t firstGranule = PageGranule(restart[kFirstDataPage]);
    for (size_t i = kFirstDataPage; i < restart.size(); ++i) {
        SetPageGranule(restart[i], PageGranule(restart[i]) - firstGranule);
    }
    // The header pages are the same in both clips.
    std::vector<OggPageBytes> pages(cut.begin(), cut.begin() + long(kFirstDataPage) + 2);
    pages.insert(pages.end(), restart.begin() + long(kFirstDataPage), restart.end());

    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteFile(JoinPages(pages))));
    std::vector<int64_t> times;
    for (const PlayedFrame& frame : PlayAll(decoder)) times.push_back(frame.timeMs);
    EXPECT_EQ(times, (std::vector<int64_t>{200000, 200040, -40, 0, 40, 80}));
}

// The Theora packets of a file, and a file made of such packets, one a page,
// for packet sequences the encoder never writes.
std::vector<Bytes> TheoraPackets(const Bytes& file, uint32_t serial) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));
    std::vector<Bytes> packets;
    for (OggPageBytes& page : SplitPages(file)) {
        if (page.serial != serial) continue;
        const size_t header = 27 + page.bytes[26];
        ogg_page view{page.bytes.data(), long(header), page.bytes.data() + header,
                      long(page.bytes.size() - header)};
        ogg_stream_pagein(&stream, &view);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) > 0) {
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
        }
    }
    ogg_stream_clear(&stream);
    return packets;
}

Bytes OnePacketAPage(const std::vector<Bytes>& packets, uint32_t serial) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));
    Bytes file;
    for (size_t i = 0; i < packets.size(); ++i) {
        ogg_packet packet{const_cast<unsigned char*>(packets[i].data()),
                          long(packets[i].size()),
                          i == 0,
                          i + 1 == packets.size(),
                          -1,
                          int64_t(i)};
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) > 0) {
            file.insert(file.end(), page.header, page.header + page.header_len);
            file.insert(file.end(), page.body, page.body + page.body_len);
        }
    }
    ogg_stream_clear(&stream);
    return file;
}

TEST(NextFrame, PacketsBeforeTheFirstPictureHandOutNothing) {
    // An empty packet repeats the previous picture, and an inter frame is
    // predicted from it: as the first data packet there is none, and libtheora
    // would describe memory that holds no picture, or garbage.
    ClipOptions options;
    options.frames = 4;
    std::vector<Bytes> packets = TheoraPackets(MakeClip(options), options.serialBase);
    ASSERT_EQ(packets.size(), 3u + 4u);
    struct Case {
        Bytes first;
        std::vector<int> numbers;
    } cases[] = {{Bytes{}, {0, 1, 2, 3}}, {Bytes{0x40}, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("first packet of " + std::to_string(c.first.size()) + " bytes");
        std::vector<Bytes> changed = packets;
        changed.insert(changed.begin() + 3, c.first);
        OggDecoder decoder{};
        ASSERT_TRUE(decoder.Open(WriteFile(OnePacketAPage(changed, options.serialBase))));
        std::vector<int> numbers;
        while (ReadToNextFrame(decoder)) {
            const yuv_buffer& yuv = OggDecoderInspector::Yuv(decoder);
            ASSERT_EQ(yuv.y_width, 64);
            ASSERT_EQ(yuv.y_height, 64);
            numbers.push_back(ReadFrameNumber(yuv.y, yuv.y_stride, 64, 64));
        }
        EXPECT_EQ(numbers, c.numbers);
    }
}

// The identification header's coded frame, in 16-pixel macroblocks, and its
// picture region: size, offset from the left, offset from the bottom.
void SetCodedFrame(Bytes& ident, uint16_t macroblocksWide, uint16_t macroblocksHigh) {
    ident[10] = uint8_t(macroblocksWide >> 8);
    ident[11] = uint8_t(macroblocksWide);
    ident[12] = uint8_t(macroblocksHigh >> 8);
    ident[13] = uint8_t(macroblocksHigh);
}
void SetPicture(Bytes& ident, uint32_t width, uint32_t height, uint8_t fromLeft,
                uint8_t fromBottom) {
    for (int i = 0; i < 3; ++i) {
        ident[size_t(14 + i)] = uint8_t(width >> (16 - 8 * i));
        ident[size_t(17 + i)] = uint8_t(height >> (16 - 8 * i));
    }
    ident[20] = fromLeft;
    ident[21] = fromBottom;
}

// A 64x64 clip of two frames whose identification header is changed.
std::string WriteChangedHeader(void (*change)(Bytes& ident)) {
    ClipOptions options;
    options.frames = 2;
    std::vector<Bytes> packets = TheoraPackets(MakeClip(options), options.serialBase);
    change(packets[0]);
    return WriteFile(OnePacketAPage(packets, options.serialBase));
}

TEST(HeaderErrors, CodedFrameAbove16384PixelsASideIsRefused) {
    // A few kilobytes claiming a huge coded frame, with a picture as large:
    // libtheora accepts the header, then crashes or allocates gigabytes for
    // the first frame.
    const struct {
        const char* name;
        void (*change)(Bytes& ident);
    } cases[] = {
        {"65520x65520",
         [](Bytes& ident) {
             SetCodedFrame(ident, 4095, 4095);
             SetPicture(ident, 65520, 65520, 0, 0);
         }},
        {"32768x32768",
         [](Bytes& ident) {
             SetCodedFrame(ident, 2048, 2048);
             SetPicture(ident, 32768, 32768, 0, 0);
         }},
        {"16400x64",
         [](Bytes& ident) {
             SetCodedFrame(ident, 1025, 4);
             SetPicture(ident, 16400, 64, 0, 0);
         }},
        {"64x16400",
         [](Bytes& ident) {
             SetCodedFrame(ident, 4, 1025);
             SetPicture(ident, 64, 16400, 0, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOpenRaises(WriteChangedHeader(c.change), kTheoraError);
    }
    // 16384 pixels a side still plays; the frame number is read across the
    // whole picture, wider than the surface PlayAll copies into.
    for (bool wide : {true, false}) {
        ClipOptions largest;
        largest.frames = 2;
        (wide ? largest.pictureWidth : largest.pictureHeight) = 16384;
        OggDecoder decoder{};
        ASSERT_TRUE(decoder.Open(WriteClipFile(largest)));
        std::vector<int> numbers;
        while (ReadToNextFrame(decoder)) {
            const yuv_buffer& yuv = OggDecoderInspector::Yuv(decoder);
            numbers.push_back(
                ReadFrameNumber(yuv.y, yuv.y_stride, largest.pictureWidth, largest.pictureHeight));
        }
        EXPECT_EQ(numbers, (std::vector<int>{0, 1})) << (wide ? "wide" : "tall");
    }
}

// Decoding costs what the coded frame costs, however little of it the picture
// shows: a frame reaching more than two blocks past the picture is refused at
// once, instead of taking seconds a frame to decode.
TEST(HeaderErrors, CodedFrameFarLargerThanThePictureIsRefused) {
    struct MadeCase {
        const char* name;
        uint32_t pictureWidth, pictureHeight, offsetX, offsetY, frameWidth, frameHeight;
        bool plays;
    };
    const MadeCase made[] = {
        {"32 to the right", 64, 64, 0, 0, 96, 0, true},
        {"33 to the right", 63, 64, 0, 0, 96, 0, false},
        {"32 below", 64, 64, 0, 0, 0, 96, true},
        {"33 below", 64, 63, 0, 0, 0, 96, false},
        {"32 above", 64, 64, 0, 32, 0, 0, true},
        {"33 above", 64, 63, 0, 33, 0, 0, false},
        // The header's 8 bits bound it on the left.
        {"200 to the left", 64, 64, 200, 0, 0, 0, true},
    };
    for (const MadeCase& c : made) {
        SCOPED_TRACE(c.name);
        ClipOptions options;
        options.frames = 2;
        options.pictureWidth = c.pictureWidth;
        options.pictureHeight = c.pictureHeight;
        options.offsetX = c.offsetX;
        options.offsetY = c.offsetY;
        options.frameWidth = c.frameWidth;
        options.frameHeight = c.frameHeight;
        const std::string path = WriteClipFile(options);
        if (c.plays) {
            OggDecoder decoder{};
            ASSERT_TRUE(decoder.Open(path));
            ExpectEveryFrameInOrder(PlayAll(decoder), 2, 25, 1);
        } else {
            ExpectOpenRaises(path, kTheoraError);
        }
    }
    // A 64x64 picture at the bottom left of a 16384x16384 frame (seconds a
    // frame), and a picture as wide as such a frame at its bottom, which only
    // the margin above it gives away.
    ExpectOpenRaises(WriteChangedHeader([](Bytes& ident) { SetCodedFrame(ident, 1024, 1024); }),
                     kTheoraError);
    ExpectOpenRaises(WriteChangedHeader([](Bytes& ident) {
                         SetCodedFrame(ident, 1024, 1024);
                         SetPicture(ident, 16384, 64, 0, 0);
                     }),
                     kTheoraError);
}

TEST(HeaderErrors, BeginningPacketAlmostLikeTheorasIsAnotherCodec) {
    ClipOptions options;
    options.frames = 2;
    std::vector<Bytes> packets = TheoraPackets(MakeClip(options), options.serialBase);
    packets[0][6] = 'b';  // "\x80theorb"
    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteFile(OnePacketAPage(packets, options.serialBase))));
    EXPECT_FALSE(OggDecoderInspector::HasTheora(decoder));
    EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
}

TEST(HeaderErrors, DecoderThatCannotGetItsMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // A picture of 16384 x 16384 passes the size checks but needs more than a
    // gigabyte: with the address space limited, theora_decode_init fails for
    // want of memory, which is no damaged header.
    const std::string path = WriteChangedHeader([](Bytes& ident) {
        SetCodedFrame(ident, 1024, 1024);
        SetPicture(ident, 16384, 16384, 0, 0);
    });
    auto openWithLimitedMemory = [&path] {
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(2);
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (256u << 20);
        const rlimit addressSpace{limit, limit};
        if (setrlimit(RLIMIT_AS, &addressSpace) != 0) std::_Exit(3);
        OggDecoder decoder{};
        try {
            decoder.Open(path);
        } catch (const char* message) {
            std::_Exit(std::strcmp(message, kOutOfMemoryError) == 0 ? 0 : 4);
        }
        std::_Exit(5);  // opened without a decoder
    };
    EXPECT_EXIT(openWithLimitedMemory(), testing::ExitedWithCode(0), "");
#endif
}

// libvorbis reports its own failed allocation as a refused header: a Vorbis
// stream is not dropped for want of memory as if it were another codec's.
TEST(FindStreams, AVorbisHeaderRefusedForWantOfMemorySaysSo) {
    ClipOptions options;
    options.frames = 2;
    options.vorbis = true;
    OggDecoder decoder{};
    OggDecoderInspector::File(decoder) = std::fopen(WriteClipFile(options).c_str(), "rb");
    OggDecoderInspector::ResetState(decoder);
    // As vorbis_info_init leaves it when its calloc fails.
    vorbis_info_clear(&OggDecoderInspector::VorbisInfo(decoder));
    errno = ENOMEM;
    try {
        OggDecoderInspector::FindStreams(decoder);
        ADD_FAILURE() << "no error raised";
    } catch (const char* message) {
        EXPECT_STREQ(message, kOutOfMemoryError);
    }
    EXPECT_FALSE(OggDecoderInspector::HasVorbis(decoder));
}

TEST(NextFrame, NoTheoraStreamMeansNoFrameAndNoRead) {
    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteFile(Bytes(100, 'x'))));
    const long filled = OggDecoderInspector::Sync(decoder).fill;
    EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
    EXPECT_EQ(OggDecoderInspector::Sync(decoder).fill, filled);
}

TEST(NextFrame, AudioDoesNotPileUpInTheVorbisStream) {
    auto bufferedAudio = [](int frames) {
        ClipOptions options;
        options.frames = frames;
        options.vorbis = true;
        OggDecoder decoder{};
        EXPECT_TRUE(decoder.Open(WriteClipFile(options)));
        PlayAll(decoder);
        return OggDecoderInspector::VorbisStream(decoder).body_fill;
    };
    const long shortClip = bufferedAudio(10);
    const long longClip = bufferedAudio(500);  // 20 s of audio
    EXPECT_EQ(longClip, shortClip);
    EXPECT_LT(longClip, 16384);
}

TEST(CopyFrame, PlanesOfEveryPixelFormatArriveAsYV12) {
    using PixelFormat = ClipOptions::PixelFormat;
    for (PixelFormat format : {PixelFormat::k420, PixelFormat::k422, PixelFormat::k444}) {
        SCOPED_TRACE(int(format));
        ClipOptions options;
        options.frames = 2;
        options.pictureWidth = 160;
        options.pictureHeight = 120;
        options.offsetX = 8;
        options.offsetY = 6;
        options.pixelFormat = format;
        OggDecoder decoder{};
        ASSERT_TRUE(decoder.Open(WriteClipFile(options)));
        ASSERT_TRUE(ReadToNextFrame(decoder));
        const uint32_t pitch = 640, height = 480;
        std::vector<unsigned char> surface(pitch * height * 3 / 2, 0);
        decoder.CopyFrame(pitch, surface.data(), height, pitch);
        const unsigned char* v = surface.data() + pitch * height;
        const unsigned char* u = v + pitch / 2 * height / 2;
        const PatternLayout layout = LayoutFor(160, 120);
        auto expectPatch = [&](const PictureRect& patch, const YCbCr& colour) {
            const uint32_t x = patch.x + patch.width / 2, y = patch.y + patch.height / 2;
            EXPECT_NEAR(surface[y * pitch + x], colour.y, 12);
            EXPECT_NEAR(u[y / 2 * pitch / 2 + x / 2], colour.cb, 12);
            EXPECT_NEAR(v[y / 2 * pitch / 2 + x / 2], colour.cr, 12);
        };
        expectPatch(layout.redPatch, kRedPatchColour);
        expectPatch(layout.bluePatch, kBluePatchColour);
        EXPECT_EQ(ReadFrameNumber(surface.data(), pitch, 160, 120), 0);
    }
}

TEST(Close, ReleasesOnceAndLeavesARecordThatHasNoStream) {
    // AddressSanitizer turns a second release into a failure. A closed record
    // that still took its streams for live would read the released ones: a
    // frame rate of 0/0, a buffer that is gone.
    ClipOptions options;
    options.vorbis = true;
    OggDecoder decoder{};
    ASSERT_TRUE(decoder.Open(WriteClipFile(options)));
    ASSERT_TRUE(ReadToNextFrame(decoder));
    decoder.Close();
    EXPECT_EQ(OggDecoderInspector::TheoraStream(decoder).body_data, nullptr);
    EXPECT_EQ(OggDecoderInspector::VorbisStream(decoder).body_data, nullptr);
    EXPECT_EQ(OggDecoderInspector::VorbisInfo(decoder).codec_setup, nullptr);
    EXPECT_EQ(OggDecoderInspector::Sync(decoder).data, nullptr);
    EXPECT_FALSE(OggDecoderInspector::HasTheora(decoder));
    EXPECT_FALSE(OggDecoderInspector::HasVorbis(decoder));
    EXPECT_EQ(OggDecoderInspector::TheoraHeaders(decoder), 0);
    EXPECT_EQ(OggDecoderInspector::VorbisHeaders(decoder), 0);
    EXPECT_EQ(decoder.frameTimeMs, 0);
    EXPECT_EQ(OggDecoderInspector::Yuv(decoder).y, nullptr);
    EXPECT_EQ(decoder.FrameDurationMs(), 0);
    EXPECT_EQ(decoder.NextFrame(), OggDecoder::FrameResult::kEnd);
    // The file stays open until the destructor.
    EXPECT_NE(OggDecoderInspector::File(decoder), nullptr);
    decoder.Close();
}

TEST(Close, OnANeverOpenedRecordDoesNoHarm) {
    OggDecoder decoder{};
    decoder.Close();
    decoder.Close();
    EXPECT_EQ(OggDecoderInspector::Sync(decoder).data, nullptr);
}

TEST(Record, StartsEmptyWhereverItIsDeclared) {
    // Declared without braces over memory that held something else, as on the
    // stack: nothing of the old bytes may be taken for state to release.
    alignas(OggDecoder) unsigned char storage[sizeof(OggDecoder)];
    volatile unsigned char* bytes = storage;  // volatile: the filling is not optimised away
    for (size_t i = 0; i < sizeof storage; ++i) bytes[i] = 0xa5;
    OggDecoder* decoder = new (storage) OggDecoder;
    EXPECT_EQ(OggDecoderInspector::File(*decoder), nullptr);
    EXPECT_EQ(OggDecoderInspector::Sync(*decoder).data, nullptr);
    EXPECT_EQ(OggDecoderInspector::VorbisComment(*decoder).vendor, nullptr);
    EXPECT_EQ(OggDecoderInspector::TheoraComment(*decoder).vendor, nullptr);
    EXPECT_FALSE(OggDecoderInspector::HasTheora(*decoder));
    EXPECT_FALSE(OggDecoderInspector::HasVorbis(*decoder));
    EXPECT_EQ(decoder->frameTimeMs, 0);
    EXPECT_EQ(decoder->FrameDurationMs(), 0);
    EXPECT_EQ(decoder->NextFrame(), OggDecoder::FrameResult::kEnd);
    decoder->~OggDecoder();  // runs Close
}

}  // namespace
