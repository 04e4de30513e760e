#include "platform/MpvEngine.h"

#include "platform/AsxMetafile.h"
#include "platform/StreamAddress.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <mpv/client.h>

#include <atomic>
#include <clocale>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Property observers, by reply id.
enum Observed : quint64 {
    ObsIdle = 1,
    ObsPause,
    ObsTimePos,
    ObsDuration,
    ObsWidth,
    ObsHeight,
    ObsVideoTrack,
    ObsTrackList,
};

// Replies to our loadfile commands carry this tag and the load's serial,
// and so do the questions whether the loaded file can be played again from
// its start.
constexpr quint64 kLoadTag = quint64(1) << 40;
constexpr quint64 kSeekableTag = quint64(2) << 40;
constexpr quint64 kSizeTag = quint64(3) << 40;
// The hook that holds every open of the core until the engine let it go.
constexpr quint64 kLoadHook = quint64(4) << 40;

// Events handled in one go; more wait for the next turn of the event loop,
// so that a core that floods its events cannot hold up the window.
constexpr int kEventsPerTurn = 256;

// The failure of an address that leads on too far.
const char *const kTooManySteps = "too many redirects";
// The failure of an address that did not load in time: the core's own text
// for an address that does not load.
const char *const kLoadingFailed = "loading failed";

QString &configuredAudioOutput()
{
    static QString name;
    return name;
}

MpvEngine::Policy &defaultPolicy()
{
    static MpvEngine::Policy policy;
    return policy;
}

// Cores shut down on threads of their own, so that disposing a player never
// waits for a core that is still closing a connection.
struct Shutdowns
{
    struct Entry
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    ~Shutdowns() { joinAll(); }

    void add(mpv_handle *mpv)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([mpv, done] {
            mpv_terminate_destroy(mpv);
            done->store(true);
        });
        std::lock_guard lock(mutex);
        // Collect the ones that have finished meanwhile.
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        entries.push_back({std::move(thread), std::move(done)});
    }

    void joinAll()
    {
        std::vector<Entry> pending;
        {
            std::lock_guard lock(mutex);
            pending.swap(entries);
        }
        for (Entry &entry : pending)
            entry.thread.join();
    }
};

Shutdowns &shutdowns()
{
    static Shutdowns instance;
    return instance;
}

QString endReasonText(int error)
{
    const char *text = mpv_error_string(error);
    return text ? QString::fromUtf8(text) : QStringLiteral("playback failed");
}

} // namespace

struct MpvEngine::Wakeup
{
    MpvEngine *engine;
    std::atomic<bool> posted{false};

    static void callback(void *data)
    {
        auto *self = static_cast<Wakeup *>(data);
        if (!self->posted.exchange(true))
            QMetaObject::invokeMethod(
                self->engine, [engine = self->engine] { engine->drainEvents(); }, Qt::QueuedConnection);
    }
};

MpvEngine::MpvEngine(VideoOutput output, QObject *parent)
    : QObject(parent), m_output(output), m_sequence(defaultPolicy())
{
    m_reopenTimer = new QTimer(this);
    m_reopenTimer->setSingleShot(true);
    connect(m_reopenTimer, &QTimer::timeout, this, &MpvEngine::reopen);
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    // The limit is a number the user may be told: kept to the
    // millisecond, not to a coarse timer's 5 %.
    m_loadTimer->setTimerType(Qt::PreciseTimer);
    connect(m_loadTimer, &QTimer::timeout, this, [this] { abandonLoad(QString::fromLatin1(kLoadingFailed)); });
}

MpvEngine::~MpvEngine()
{
    // A metafile still being read ends at once.
    m_reader.request_stop();
    if (m_reader.joinable())
        m_reader.join();
    if (m_mpv) {
        // No callback runs once this returns; then the core may close down
        // on its own.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        shutdowns().add(m_mpv);
        m_mpv = nullptr;
    }
    delete m_wakeup;
}

void MpvEngine::setAudioOutput(const QString &name)
{
    configuredAudioOutput() = name;
}

