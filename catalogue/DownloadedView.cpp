#include "catalogue/DownloadedView.h"

#include "catalogue/LangMsg.h"

#include <utility>

std::shared_ptr<const StreamList> DownloadedView::publish(std::shared_ptr<const StreamList> list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allStreams = std::move(list);
    return m_allStreams;
}

void DownloadedView::buildActiveStreams()
{
    // The rebuild mark stays set: the rows follow the held list on every
    // request (rebuildRows returns at once when nothing changed).
    RowFilter filter;
    filter.catalogue = false;
    rebuildRows(m_allStreams, nullptr, filter);
}

void DownloadedView::noteRefusal(const TulException &error, const QString &tooLargeKey)
{
    if (error.getMsg() != LangMsg::getMsg(tooLargeKey))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusal = error;
}

std::optional<TulException> DownloadedView::takeRefusal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_refusal, std::nullopt);
}
