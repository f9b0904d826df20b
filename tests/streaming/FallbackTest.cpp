#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/Tick.h"

#include "tests/monitoring/HookServer.h"
#include "tests/streaming/TransmissionHarness.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/Process.h"
#include "tests/support/SoundServerRig.h"
#include "tests/support/TempDir.h"

// The fallback programme against real peers: the programme is the loopback
// of a sound-server sink with a tone playing into it; stopping the tone is
// the studio going quiet.

namespace {

constexpr double KProgrammeHz = 880.0;

// Whether some stretch of 1.5 s of AMono (44100 Hz) is AFreq's tone.
bool HeardSomewhere(const std::vector<int16_t>& AMono, double AFreq)
{
    constexpr size_t KWindow = 44100 * 3 / 2;
    for (size_t at = 0; at + KWindow <= AMono.size(); at += 44100 / 4)
        if (ToneDominance({AMono.begin() + long(at), AMono.begin() + long(at + KWindow)}, AFreq) > 5.0)
            return true;
    return false;
}

void MakeToneFile(const std::string& APath, double AFreq, double ASeconds)
{
    int code = -1;
    RunCommand(RequireProgram("ffmpeg") + " -v error -y -f lavfi -i sine=frequency=" + std::to_string(AFreq) +
                   ":sample_rate=32000:duration=" + std::to_string(ASeconds) + " -ac 1 " + ShellQuote(APath),
               &code);
    ASSERT_EQ(code, 0) << APath;
}

class Fallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        FRig = std::make_unique<TSoundServerRig>(TSoundServerKind::PulseAudio);
        FRig->LoadNullSink("Studio", "Studio");
        FRig->Apply();
        FRig->PlayTone("Studio", KProgrammeHz, 300, 0.5);
    }

    TEncoderConfig FallbackConfig(const TIcecastServer& AServer, const std::string& ASource)
    {
        TEncoderConfig c = SoundServerLoopbackConfig("Studio", AServer.Port());
        c.StreamName = "Radio Teste";
        c.SilenceSeconds = 2;
        c.FallbackEnabled = true;
        c.FallbackSource = ASource;
        c.FallbackSeconds = 2;
        return c;
    }

    // Every server status since AFrom is on the air: no login again.
    static void ExpectNoLoginSince(const TWorkerRun& ARun, size_t AFrom)
    {
        for (size_t i = AFrom; i < ARun.Statuses().size(); ++i)
            EXPECT_EQ(ARun.Statuses()[i].State.Phase, TOutputPhase::OnAir) << "no login again\n" << ARun.StatusText();
    }

    std::unique_ptr<TSoundServerRig> FRig;
};

} // namespace