QString MpvEngine::audioOutput()
{
    if (!configuredAudioOutput().isEmpty())
        return configuredAudioOutput();
    const QString fromEnvironment = qEnvironmentVariable("QUORVANTEL_MPV_AO").trimmed();
    return fromEnvironment.isEmpty() ? QStringLiteral("auto") : fromEnvironment;
}

void MpvEngine::setDefaultPolicy(const Policy &policy)
{
    defaultPolicy() = policy;
}

void MpvEngine::setPolicy(const Policy &policy)
{
    m_sequence.setPolicy(policy);
}

void MpvEngine::waitForShutdowns()
{
    shutdowns().joinAll();
}

bool MpvEngine::start()
{
    if (m_mpv)
        return true;
    const QString disabled = qEnvironmentVariable("QUORVANTEL_MPV_DISABLE");
    if (!disabled.isEmpty() && disabled != QLatin1String("0")) {
        m_errorString = QStringLiteral("the media engine is switched off (QUORVANTEL_MPV_DISABLE)");
        return false;
    }
    if (!QCoreApplication::instance()) {
        m_errorString = QStringLiteral("the media engine needs a running application");
        return false;
    }
    static std::once_flag exitHook;
    std::call_once(exitHook, [] { qAddPostRoutine(&MpvEngine::waitForShutdowns); });

    // The core refuses to start unless numbers are formatted the C way; the
    // application object may have set the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    // The media library sends its messages to the first core made that
    // still lives; with none (the first one closed while later ones play)
    // it writes them to standard error, where a stream whose body does not
    // decode pours hundreds of thousands a second. A core made first and
    // kept for the whole run (never started) takes them and drops them.
    static mpv_handle *const messageSink = [] {
        mpv_handle *sink = mpv_create();
        if (sink)
            mpv_set_option_string(sink, "terminal", "no");
        return sink;
    }();
    Q_UNUSED(messageSink);
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        m_errorString = QStringLiteral("the media engine could not be created");
        return false;
    }

    auto option = [mpv](const char *name, const QString &value) {
        return mpv_set_option_string(mpv, name, value.toUtf8().constData()) >= 0;
    };
    // Options the core may lack (built without scripting, say) are skipped.
    option("terminal", QStringLiteral("no"));
    option("config", QStringLiteral("no"));
    option("ytdl", QStringLiteral("no"));
    option("load-scripts", QStringLiteral("no"));
    option("osc", QStringLiteral("no"));
    option("input-default-bindings", QStringLiteral("no"));
    option("input-vo-keyboard", QStringLiteral("no"));
    option("osd-level", QStringLiteral("0"));
    option("idle", QStringLiteral("yes"));
    option("force-window", QStringLiteral("no"));
    option("keep-open", QStringLiteral("no"));
    option("audio-display", QStringLiteral("no"));
    option("network-timeout", QStringLiteral("20"));
    option("hwdec", QStringLiteral("no"));
    option("video-timing-offset", QStringLiteral("0"));
    option("audio-fallback-to-null", QStringLiteral("yes"));
    option("keepaspect", m_keepAspect ? QStringLiteral("yes") : QStringLiteral("no"));
    option("video-unscaled", m_scaleUp ? QStringLiteral("no") : QStringLiteral("downscale-big"));
    // Repeats are granted per file, once the file is known to have an end
    // (see ReopenPolicy).
    option("loop-file", QStringLiteral("no"));
    const QString video = m_output == VideoOutput::Render ? QStringLiteral("libmpv") : QStringLiteral("null");
    if (!option("vo", video)) {
        mpv_terminate_destroy(mpv);
        m_errorString = QStringLiteral("the media engine has no video output \"%1\"").arg(video);
        return false;
    }
    if (!option("ao", audioOutput()))
        option("ao", QStringLiteral("null"));

    m_wakeup = new Wakeup{this};
    mpv_set_wakeup_callback(mpv, &Wakeup::callback, m_wakeup);
    mpv_observe_property(mpv, ObsIdle, "idle-active", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, ObsPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, ObsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, ObsDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, ObsWidth, "dwidth", MPV_FORMAT_INT64);
    mpv_observe_property(mpv, ObsHeight, "dheight", MPV_FORMAT_INT64);
    mpv_observe_property(mpv, ObsVideoTrack, "current-tracks/video/id", MPV_FORMAT_INT64);
    mpv_observe_property(mpv, ObsTrackList, "track-list", MPV_FORMAT_NODE);

    const int initialised = mpv_initialize(mpv);
    if (initialised < 0) {
        mpv_set_wakeup_callback(mpv, nullptr, nullptr);
        mpv_terminate_destroy(mpv);
        delete m_wakeup;
        m_wakeup = nullptr;
        m_errorString = QStringLiteral("the media engine could not start: %1").arg(endReasonText(initialised));
        return false;
    }
    // Every open waits for the engine's word: what a playlist leads to is
    // checked and counted before the core asks for it.
    mpv_hook_add(mpv, kLoadHook, "on_load", 0);
    m_mpv = mpv;
    m_errorString.clear();
    if (m_loadPending && !m_loadsHeld)
        sendLoad();
    return true;
}

