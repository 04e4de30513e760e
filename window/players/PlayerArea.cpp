/*
 * Puts a player widget into its area, through the area's layout when it has one (making it current
 * in a stacked layout) or else by filling the area, and re-lays areas out; each area also gets one
 * status object that reports playback failures as a signal.
 */
#include "window/players/PlayerArea.h"

#include <QLayout>
#include <QStackedLayout>
#include <QWidget>

namespace PlayerArea {

void place(QWidget *area, QWidget *widget)
{
    if (!area || !widget)
        return;
    if (QLayout *layout = area->layout()) {
        layout->addWidget(widget);
        if (auto *stack = qobject_cast<QStackedLayout *>(layout))
            stack->setCurrentWidget(widget);
    } else {
        widget->setGeometry(area->rect());
    }
    widget->show();
}

void layOut(QWidget *area)
{
    if (!area)
        return;
    if (QLayout *layout = area->layout()) {
        // Invalidating first discards cached sizes, so activate recomputes geometry now.
        layout->invalidate();
        layout->activate();
    }
    area->update();
}

} // namespace PlayerArea

MediaPlayerStatus::MediaPlayerStatus(QWidget *playerArea) : QObject(playerArea)
{
    setObjectName(QStringLiteral("mediaPlayerStatus"));
}

void MediaPlayerStatus::post(const QString &message)
{
    // The signal is never emitted inside post; two nested queued calls delay it two event-loop
    // passes.
    QMetaObject::invokeMethod(
        this, [this, message] {
            QMetaObject::invokeMethod(
                this, [this, message] { emit playbackFailed(message); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

MediaPlayerStatus *MediaPlayerStatus::of(QWidget *playerArea)
{
    if (!playerArea)
        return nullptr;
    // Only direct children count, so repeated calls return the same status object, owned by the
    // area.
    if (auto *existing = playerArea->findChild<MediaPlayerStatus *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new MediaPlayerStatus(playerArea);
}
