#pragma once

#include "platform/PlaySequence.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <thread>

class QTimer;

struct mpv_handle;
struct mpv_event;
struct mpv_event_end_file;
struct mpv_node;

// One libmpv player core, driven from the UI thread. Every request is sent
// asynchronously and the core's events come back to the UI thread through
// the wakeup callback and a queued call, so no call here waits for the
// core. The engine never opens an address that StreamAddress refuses,
// neither one it is given nor one a playlist leads the core to (every open
// of the core waits for the engine's word), follows only a few steps away
// from an address (PlaySequence), gives up a load that has not loaded in
// time, and runs without yt-dlp, without terminal output and without the
// user's mpv configuration.
class MpvEngine : public QObject
{
    Q_OBJECT

public:
    // Where the pictures go: Render for the render API (a MpvWidget draws
    // them with OpenGL), None to decode without showing (no display).
    enum class VideoOutput {
        Render,
        None,
    };
    // The playback state as the controls show it: commands change it at
    // once, the core's events bring it up to date.
    enum class State {
        Stopped,
        Loading,
        Playing,
        Paused,
    };
    Q_ENUM(State)
    enum class EndReason {
        Eof,
        Stop,
        Error,
        Quit,
        Redirect,
        Unknown,
    };
    Q_ENUM(EndReason)

    explicit MpvEngine(VideoOutput output, QObject *parent = nullptr);
    ~MpvEngine() override;
    MpvEngine(const MpvEngine &) = delete;
    MpvEngine &operator=(const MpvEngine &) = delete;

    // Creates and initialises the core; false (with errorString()) when it
    // cannot. Needs a QCoreApplication. Fails at once while the environment
    // variable QUORVANTEL_MPV_DISABLE is set to a non-empty value other
    // than "0" (to try the players' failure paths).
    bool start();
    QString errorString() const { return m_errorString; }

    // Opens an address (replacing what plays). Refused addresses play
    // nothing: the engine stops, keeps the message in lastError() and emits
    // playbackFailed; the result is then false.
    bool load(const QString &address, bool paused = false);
    // Resumes; when stopped or at the end, opens the last address again.
    void play();
    void pause();
    void stop();

    // Whether an http or https address that the core cannot load is read
    // as an ASX metafile (AsxMetafile.h), as the Windows Media Player
    // does; off by default. The answer is read on a worker thread, only
    // after the core failed, and what the metafile lists plays in the
    // address's place: entry after entry, each entry's addresses tried in
    // turn until one loads. A metafile with nothing that loads fails as the
    // address itself did. A stop or a new address ends the reading.
    void setReadsMetafiles(bool reads) { m_readsMetafiles = reads; }

    // How many times the address plays in a row (1 = once; values below 1
    // count as 1); for a metafile of several entries, how many times the
    // list plays as a whole, every entry once a round. Applies to the
    // current and to later addresses.
    void setPlayCount(int count);
    int playCount() const { return m_sequence.playCount(); }

    // How streams are played again, how far the core may be led away from
    // an address and how long a load may take (PlaySequence::Policy).
    using Policy = PlaySequence::Policy;
    void setPolicy(const Policy &policy);
    Policy policy() const { return m_sequence.policy(); }
    // The policy of engines made from now on.
    static void setDefaultPolicy(const Policy &policy);
    // Keep the picture's aspect ratio (true) or stretch it to the area.
    void setKeepAspect(bool keep);
    // Scale small pictures up to the area (true) or show them at their own
    // size, larger ones still scaled down.
    void setScaleUp(bool scaleUp);
    // Any other mpv property, sent as text (for example "speed").
    void setEngineProperty(const QString &name, const QString &value);

    State state() const { return m_state; }
    bool isIdle() const { return m_idle; }
    bool isPaused() const { return m_paused; }
    // Seconds into the current file; negative when unknown.
    double timePos() const { return m_timePos; }
    // Seconds; negative when unknown (live streams).
    double duration() const { return m_duration; }
    // The picture's display size; 0 x 0 without video.
    QSize videoSize() const { return QSize(m_videoWidth, m_videoHeight); }
    // The address last given to load, as given.
    QString address() const { return m_address; }
    // The address the core opens now: the address given, or one that its
    // metafile lists.
    QString currentAddress() const { return m_current; }
    // The text of the last failure (empty after a successful start).
    QString lastError() const { return m_lastError; }

