// The SDL audio session's own rules: capture devices coming and going are route changes,
// device names tell the built-in microphone, a desktop grants recording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/sdl_audio_session.h"

namespace platform::audio {
namespace {

TEST(SdlAudioSession, CaptureDevicesComingAndGoingAreRouteChanges) {
  SdlAudioSession session;
  std::vector<uint64_t> reasons;
  // The observer fills a local vector that is compared straight after the loop, so handleEvent has
  // to notify before it returns.
  session.notifications().observeRouteChanges([&](const Notification& n) {
    reasons.push_back(std::get<uint64_t>(n.userInfo->at(kRouteChangeReasonKey)));
  });
  struct Case {
    Uint32 type;
    Uint8 capture;
  };
  // Four events must give two reasons. The third concerns a playback device, and the fourth is a
  // key press whose capture byte is set all the same: SDL_Event is a union, so that byte means
  // something only once the type has been checked.
  for (const Case c : {Case{SDL_AUDIODEVICEADDED, 1}, Case{SDL_AUDIODEVICEREMOVED, 1},
                       Case{SDL_AUDIODEVICEADDED, 0}, Case{SDL_KEYDOWN, 1}}) {
    SDL_Event e;
    SDL_zero(e);
    e.type = c.type;
    e.adevice.iscapture = c.capture;
    session.handleEvent(e);
  }
  EXPECT_EQ(reasons, (std::vector<uint64_t>{kRouteNewDeviceAvailable, kRouteOldDeviceUnavailable}));
}

TEST(SdlAudioSession, TheOpenCaptureDeviceRemovedInterruptsBeforeTheRouteChanges) {
  SdlAudioSession session;
  // Both observers write to one list, which is what makes the order between the two kinds of
  // notification visible.
  std::vector<std::string> seen;
  session.notifications().observeInterruptions([&](const Notification& n) {
    seen.push_back("interruption " +
                   std::to_string(std::get<uint64_t>(n.userInfo->at(kInterruptionTypeKey))));
  });
  session.notifications().observeRouteChanges([&](const Notification& n) {
    seen.push_back("route " +
                   std::to_string(std::get<uint64_t>(n.userInfo->at(kRouteChangeReasonKey))));
  });
  for (const Uint32 type : {SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEADDED}) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.adevice.iscapture = 1;
    session.handleEvent(e);
  }
  // Zeroing leaves iscapture at 0, so this removal concerns a playback device and must add nothing
  // to the list.
  SDL_Event playback;
  SDL_zero(playback);
  playback.type = SDL_AUDIODEVICEREMOVED;
  session.handleEvent(playback);
  // The removal gives the first two entries, interruption before route, and the device added
  // afterwards gives only the last.
  EXPECT_EQ(seen, (std::vector<std::string>{"interruption 1", "route 2", "route 1"}));
}

TEST(SdlAudioSession, NamesTellTheBuiltInMicrophone) {
  EXPECT_EQ(SdlAudioSession::portFor("Built-in Audio Analog Stereo").portType, kPortBuiltInMic);
  EXPECT_EQ(SdlAudioSession::portFor("HDA Intel PCH, ALC Internal Mic").portType, kPortBuiltInMic);
  EXPECT_EQ(SdlAudioSession::portFor("USB Headset Mono").portType, kPortOtherMic);
  EXPECT_EQ(SdlAudioSession::portFor("USB Headset Mono").portName, "USB Headset Mono");
}

TEST(SdlAudioSession, ADesktopGrantsRecordingAndKeepsThePreference) {
  SdlAudioSession session;
  EXPECT_EQ(session.recordPermission(), RecordPermission::granted);
  // Starting empty, the answer equals true only if the callback has run by the time the request
  // returns.
  std::optional<bool> answer;
  session.requestRecordPermission([&](bool g) { answer = g; });
  EXPECT_EQ(answer, true);
  const Port headset{std::string(kPortOtherMic), "Headset"};
  // The setters hand back an optional error, so an empty result means success. The preferred port
  // then becomes the only input of the current route.
  EXPECT_FALSE(session.setPreferredInput(headset).has_value());
  EXPECT_EQ(session.currentRouteInputs(), std::vector<Port>{headset});
  EXPECT_FALSE(session.setAllowHapticsAndSystemSoundsDuringRecording(true).has_value());
  EXPECT_TRUE(session.allowHapticsAndSystemSoundsDuringRecording());
}

}  // namespace
}  // namespace platform::audio
