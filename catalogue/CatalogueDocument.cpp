#include "catalogue/CatalogueDocument.h"

#include "catalogue/XmlEncoding.h"
#include "catalogue/XmlOuterText.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The object model's allocations are counted against the budget of the parse
// running on this thread, if any: past it, an allocation fails, and the
// parse ends with "out of memory" instead of taking what it likes.
thread_local std::size_t *modelBudget = nullptr;

void *allocateCounted(std::size_t size)
{
    if (modelBudget) {
        if (size > *modelBudget)
            return nullptr;
        *modelBudget -= size;
    }
    return std::malloc(size);
}

// The parser's own allocator is malloc and free: these replace it at start,
// and may stand beside anything it allocated before.
const bool countedAllocations = [] {
    pugi::set_memory_management_functions(allocateCounted, std::free);
    return true;
}();

// Refuses a document with text outside its root element or a NUL byte.
void checkNoOuterText(const QByteArray &body)
{
    switch (findOuterTextProblem(body)) {
    case OuterTextProblem::None: return;
    case OuterTextProblem::NulCharacter: throw std::runtime_error("A NUL character in the document");
    case OuterTextProblem::TextOutsideRoot: throw std::runtime_error("Text outside the root element");
    }
}

} // namespace

std::shared_ptr<CatalogueDocument> CatalogueDocument::parse(QByteArray body, std::size_t modelBytes)
{
    Q_UNUSED(countedAllocations);
    checkNoOuterText(body);
    // A document in an encoding the parser does not decode itself is parsed
    // from its UTF-8 form.
    pugi::xml_encoding encoding = pugi::encoding_auto;
    // 8-bit text has been checked for NUL bytes and is parsed in place.
    // Text that may be UTF-16 or UTF-32 is not (the parser converts it into
    // a buffer of its own anyway), and a NUL in it must end the parse with
    // an error rather than end the text.
    bool inPlace = isEightBitText(body);
    if (std::optional<QByteArray> converted = utf8FromDeclaredEncoding(body)) {
        body = std::move(*converted);
        encoding = pugi::encoding_utf8;
        inPlace = true;
    }
    auto document = std::make_shared<CatalogueDocument>();
    // An element's text before its first child goes into the element (one
    // node less for every field of a stream).
    const unsigned options = pugi::parse_default | pugi::parse_embed_pcdata;
    std::size_t budget = modelBytes;
    modelBudget = &budget;
    pugi::xml_parse_result result;
    if (inPlace) {
        document->buffer = std::move(body);
        document->buffer.detach();
        result = document->doc.load_buffer_inplace(document->buffer.data(), size_t(document->buffer.size()), options,
                                                   encoding);
    } else {
        result = document->doc.load_buffer(body.constData(), size_t(body.size()), options, encoding);
    }
    modelBudget = nullptr;
    if (result.status == pugi::status_out_of_memory)
        throw TooLarge("The catalogue is too large to hold: its object model would take more than "
                       + std::to_string(modelBytes >> 20) + " MiB");
    if (!result)
        throw std::runtime_error(std::string(result.description()) + " at offset " + std::to_string(result.offset));
    // The parser accepts fragments; a document has exactly one root element
    // and no text beside it.
    int elements = 0;
    for (pugi::xml_node child = document->doc.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
        case pugi::node_element:
            ++elements;
            document->root = child;
            break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
            for (const char *p = child.value(); *p; ++p)
                if (uchar(*p) > ' ')
                    throw std::runtime_error("Text outside the root element");
            break;
        default:
            break;
        }
    }
    if (elements != 1)
        throw std::runtime_error(elements == 0 ? "No root element" : "More than one root element");
    document->streams = document->root.child("Streams");
    return document;
}
