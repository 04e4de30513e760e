/*
 * Shows one engine's picture. The widget owns the MpvEngine and, in Render mode, a child
 * MpvVideoView that makes the mpv render context once both the engine's handle and an OpenGL
 * context exist, from initializeGL or from start(). The view reports when that context is made or
 * lost, and the widget tells the engine whether video can be shown. Showing the view holds the
 * engine's loads until the renderer exists or kRendererWaitMs runs out. The core's update callback
 * queues repaints, and paintGL draws the message text over the frame. In Headless mode the widget
 * itself paints black and the text.
 */
#include "platform/MpvWidget.h"

#include "platform/MpvEngine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace {

// How long loads wait for a shown widget's renderer before they start
// without a picture (which comes as soon as the renderer does).
constexpr int kRendererWaitMs = 2000;

// The render API resolves OpenGL functions through this, so it uses whatever context is current:
// every createRender call needs the view's context made current first, and with none current it
// returns null.
void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

} // namespace

void paintVideoMessage(QPainter &painter, const QRect &area, const QString &text)
{
    if (text.isEmpty())
        return;
    painter.save();
    QFont font = painter.font();
    // Keeps the text at least 9 points, so a 7.5-point inherited font becomes 9, while larger
    // fonts stay as they are.
    font.setPointSizeF(qMax(9.0, font.pointSizeF()));
    painter.setFont(font);
    painter.setPen(QColor(0xdd, 0xdd, 0xdd));
    // The text is drawn 8 pixels in from each edge and wraps inside that rectangle.
    painter.drawText(area.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}

// The OpenGL child: owns the engine's render context.
class MpvVideoView : public QOpenGLWidget, protected QOpenGLFunctions
{
public:
    explicit MpvVideoView(MpvWidget *owner) : QOpenGLWidget(owner), m_owner(owner)
    {
        // paintGL fills every pixel, either by rendering or by clearing, so Qt need not paint a
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Reporting each real swap lets the core time its frames by what actually reached the
        // screen.
        connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
            if (m_render)
                mpv_render_context_report_swap(m_render);
        });
    }

    ~MpvVideoView() override
    {
        // Cuts the aboutToBeDestroyed handler off first, so it cannot run freeRender on a view
        // that is already being torn down.
        if (context())
            disconnect(context(), nullptr, this, nullptr);
        if (m_render) {
            makeCurrent();
            freeRender();
            doneCurrent();
        }
    }

    bool hasRender() const { return m_render != nullptr; }

    // Frees the render context while the current OpenGL context is current.
    void freeRender()
    {
        if (!m_render)
            return;
        // The owner marks video as unavailable before the context goes, so the engine stops
        // opening files with a picture.
        m_owner->renderContextLost();
        // Clearing the callback first keeps the core's threads from queueing repaints to a context
        // that is about to be freed.
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
        m_render = nullptr;
    }

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        // A move to another window replaces the OpenGL context: the render
        // context goes with the old one and is made again for the new.
        connect(
            context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
                makeCurrent();
                freeRender();
                doneCurrent();
            },
            Qt::DirectConnection);
        createRender();
    }

public:
    // Makes the render context once both the engine and the OpenGL
    // context exist (with the OpenGL context current).
    void createRender()
    {
        mpv_handle *mpv = m_owner->engine()->handle();
        // Returns early before the engine has started or once a context exists. This makes the
        // call harmless from both initializeGL and MpvWidget::start.
        if (!mpv || m_render)
            return;
        mpv_opengl_init_params glInit{&procAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&m_render, mpv, params) < 0) {
            // When creation fails the view stays without a renderer. Loads stay held until the
            // hold timer runs out, and video stays unavailable.
            m_render = nullptr;
            return;
        }
        mpv_render_context_set_update_callback(m_render, &MpvVideoView::onUpdate, this);
        // Stops the hold timer, makes video available and releases held loads.
        m_owner->renderContextCreated();
    }

protected:
    void paintGL() override
    {
        // Sizes are in device pixels: a 400 x 300 widget at ratio 1.5 renders into 600 x 450.
        const qreal ratio = devicePixelRatioF();
        const int w = int(width() * ratio);
        const int h = int(height() * ratio);
        const bool active = m_owner->engine()->state() != MpvEngine::State::Stopped;
        // While stopped the view is cleared to black, so the last frame of a stopped file does not
        // stay on screen.
        if (m_render && active) {
            mpv_opengl_fbo fbo{int(defaultFramebufferObject()), w, h, 0};
            int flipY = 1;
            // No blocking for the frame's target time, so the render call does not keep the UI
            // thread waiting.
            int block = 0;
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            mpv_render_context_render(m_render, params);
        } else {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (!m_owner->message().isEmpty()) {
            // The QPainter draws over the OpenGL content of this same paint.
            QPainter painter(this);
            paintVideoMessage(painter, rect(), m_owner->message());
        }
    }

    bool event(QEvent *event) override
    {
        // Show and Hide go to the owner, which holds or releases loads while no renderer exists.
        if (event->type() == QEvent::Show)
            m_owner->viewShown(true);
        else if (event->type() == QEvent::Hide)
            m_owner->viewShown(false);
        return QOpenGLWidget::event(event);
    }

private:
    // Called on a thread of the engine: only queue a repaint.
    static void onUpdate(void *data)
    {
        auto *self = static_cast<MpvVideoView *>(data);
        // The callback arrives on an engine thread, so the repaint is queued to the view's own
        // thread.
        QMetaObject::invokeMethod(
            self, [self] { self->update(); }, Qt::QueuedConnection);
    }

    MpvWidget *m_owner;
    mpv_render_context *m_render = nullptr;
};