// A folder: the studio goes quiet, and after the set time the folder's
// files play in order (one that does not decode is skipped and told) under
// the fallback's title; the studio back, its tone and title return. Each
// switch goes through the webhook; the server never sees a new login.
TEST_F(Fallback, AFolderCoversDeadAirAndGivesTheProgrammeBack)
{
    TIcecastServer server;
    THookServer hook;
    TTempDir folder;
    MakeToneFile(folder.File("01 grave.wav"), 440, 3);
    MakeToneFile(folder.File("02 agudo.flac"), 1320, 3);
    std::ofstream(folder.File("03 quebrado.mp3")) << "not audio at all";
    TEncoderConfig config = FallbackConfig(server, "pasta");
    config.FallbackFolder = folder.Path();
    config.FallbackTitle = "Reserva Automatica";
    config.AlarmWebhookUrl = hook.Url("/hook");
    TWorkerRun run(config);
    ASSERT_GE(run.WaitForStatus("Transmitindo.", 10000), 0) << run.StatusText();
    const size_t statusMark = run.Statuses().size();
    run.Worker().SetTitle("Programa Ao Vivo");
    ASSERT_TRUE(WaitForTitle(run, server, "Programa Ao Vivo", 5000));

    FRig->StopTones();
    const uint64_t quiet = GetTickCount64();
    ASSERT_TRUE(run.PumpUntilAlarm(TAlarmKind::Fallback, 8000)) << run.AlarmText();
    const TAlarmSeen taken = *run.FindAlarm(TAlarmKind::Fallback);
    EXPECT_TRUE(taken.Alarm.Raised);
    EXPECT_EQ(taken.Alarm.Text, "Programa de reserva no ar: o programa esta em silencio ha 2 s.");
    EXPECT_GE(taken.Tick - quiet, 1900u) << "not before the set time";
    EXPECT_TRUE(WaitForTitle(run, server, "Reserva Automatica", 5000)) << server.StatusJson();
    run.PumpFor(2000); // the fade in
    TStreamCapture during(server.Port(), "/stream", 8000);
    const TDecodedStream fallback = DecodeStream(during.Finish(run));
    EXPECT_TRUE(HeardSomewhere(fallback.Mono, 440)) << "the folder's first file";
    EXPECT_TRUE(HeardSomewhere(fallback.Mono, 1320)) << "the folder's second file";
    EXPECT_FALSE(HeardSomewhere(fallback.Mono, KProgrammeHz));
    const TAlarmSeen* skipped = run.FindAlarm(TAlarmKind::FallbackTrouble);
    ASSERT_NE(skipped, nullptr) << run.AlarmText();
    EXPECT_EQ(skipped->Alarm.Text.rfind("Arquivo da reserva ignorado: 03 quebrado.mp3 (", 0), 0u)
        << skipped->Alarm.Text;

    const size_t alarmMark = run.Alarms().size();
    FRig->PlayTone("Studio", KProgrammeHz, 300, 0.5);
    const uint64_t back = GetTickCount64();
    ASSERT_TRUE(run.PumpUntilAlarm(TAlarmKind::Fallback, 8000, alarmMark)) << run.AlarmText();
    const TAlarmSeen given = *run.FindAlarm(TAlarmKind::Fallback, alarmMark);
    EXPECT_FALSE(given.Alarm.Raised);
    std::cout << "programme back: fallback gave way " << given.Tick - back << " ms later\n";
    EXPECT_TRUE(WaitForTitle(run, server, "Programa Ao Vivo", 5000)) << server.StatusJson();
    run.PumpFor(2000); // the fade out
    TStreamCapture after(server.Port(), "/stream", 3000);
    EXPECT_GT(ToneDominance(DecodeStream(after.Finish(run)).Mono, KProgrammeHz), 10.0) << "the programme again";

    ExpectNoLoginSince(run, statusMark);
    const std::vector<std::string> calls = hook.Calls();
    for (const char* call : {"fallback/raised/Radio Teste", "fallback/cleared/Radio Teste"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    EXPECT_LT(run.Stop(), 1000u);
}

// Another station's stream on the same server: its audio covers the
// studio's silence, and an Ogg Vorbis stream with no fallback title stays
// one chain across both switches (a listener's bytes hold one stream start).
TEST_F(Fallback, AStreamCoversDeadAirInOneOggChain)
{
    TIcecastServer server;
    TTempDir dir;
    TChildProcess relay({RequireProgram("ffmpeg"), "-v", "error", "-re", "-f", "lavfi", "-i",
                         "sine=frequency=660:sample_rate=44100", "-c:a", "libmp3lame", "-b:a", "96k",
                         "-content_type", "audio/mpeg", "-f", "mp3",
                         "icecast://source:hackme@127.0.0.1:" + std::to_string(server.Port()) + "/reserva"},
                        {}, dir.File("ffmpeg.log"));
    for (int waited = 0; waited < 5000 && server.StatusJson().find("/reserva") == std::string::npos; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TEncoderConfig config = FallbackConfig(server, "url");
    config.Codec = "application/ogg";
    config.FallbackUrl = "http://127.0.0.1:" + std::to_string(server.Port()) + "/reserva";
    TWorkerRun run(config);
    ASSERT_GE(run.WaitForStatus("Transmitindo.", 10000), 0) << run.StatusText();
    const size_t statusMark = run.Statuses().size();
    run.PumpFor(1000);

    TStreamCapture listener(server.Port(), "/stream", 19000);
    run.PumpFor(1000);
    FRig->StopTones();
    ASSERT_TRUE(run.PumpUntilAlarm(TAlarmKind::Fallback, 8000)) << run.AlarmText();
    run.PumpFor(6000);
    const size_t alarmMark = run.Alarms().size();
    FRig->PlayTone("Studio", KProgrammeHz, 300, 0.5);
    ASSERT_TRUE(run.PumpUntilAlarm(TAlarmKind::Fallback, 8000, alarmMark)) << run.AlarmText();
    EXPECT_FALSE(run.FindAlarm(TAlarmKind::Fallback, alarmMark)->Alarm.Raised);
    const std::string bytes = listener.Finish(run);

    size_t starts = 0;
    for (size_t at = bytes.find("OggS"); at != std::string::npos && at + 5 < bytes.size();
         at = bytes.find("OggS", at + 4))
        starts += (static_cast<unsigned char>(bytes[at + 5]) & 0x02) != 0;
    EXPECT_EQ(starts, 1u) << "one chain";
    const TDecodedStream decoded = DecodeStream(bytes);
    EXPECT_EQ(decoded.Codec, "vorbis");
    EXPECT_TRUE(HeardSomewhere(decoded.Mono, 660)) << "the other station";
    EXPECT_TRUE(HeardSomewhere(decoded.Mono, KProgrammeHz)) << "the programme, before and after";
    ExpectNoLoginSince(run, statusMark);
    EXPECT_EQ(run.FindAlarm(TAlarmKind::FallbackTrouble), nullptr) << run.AlarmText();
    EXPECT_LT(run.Stop(), 1000u);
}

// A second channel: the loopback of another sink, where an automation
// player plays; it goes on air while the studio is quiet, the studio's
// tone when it is back.
TEST_F(Fallback, ASecondChannelCoversDeadAir)
{
    TIcecastServer server;
    FRig->LoadNullSink("Automacao", "Automacao");
    FRig->PlayTone("Automacao", 550, 300, 0.5);
    TEncoderConfig config = FallbackConfig(server, "canal");
    config.FallbackDeviceId = "pulse:Automacao";
    config.FallbackDeviceName = "Automacao";
    TWorkerRun run(config);
    ASSERT_GE(run.WaitForStatus("Transmitindo.", 10000), 0) << run.StatusText();
    run.PumpFor(1000);
    FRig->StopTones();
    FRig->PlayTone("Automacao", 550, 300, 0.5);
    ASSERT_TRUE(run.PumpUntilAlarm(TAlarmKind::Fallback, 8000)) << run.AlarmText();
    run.PumpFor(2000);
    TStreamCapture during(server.Port(), "/stream", 3000);
    EXPECT_GT(ToneDominance(DecodeStream(during.Finish(run)).Mono, 550), 10.0) << "the second channel";
    const size_t alarmMark = run.Alarms().size();
    FRig->PlayTone("Studio", KProgrammeHz, 300, 0.5);
    ASSERT_TRUE(run.PumpUntilAlarm(TAlarmKind::Fallback, 8000, alarmMark)) << run.AlarmText();
    run.PumpFor(2500);
    TStreamCapture after(server.Port(), "/stream", 3000);
    EXPECT_GT(ToneDominance(DecodeStream(after.Finish(run)).Mono, KProgrammeHz), 10.0) << "the studio again";
    EXPECT_EQ(run.FindAlarm(TAlarmKind::FallbackTrouble), nullptr) << run.AlarmText();
    EXPECT_LT(run.Stop(), 1000u);
}