void MpvEngine::setFlag(const char *name, bool value)
{
    if (!m_mpv)
        return;
    int flag = value ? 1 : 0;
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

void MpvEngine::setText(const char *name, const QString &value)
{
    if (!m_mpv)
        return;
    const QByteArray bytes = value.toUtf8();
    const char *data = bytes.constData();
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_STRING, &data);
}

void MpvEngine::setEngineProperty(const QString &name, const QString &value)
{
    setText(name.toUtf8().constData(), value);
}

void MpvEngine::setPlayCount(int count)
{
    m_sequence.setPlayCount(count);
    if (m_sequence.repeatsInPlaceNow()) {
        const int left = m_sequence.playsLeft();
        setText("loop-file", left > 0 ? QString::number(left) : QStringLiteral("no"));
    }
}

void MpvEngine::setKeepAspect(bool keep)
{
    m_keepAspect = keep;
    setFlag("keepaspect", keep);
}

void MpvEngine::setScaleUp(bool scaleUp)
{
    m_scaleUp = scaleUp;
    setText("video-unscaled", scaleUp ? QStringLiteral("no") : QStringLiteral("downscale-big"));
}

void MpvEngine::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void MpvEngine::fail(const QString &message)
{
    m_lastError = message;
    emit playbackFailed(message);
}

bool MpvEngine::load(const QString &address, bool paused)
{
    cancelReopen();
    cancelMetafile();
    loadEnded();
    m_address = address;
    m_current = address;
    QString reason;
    if (!StreamAddress::isAccepted(address, &reason)) {
        m_loadPending = false;
        m_entryId = -1;
        m_awaitingStart = false;
        if (m_mpv) {
            const char *command[] = {"stop", nullptr};
            mpv_command_async(m_mpv, 0, command);
        }
        setState(State::Stopped);
        fail(QStringLiteral("Could not play the stream: %1").arg(reason));
        return false;
    }
    m_lastError.clear();
    m_pendingPaused = paused;
    follow(m_sequence.start(address, m_sequence.playCount(), m_readsMetafiles));
    return true;
}

void MpvEngine::sendLoad()
{
    m_loadPending = false;
    setFlag("pause", m_pendingPaused);
    setText("loop-file", QStringLiteral("no"));
    m_sequence.opening();
    const QByteArray url = StreamAddress::engineAddress(m_current).toUtf8();
    const char *command[] = {"loadfile", url.constData(), "replace", m_videoAvailable ? "vid=auto" : "vid=no", nullptr};
    ++m_loadSerial;
    m_entryId = -1;
    m_awaitingStart = true;
    m_firstOpen = true;
    m_videoTrack = -1;
    m_firstVideoTrack = -1;
    m_restoreVideo = !m_videoAvailable;
    m_loading = true;
    m_loadTimer->start(qMax(1, m_sequence.policy().loadTimeLimitMs));
    mpv_command_async(m_mpv, kLoadTag | m_loadSerial, command);
}

void MpvEngine::setLoadsHeld(bool held)
{
    m_loadsHeld = held;
    if (!held && m_loadPending && m_mpv)
        sendLoad();
}

