#include "capture/video_recording.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 800;
constexpr int Height = 600;
// Frames waiting for the worker (about 1 MB each): a second and more of
// slack before the machine has to wait.
constexpr size_t QueueLimit = 64;

struct Job {
    std::vector<uint16_t> picture;
    std::vector<int16_t> samples;
};

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

struct Recording {
    std::string path, tempPath;
    bool lossless = false;
    int fps = 50;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scale = nullptr;
    AVFrame* picture = nullptr;  // in the video encoder's format
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    std::vector<uint8_t> bgr0;  // one picture widened to 8 bits a channel
    int64_t videoPts = 0;
    int64_t audioPts = 0;
    int64_t audioFrames = 0;    // emulated frames whose sound was taken
    int64_t audioProduced = 0;  // samples at the audio rate produced from them
    int16_t lastSample = 0;
    std::vector<int16_t> pendingAudio;  // at the audio rate, short of a codec frame
    int soundCapacity = 0;              // samples the sound frame's buffer holds
    bool headerWritten = false;
    std::string failure;  // the first encoding error

    std::thread worker;
    std::mutex lock;
    std::condition_variable ready, room;
    std::deque<Job> queue;
    bool closing = false;
};

Recording* rec = nullptr;

void Fail(Recording& r, const std::string& what) {
    if (r.failure.empty()) r.failure = what;
}

bool Drain(Recording& r, AVCodecContext* c, AVStream* s) {
    for (;;) {
        const int got = avcodec_receive_packet(c, r.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) {
            Fail(r, "encoding failed: " + AvError(got));
            return false;
        }
        av_packet_rescale_ts(r.packet, c->time_base, s->time_base);
        r.packet->stream_index = s->index;
        const int written = av_interleaved_write_frame(r.format, r.packet);
        if (written < 0) {
            Fail(r, "writing failed: " + AvError(written));
            return false;
        }
    }
}

bool Send(Recording& r, AVCodecContext* c, AVStream* s, AVFrame* f) {
    const int sent = avcodec_send_frame(c, f);
    if (sent < 0 && sent != AVERROR_EOF) {
        Fail(r, "encoding failed: " + AvError(sent));
        return false;
    }
    return Drain(r, c, s);
}

// RGB565 widened by repeating each channel's top bits, as the screenshots are.
void Widen(const uint16_t* from, uint8_t* bgr0) {
    for (int i = 0; i < Width * Height; ++i) {
        const uint32_t p = from[i], red = p >> 11, green = (p >> 5) & 63, blue = p & 31;
        bgr0[4 * i] = static_cast<uint8_t>(blue << 3 | blue >> 2);
        bgr0[4 * i + 1] = static_cast<uint8_t>(green << 2 | green >> 4);
        bgr0[4 * i + 2] = static_cast<uint8_t>(red << 3 | red >> 2);
        bgr0[4 * i + 3] = 0;
    }
}

void EncodePicture(Recording& r, const std::vector<uint16_t>& picture) {
    if (av_frame_make_writable(r.picture) < 0) return Fail(r, "no picture buffer");
    Widen(picture.data(), r.bgr0.data());
    if (r.scale) {
        const uint8_t* planes[1] = {r.bgr0.data()};
        const int strides[1] = {4 * Width};
        sws_scale(r.scale, planes, strides, 0, Height, r.picture->data, r.picture->linesize);
    } else {
        for (int y = 0; y < Height; ++y)
            std::memcpy(r.picture->data[0] + static_cast<ptrdiff_t>(y) * r.picture->linesize[0],
                        r.bgr0.data() + static_cast<size_t>(y) * 4 * Width, 4 * Width);
    }
    r.picture->pts = r.videoPts++;
    Send(r, r.video, r.videoStream, r.picture);
}

