#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <iostream>
#include <set>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "codecs/FdkAac.h"
#include "platform/Tick.h"
#include "services/ListenerCountThread.h"
#include "services/ListenerStats.h"
#include "tests/monitoring/HookServer.h"
#include "tests/streaming/TransmissionHarness.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

// The alarms of whole transmissions: the rig's programme, real icecast2
// servers, ffmpeg as another station's source.

namespace {

constexpr double KToneHz = 880.0;
const std::string KOnAir = "Transmitindo.";

// Index of the first alarm of AKind for AServer raised (or cleared) from
// AFrom on, or -1 once ATimeoutMs have passed.
int WaitForAlarm(TWorkerRun& ARun, int AServer, TAlarmKind AKind, bool ARaised, int ATimeoutMs, size_t AFrom = 0)
{
    int found = -1;
    WaitUntil(
        [&] {
            const auto& alarms = ARun.Alarms();
            for (size_t i = AFrom; i < alarms.size(); ++i)
                if (alarms[i].Alarm.Server == AServer && alarms[i].Alarm.Kind == AKind &&
                    alarms[i].Alarm.Raised == ARaised) {
                    found = static_cast<int>(i);
                    return true;
                }
            ARun.PumpFor(50);
            return false;
        },
        ATimeoutMs);
    return found;
}

int RaisedCount(const TWorkerRun& ARun)
{
    int n = 0;
    for (const TAlarmSeen& a : ARun.Alarms())
        n += a.Alarm.Raised ? 1 : 0;
    return n;
}

int Occurrences(const std::string& AText, const std::string& AWhat)
{
    int n = 0;
    for (size_t at = AText.find(AWhat); at != std::string::npos; at = AText.find(AWhat, at + 1))
        ++n;
    return n;
}

void AddServer(TEncoderConfig& AConfig, int AServer, const std::string& ACodec, int APort, const std::string& AMount)
{
    TServerRecord& s = AConfig.ExtraServers[static_cast<size_t>(AServer - 2)];
    s.Enabled = true;
    s.ServerType = "icecast";
    s.Host = "127.0.0.1";
    s.Port = APort;
    s.Mount = AMount;
    s.Password = "hackme";
    s.Codec = ACodec;
    s.Bitrate = ACodec == "audio/aacp" ? 48 : 96;
    s.Channels = 2;
}

// Amplitude (in sample units) of AFreq over ACount samples from AFrom.
double Amplitude(const std::vector<int16_t>& AMono, size_t AFrom, size_t ACount, double AFreq)
{
    const double w = 2.0 * M_PI * AFreq / 44100.0;
    double re = 0, im = 0;
    for (size_t i = 0; i < ACount; ++i) {
        re += AMono[AFrom + i] * std::cos(w * double(i));
        im += AMono[AFrom + i] * std::sin(w * double(i));
    }
    return 2.0 * std::hypot(re, im) / double(ACount);
}

// 100 ms windows of AMono that carry the keep-alive tone: 1200 Hz at
// about 26 of 32768, standing well above another frequency.
int WindowsWithKeepAliveTone(const std::vector<int16_t>& AMono)
{
    int n = 0;
    for (size_t at = 0; at + 4410 <= AMono.size(); at += 4410) {
        const double tone = Amplitude(AMono, at, 4410, 1200.0);
        n += tone > 10.0 && tone < 60.0 && tone > 5.0 * Amplitude(AMono, at, 4410, 700.0) ? 1 : 0;
    }
    return n;
}

// A fake server, for what icecast2 will not do: it answers a listener's
// request with a stream's headers and then sends nothing.
class TMuteStreamServer {
public:
    TMuteStreamServer()
    {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        listen(FListen, 8);
        FThread = std::thread([this] { Serve(); });
    }
    ~TMuteStreamServer()
    {
        FStop.store(true);
        shutdown(FListen, SHUT_RDWR);
        FThread.join();
        close(FListen);
        for (int fd : FClients)
            close(fd);
    }
    int Port() const { return FPort; }
    int Requests() const { return FRequests.load(); }

private:
    void Serve()
    {
        while (!FStop.load()) {
            const int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            char buf[4096];
            (void)!recv(fd, buf, sizeof buf, 0);
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16000\r\n\r\n";
            (void)!send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            ++FRequests;
            FClients.push_back(fd);
        }
    }
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    std::vector<int> FClients;
    std::thread FThread;
};

} // namespace