void MpvEngine::setVideoAvailable(bool available)
{
    if (available == m_videoAvailable)
        return;
    m_videoAvailable = available;
    if (!m_mpv || m_state == State::Stopped)
        return;
    if (!available) {
        // The picture goes with the renderer; it comes back with the next.
        m_restoreVideo = true;
        return;
    }
    restoreVideo();
}

void MpvEngine::restoreVideo()
{
    if (!m_restoreVideo || !m_videoAvailable || !m_mpv || m_state == State::Stopped)
        return;
    // The track shown before, else the file's first video track; without
    // either the file has not told its tracks yet (the track list brings
    // them) or has no picture.
    const qint64 track = m_videoTrack >= 0 ? m_videoTrack : m_firstVideoTrack;
    if (track < 0)
        return;
    m_restoreVideo = false;
    // A renderer being freed waits until the core has let go of the
    // picture, so this request comes after that.
    setText("vid", QString::number(track));
}

void MpvEngine::readTrackList(const mpv_node &trackList)
{
    m_firstVideoTrack = -1;
    if (trackList.format != MPV_FORMAT_NODE_ARRAY)
        return;
    for (int i = 0; i < trackList.u.list->num; ++i) {
        const mpv_node &track = trackList.u.list->values[i];
        if (track.format != MPV_FORMAT_NODE_MAP)
            continue;
        qint64 id = -1;
        bool video = false;
        bool albumArt = false;
        const mpv_node_list *fields = track.u.list;
        for (int k = 0; k < fields->num; ++k) {
            const char *key = fields->keys[k];
            const mpv_node &value = fields->values[k];
            if (qstrcmp(key, "id") == 0 && value.format == MPV_FORMAT_INT64)
                id = value.u.int64;
            else if (qstrcmp(key, "type") == 0 && value.format == MPV_FORMAT_STRING)
                video = qstrcmp(value.u.string, "video") == 0;
            else if (qstrcmp(key, "albumart") == 0 && value.format == MPV_FORMAT_FLAG)
                albumArt = value.u.flag != 0;
        }
        if (video && !albumArt && id >= 0) {
            m_firstVideoTrack = id;
            return;
        }
    }
}

void MpvEngine::play()
{
    switch (m_state) {
    case State::Stopped:
        if (!m_address.isEmpty())
            load(m_address, false);
        break;
    case State::Paused: {
        m_pendingPaused = false;
        setFlag("pause", false);
        const bool loading = m_loadPending || m_reopenTimer->isActive() || m_readingMetafile
                             || (m_entryId >= 0 && !m_sequence.isLoaded()) || m_awaitingStart;
        setState(loading ? State::Loading : State::Playing);
        break;
    }
    case State::Loading:
    case State::Playing:
        m_pendingPaused = false;
        setFlag("pause", false);
        break;
    }
}

void MpvEngine::pause()
{
    if (m_state == State::Stopped || m_state == State::Paused)
        return;
    m_pendingPaused = true;
    setFlag("pause", true);
    setState(State::Paused);
}

void MpvEngine::stop()
{
    cancelReopen();
    cancelMetafile();
    loadEnded();
    m_loadPending = false;
    m_entryId = -1;
    m_awaitingStart = false;
    m_lastError.clear();
    if (m_mpv) {
        const char *command[] = {"stop", nullptr};
        mpv_command_async(m_mpv, 0, command);
    }
    setState(State::Stopped);
}

void MpvEngine::drainEvents()
{
    if (m_wakeup)
        m_wakeup->posted.store(false);
    QPointer<MpvEngine> self(this);
    for (int handled = 0; self && m_mpv; ++handled) {
        if (handled == kEventsPerTurn) {
            // More are waiting: the rest on the next turn, after whatever
            // else the window has to do.
            if (m_wakeup && !m_wakeup->posted.exchange(true))
                QMetaObject::invokeMethod(this, &MpvEngine::drainEvents, Qt::QueuedConnection);
            break;
        }
        const mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        if (!handleEvent(*event))
            break;
    }
}

