/*
 * Models media playback as state only, with no sound or picture produced. `MoviePlayerController`
 * tracks a content URL, a playback state and a play count, and `finishPlayback` posts the finish
 * notification on the main thread. `AudioSession` is a process-wide record of the chosen category
 * and activity. `AudioPlayer` loads a sound's bytes, from a file or from memory, and tracks flags
 * for prepared, playing, volume and play count.
 */
#include "kit/media/players.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "kit/foundation/notification_center.h"
#include "kit/ui/ui_thread.h"

namespace kit::media {

std::shared_ptr<MoviePlayerController> MoviePlayerController::create(std::string contentURL)
{
    // `finishPlayback` calls `shared_from_this`, which works only on a controller owned by a
    // `shared_ptr`, as made here.
    auto player = std::make_shared<MoviePlayerController>(Passkey {});
    player->m_contentURL = std::move(contentURL);
    return player;
}

void MoviePlayerController::setContentURL(std::string url)
{
    // A new URL always returns the player to `Stopped`, even mid-playback.
    m_state = PlaybackState::Stopped;
    m_contentURL = std::move(url);
}

void MoviePlayerController::play()
{
    // Without content, `play` does nothing. Otherwise every call counts as a play, including a
    // repeat while already playing.
    if (m_contentURL.empty())
        return;
    m_state = PlaybackState::Playing;
    ++m_plays;
}

void MoviePlayerController::pause()
{
    if (m_state == PlaybackState::Playing)
        m_state = PlaybackState::Paused;
}

void MoviePlayerController::stop()
{
    m_state = PlaybackState::Stopped;
}

std::shared_ptr<ui::View> MoviePlayerController::view()
{
    if (!m_view)
        m_view = ui::View::create();
    return m_view;
}

void MoviePlayerController::finishPlayback(int reason)
{
    ui::assertMainThread();
    // Posts only from `Playing` or `Paused`. Because the state then becomes `Stopped`, a second
    // call, or a call after `stop`, posts nothing.
    if (m_state != PlaybackState::Playing && m_state != PlaybackState::Paused)
        return;
    m_state = PlaybackState::Stopped;
    NotificationCenter::defaultCenter().post(kMoviePlayerPlaybackDidFinishNotification, Value(shared_from_this()), Dict { { "reason", reason } });
}

AudioSession& AudioSession::shared()
{
    static auto* session = new AudioSession();
    return *session;
}

Status AudioSession::setCategory(AudioCategory category, unsigned options)
{
    m_category = category;
    m_options = options;
    return {};
}

Status AudioSession::setActive(bool active)
{
    m_active = active;
    return {};
}

Result<std::shared_ptr<AudioPlayer>> AudioPlayer::withContentsOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return makeError(1, "The sound file cannot be read", "kit.audio");
    // The extra parentheses make this a vector constructed from two iterators rather than a
    // function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching end of file sets eof and fail, but only `bad` signals a real read error.
    if (in.bad())
        return makeError(1, "The sound file cannot be read", "kit.audio");
    return withData(Data(std::move(bytes)));
}

Result<std::shared_ptr<AudioPlayer>> AudioPlayer::withData(Data data)
{
    // Empty data is refused with code 2, unlike the unreadable-file code 1.
    if (data.empty())
        return makeError(2, "The sound is empty", "kit.audio");
    return std::make_shared<AudioPlayer>(Passkey {}, std::move(data));
}

void AudioPlayer::setVolume(float volume)
{
    // Example: 1.5 becomes 1 and -0.2 becomes 0.
    m_volume = std::clamp(volume, 0.0f, 1.0f);
}

bool AudioPlayer::prepareToPlay()
{
    m_prepared = true;
    return true;
}

bool AudioPlayer::play()
{
    m_prepared = true;
    m_playing = true;
    ++m_plays;
    return true;
}

void AudioPlayer::pause()
{
    m_playing = false;
}

void AudioPlayer::stop()
{
    // Unlike `pause`, `stop` also clears the prepared flag.
    m_playing = false;
    m_prepared = false;
}

}