void SendSound(Recording& r, const int16_t* samples, int count) {
    r.sound->nb_samples = r.soundCapacity;  // a new buffer, if one is made, takes them all
    if (count > r.soundCapacity || av_frame_make_writable(r.sound) < 0)
        return Fail(r, "no sound buffer");
    r.sound->nb_samples = count;
    const AVSampleFormat f = r.audio->sample_fmt;
    for (int i = 0; i < count; ++i) {
        if (f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S16P)
            reinterpret_cast<int16_t*>(r.sound->data[0])[i] = samples[i];
        else reinterpret_cast<float*>(r.sound->data[0])[i] = samples[i] / 32768.0f;
    }
    r.sound->pts = r.audioPts;
    r.audioPts += count;
    Send(r, r.audio, r.audioStream, r.sound);
}

// The frame's samples (44,100 a second of the machine's real frame rate)
// stretched to the audio rate over the nominal frame rate of the video, so
// picture and sound stay together however long the recording.
void EncodeSound(Recording& r, const std::vector<int16_t>& in) {
    ++r.audioFrames;
    const int64_t due = r.audioFrames * r.audio->sample_rate / r.fps;
    const int out = static_cast<int>(due - r.audioProduced);
    r.audioProduced = due;
    const int n = static_cast<int>(in.size());
    for (int i = 0; i < out; ++i) {
        int16_t v = r.lastSample;
        if (n > 0) {
            const double pos = (i + 0.5) * n / out - 0.5;
            const int a = static_cast<int>(std::floor(pos));
            const double t = pos - a;
            const double left = a < 0 ? r.lastSample : in[std::min(a, n - 1)];
            const double right = in[std::min(std::max(a + 1, 0), n - 1)];
            v = static_cast<int16_t>(std::lround(left + (right - left) * t));
        }
        r.pendingAudio.push_back(v);
    }
    if (n > 0) r.lastSample = in[n - 1];
    const int frame = r.audio->frame_size > 0 ? r.audio->frame_size : out;
    size_t used = 0;
    while (frame > 0 && r.pendingAudio.size() - used >= static_cast<size_t>(frame)) {
        SendSound(r, r.pendingAudio.data() + used, frame);
        used += static_cast<size_t>(frame);
    }
    r.pendingAudio.erase(r.pendingAudio.begin(), r.pendingAudio.begin() + used);
}

void Work(Recording& r) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(r.lock);
            r.ready.wait(hold, [&] { return !r.queue.empty() || r.closing; });
            if (r.queue.empty()) return;
            job = std::move(r.queue.front());
            r.queue.pop_front();
        }
        r.room.notify_one();
        if (!r.failure.empty()) continue;  // the rest is only taken off the queue
        EncodePicture(r, job.picture);
        EncodeSound(r, job.samples);
    }
}

void Free(Recording& r) {
    sws_freeContext(r.scale);
    av_frame_free(&r.picture);
    av_frame_free(&r.sound);
    av_packet_free(&r.packet);
    avcodec_free_context(&r.video);
    avcodec_free_context(&r.audio);
    if (r.format) {
        if (r.format->pb) avio_closep(&r.format->pb);
        avformat_free_context(r.format);
        r.format = nullptr;
    }
}

const AVCodec* FindEncoder(std::initializer_list<const char*> names, AVCodecID fallback) {
    for (const char* name : names)
        if (const AVCodec* c = avcodec_find_encoder_by_name(name)) return c;
    return avcodec_find_encoder(fallback);
}

// A new stream of the file and its encoder's context.
bool NewStream(Recording& r, const AVCodec* codec, const char* what, AVStream*& stream,
               AVCodecContext*& context, std::string& error) {
    if (!codec) {
        error = std::string("no ") + what + " encoder for this file type";
        return false;
    }
    stream = avformat_new_stream(r.format, nullptr);
    context = avcodec_alloc_context3(codec);
    return stream && context;
}

