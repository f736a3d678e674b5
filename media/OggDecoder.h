// Reads one Ogg file, decodes its Theora video frame by frame and copies each
// picture into YV12 memory. The Vorbis stream, if any, has its headers parsed
// and its synthesis state set up, but no audio is decoded.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <cstdio>
#include <string>

class OggDecoder {
public:
    // The file stays open for the life of the record, through Close.
    ~OggDecoder();

    // Opens the file and reads every header of its Theora and Vorbis streams.
    // Returns false when the file cannot be opened or is not a regular file (a
    // FIFO, a device or a socket is never read). Damaged headers, a file that
    // ends inside them and memory that cannot be had throw the message text as
    // a const char*.
    bool Open(const std::string& name);

    enum class FrameResult {
        kFrame,       // a new picture is in yuvFrame, its time in frameTimeMs
        kMoreToRead,  // no frame yet: call again
        kEnd          // no frame is left
    };
    // Decodes the next Theora frame. Reads at most one chunk of the file, so
    // that the caller gets control back however long the file goes on without
    // a frame (junk, a hole of zeros, a slow disk).
    FrameResult NextFrame();

    // Copies the current picture, cropped to the picture region, into a YV12
    // surface (Y, then V, then U at half the pitch).
    void CopyFrame(int32_t pitch, void* surface, uint32_t height, uint32_t width);

    // Releases every library structure and leaves the record as a new one, but
    // for the file, which stays open until the destructor; running it again
    // does nothing.
    void Close();

    // Length of one frame in milliseconds (0 without a Theora stream).
    int64_t FrameDurationMs() const;

    // Presentation time of a frame number at fpsNumerator/fpsDenominator
    // frames a second: the start of the frame's slot, truncated toward zero.
    // fpsNumerator is never 0: libtheora refuses such a header.
    static int64_t FrameTimeMs(int64_t frame, uint32_t fpsNumerator, uint32_t fpsDenominator);

private:
    // Every field starts empty wherever a record is declared, which is the state
    // Close relies on and leaves behind.
    FILE* file = nullptr;
    ogg_sync_state syncState{};
    ogg_page page{};
    ogg_stream_state vorbisStream{};
    ogg_stream_state theoraStream{};
    ogg_packet packet{};
    theora_info theoraInfo{};
    theora_comment theoraComment{};
    theora_state theoraState{};
    vorbis_info vorbisInfo{};
    vorbis_dsp_state vorbisDsp{};
    vorbis_block vorbisBlock{};
    vorbis_comment vorbisComment{};
    bool hasTheora = false;
    bool hasVorbis = false;
    int32_t theoraHeaders = 0;
    int32_t vorbisHeaders = 0;
    // Read since the last page, from the start of discovery to the last header.
    int64_t bytesWithoutPage = 0;

public:
    // Time of the picture last handed out by NextFrame.
    int64_t frameTimeMs = 0;

private:
    bool frameReady = false;
    yuv_buffer yuvFrame{};
    // The decoder holds a real picture: a keyframe has been decoded.
    bool pictureDecoded = false;

    friend struct OggDecoderInspector;  // tests only

    void ResetState();
    int32_t ReadChunk();
    void QueuePage();
    void FindStreams();
    void ReadHeaders();
    void StartTheora();
    void StartVorbis();
    void CopyPlanes(const yuv_buffer& yuv, int32_t pitch, void* surface, uint32_t height,
                    uint32_t width);
    void ReleaseVorbis();
    void ReleaseTheora();
};
