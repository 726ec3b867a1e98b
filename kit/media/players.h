#pragma once

#include <memory>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/result.h"
#include "kit/foundation/value.h"
#include "kit/ui/view.h"

namespace kit::media {

// Posted on the main thread when a movie player's playback ends; the object is the player,
// the user information holds "reason" (0 ended, 1 error, 2 the user exited).
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MoviePlayerPlaybackDidFinishNotification";

enum class PlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };

// A movie player with its view. Nothing is decoded or shown: the player is the state machine
// the program drives (address, play, pause, stop), and a test ends playback with
// finishPlayback().
class MoviePlayerController final : public Object {
    struct Passkey {};

public:
    static std::shared_ptr<MoviePlayerController> create(std::string contentURL = {});
    explicit MoviePlayerController(Passkey) { }

    std::string className() const override { return "MoviePlayerController"; }

    const std::string& contentURL() const { return m_contentURL; }
    // A new address stops what is playing.
    void setContentURL(std::string url);
    int controlStyle() const { return m_controlStyle; }
    void setControlStyle(int style) { m_controlStyle = style; }
    double initialPlaybackTime() const { return m_initialPlaybackTime; }
    void setInitialPlaybackTime(double seconds) { m_initialPlaybackTime = seconds; }

    // Without an address play() does nothing.
    void play();
    void pause();
    void stop();
    PlaybackState playbackState() const { return m_state; }
    int playCount() const { return m_plays; }

    std::shared_ptr<ui::View> view();

    // Test control: playback ends (the state becomes Stopped) and the finish notification is
    // posted with `reason`. Nothing when nothing is playing or paused.
    void finishPlayback(int reason = 0);

private:
    std::string m_contentURL;
    int m_controlStyle { 0 };
    double m_initialPlaybackTime { 0 };
    PlaybackState m_state { PlaybackState::Stopped };
    int m_plays { 0 };
    std::shared_ptr<ui::View> m_view;
};

enum class AudioCategory { Ambient, SoloAmbient, Playback, Record, PlayAndRecord };

// Options of the audio session's category.
enum AudioCategoryOptions : unsigned { kAudioMixWithOthers = 1, kAudioDuckOthers = 2 };

// The process's audio session: what the program sets is kept for tests to read.
class AudioSession final {
public:
    static AudioSession& shared();

    Status setCategory(AudioCategory category, unsigned options = 0);
    AudioCategory category() const { return m_category; }
    unsigned categoryOptions() const { return m_options; }
    Status setActive(bool active);
    bool isActive() const { return m_active; }

private:
    AudioCategory m_category { AudioCategory::SoloAmbient };
    unsigned m_options { 0 };
    bool m_active { false };
};

// An audio player over a sound loaded whole. No sound is made: the player keeps its state
// and settings, and counts its plays.
class AudioPlayer final : public Object {
    struct Passkey {};

public:
    // Errors: the file is missing, unreadable or empty.
    static Result<std::shared_ptr<AudioPlayer>> withContentsOfFile(const std::string& path);
    static Result<std::shared_ptr<AudioPlayer>> withData(Data data);
    AudioPlayer(Passkey, Data data) : m_data(std::move(data)) { }

    std::string className() const override { return "AudioPlayer"; }

    const Data& data() const { return m_data; }
    // -1 loops without end.
    int numberOfLoops() const { return m_loops; }
    void setNumberOfLoops(int loops) { m_loops = loops; }
    // Clamped to 0 … 1.
    float volume() const { return m_volume; }
    void setVolume(float volume);

    bool prepareToPlay();
    bool isPrepared() const { return m_prepared; }
    bool play();
    void pause();
    void stop();
    bool isPlaying() const { return m_playing; }
    int playCount() const { return m_plays; }

private:
    Data m_data;
    int m_loops { 0 };
    float m_volume { 1 };
    bool m_prepared { false };
    bool m_playing { false };
    int m_plays { 0 };
};

}