// The encoder set up, started, and its parameters given to its stream.
bool StartEncoder(Recording& r, const AVCodec* codec, const char* what, AVStream* stream,
                  AVCodecContext* c, std::string& error) {
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        error = std::string("the ") + what + " encoder cannot start: " + AvError(opened);
        return false;
    }
    if (avcodec_parameters_from_context(stream->codecpar, c) < 0) return false;
    stream->time_base = c->time_base;
    return true;
}

bool OpenVideo(Recording& r, std::string& error) {
    const bool webm = EndsWith(r.path, ".webm");
    const AVCodec* codec = r.lossless ? avcodec_find_encoder(AV_CODEC_ID_FFV1)
                           : webm     ? FindEncoder({"libvpx-vp9", "libvpx"}, AV_CODEC_ID_VP9)
                                      : FindEncoder({"libx264"}, AV_CODEC_ID_H264);
    if (!NewStream(r, codec, "video", r.videoStream, r.video, error)) return false;
    AVCodecContext* c = r.video;
    c->width = Width;
    c->height = Height;
    c->time_base = AVRational{1, r.fps};
    c->framerate = AVRational{r.fps, 1};
    c->gop_size = 2 * r.fps;
    c->pix_fmt = r.lossless ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
    c->thread_count = 0;
    if (r.lossless) {
        // Slices let the encoder use every core.
        c->level = 3;
        av_opt_set(c->priv_data, "slices", "4", 0);
    } else {
        if (webm) {
            c->bit_rate = 0;
            av_opt_set(c->priv_data, "crf", "30", 0);
            av_opt_set(c->priv_data, "deadline", "realtime", 0);
            av_opt_set(c->priv_data, "cpu-used", "8", 0);
        } else {
            av_opt_set(c->priv_data, "preset", "veryfast", 0);
            av_opt_set(c->priv_data, "crf", "20", 0);
        }
    }
    if (!StartEncoder(r, codec, "video", r.videoStream, c, error)) return false;
    r.videoStream->avg_frame_rate = c->framerate;
    r.picture = av_frame_alloc();
    if (!r.picture) return false;
    r.picture->format = c->pix_fmt;
    r.picture->width = Width;
    r.picture->height = Height;
    if (av_frame_get_buffer(r.picture, 0) < 0) return false;
    if (!r.lossless) {
        r.scale = sws_getContext(Width, Height, AV_PIX_FMT_BGR0, Width, Height, c->pix_fmt,
                                 SWS_POINT, nullptr, nullptr, nullptr);
        if (!r.scale) return false;
    }
    r.bgr0.resize(static_cast<size_t>(4) * Width * Height);
    return true;
}

bool OpenAudio(Recording& r, std::string& error) {
    const bool webm = EndsWith(r.path, ".webm");
    const AVCodec* codec = r.lossless ? avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE)
                           : webm     ? FindEncoder({"libopus"}, AV_CODEC_ID_OPUS)
                                      : avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!NewStream(r, codec, "sound", r.audioStream, r.audio, error)) return false;
    AVCodecContext* c = r.audio;
    // The sample formats written above: 16-bit or float, one channel.
    c->sample_fmt = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_FLT ||
            *f == AV_SAMPLE_FMT_FLTP) {
            c->sample_fmt = *f;
            break;
        }
    }
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE) {
        error = "the sound encoder takes no usable sample format";
        return false;
    }
    c->sample_rate = webm ? 48000 : 44100;
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = AVRational{1, c->sample_rate};
    if (!r.lossless) c->bit_rate = 128000;
    if (!StartEncoder(r, codec, "sound", r.audioStream, c, error)) return false;
    r.sound = av_frame_alloc();
    if (!r.sound) return false;
    r.sound->format = c->sample_fmt;
    r.sound->sample_rate = c->sample_rate;
    av_channel_layout_default(&r.sound->ch_layout, 1);
    // Room for a codec frame, or for one emulated frame of a codec that takes any size.
    r.soundCapacity = c->frame_size > 0 ? c->frame_size : c->sample_rate / 10;
    r.sound->nb_samples = r.soundCapacity;
    if (av_frame_get_buffer(r.sound, 0) < 0) return false;
    return true;
}

}  // namespace