// Returns false when this engine should stop draining (the core shut down).
bool MpvEngine::handleEvent(const mpv_event &event)
{
    QPointer<MpvEngine> self(this);
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        const bool has = property->data != nullptr;
        switch (event.reply_userdata) {
        case ObsIdle: {
            const bool idle = has && property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data);
            if (idle != m_idle) {
                m_idle = idle;
                emit idleChanged(idle);
            }
            break;
        }
        case ObsPause: {
            const bool paused = has && property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data);
            if (paused != m_paused) {
                m_paused = paused;
                emit pausedChanged(paused);
            }
            break;
        }
        case ObsTimePos: {
            const double pos = has && property->format == MPV_FORMAT_DOUBLE ? *static_cast<double *>(property->data) : -1.0;
            if (pos != m_timePos) {
                m_timePos = pos;
                emit timePosChanged(pos);
            }
            break;
        }
        case ObsDuration: {
            const double length = has && property->format == MPV_FORMAT_DOUBLE ? *static_cast<double *>(property->data) : -1.0;
            if (length != m_duration) {
                m_duration = length;
                emit durationChanged(length);
            }
            break;
        }
        case ObsWidth:
        case ObsHeight: {
            const int value = has && property->format == MPV_FORMAT_INT64 ? int(*static_cast<int64_t *>(property->data)) : 0;
            int &field = event.reply_userdata == ObsWidth ? m_videoWidth : m_videoHeight;
            if (value != field) {
                field = value;
                emit videoSizeChanged(m_videoWidth, m_videoHeight);
            }
            break;
        }
        case ObsVideoTrack:
            if (has && property->format == MPV_FORMAT_INT64) {
                m_videoTrack = *static_cast<int64_t *>(property->data);
            } else if (m_videoTrack >= 0 && m_state != State::Stopped) {
                // The picture went away while the file plays on: the
                // renderer was replaced meanwhile.
                m_restoreVideo = true;
                restoreVideo();
            }
            break;
        case ObsTrackList:
            if (has && property->format == MPV_FORMAT_NODE)
                readTrackList(*static_cast<const mpv_node *>(property->data));
            else
                m_firstVideoTrack = -1;
            restoreVideo();
            break;
        default:
            break;
        }
        break;
    }
    case MPV_EVENT_COMMAND_REPLY: {
        if (event.reply_userdata != (kLoadTag | m_loadSerial))
            break;
        if (event.error < 0) {
            m_awaitingStart = false;
            loadEnded();
            if (m_state != State::Stopped) {
                setState(State::Stopped);
                if (self)
                    fail(QStringLiteral("Could not play the stream: %1").arg(endReasonText(event.error)));
            }
            break;
        }
        const auto *reply = static_cast<const mpv_event_command *>(event.data);
        if (reply && reply->result.format == MPV_FORMAT_NODE_MAP) {
            const mpv_node_list *map = reply->result.u.list;
            for (int i = 0; i < map->num; ++i) {
                if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 && map->values[i].format == MPV_FORMAT_INT64)
                    m_entryId = map->values[i].u.int64;
            }
        }
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        if (event.error < 0 || !property || !property->data)
            break;
        if (event.reply_userdata == (kSeekableTag | m_loadSerial) && property->format == MPV_FORMAT_FLAG
            && *static_cast<int *>(property->data))
            loopInPlace();
        else if (event.reply_userdata == (kSizeTag | m_loadSerial) && property->format == MPV_FORMAT_INT64
                 && *static_cast<int64_t *>(property->data) > 0)
            loopInPlace();
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        m_startedId = start ? start->playlist_entry_id : -1;
        if (m_entryId >= 0 && m_startedId == m_entryId)
            m_awaitingStart = false;
        break;
    }
    case MPV_EVENT_HOOK: {
        const auto *hook = static_cast<const mpv_event_hook *>(event.data);
        if (hook && event.reply_userdata == kLoadHook)
            loadHook(hook->id);
        else if (hook)
            mpv_hook_continue(m_mpv, hook->id);
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (m_entryId >= 0 && m_startedId == m_entryId) {
            loadEnded();
            m_loadedFor.start();
            m_sequence.loaded();
            if (m_sequence.isList() || m_sequence.playsLeft() > 0) {
                // Whether it can be played again from its start: such a
                // file repeats in the core, and an entry of a list that
                // ends early is no broken stream (see loopInPlace).
                mpv_get_property_async(m_mpv, kSeekableTag | m_loadSerial, "seekable", MPV_FORMAT_FLAG);
                mpv_get_property_async(m_mpv, kSizeTag | m_loadSerial, "file-size", MPV_FORMAT_INT64);
            }
            restoreVideo();
            if (m_state == State::Loading)
                setState(m_pendingPaused ? State::Paused : State::Playing);
            if (self)
                emit fileLoaded();
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (end && m_entryId >= 0 && end->playlist_entry_id == m_entryId)
            fileEnded(*end);
        break;
    }
    case MPV_EVENT_SHUTDOWN:
        return false;
    default:
        break;
    }
    return bool(self);
}