TEST(SilenceAlarm, RisesAndClearsOnTimeWithTheKeepAliveToneOnAirAndOneHookCallPerEvent)
{
    TIcecastServer icecast;
    THookServer hook;
    PlayRigTone(KToneHz, 120);
    // Lossless, so that the barely audible keep-alive bursts come out as sent.
    TEncoderConfig config = StreamConfig("audio/flac", icecast.Port());
    config.SilenceSeconds = 6;
    config.AlarmWebhookUrl = hook.Url("/hook");
    config.StreamName = "Radio Alarme";
    TWorkerRun run(config);
    ASSERT_GE(run.WaitForStatus(KOnAir, 20000), 0) << run.StatusText();
    run.PumpFor(2000);
    EXPECT_EQ(run.Alarms().size(), 0u) << run.AlarmText();

    TStreamCapture listener(icecast.Port(), "/stream", 13000);
    run.PumpFor(500);
    PlayRigTone(KToneHz, 0.01);
    const uint64_t quiet = GetTickCount64();
    const int raised = WaitForAlarm(run, 0, TAlarmKind::Silence, true, 15000);
    ASSERT_GE(raised, 0) << run.AlarmText();
    const uint64_t after = run.Alarms()[static_cast<size_t>(raised)].Tick - quiet;
    std::cout << "silence alarm after " << after << " ms of silence (set: 6000)\n";
    EXPECT_GE(after, 5500u);
    EXPECT_LE(after, 7000u);
    EXPECT_EQ(run.Alarms()[static_cast<size_t>(raised)].Alarm.Text,
              "Silencio no programa ha 6 s (abaixo de -50 dBFS).");

    const TDecodedStream heard = DecodeStream(listener.Finish(run));
    EXPECT_GE(WindowsWithKeepAliveTone(heard.Mono), 2) << "the keep-alive tone went on air meanwhile";

    PlayRigTone(KToneHz, 120);
    const uint64_t back = GetTickCount64();
    const int cleared = WaitForAlarm(run, 0, TAlarmKind::Silence, false, 5000, static_cast<size_t>(raised));
    ASSERT_GE(cleared, 0) << run.AlarmText();
    const uint64_t clearedAfter = run.Alarms()[static_cast<size_t>(cleared)].Tick - back;
    std::cout << "cleared " << clearedAfter << " ms after the tone was started again\n";
    EXPECT_LE(clearedAfter, 1000u);

    ASSERT_TRUE(WaitUntil([&] { run.PumpFor(100); return hook.Calls().size() >= 2; }, 10000));
    run.PumpFor(2000);
    EXPECT_EQ(hook.Calls(),
              (std::vector<std::string>{"silence/raised/Radio Alarme", "silence/cleared/Radio Alarme"}));
    EXPECT_EQ(run.Alarms().size(), 2u) << run.AlarmText();
    run.Stop();
}

TEST(ListenerEar, HealthyStreamsOfEveryCodecRaiseNothing)
{
    // Four servers at once, a codec each; HE-AAC in a second run where
    // the non-free library is here.
    std::vector<std::vector<std::string>> runs{{"audio/mpeg", "audio/ogg", "audio/flac", "audio/opus"}};
    std::string why;
    if (TFdkAacPlusEncoder::IsAvailable(why))
        runs.push_back({"audio/aacp"});
    else
        std::cout << "HE-AAC not checked: " << why << "\n";
    for (const auto& codecs : runs) {
        TTempDir dir;
        std::vector<std::unique_ptr<TIcecastServer>> servers;
        for (size_t i = 0; i < codecs.size(); ++i)
            servers.push_back(std::make_unique<TIcecastServer>());
        PlayRigTone(KToneHz, 60);
        TEncoderConfig config = StreamConfig(codecs[0], servers[0]->Port());
        config.Bitrate = codecs[0] == "audio/aacp" ? 48 : 96;
        config.ListenerCheckEnabled = true;
        UseNowPlaying(config, dir, "Artista - Faixa de teste");
        for (size_t i = 1; i < codecs.size(); ++i)
            AddServer(config, static_cast<int>(i + 1), codecs[i], servers[i]->Port(), "/stream");
        TWorkerRun run(config);
        ASSERT_GE(run.WaitForStatus(KOnAir, 20000), 0) << run.StatusText();
        // The first check comes 5 s after the login, the second 15 s on:
        // the title is judged from then on. Meanwhile the listener count
        // leaves the program's own ear out, though the server counts it.
        int serverSaw = 0, countSaid = 0;
        for (uint64_t end = GetTickCount64() + 32000; GetTickCount64() < end;) {
            run.PumpFor(200);
            std::string error;
            countSaid = std::max(countSaid, QueryListenerCount(config, error));
            serverSaw = std::max(serverSaw, static_cast<int>(ExtractJsonNumber(servers[0]->StatusJson(), "\"listeners\"")));
        }
        EXPECT_EQ(serverSaw, 1) << "the ear is a listener of the server's";
        EXPECT_EQ(countSaid, 0) << "the ear was counted as a listener of the station: " << codecs[0];
        for (size_t i = 0; i < codecs.size(); ++i)
            EXPECT_GE(Occurrences(servers[i]->AccessLog(), "listener check"), 2)
                << codecs[i] << ": the ear listened twice\n" << servers[i]->AccessLog();
        EXPECT_EQ(RaisedCount(run), 0) << run.AlarmText();
        run.Stop();
    }
}