MpvWidget::Mode MpvWidget::defaultMode()
{
    // "null" forces Headless and "libmpv" forces Render, after trimming and lowercasing, so " NULL
    // " also matches. Any other value falls through to the platform check.
    const QString vo = qEnvironmentVariable("QUORVANTEL_MPV_VO").trimmed().toLower();
    if (vo == QLatin1String("null"))
        return Mode::Headless;
    if (vo == QLatin1String("libmpv"))
        return Mode::Render;
    const QString platform = QGuiApplication::platformName();
    // These platforms have no display to draw on.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return Mode::Headless;
    return Mode::Render;
}

void MpvWidget::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

MpvWidget::MpvWidget(QWidget *parent, Mode mode)
    : QWidget(parent), m_mode(mode == Mode::Auto ? defaultMode() : mode)
{
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setMinimumSize(16, 16);

    // The engine has no Qt parent; the unique_ptr owns it, and the destructor resets it only after
    // the view is deleted.
    m_engine = std::make_unique<MpvEngine>(
        m_mode == Mode::Render ? MpvEngine::VideoOutput::Render : MpvEngine::VideoOutput::None);
    connect(m_engine.get(), &MpvEngine::playbackFailed, this, &MpvWidget::setMessage);
    connect(m_engine.get(), &MpvEngine::stateChanged, this, [this](MpvEngine::State state) {
        // Only a new load or playback clears a failure text. Paused and Stopped keep it.
        if (state == MpvEngine::State::Loading || state == MpvEngine::State::Playing)
            setMessage(QString());
        // The view repaints because paintGL chooses between rendering and clearing by the state.
        if (m_view)
            m_view->update();
        else
            update();
    });

    if (m_mode == Mode::Render) {
        // No picture can be shown until the renderer exists.
        m_engine->setVideoAvailable(false);
        // The hold timer is single-shot: when it fires, loads go on without a picture.
        m_holdTimer = new QTimer(this);
        m_holdTimer->setSingleShot(true);
        m_holdTimer->setInterval(kRendererWaitMs);
        connect(m_holdTimer, &QTimer::timeout, this, [this] { m_engine->setLoadsHeld(false); });
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new MpvVideoView(this);
        layout->addWidget(m_view);
    }
}

MpvWidget::~MpvWidget()
{
    // The render context must be gone before its engine.
    delete m_view;
    m_view = nullptr;
    // The engine goes only after the view has freed its render context.
    m_engine.reset();
}

bool MpvWidget::start()
{
    if (!m_engine->start())
        return false;
    // The view may have its OpenGL context already (shown before start).
    if (m_view && m_view->context() && m_view->context()->isValid() && !m_view->hasRender()) {
        // The context is made current because procAddress resolves functions through it.
        m_view->makeCurrent();
        m_view->createRender();
        m_view->doneCurrent();
    }
    return true;
}

QString MpvWidget::errorString() const
{
    return m_engine->errorString();
}

bool MpvWidget::hasRenderContext() const
{
    return m_view && m_view->hasRender();
}

QOpenGLWidget *MpvWidget::videoView() const
{
    return m_view;
}

QImage MpvWidget::grabFrame()
{
    // In Render mode the view's framebuffer holds the picture; in Headless mode the widget itself
    // is grabbed.
    if (m_view)
        return m_view->grabFramebuffer();
    return grab().toImage();
}

void MpvWidget::setMessage(const QString &text)
{
    // Setting the same text again neither repaints nor emits messageChanged.
    if (text == m_message)
        return;
    m_message = text;
    if (m_view)
        m_view->update();
    update();
    emit messageChanged(text);
}

void MpvWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The child view covers this widget and paints the text itself, so anything painted here would
    // be hidden.
    if (m_view)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    paintVideoMessage(painter, rect(), m_message);
}

void MpvWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The double-click is accepted so it does not also reach the parent widgets.
    event->accept();
    emit doubleClicked();
}

void MpvWidget::renderContextCreated()
{
    if (m_holdTimer)
        m_holdTimer->stop();
    m_engine->setVideoAvailable(true);
    m_engine->setLoadsHeld(false);
}

void MpvWidget::renderContextLost()
{
    m_engine->setVideoAvailable(false);
}

void MpvWidget::viewShown(bool shown)
{
    // Once a renderer exists, showing or hiding the view no longer affects loads.
    if (hasRenderContext())
        return;
    // A shown view gets its renderer on its first paint: loads wait for it
    // (a little while at most). A hidden one may never paint: loads go on
    // without a picture until it does.
    m_engine->setLoadsHeld(shown);
    // For example, when the view is shown at 0 ms and no renderer has come by 2000 ms, the timeout
    // releases the loads.
    if (shown)
        m_holdTimer->start();
    else
        m_holdTimer->stop();
}
