#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the media engine plays for one address the user chose, and in which
// order: the address itself, or the entries of the ASX metafile it answers
// with, each entry's addresses tried in turn until one loads. After each
// file it decides what follows: the next address, a pause before a live
// stream is opened anew, reading the address's answer as a metafile, or the
// end, with or without a failure.
//
// It also counts the steps taken away from the chosen address (the HTTP
// redirects the core follows, the playlists it expands, the metafiles read)
// and refuses more than the policy allows, so that no answer of a server
// can lead the player round in a loop.
//
// It holds no timer and talks to no core: the engine tells it what
// happened and does what it answers.
class PlaySequence
{
public:
    struct Policy
    {
        // How a stream is played again when the play count asks for more.
        // A file the core can play again from its start (seekable, or of a
        // known size) repeats inside the core. A live stream (neither, such
        // as an Icecast stream whose source stopped) is opened anew
        // instead, since the core holds only its last seconds. Each try
        // waits for a pause of pausesMs: a try that fails to load, or ends
        // before it has played settleMs, moves on to the next pause; one
        // that played longer starts again at the first. When the pauses are
        // used up the address counts as dead: playback stops and fails as
        // for a stream that does not load.
        QList<int> pausesMs = {1000, 2000, 4000, 8000, 8000, 8000};
        int settleMs = 10000;
        // Steps that may lie between an address the player opens and what
        // plays (HTTP redirects, the core's playlists and the metafiles
        // read, counted together); one more fails the address.
        int maxSteps = 10;
        // How long one address may take to load, its redirects and
        // playlists included, whatever its scheme; it fails after.
        int loadTimeLimitMs = 20000;
        // How long reading a metafile and every metafile it refers to may
        // take together.
        int metafileTimeLimitMs = 10000;
    };

    enum class Action {
        Open,           // open address now
        OpenAfterPause, // open address after pauseMs
        ReadMetafile,   // read the answer of address as a metafile
        Finish,         // playback ends, without a failure
        Fail,           // playback ends with failure
    };
    struct Next
    {
        Action action = Action::Finish;
        QString address;
        int pauseMs = 0;
        QString failure; // shown after "Could not play the stream: "
    };
    enum class End {
        Eof,
        Error,
    };

    PlaySequence();
    explicit PlaySequence(const Policy &policy);

    void setPolicy(const Policy &policy) { m_policy = policy; }
    const Policy &policy() const { return m_policy; }

    // A new address: the sequence starts from the beginning. playCount
    // below 1 counts as 1.
    Next start(const QString &address, int playCount, bool readsMetafiles);
    // How many times the address, or the list its metafile gives, plays in
    // a row; applies to the current play too.
    void setPlayCount(int count);
    int playCount() const { return m_playCount; }
    // Plays the count still asks for after the current one.
    int playsLeft() const { return m_playsLeft; }

    // The address being opened or played.
    QString current() const;
    // The address the sequence was started with.
    QString address() const { return m_address; }
    // True when a metafile listed more than one entry: the play count then
    // repeats the list as a whole.
    bool isList() const { return m_entries.size() > 1; }

    // The engine opens current() now: steps are counted from here.
    void opening();
    // What it opened has loaded.
    void loaded();
    bool isLoaded() const { return m_loaded; }
    // What loaded can be played again from its start. Returns the plays
    // the core is to repeat it in place (0: none, the sequence goes on by
    // itself).
    int repeatsInPlace();
    bool repeatsInPlaceNow() const { return m_loopsInPlace; }

    // Counts n more steps of the current open; false when they go past the
    // policy's limit (the open is then to fail).
    bool takeSteps(int n = 1);
    // Steps the current open may still take.
    int stepsLeft() const;

    // What the engine opened has ended: at its end (Eof) or with the
    // core's error text; playedMs is how long it played after it loaded.
    Next ended(End end, const QString &error, qint64 playedMs);
    // The answer of the address read as a metafile (nothing when it is none
    // or could not be read), and the steps the reading took.
    Next metafileRead(const std::optional<QList<QStringList>> &entries, int steps);

private:
    Next open();
    Next openAfter(int pauseMs);
    Next finish(const QString &failure);
    Next notLoaded(const QString &failure);
    Next listEnded(bool loaded, const QString &failure, qint64 playedMs);
    Next nextEntry();

    Policy m_policy;
    QString m_address;
    bool m_readsMetafiles = false;
    int m_playCount = 1;
    int m_playsLeft = 0;

    // What plays: the address as the only entry, or the metafile's entries.
    QList<QStringList> m_entries;
    bool m_fromMetafile = false;
    int m_entry = 0;
    int m_ref = 0;
    bool m_metafileChecked = false; // the address's answer was read
    QString m_heldFailure;          // the address's own failure
    bool m_played = false;          // something of it loaded

    // The current open.
    bool m_loaded = false;
    bool m_replayable = false;
    bool m_loopsInPlace = false;
    bool m_isTry = false; // opened anew after a live stream ended

    // Tries and rounds.
    int m_failedTries = 0;
    bool m_roundFailed = false; // an entry of this round failed or broke off
    QString m_lastFailure;

    // Steps: those taken to reach the entries (the metafile reading), and
    // those of the current open.
    int m_baseSteps = 0;
    int m_openSteps = 0;
    bool m_overSteps = false;
};