void MpvEngine::fileEnded(const mpv_event_end_file &end)
{
    EndReason reason = EndReason::Unknown;
    QString error;
    switch (end.reason) {
    case MPV_END_FILE_REASON_EOF: reason = EndReason::Eof; break;
    case MPV_END_FILE_REASON_STOP: reason = EndReason::Stop; break;
    case MPV_END_FILE_REASON_QUIT: reason = EndReason::Quit; break;
    case MPV_END_FILE_REASON_ERROR:
        reason = EndReason::Error;
        error = endReasonText(end.error);
        break;
    case MPV_END_FILE_REASON_REDIRECT: reason = EndReason::Redirect; break;
    }
    if (reason == EndReason::Redirect && end.playlist_insert_num_entries > 0) {
        // A playlist: its first entry plays on as ours, one step further
        // from the address.
        m_entryId = end.playlist_insert_id;
        QPointer<MpvEngine> self(this);
        emit endFile(reason, error);
        if (self && !m_sequence.takeSteps(1))
            abandonLoad(QString::fromLatin1(kTooManySteps));
        return;
    }
    if (reason != EndReason::Eof && reason != EndReason::Error && reason != EndReason::Redirect) {
        emit endFile(reason, error);
        return;
    }
    m_entryId = -1;
    const bool loaded = m_sequence.isLoaded();
    loadEnded();
    if (reason == EndReason::Redirect) {
        // A playlist with nothing in it.
        follow({PlaySequence::Action::Finish, {}, 0, {}}, reason, error);
        return;
    }
    const qint64 played = loaded && m_loadedFor.isValid() ? m_loadedFor.elapsed() : 0;
    const auto how = reason == EndReason::Eof ? PlaySequence::End::Eof : PlaySequence::End::Error;
    follow(m_sequence.ended(how, error, played), reason, error);
}

// Does what the sequence asks next. After the end of a file the end is
// told first (endFile), then a pause before a new try, then a failure.
void MpvEngine::follow(const PlaySequence::Next &next, std::optional<EndReason> ended, const QString &error)
{
    QPointer<MpvEngine> self(this);
    const State going = m_pendingPaused ? State::Paused : State::Loading;
    switch (next.action) {
    case PlaySequence::Action::Open:
        m_current = next.address;
        openCurrent();
        setState(going);
        break;
    case PlaySequence::Action::OpenAfterPause:
        m_current = next.address;
        m_reopenTimer->start(next.pauseMs);
        setState(going);
        break;
    case PlaySequence::Action::ReadMetafile:
        readMetafile();
        setState(going);
        break;
    case PlaySequence::Action::Finish:
    case PlaySequence::Action::Fail:
        setState(State::Stopped);
        break;
    }
    if (self && ended)
        emit endFile(*ended, error);
    if (self && next.action == PlaySequence::Action::OpenAfterPause)
        emit reopenScheduled(next.pauseMs);
    if (self && next.action == PlaySequence::Action::Fail)
        fail(QStringLiteral("Could not play the stream: %1").arg(next.failure));
}