TEST(ListenerEar, SilenceNoAudioAndAnotherTitleAtTheListeningAddressAreEachAnAlarm)
{
    TIcecastServer icecast;
    TMuteStreamServer mute;
    TTempDir dir;
    // Another source on the same server streams digital silence.
    TChildProcess silence({RequireProgram("ffmpeg"), "-v", "error", "-re", "-f", "lavfi", "-i",
                           "anullsrc=r=44100:cl=stereo", "-c:a", "libmp3lame", "-b:a", "96k", "-content_type",
                           "audio/mpeg", "-f", "mp3",
                           "icecast://source:hackme@127.0.0.1:" + std::to_string(icecast.Port()) + "/silence"},
                          {}, dir.File("ffmpeg.log"));
    PlayRigTone(KToneHz, 80);
    TEncoderConfig config = StreamConfig("audio/mpeg", icecast.Port());
    config.Mount = "/one";
    config.Bitrate = 96;
    config.ListenerCheckEnabled = true;
    config.ListenUrl = "http://127.0.0.1:" + std::to_string(icecast.Port()) + "/silence";
    UseNowPlaying(config, dir, "Faixa da casa");
    AddServer(config, 2, "audio/mpeg", icecast.Port(), "/two");
    config.ExtraServers[0].ListenUrl = "http://127.0.0.1:" + std::to_string(mute.Port()) + "/two";
    AddServer(config, 3, "audio/mpeg", icecast.Port(), "/three");
    TWorkerRun run(config);
    ASSERT_GE(run.WaitForStatus(KOnAir, 20000), 0) << run.StatusText();
    ASSERT_GE(run.WaitForServerStatus(3, KOnAir, 20000), 0) << run.ServerStatusText(3);
    ASSERT_TRUE(WaitForTitle(run, icecast, "Faixa da casa", 15000)) << icecast.StatusJson();
    // Someone else retitles mount /three through the admin interface.
    int rc = -1;
    RunCommand("curl -s -o /dev/null -u admin:adminpass '" + icecast.BaseUrl() +
                   "/admin/metadata?mount=/three&mode=updinfo&charset=UTF-8&song=Outro%20titulo'",
               &rc);
    ASSERT_EQ(rc, 0);

    const int silent = WaitForAlarm(run, 1, TAlarmKind::SilentStream, true, 25000);
    EXPECT_GE(silent, 0) << run.AlarmText();
    const int noAudio = WaitForAlarm(run, 2, TAlarmKind::NoAudio, true, 25000);
    ASSERT_GE(noAudio, 0) << run.AlarmText();
    EXPECT_NE(run.Alarms()[static_cast<size_t>(noAudio)].Alarm.Text.find("nenhum byte"), std::string::npos)
        << run.AlarmText();
    EXPECT_GE(mute.Requests(), 1);
    const int title = WaitForAlarm(run, 3, TAlarmKind::TitleDiffers, true, 40000);
    ASSERT_GE(title, 0) << run.AlarmText();
    EXPECT_EQ(run.Alarms()[static_cast<size_t>(title)].Alarm.Text,
              "Titulo no servidor difere: \"Outro titulo\" em vez de \"Faixa da casa\".");
    // Each server has the alarms of its own listening address, no other
    // (the silent mount has no title either, which its second check tells).
    std::set<std::string> raised;
    for (const TAlarmSeen& a : run.Alarms())
        if (a.Alarm.Raised)
            raised.insert(std::to_string(a.Alarm.Server) + " " + AlarmEventName(a.Alarm.Kind));
    raised.erase("1 title_differs");
    EXPECT_EQ(raised, (std::set<std::string>{"1 silent_stream", "2 no_audio", "3 title_differs"}))
        << run.AlarmText();
    run.Stop();
}
