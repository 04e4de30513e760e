#include "window/dialogs/ScreenFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>

namespace {

// Room kept for a window's frame until the platform has told it: a title
// bar and borders as window managers draw them.
const QMargins EXPECTED_FRAME(8, 40, 8, 8);

// A text bounded to fit is given at least this many lines, even on a screen
// too small for the rest of its window.
constexpr int MINIMUM_TEXT_LINES = 3;

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The frame around the window: as the platform has it once the window is
// shown in a frame, else as a window manager is expected to draw it.
QMargins frameAround(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins actual(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                          frame.bottom() - inner.bottom());
    if (window->isVisible() && !actual.isNull())
        return actual;
    return EXPECTED_FRAME;
}

// The largest size the window itself may take on its screen.
QSize roomOnScreen(const QWidget *window)
{
    const QRect area = availableArea(window);
    const QMargins frame = frameAround(window);
    return QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
}

// Activates the layouts between widget and its window at once, so that the
// window's size can be measured right away after widget changed.
void settleLayoutsAbove(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (QLayout *layout = w->layout())
            layout->activate();
    }
}

} // namespace

// ------------------------------------------------------------ TextScroller

TextScroller::TextScroller(QLabel *label) : QScrollArea(label->parentWidget()), m_label(label)
{
    setObjectName(QStringLiteral("textScroller"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QSizePolicy policy = label->sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const bool shown = label->isVisibleTo(label->parentWidget());
    if (QWidget *parent = label->parentWidget(); parent && parent->layout())
        delete parent->layout()->replaceWidget(label, this);
    setWidget(label);
    // The scroll area paints nothing of its own: the text stands on the
    // background of the box, as it did.
    label->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setVisible(shown);
}

void TextScroller::setMaximumTextHeight(int height)
{
    height = std::max(height, 0);
    if (height == m_maximumHeight)
        return;
    m_maximumHeight = height;
    updateGeometry();
    settleLayoutsAbove(this);
}

int TextScroller::verticalBarWidth() const
{
    return verticalScrollBar()->sizeHint().width();
}

int TextScroller::labelHeightForWidth(int width) const
{
    const int height = m_label->hasHeightForWidth() ? m_label->heightForWidth(width) : m_label->sizeHint().height();
    int total = std::clamp(height, m_label->minimumHeight(), m_label->maximumHeight());
    // A line that cannot be wrapped to the width scrolls sideways (unless
    // the label is set to cut it), and its scroll bar takes height too.
    const int least = std::min(std::max(m_label->minimumSizeHint().width(), m_label->minimumWidth()),
                               m_label->maximumWidth());
    if (least > width)
        total += horizontalScrollBar()->sizeHint().height();
    return total;
}

QSize TextScroller::sizeHint() const
{
    const QSize hint = m_label->sizeHint().expandedTo(m_label->minimumSize()).boundedTo(m_label->maximumSize());
    const int height = labelHeightForWidth(hint.width());
    if (height <= m_maximumHeight)
        return QSize(hint.width(), height);
    return QSize(hint.width() + verticalBarWidth(), m_maximumHeight);
}

QSize TextScroller::minimumSizeHint() const
{
    // Narrower than the label if need be (the text then scrolls sideways),
    // but never narrower than the label is set to be at least.
    const int width = std::max(m_label->minimumWidth(), 4 * verticalBarWidth());
    const int height = std::min(m_label->minimumSizeHint().height(), m_maximumHeight);
    return QSize(width, height);
}

bool TextScroller::hasHeightForWidth() const
{
    return true;
}

int TextScroller::heightForWidth(int width) const
{
    return std::min(labelHeightForWidth(width), m_maximumHeight);
}

bool TextScroller::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::viewportEvent(event);
}

// --------------------------------------------------------------- fitting

bool fitOnScreen(QWidget *window, QLabel *label, TextScroller *&text,
                 const std::function<void(int maximumWidth)> &size)
{
    const QSize room = roomOnScreen(window);
    // The label may have changed (a new text) since the layouts around it
    // last ran.
    settleLayoutsAbove(label);
    if (text)
        text->setMaximumTextHeight(QWIDGETSIZE_MAX);
    size(room.width());
    if (window->width() <= room.width() && window->height() <= room.height())
        return text != nullptr;
    if (!text) {
        text = new TextScroller(label);
        size(room.width());
        if (window->height() <= room.height())
            return true;
    }
    // What the window takes beside its text, and so what it leaves the text.
    text->setMaximumTextHeight(0);
    size(room.width());
    const int lines = MINIMUM_TEXT_LINES * label->fontMetrics().lineSpacing();
    text->setMaximumTextHeight(std::max(lines, room.height() - window->height()));
    size(room.width());
    // A part beside the text (an icon) may have taken some of the text's
    // height when the text took none: the text gets that back.
    if (const int left = room.height() - window->height(); left > 0) {
        text->setMaximumTextHeight(text->maximumTextHeight() + left);
        size(room.width());
    }
    return true;
}

void keepOnScreen(QWidget *window)
{
    const QRect area = availableArea(window);
    const QMargins frame = frameAround(window);
    const QRect outer = window->geometry().marginsAdded(frame);
    if (area.contains(outer))
        return;
    QPoint corner = outer.topLeft();
    if (outer.right() > area.right())
        corner.rx() -= outer.right() - area.right();
    if (outer.bottom() > area.bottom())
        corner.ry() -= outer.bottom() - area.bottom();
    corner.rx() = std::max(corner.x(), area.left());
    corner.ry() = std::max(corner.y(), area.top());
    // The position of a window is that of its frame.
    window->move(corner);
}

// ------------------------------------------------- ScreenFittedMessageBox

ScreenFittedMessageBox::ScreenFittedMessageBox(Icon icon, const QString &title, StandardButtons buttons,
                                               QWidget *parent)
    : QMessageBox(icon, title, QString(), buttons, parent)
{
}

bool ScreenFittedMessageBox::event(QEvent *event)
{
    if (event->type() != QEvent::LayoutRequest)
        return QMessageBox::event(event);
    // Once the text scrolls, the box is sized here: the message box would
    // size it to the whole text again.
    const bool result = m_scroller ? QDialog::event(event) : QMessageBox::event(event);
    if (isVisible() && !m_fitting && fit())
        keepOnScreen(this);
    return result;
}

void ScreenFittedMessageBox::showEvent(QShowEvent *event)
{
    const bool placed = testAttribute(Qt::WA_Moved);
    // The message box sizes itself to its text, then takes its place over
    // its parent.
    QMessageBox::showEvent(event);
    if (!fit())
        return;
    if (!placed && !event->spontaneous()) {
        adjustPosition(parentWidget());
        setAttribute(Qt::WA_Moved, false);
    }
    keepOnScreen(this);
}

bool ScreenFittedMessageBox::fit()
{
    auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return false;
    // Until its text scrolls, the box has the size the message box gave it.
    if (!m_scroller)
        m_naturalWidth = width();
    m_fitting = true;
    const bool scrolls = fitOnScreen(this, label, m_scroller, [this, label](int maximumWidth) {
        if (!m_scroller)
            return;
        // The text wraps at the scroller's width. A label the message box
        // made wrap keeps the way it wraps (anywhere in a line too long for
        // words).
        if (!label->wordWrap())
            label->setWordWrap(true);
        // As wide as the message box made itself, with room for the scroll
        // bar when the text scrolls, and no wider than the screen.
        int width = m_naturalWidth;
        if (m_scroller->maximumTextHeight() < QWIDGETSIZE_MAX)
            width += m_scroller->verticalScrollBar()->sizeHint().width();
        width = std::min(width, maximumWidth);
        QLayout *grid = layout();
        grid->activate();
        const int height =
            grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->totalMinimumSize().height();
        setFixedSize(width, height);
        grid->activate();
    });
    m_fitting = false;
    if (!scrolls)
        return false;
    // The box has its size and its layout is in place: the layout requests
    // that sizing it posted would only start another round of it.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    return true;
}