// The core is about to open something and waits until it hears from us.
// Our own address opens; what a playlist of ours led to opens when it is an
// accepted stream address (the step was counted when the playlist
// expanded); anything else never opens.
void MpvEngine::loadHook(quint64 id)
{
    const bool ours = m_entryId >= 0 && m_startedId == m_entryId && m_loading;
    if (!ours) {
        // Another entry of the core's playlist, which it moves on to by
        // itself: stopped before it opens, unless a load of ours is on its
        // way and replaces it anyway (a stop now would end that load as
        // well). The core waits for this hook and meanwhile does what it is
        // asked, so these calls return at once.
        if (!m_awaitingStart && !m_loadPending) {
            const char *command[] = {"stop", nullptr};
            mpv_command(m_mpv, command);
        }
        mpv_hook_continue(m_mpv, id);
        return;
    }
    if (!m_firstOpen) {
        char *name = mpv_get_property_string(m_mpv, "stream-open-filename");
        const QString address = name ? QString::fromUtf8(name) : QString();
        mpv_free(name);
        QString reason;
        if (!StreamAddress::isAccepted(address, &reason)) {
            const char *command[] = {"stop", nullptr};
            mpv_command(m_mpv, command);
            mpv_hook_continue(m_mpv, id);
            abandonLoad(reason);
            return;
        }
    }
    m_firstOpen = false;
    // The redirects its HTTP layer may follow are the steps left.
    const QByteArray options = "max_redirects=" + QByteArray::number(m_sequence.stepsLeft());
    mpv_set_property_string(m_mpv, "file-local-options/stream-lavf-o", options.constData());
    mpv_hook_continue(m_mpv, id);
}

// Our address is given up while it loads: the core stops working on it at
// once, and the sequence hears of a failed load.
void MpvEngine::abandonLoad(const QString &failure)
{
    if (!m_loading || m_entryId < 0)
        return;
    if (m_mpv) {
        const char *command[] = {"stop", nullptr};
        mpv_command_async(m_mpv, 0, command);
    }
    m_entryId = -1;
    m_awaitingStart = false;
    loadEnded();
    follow(m_sequence.ended(PlaySequence::End::Error, failure, 0), EndReason::Error, failure);
}

// The current load is over (loaded, ended or given up): no time limit until
// the next.
void MpvEngine::loadEnded()
{
    m_loading = false;
    m_loadTimer->stop();
}

void MpvEngine::loopInPlace()
{
    if (m_state == State::Stopped)
        return;
    const int repeats = m_sequence.repeatsInPlace();
    if (repeats > 0)
        setText("loop-file", QString::number(repeats));
}

void MpvEngine::reopen()
{
    m_lastError.clear();
    openCurrent();
}

void MpvEngine::openCurrent()
{
    m_loadPending = true;
    if (m_mpv && !m_loadsHeld)
        sendLoad();
}

void MpvEngine::readMetafile()
{
    const quint64 serial = ++m_readSerial;
    const QString address = StreamAddress::engineAddress(m_address);
    const Asx::ReadLimits limits{m_sequence.policy().maxSteps, m_sequence.policy().metafileTimeLimitMs};
    m_readingMetafile = true;
    // Replacing a reader that was asked to stop waits for it: its transfer
    // ends at once.
    m_reader = std::jthread([this, serial, address, limits](std::stop_token stop) {
        int steps = 0;
        std::optional<Asx::Entries> entries = Asx::read(address, stop, Asx::fetch, limits, &steps);
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this, [this, serial, entries = std::move(entries), steps] { metafileRead(serial, entries, steps); },
            Qt::QueuedConnection);
    });
}

void MpvEngine::metafileRead(quint64 serial, const std::optional<QList<QStringList>> &entries, int steps)
{
    if (serial != m_readSerial || !m_readingMetafile)
        return;
    m_readingMetafile = false;
    follow(m_sequence.metafileRead(entries, steps));
}

void MpvEngine::cancelMetafile()
{
    ++m_readSerial;
    m_readingMetafile = false;
    m_reader.request_stop();
}

void MpvEngine::cancelReopen()
{
    m_reopenTimer->stop();
}
