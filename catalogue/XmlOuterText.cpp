#include "catalogue/XmlOuterText.h"

#include <cstring>

namespace {

// The text after a UTF-8 byte order mark.
const char *afterByteOrderMark(const QByteArray &body)
{
    const char *begin = body.constData();
    if (body.size() >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
        begin += 3;
    return begin;
}

} // namespace

bool isEightBitText(const QByteArray &body)
{
    const char *begin = afterByteOrderMark(body);
    const char *end = body.constData() + body.size();
    return !(end - begin >= 2 && (begin[0] == 0 || begin[1] == 0 || uchar(begin[0]) >= 0xFE));
}

OuterTextProblem findOuterTextProblem(const QByteArray &body)
{
    if (!isEightBitText(body))
        return OuterTextProblem::None;
    const char *begin = afterByteOrderMark(body);
    const char *end = body.constData() + body.size();
    // XML has no NUL character; the parser would take one for the end of
    // the text and could accept a document cut short by it.
    if (std::memchr(begin, 0, size_t(end - begin)))
        return OuterTextProblem::NulCharacter;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && space(*begin))
        ++begin;
    while (end > begin && space(end[-1]))
        --end;
    if (begin < end && (*begin != '<' || end[-1] != '>'))
        return OuterTextProblem::TextOutsideRoot;
    return OuterTextProblem::None;
}
