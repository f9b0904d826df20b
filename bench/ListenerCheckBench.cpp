// What one listener check costs: a few seconds of a stream fetched as a
// listener and decoded, in CPU milliseconds, beside ffmpeg doing the same
// (reading the same mount for as long and decoding it to nothing). Each
// codec's stream comes from ffmpeg into a real icecast2. Prints min /
// median / max of several checks, and the cost per minute at one check
// every 15 s.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "monitoring/ListenerEar.h"
#include "monitoring/ListenerFetch.h"
#include "monitoring/StreamDecoder.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int KRuns = 5;

struct TCodec {
    const char* Name;
    TCodecKind Kind;
    const char* Args;
    const char* ContentType;
};

const TCodec KCodecs[] = {
    {"MP3 128 kbit/s", TCodecKind::Mp3, "-c:a libmp3lame -b:a 128k -f mp3", "audio/mpeg"},
    {"Ogg Vorbis 128 kbit/s", TCodecKind::OggVorbis, "-c:a libvorbis -b:a 128k -f ogg", "audio/ogg"},
    {"Ogg FLAC", TCodecKind::OggFlac, "-c:a flac -f ogg", "audio/ogg"},
    {"Ogg Opus 96 kbit/s", TCodecKind::OggOpus, "-c:a libopus -b:a 96k -f ogg", "audio/ogg"},
};

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double ChildrenCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

void Print(const char* AWho, std::vector<double> AMs)
{
    std::sort(AMs.begin(), AMs.end());
    std::printf("  %-8s %7.1f / %7.1f / %7.1f ms a check, %6.1f ms a minute (median)\n", AWho, AMs.front(),
                AMs[AMs.size() / 2], AMs.back(), AMs[AMs.size() / 2] * 60000.0 / TListenerEar::KPeriodMs);
}

} // namespace

int main()
{
    const std::string ffmpeg = RequireProgram("ffmpeg");
    std::printf("One listener check: %d s of the stream, CPU min / median / max of %d checks\n",
                TListenerEar::KListenMs / 1000, KRuns);
    for (const TCodec& c : KCodecs) {
        TIcecastServer icecast;
        TTempDir dir;
        const std::string url = icecast.BaseUrl() + "/bench";
        TChildProcess source({"/bin/sh", "-c",
                              ffmpeg + " -v error -re -f lavfi -i 'sine=frequency=440:sample_rate=44100' -ac 2 " +
                                  c.Args + " -content_type " + c.ContentType + " icecast://source:hackme@127.0.0.1:" +
                                  std::to_string(icecast.Port()) + "/bench"},
                             {}, dir.File("source.log"));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::vector<double> ours, peer;
        std::atomic<bool> stop{false};
        for (int i = 0; i < KRuns; ++i) {
            const double before = ThreadCpuMs();
            const TListened heard = ListenTo(url, c.Kind == TCodecKind::Mp3, TListenerEar::KListenMs, stop, nullptr,
                                             ListeningCap(0, TListenerEar::KListenMs));
            const TDecodedSample decoded = DecodeStreamSample(c.Kind, heard.Audio);
            ours.push_back(ThreadCpuMs() - before);
            if (!heard.Error.empty() || decoded.Seconds < 2) {
                std::printf("%s: the check heard nothing (%s %s)\n", c.Name, heard.Error.c_str(),
                            decoded.Error.c_str());
                return 1;
            }
            const double childBefore = ChildrenCpuMs();
            RunCommand(ffmpeg + " -v error -t " + std::to_string(TListenerEar::KListenMs / 1000) + " -i " + url +
                       " -f null -");
            peer.push_back(ChildrenCpuMs() - childBefore);
        }
        std::printf("%s\n", c.Name);
        Print("ours", ours);
        Print("ffmpeg", peer);
    }
    return 0;
}