    // Audio output for cores started from now on. Default: the environment
    // variable QUORVANTEL_MPV_AO, else "auto"; without a sound device the
    // core goes on with the null output.
    static void setAudioOutput(const QString &name);
    static QString audioOutput();

    // Stops every core that is still shutting down (called at exit).
    static void waitForShutdowns();

    // For the render widget: the core handle (null before start()).
    mpv_handle *handle() const { return m_mpv; }
    // Loads wait while held: the render widget holds them until its render
    // context exists, so that the first frames have somewhere to go.
    void setLoadsHeld(bool held);
    // Whether pictures have somewhere to go. Without, files open without
    // video (a core with no render context would give up on them); when it
    // comes back, the picture of the current file is switched on again.
    void setVideoAvailable(bool available);

signals:
    void stateChanged(MpvEngine::State state);
    void idleChanged(bool idle);
    void pausedChanged(bool paused);
    void timePosChanged(double seconds);
    void durationChanged(double seconds);
    void fileLoaded();
    // The current file ended; error holds the core's text for Error.
    void endFile(MpvEngine::EndReason reason, const QString &error);
    // Playback could not start or broke off: a short text for the user.
    void playbackFailed(const QString &message);
    // A picture size is known (or video went away: 0 x 0).
    void videoSizeChanged(int width, int height);
    // A live stream that ended, or a metafile's list after a round in which
    // something failed, is opened again after this pause.
    void reopenScheduled(int pauseMs);

private:
    void drainEvents();
    bool handleEvent(const mpv_event &event);
    void setState(State state);
    void sendLoad();
    void setFlag(const char *name, bool value);
    void setText(const char *name, const QString &value);
    void fail(const QString &message);
    void readTrackList(const mpv_node &trackList);
    void restoreVideo();
    void fileEnded(const mpv_event_end_file &end);
    void follow(const PlaySequence::Next &next, std::optional<EndReason> ended = std::nullopt,
                const QString &error = QString());
    void loadHook(quint64 id);
    void abandonLoad(const QString &failure);
    void loadEnded();
    void loopInPlace();
    void readMetafile();
    void metafileRead(quint64 serial, const std::optional<QList<QStringList>> &entries, int steps);
    void cancelMetafile();
    void reopen();
    void openCurrent();
    void cancelReopen();

    mpv_handle *m_mpv = nullptr;
    VideoOutput m_output;
    QString m_errorString;

    State m_state = State::Stopped;
    bool m_idle = true;
    bool m_paused = false;
    double m_timePos = -1;
    double m_duration = -1;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    QString m_address;
    QString m_lastError;

    bool m_loadsHeld = false;
    bool m_videoAvailable = true;
    bool m_keepAspect = true;
    bool m_scaleUp = true;
    qint64 m_videoTrack = -1;
    qint64 m_firstVideoTrack = -1;
    // Switch the picture on when a renderer and a video track are there.
    bool m_restoreVideo = false;
    bool m_loadPending = false;
    bool m_pendingPaused = false;

    // Which playlist entry is ours: the reply to our loadfile names it; a
    // playlist that expands hands it on to its first inserted entry.
    quint64 m_loadSerial = 0;
    qint64 m_entryId = -1;
    qint64 m_startedId = -1;
    // Our loadfile was sent and its entry has not started yet.
    bool m_awaitingStart = false;
    // The next open of our entry is the address we gave, not one that a
    // playlist led to.
    bool m_firstOpen = false;

    // What plays in which order, how often, and how far it may lead.
    PlaySequence m_sequence;
    QTimer *m_reopenTimer = nullptr;
    // Our address is loading (from our loadfile until it loaded, ended or
    // was given up); the timer ends a load that has not loaded in time.
    bool m_loading = false;
    QTimer *m_loadTimer = nullptr;
    QElapsedTimer m_loadedFor;

    // Playing what a metafile lists (see setReadsMetafiles).
    bool m_readsMetafiles = false;
    QString m_current;
    bool m_readingMetafile = false;
    quint64 m_readSerial = 0;
    std::jthread m_reader;

    // Wakeups are coalesced: one queued call drains every waiting event.
    struct Wakeup;
    Wakeup *m_wakeup = nullptr;
};
