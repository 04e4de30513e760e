#pragma once

#include <QByteArray>

#include <pugixml.hpp>

#include <cstddef>
#include <memory>

#include <stdexcept>

// A parsed catalogue document. The object model points into the parsed
// text, which it keeps, and holds the text of an element that has no child
// before it in the element itself (see CatalogueText::elementText).
struct CatalogueDocument
{
    // The memory the object model of one catalogue may take: a catalogue
    // that needs more (some 250,000 streams) is too large to hold.
    static constexpr std::size_t MAX_MODEL_BYTES = 192u << 20;

    // Thrown by parse for a catalogue too large to hold.
    struct TooLarge : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    QByteArray buffer; // the text parsed in place
    pugi::xml_document doc;
    pugi::xml_node root;
    pugi::xml_node streams; // first Streams child of the root; may be empty

    // Parses body into a document, 8-bit text in place: body is copied
    // first when it is shared, so pass it moved where it is not needed any
    // more. Throws
    // TooLarge when its object model would pass modelBytes, and
    // std::runtime_error when it is not well-formed.
    static std::shared_ptr<CatalogueDocument> parse(QByteArray body, std::size_t modelBytes = MAX_MODEL_BYTES);
};