bool VideoRecordingAvailable() { return true; }

bool VideoRecordingStart(const std::string& path, const VideoRecordingOptions& options,
                         std::string& error) {
    if (rec) {
        error = "a video is being recorded already";
        return false;
    }
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not for the user
    auto r = std::make_unique<Recording>();
    r->path = path;
    r->tempPath = path + ".part";
    r->lossless = options.lossless;
    r->fps = std::max(1, options.framesPerSecond);
    r->packet = av_packet_alloc();
    // The format follows the file's name; the lossless pictures need Matroska.
    const char* formatName = options.lossless ? "matroska" : nullptr;
    if (avformat_alloc_output_context2(&r->format, nullptr, formatName, path.c_str()) < 0 ||
        !r->format) {
        error = "the file name gives no known video format (use .mp4, .mkv or .webm)";
        Free(*r);
        return false;
    }
    bool ok = r->packet && OpenVideo(*r, error) && OpenAudio(*r, error);
    if (ok) {
        const int opened = avio_open(&r->format->pb, r->tempPath.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0) {
            error = "cannot create the file: " + AvError(opened);
            ok = false;
        }
    }
    if (ok) {
        const int header = avformat_write_header(r->format, nullptr);
        if (header < 0) {
            error = "cannot write the file: " + AvError(header);
            ok = false;
        }
    }
    if (!ok) {
        if (error.empty()) error = "out of memory";
        Free(*r);
        std::error_code ec;
        std::filesystem::remove(r->tempPath, ec);
        return false;
    }
    r->headerWritten = true;
    rec = r.release();
    rec->worker = std::thread(Work, std::ref(*rec));
    return true;
}

bool VideoRecordingActive() { return rec != nullptr; }

std::string VideoRecordingPath() { return rec ? rec->path : std::string(); }

void VideoRecordingFrame(const uint16_t* picture, const int16_t* samples, int count) {
    if (!rec) return;
    Job job;
    job.picture.assign(picture, picture + static_cast<size_t>(Width) * Height);
    if (samples && count > 0) job.samples.assign(samples, samples + count);
    {
        std::unique_lock<std::mutex> hold(rec->lock);
        rec->room.wait(hold, [] { return rec->queue.size() < QueueLimit; });
        rec->queue.push_back(std::move(job));
    }
    rec->ready.notify_one();
}

bool VideoRecordingStop(std::string& error) {
    if (!rec) return true;
    Recording& r = *rec;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.closing = true;
    }
    r.ready.notify_one();
    r.worker.join();
    if (r.failure.empty()) {
        if (!r.pendingAudio.empty())
            SendSound(r, r.pendingAudio.data(), static_cast<int>(r.pendingAudio.size()));
        Send(r, r.video, r.videoStream, nullptr);
        Send(r, r.audio, r.audioStream, nullptr);
        const int trailer = av_write_trailer(r.format);
        if (trailer < 0) Fail(r, "cannot finish the file: " + AvError(trailer));
    }
    int closed = 0;
    if (r.format && r.format->pb) closed = avio_closep(&r.format->pb);
    if (closed < 0) Fail(r, "cannot finish the file: " + AvError(closed));
    std::error_code ec;
    if (r.failure.empty()) {
        std::filesystem::rename(r.tempPath, r.path, ec);
        if (ec) Fail(r, "cannot rename the finished file: " + ec.message());
    }
    const bool saved = r.failure.empty();
    if (!saved) {
        error = "The video " + r.path + " could not be saved: " + r.failure + ".";
        std::filesystem::remove(r.tempPath, ec);
    }
    Free(r);
    delete rec;
    rec = nullptr;
    return saved;
}
